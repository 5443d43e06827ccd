#!/usr/bin/env bash
# Runs cupstestppd on one compiled PPD; any warning fails it. cupstestppd also checks that the filters
# the PPD names exist; the check looks for them below a private root that holds
# the built filters, so nothing is installed into the system for it.
#
#   cupstestppd.sh PPD SERVERBIN FILTER...
set -euo pipefail
ppd=$1
serverbin=$2
shift 2

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for filter in "$@"; do
  install -D -m 0755 "$filter" "$root$serverbin/filter/$(basename "$filter")"
done
# Warnings fail too (a size name CUPS cannot map, a missing translation).
out=$(cupstestppd -R "$root" "$ppd" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
if grep -q WARN <<<"$out"; then
  exit 1
fi
