#!/usr/bin/env bash
# The main command: installs what is missing, builds the filter and the
# virtual card printer, prints the bundled sample card (front and back)
# through the real rastertovlcard filter into the virtual printer, and leaves
# the card previews, the panel pictures and the job report in one folder.
#
#   bash scripts/demo.sh [OUTPUT_FOLDER]      (default: out/sample-card)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
out=${1:-out/sample-card}
case $out in /*) ;; *) out="$top/$out" ;; esac

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target rastertovlcard vlcard-vprinter vlcard-sample vl_ppds

# The model-50 PPD compiled from the generated vlcard.drv.
ppd="$top/build/ppd/vlc50.ppd"
if [ ! -f "$ppd" ] || ! grep -q '^\*cupsModelNumber:[[:space:]]*50' "$ppd"; then
  echo "demo: the build made no model-50 PPD at $ppd" >&2
  exit 1
fi

echo "demo: PPD $ppd"
# Only a folder that is empty or holds an earlier demo's output is reused.
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -f "$out/report.json" ]; then
  echo "demo: $out exists and is not an earlier demo's output; choose another folder" >&2
  exit 1
fi
mkdir -p "$out"
rm -f "$out"/card-*.png "$out/report.json" "$out/sample-card.ras"
build/vprinter/vlcard-sample "$out/sample-card.ras"

# Run the filter as the spooler would (job user title copies options file),
# its output and back channel wired to the virtual printer.
options="PrintFrontSide=1 PrintBackSide=1 PrintYMCFront=1 PrintYMCBack=1 PrintKFront=1 PrintKBack=1"
status=0
PPD="$ppd" build/vprinter/vlcard-vprinter --out "$out" -- \
  build/filter/rastertovlcard 1 "${USER:-demo}" "Sample card" 1 "$options" "$out/sample-card.ras" || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: rastertovlcard ended with status $status; see $out/report.json" >&2
  exit "$status"
fi

echo
echo "Sample card printed on the virtual card printer. Output folder:"
echo "  $out"
ls -l "$out"
