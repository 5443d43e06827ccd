#!/usr/bin/env bash
# Cost of the filter against the virtual card printer: CPU time (user +
# system, so the protocol's fixed pauses do not count) per two-sided YMCKO
# card of full-size photo-like pages, and peak resident memory of jobs of 1,
# 5 and 10 such cards (it must not grow with the number of cards).
#
#   bash scripts/bench-filter.sh [BUILD_FOLDER]      (default: build)
#
# Limits: at most 60 ms of CPU per card, at most 32 MiB resident. The script
# exits with 1 when a limit is exceeded or a job fails. Every card costs
# about 5 seconds of real time (half a second of fixed pauses per panel
# block), so the whole run takes about 90 seconds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
case $build in /*) ;; *) build="$top/$build" ;; esac

if [ ! -x /usr/bin/time ]; then
  echo "bench-filter: /usr/bin/time is needed (Debian package time)" >&2
  exit 1
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target rastertovlcard vlcard-vprinter vlcard-sample >/dev/null

filter=$build/filter/rastertovlcard
runner=$build/vprinter/vlcard-vprinter
ppd=$top/tests/data/vlcard-model50.ppd
options="RibbonType=YMCKO PrintFrontSide=1 PrintBackSide=1 PrintKFront=1 PrintKBack=1"

work=$(mktemp -d /tmp/vl-bench-filter-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The bundled sample card: front and back of 638 x 1011 pixels, photo-like
# gradients, text-like dark blocks and a grey scale.
"$build/vprinter/vlcard-sample" "$work/card.ras"

# A job of N cards: the sample's two pages N times. A CUPS raster stream
# starts with one 4-byte sync word, so later copies leave theirs out.
make_job() {
  local cards=$1 out=$2
  cp "$work/card.ras" "$out"
  for _ in $(seq 2 "$cards"); do
    tail -c +5 "$work/card.ras" >>"$out"
  done
}

status=0
printf '%-6s %12s %12s %14s %10s\n' cards "user+sys ms" "ms per card" "peak RSS KiB" result
for cards in 1 5 10; do
  make_job "$cards" "$work/job-$cards.ras"
  if ! PPD=$ppd "$runner" --count=1000 --out "$work/out-$cards" -- \
      /usr/bin/time -f '%U %S %M' -o "$work/time-$cards" \
      "$filter" 1 bench card 1 "$options" "$work/job-$cards.ras" 2>"$work/stderr-$cards"; then
    echo "bench-filter: the $cards-card job failed:" >&2
    cat "$work/stderr-$cards" >&2
    exit 1
  fi
  printed=$(grep -o '"EJC_END_JOB"' "$work/out-$cards/report.json" | wc -l)
  if [ "$printed" -ne "$cards" ]; then
    echo "bench-filter: the $cards-card job printed $printed cards" >&2
    exit 1
  fi
  read -r user sys rss <"$work/time-$cards"
  ms=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 + 0.5 }')
  per=$(awk -v m="$ms" -v c="$cards" 'BEGIN { printf "%.1f", m / c }')
  result=ok
  if awk -v p="$per" -v c="$cards" 'BEGIN { exit !(c >= 5 && p > 60) }'; then result="CPU over 60 ms"; status=1; fi
  if [ "$rss" -gt 32768 ]; then result="RSS over 32 MiB"; status=1; fi
  printf '%-6s %12s %12s %14s %10s\n' "$cards" "$ms" "$per" "$rss" "$result"
done
echo "(time's resolution is 10 ms, so the 1-card figure is coarse; the limit is checked on 5 and 10 cards)"
exit $status
