#!/usr/bin/env bash
# The PPD source generator's answers to its arguments and templates: a
# substituted template, and a message and exit status for each fault.
#
#   gendrv.sh GENERATOR
set -uo pipefail
gen=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# name | template text ("-": no template file) | output path | status | the output written, or what the message holds
cases=(
  "substitutes|x@VL_PO_DIR@y @VL_PO_DIR@|$dir/out.drv|0|x/po/diry /po/dir"
  "no arguments|-||2|usage:"
  "missing template|-|$dir/out.drv|1|$dir/missing.in"
  "unknown placeholder|a @VL_NOPE@ b|$dir/out.drv|1|unknown placeholder in the template: @VL_NOPE@"
  "unterminated placeholder|a @VL_PO_DIR|$dir/out.drv|1|unknown placeholder"
  "unwritable output|@VL_DPI@|$dir/no/such/folder/out.drv|1|cannot write $dir/no/such/folder/out.drv"
)

for case in "${cases[@]}"; do
  IFS='|' read -r name text out want_status want_text <<<"$case"
  rm -f "$dir/out.drv"
  if [[ $name == "no arguments" ]]; then
    got=$("$gen" 2>&1); status=$?
  elif [[ $text == "-" ]]; then
    got=$("$gen" "$dir/missing.in" "$out" /po/dir 2>&1); status=$?
  else
    printf '%s' "$text" >"$dir/in.drv"
    got=$("$gen" "$dir/in.drv" "$out" /po/dir 2>&1); status=$?
    [[ $status -eq 0 ]] && got=$(cat "$out")
  fi
  # A written source must be exactly the text; a message must hold it.
  if [[ $status -ne $want_status || ($status -eq 0 && $got != "$want_text") || $got != *"$want_text"* ]]; then
    echo "FAIL $name: status $status (want $want_status), got: $got (want: $want_text)"
    failed=1
  else
    echo "ok   $name"
  fi
done
exit $failed
