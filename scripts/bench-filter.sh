#!/usr/bin/env bash
# Cost of the filter against the virtual card printer: CPU time (user and
# system time of the filter process, so the protocol's fixed pauses do not
# count) and peak resident memory of jobs of the bundled sample card.
#
#   bash scripts/bench-filter.sh [BUILD_FOLDER]      (default: build)
#
# Jobs, all with full-size photo-like pages:
#   two-sided YMCKO cards: 1, 10 and 20 cards (nine panel blocks a card);
#   one-sided cards (the same pages, front side only): 10 and 20 cards;
#   copies: one two-sided card asked for 11 times in the raster header;
#   large pages: two two-sided cards whose pages are twice the card in each
#   direction (the sample at 600 dpi, 1276 x 2022 pixels).
# Besides each job's cost per card, the script prints what one more card
# costs at 10 cards and more ((20 cards - 10 cards) / 10, so the process's
# start is left out) and what one more copy costs ((11 copies - 1) / 10).
#
# Limits (a run that breaks one exits with 1): at most 60 ms of CPU per card
# in the 10- and 20-card jobs; at most 24 MiB resident in any job of
# card-sized pages and 32 MiB in the job of large pages. Every two-sided
# card costs about 5 seconds of real time (half a second of fixed pauses per
# panel block), so the whole run takes about 4 minutes.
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
two_sided="RibbonType=YMCKO PrintFrontSide=1 PrintBackSide=1 PrintKFront=1 PrintKBack=1"
one_sided="RibbonType=YMCKO PrintFrontSide=1 PrintBackSide=0 PrintKFront=1 PrintKBack=0"

work=$(mktemp -d /tmp/vl-bench-filter-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The bundled sample card: front and back of 638 x 1011 pixels, photo-like
# gradients, text-like dark blocks and a grey scale; once with one copy and
# once asking for 11.
"$build/vprinter/vlcard-sample" "$work/card.ras"
"$build/vprinter/vlcard-sample" --copies 11 "$work/card-11.ras"
"$build/vprinter/vlcard-sample" --scale 2 "$work/large.ras"

# A job of the sample's two pages N times. A CUPS raster stream starts with
# one 4-byte sync word, so later repeats leave theirs out.
make_job() {
  local repeats=$1 out=$2
  cp "$work/card.ras" "$out"
  for _ in $(seq 2 "$repeats"); do
    tail -c +5 "$work/card.ras" >>"$out"
  done
}

status=0
declare -A cpu_ms
printf '%-22s %6s %9s %9s %9s %11s %14s  %s\n' job cards "user ms" "sys ms" "CPU ms" "ms per card" "peak RSS KiB" result

# run NAME CARDS OPTIONS RASTER RSS_LIMIT_KIB: prints one job and one table
# row. CPU time comes from bash's `times` (millisecond resolution) around the
# filter, peak memory from /usr/bin/time.
run() {
  local name=$1 cards=$2 options=$3 raster=$4 rss_limit=$5
  local out=$work/out-$name
  if ! PPD=$ppd "$runner" --count=1000 --out "$out" -- \
      bash -c '"$@"; rc=$?; times >"$0"; exit $rc' "$work/times-$name" \
      /usr/bin/time -f '%M' -o "$work/rss-$name" \
      "$filter" 1 bench card 1 "$options" "$raster" 2>"$work/stderr-$name"; then
    echo "bench-filter: the job $name failed:" >&2
    cat "$work/stderr-$name" >&2
    exit 1
  fi
  local printed
  printed=$(grep -o '"EJC_END_JOB"' "$out/report.json" | wc -l)
  if [ "$printed" -ne "$cards" ]; then
    echo "bench-filter: the job $name printed $printed printer jobs, not $cards" >&2
    exit 1
  fi
  # The second line of `times` is the children's user and system time, as
  # "0m0.153s 0m0.120s".
  local user sys
  read -r user sys < <(sed -n 2p "$work/times-$name" |
    awk '{ for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); printf "%d ", (p[1] * 60 + p[2]) * 1000 + 0.5 }; print "" }')
  local rss
  rss=$(tail -n 1 "$work/rss-$name")
  local total=$((user + sys))
  local per
  per=$(awk -v t="$total" -v c="$cards" 'BEGIN { printf "%.1f", t / c }')
  local result=ok
  if awk -v p="$per" -v c="$cards" 'BEGIN { exit !(c >= 10 && p > 60) }'; then result="CPU over 60 ms"; status=1; fi
  if [ "$rss" -gt "$rss_limit" ]; then result="RSS over $((rss_limit / 1024)) MiB"; status=1; fi
  cpu_ms[$name]=$total
  printf '%-22s %6s %9s %9s %9s %11s %14s  %s\n' "$name" "$cards" "$user" "$sys" "$total" "$per" "$rss" "$result"
}

for repeats in 1 10 20; do
  make_job "$repeats" "$work/job-$repeats.ras"
done
run two-sided-1 1 "$two_sided" "$work/job-1.ras" 24576
run two-sided-10 10 "$two_sided" "$work/job-10.ras" 24576
run two-sided-20 20 "$two_sided" "$work/job-20.ras" 24576
# With the back side off every page is a card of its own.
make_job 5 "$work/job-5.ras"
run one-sided-10 10 "$one_sided" "$work/job-5.ras" 24576
run one-sided-20 20 "$one_sided" "$work/job-10.ras" 24576
run copies-11 11 "$two_sided" "$work/card-11.ras" 24576
cp "$work/large.ras" "$work/large-2.ras"
tail -c +5 "$work/large.ras" >>"$work/large-2.ras"
run large-pages-2 2 "$two_sided" "$work/large-2.ras" 32768

slope() { awk -v a="${cpu_ms[$1]}" -v b="${cpu_ms[$2]}" -v n="$3" 'BEGIN { printf "%.1f", (b - a) / n }'; }
echo
echo "one more two-sided card at 10 cards and more: $(slope two-sided-10 two-sided-20 10) ms of CPU"
echo "one more one-sided card at 10 cards and more: $(slope one-sided-10 one-sided-20 10) ms of CPU"
echo "one more copy of a two-sided card:            $(slope two-sided-1 copies-11 10) ms of CPU"
exit $status
