#!/bin/bash
# Sustained load: prints many cards across several virtual card printers on
# the network, through a CUPS class on a private cupsd (the default) or
# through one printer application serving several printers (--app), with
# the filter's fixed pauses in place. Every 100 cards it records the rate,
# CPU per card, memory, open files, processes and disk use, so that a leak
# or a growing spool shows as a rising column. Needs root and a built tree;
# nothing of the system's CUPS is touched.
#
#   bash scripts/soak.sh [--app] [--cards N] [--printers N] [--build DIR] [--out DIR]
#
# Results: DIR/soak.csv (one row per 100 cards) and DIR/summary.txt.
set -euo pipefail

cards=1000
printers=4
mode=class
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
out=$here/out/soak
while [ $# -gt 0 ]; do
  case $1 in
    --app) mode=app ;;
    --cards) cards=$2; shift ;;
    --printers) printers=$2; shift ;;
    --build) build=$(cd "$2" && pwd); shift ;;
    --out) out=$2; shift ;;
    *) echo "usage: $0 [--app] [--cards N] [--printers N] [--build DIR] [--out DIR]" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" = 0 ] || { echo "soak.sh: run as root (cupsd runs only root-owned filters)" >&2; exit 2; }
case $cards in ''|*[!0-9]*) echo "soak.sh: --cards takes a number" >&2; exit 2 ;; esac
case $printers in ''|*[!0-9]*|0) echo "soak.sh: --printers takes a number from 1" >&2; exit 2 ;; esac
vprinter=$build/vprinter/vlcard-vprinter
sample=$build/vprinter/vlcard-sample
app=$build/app/vlcard-printer-app
for f in "$vprinter" "$sample"; do
  [ -x "$f" ] || { echo "soak.sh: $f is missing; build first (cmake --build $build)" >&2; exit 2; }
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
root=$(mktemp -d /tmp/vlsoak.XXXXXX)
chmod 755 "$root"
pids=()
cleanup() {
  # Only the processes this script started, by their ids.
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP PIPE

# One card raster: the sample card's two sides, printed one-sided in black
# resin, make two cards per job.
"$sample" "$root/card.ras" >/dev/null

# The virtual printers: each listens on a port the system picks.
ports=()
for i in $(seq 1 "$printers"); do
  mkdir -p "$root/printer$i"
  chown lp:lp "$root/printer$i"
  ribbon=0x02
  [ $mode = app ] && ribbon=0x01
  "$vprinter" --listen 127.0.0.1:0 --ribbon=$ribbon --count=1000000 --out "$root/printer$i" \
    >"$root/printer$i.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$root/printer$i.log" | head -n1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "soak.sh: virtual printer $i did not start" >&2; cat "$root/printer$i.log" >&2; exit 1; }
  ports+=("$port")
done

