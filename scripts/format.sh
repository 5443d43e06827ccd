#!/usr/bin/env bash
# Formats the C++ sources of the tree with clang-format and the project's
# .clang-format (Debian package clang-format).
#
#   bash scripts/format.sh            rewrite every source file in place
#   bash scripts/format.sh --check    list the files that differ; status 1 if any
#   bash scripts/format.sh [--check] FILE...   only these files
#
# Generated sources (the colour table) are written into the build folder,
# not into git, so every C/C++ file git knows is checked.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if ! command -v clang-format >/dev/null; then
  echo "format: clang-format not found (apt-get install clang-format)" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
  else
    # A source tree without git (an unpacked archive): its own sources only.
    mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
      -print | sed 's|^\./||' | sort)
  fi
fi

differ=0
for f in "${files[@]}"; do
  if [ "$check" -eq 1 ]; then
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      differ=$((differ + 1))
    fi
  else
    clang-format --style=file -i "$f"
  fi
done
if [ "$check" -eq 1 ] && [ "$differ" -gt 0 ]; then
  echo "format: $differ of ${#files[@]} files differ from .clang-format (listed above);" \
    "run: bash scripts/format.sh" >&2
  exit 1
fi
