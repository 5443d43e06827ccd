#!/usr/bin/env bash
# Runs cupstestppd on one compiled PPD; any warning fails it. cupstestppd also checks that the filter
# the PPD names exists; the check looks for it below a private root that holds
# the built rastertovlcard, so nothing is installed into the system for it.
#
#   cupstestppd.sh PPD FILTER SERVERBIN
set -euo pipefail
ppd=$1
filter=$2
serverbin=$3

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
install -D -m 0755 "$filter" "$root$serverbin/filter/rastertovlcard"
# Warnings fail too (a size name CUPS cannot map, a missing translation).
out=$(cupstestppd -R "$root" "$ppd" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
if grep -q WARN <<<"$out"; then
  exit 1
fi