cpu_ticks() {  # utime stime cutime cstime of a process, summed
  awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
peak_kb() {  # VmHWM of a process
  awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}
fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
tree_procs() { ps -e -o ppid= -o pid= | awk -v p="$1" '$1 == p' | wc -l; }
tmp_kb() {  # what the filters leave in /tmp itself (cupsd runs them as lp,
  # the application as itself); folders are other runs' (tests on the same
  # machine), not this one's filters
  local user=lp
  [ $mode = app ] && user=$(id -un)
  find /tmp -maxdepth 1 -user "$user" -type f -printf '%s\n' 2>/dev/null |
    awk '{ s += $1 } END { print int(s / 1024) }'
}
hz=$(getconf CLK_TCK)
cards_made() { find "$root"/printer* -name 'card-*-front.png' 2>/dev/null | wc -l; }

# The server: a private cupsd with a class over the printers, or the
# printer application with one printer per virtual printer.
if [ $mode = class ]; then
  mkdir -p "$root"/{conf,spool/tmp,log,cache,state,bin,data}
  DESTDIR=$root/stage cmake --install "$build" >/dev/null
  serverbin=$(pkg-config --variable=cups_serverbin cups 2>/dev/null || echo /usr/lib/cups)
  datadir=$(pkg-config --variable=cups_datadir cups 2>/dev/null || echo /usr/share/cups)
  cp -a "$serverbin/." "$root/stage$serverbin/." "$root/bin/"
  cp -a "$datadir/." "$root/stage$datadir/." "$root/data/"
  cat >"$root/conf/cups-files.conf" <<EOF
ServerRoot $root/conf
ServerBin $root/bin
DataDir $root/data
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
AccessLog $root/log/access_log
ErrorLog $root/log/error_log
PageLog $root/log/page_log
User lp
Group lp
SystemGroup root
EOF
  cat >"$root/conf/cupsd.conf" <<EOF
LogLevel warn
# Documents are not kept after their job (CUPS keeps them a day by default,
# which would show as spool growth that is not the driver's).
PreserveJobFiles No
# The history of finished jobs is kept up to MaxJobs (500 by default); a
# smaller limit lets a run of a thousand cards show that it stops there.
MaxJobs 200
Listen $root/cupsd.sock
Browsing No
WebInterface No
DefaultAuthType None
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
EOF
  cupsd -f -c "$root/conf/cupsd.conf" -s "$root/conf/cups-files.conf" >"$root/log/cupsd.out" 2>&1 &
  server=$!
  pids+=("$server")
  export CUPS_SERVER=$root/cupsd.sock
  for _ in $(seq 1 150); do lpstat -r 2>/dev/null | grep -q "is running" && break; sleep 0.2; done
  for i in $(seq 1 "$printers"); do
    lpadmin -p "card$i" -E -v "socket://127.0.0.1:${ports[$((i - 1))]}" -m vlcard/vlc50.ppd \
      -o RibbonType=K -o printer-error-policy=abort-job 2>/dev/null
    lpadmin -p "card$i" -c cards
  done
  cupsenable cards
  cupsaccept cards
  submit() { lp -d cards "$root/card.ras" >/dev/null; }
  kept_jobs() { lpstat -W completed -o cards 2>/dev/null | wc -l; }
  filters=rastertovlcard
else
  [ -x "$app" ] || { echo "soak.sh: $app is missing (the printer application is not built)" >&2; exit 2; }
  mkdir -p "$root/app"
  appport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  VLCARD_PPD_DIR=$build/ppd VLCARD_FILTER=$build/filter/rastertovlcard \
    "$app" server -o server-port="$appport" -o listen-hostname=127.0.0.1 -o state-directory="$root/app" \
    -o admin-socket="$root/app/admin.sock" -o log-level=warn >"$root/app/server.out" 2>&1 &
  server=$!
  pids+=("$server")
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$appport") 2>/dev/null && break
    sleep 0.1
  done
  system="ipp://$(echo "$root/app/admin.sock" | sed 's|/|%2F|g')/ipp/system"
  for i in $(seq 1 "$printers"); do
    ipptool -t -d name="card$i" -d driver=vlc50 -d device="socket://127.0.0.1:${ports[$((i - 1))]}" \
      "$system" "$here/tests/app/ipp/create-printer.test" >/dev/null
  done
  # A photo as a phone would send it: a card-sized PNG, one card per job,
  # so each round sends twice the jobs of the class run.
  python3 - "$root/card.png" <<'PY'
import struct, sys, zlib
w, h = 638, 1011
rows = b"".join(b"\0" + bytes(v for x in range(w) for v in (x * 255 // w, y * 255 // h, 128)) for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
  next=0
  submit() {
    for _ in 1 2; do
      next=$((next % printers + 1))
      ipptool -d file="$root/card.png" "ipp://127.0.0.1:$appport/ipp/print/card$next" \
        "$here/scripts/soak-print-job.test" >/dev/null
    done
  }
  kept_jobs() {
    local n=0
    for i in $(seq 1 "$printers"); do
      n=$((n + $(ipptool -tv -d which=completed "ipp://127.0.0.1:$appport/ipp/print/card$i" \
        "$here/scripts/soak-jobs.test" 2>/dev/null | grep -c 'job-id (integer)' || true)))
    done
    echo $n
  }
  filters=rastertovlcard
fi

# Peak memory of the short-lived filters and backends, sampled while they run.
peakfile=$root/peaks
: >"$peakfile"
(
  while :; do
    # Only this run's: the server's own children.
    for p in $(pgrep -P "$server" 2>/dev/null); do
      comm=$(cat "/proc/$p/comm" 2>/dev/null) || continue
      kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$p/status" 2>/dev/null) || continue
      [ -n "$kb" ] && echo "$comm $kb"
    done >>"$peakfile"
    sleep 0.2
  done
) &
sampler=$!
pids+=("$sampler")

spool_dir=$root/spool
[ $mode = app ] && spool_dir=$root/app
echo "cards,seconds,cards_per_hour,server_cpu_ms_per_card,children_cpu_ms_per_card,server_peak_kb,server_fds,server_children,spool_kb,tmp_kb,trace_kb" \
  >"$out/soak.csv"
before_fds=$(fds "$server")
before_procs=$(tree_procs "$server")
before_tmp=$(tmp_kb)
start=$(date +%s.%N)
last_time=$start
last_self=$(awk '{ print $14 + $15 }' "/proc/$server/stat")
last_children=$(awk '{ print $16 + $17 }' "/proc/$server/stat")
printed=0
while [ $printed -lt "$cards" ]; do
  # 50 jobs of two cards, then wait for the queue to empty: 100 cards.
  # The progress is counted on the printers' side, from the cards they
  # made, so that the script's own requests do not add to the server's CPU
  # it measures. A round whose cards stop coming (a failed job) ends after
  # two minutes without a card; the count at the end tells.
  for _ in $(seq 1 50); do submit; done
  printed=$((printed + 100))
  seen=-1
  idle=0
  while made=$(cards_made) && [ "$made" -lt $printed ] && [ $idle -lt 240 ]; do
    if [ "$made" = "$seen" ]; then idle=$((idle + 1)); else idle=0; seen=$made; fi
    sleep 0.5
  done
  now=$(date +%s.%N)
  self=$(awk '{ print $14 + $15 }' "/proc/$server/stat")
  children=$(awk '{ print $16 + $17 }' "/proc/$server/stat")
  # The filter's trace (rotated at 1 MiB) and link log.
  trace=$(find /tmp -maxdepth 1 -name 'Kelvy.log*' -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print int(s / 1024) }')
  awk -v c=$printed -v t0="$last_time" -v t1="$now" -v s0="$last_self" -v s1="$self" -v k0="$last_children" \
    -v k1="$children" -v hz="$hz" -v peak="$(peak_kb "$server")" -v f="$(fds "$server")" \
    -v p="$(tree_procs "$server")" -v sp="$(du -sk "$spool_dir" | awk '{ print $1 }')" -v tmp="$(tmp_kb)" \
    -v tr="$trace" -v total="$(awk -v a="$start" -v b="$now" 'BEGIN { print b - a }')" \
    'BEGIN { printf "%d,%.1f,%.0f,%.1f,%.1f,%d,%d,%d,%d,%d,%d\n", c, total, 100 * 3600 / (t1 - t0),
             (s1 - s0) * 1000 / hz / 100, (k1 - k0) * 1000 / hz / 100, peak, f, p, sp, tmp, tr }' \
    >>"$out/soak.csv"
  tail -n1 "$out/soak.csv"
  last_time=$now
  last_self=$self
  last_children=$children
done

# What the printers made: every card counted from their reports.
made=0
for i in $(seq 1 "$printers"); do
  n=$(cat "$root"/printer"$i"/job-*/report.json 2>/dev/null | grep -o '"copies": *[0-9]*' | awk -F: '{ s += $2 } END { print s + 0 }')
  echo "printer $i: $n cards"
  made=$((made + n))
done >"$root/made"
made=$(awk '{ s += $3 } END { print s }' "$root/made")
{
  echo "mode: $mode, printers: $printers, cards submitted: $printed, cards the printers made: $made"
  cat "$root/made"
  echo "finished jobs the server keeps: $(kept_jobs)"
  echo "server open files before/after: $before_fds/$(fds "$server")"
  echo "server child processes before/after: $before_procs/$(tree_procs "$server")"
  echo "/tmp files of the filters before/after: ${before_tmp}/$(tmp_kb) KB"
  echo "peak memory of the filters and backends (KB):"
  sort -k1,1 -k2,2n "$peakfile" | awk '{ m[$1] = ($2 > m[$1] ? $2 : m[$1]) } END { for (c in m) print "  " c ": " m[c] }'
  echo "server peak memory: $(peak_kb "$server") KB"
  for i in $(seq 1 "$printers"); do echo "virtual printer $i peak memory: $(peak_kb "${pids[$((i - 1))]}") KB"; done
} >"$out/summary.txt"
cat "$out/summary.txt"
[ "$made" = "$printed" ] || { echo "soak.sh: $printed cards submitted, $made made" >&2; exit 1; }
