#!/usr/bin/env bash
# Lists the hand-written sources over the project's size limits: files over
# 600 lines and functions over 100 lines (from the line of the name to the
# closing brace). Status 1 when any is over.
#
#   bash scripts/sizes.sh            every hand-written source in git
#   bash scripts/sizes.sh FILE...    only these files
#
# Functions are found by their formatting (.clang-format keeps it uniform):
# a definition starts at the indentation of its scope with a name and an
# opening parenthesis, and ends at the first closing brace at that same
# indentation. The bodies of the tests (TEST, TEST_F, TEST_P) are exempt: a
# test reads best as one table of cases and its checks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

max_file=600
max_function=${VL_MAX_FUNCTION:-100}

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' |
    grep -E '^(app|filter|job|protocol|link|imaging|util|vprinter|tests/support)/')
fi

over=0
for f in "${files[@]}"; do
  lines=$(wc -l <"$f")
  if [ "$lines" -gt "$max_file" ]; then
    echo "$f: $lines lines (file limit $max_file)"
    over=$((over + 1))
  fi
  found=$(awk -v limit="$max_function" -v file="$f" '
    function indent_of(s) { match(s, /^ */); return RLENGTH }
    # A definition begins at indentation 0 or 4 (a class member) with a
    # name, not a keyword of a statement, a type declaration or a macro.
    !open && !pending && /^( {4})?[A-Za-z_~][A-Za-z0-9_:<>,*& ~]*[ *&]?[A-Za-z_~][A-Za-z0-9_:~<>=!+*\/-]*\(/ &&
        $0 !~ /^ *(if|for|while|switch|return|else|do|case|typedef|using|struct|class|enum|union|namespace|static_assert|TEST|TEST_F|TEST_P|INSTANTIATE_TEST_SUITE_P|MYTRACE)[ (]/ {
      pending = 1; start = NR; ind = indent_of($0); name = $0
      sub(/\(.*/, "", name); sub(/.*[ *&]/, "", name)
    }
    pending {
      if ($0 ~ /;[ ]*(\/\/.*)?$/ && $0 !~ /\{/) { pending = 0; next }
      if ($0 ~ /\{[ ]*(\/\/.*)?$/) {
        pending = 0
        # A body closed on its own line (short functions) is never long.
        if ($0 ~ /\}[ ;]*$/) next
        open = 1; next
      }
      next
    }
    open {
      if (indent_of($0) == ind && $0 ~ /^ *\}/) {
        open = 0
        n = NR - start + 1
        if (n > limit) printf "%s:%d: %s is %d lines (function limit %d)\n", file, start, name, n, limit
      }
    }
  ' "$f")
  if [ -n "$found" ]; then
    echo "$found"
    over=$((over + $(printf '%s\n' "$found" | wc -l)))
  fi
done
if [ "$over" -gt 0 ]; then
  echo "sizes: $over over the limits" >&2
  exit 1
fi
