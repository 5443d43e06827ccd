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
cmake --build build -j "$jobs" --target rastertovlcard vlcard-vprinter vlcard-sample
# The compiled PPDs, when this tree builds them; the test copy stands in otherwise.
if [ -f ppd/CMakeLists.txt ]; then
  cmake --build build --target vl_ppds >/dev/null 2>&1 || true
fi

# A PPD of model number 50: the one ppd/ builds when it is there, else the test copy.
ppd=""
for candidate in build/ppd/*50*.ppd tests/data/vlcard-model50.ppd; do
  if [ -f "$candidate" ] && grep -q '^\*cupsModelNumber:[[:space:]]*50' "$candidate"; then
    ppd="$top/$candidate"
    break
  fi
done
if [ -z "$ppd" ]; then
  echo "demo: no PPD with model number 50 found" >&2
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
