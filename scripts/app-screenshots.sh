#!/usr/bin/env bash
# Looks at the printer application's web pages in a real browser: starts the
# virtual card printer on a free port of 127.0.0.1, the application on a
# private state folder and port, adds a printer on the virtual printer,
# prints a card through it with ipptool, and takes
# screenshots with headless Chromium (Debian's chromium, installed here when
# missing, as root) of the application's home page, the printer's page, its
# supplies, media, printing defaults (in English, German and French) and
# printer settings pages, and the "Card printers" page with the ribbon, the
# reasons and the last card. A second printer on an empty ribbon shows a
# reason and a failed job. The administrators' pages are read with a user
# made for the run in the lpadmin group (root only; removed at the end).
#
#   bash scripts/app-screenshots.sh [OUTPUT_FOLDER]     (default out/app-screenshots)
#
# Every process it starts is stopped by its process id when it ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/out/app-screenshots}")
build="$top/build"

if ! command -v chromium >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "chromium is missing (run as root to install it)" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null
fi
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j2 --target vlcard-printer-app vlcard-vprinter rastertovlcard commandtovlcard vl_ppds >/dev/null

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d /tmp/vlapp-shots.XXXXXX)
pids=()
admin_user=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "$admin_user" ] || userdel "$admin_user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The virtual printers (one with an empty ribbon), and the application beside them.
"$build/vprinter/vlcard-vprinter" --count=87 --listen 127.0.0.1:0 --out "$work/vprinter" >"$work/vprinter.txt" 2>"$work/vprinter.log" &
pids+=($!)
"$build/vprinter/vlcard-vprinter" --count=0 --listen 127.0.0.1:0 --out "$work/empty" >"$work/empty.txt" 2>"$work/empty.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/vprinter.txt" ] && [ -s "$work/empty.txt" ] && break; sleep 0.1; done
device="socket://$(sed 's/^listening on //' "$work/vprinter.txt")"
empty_device="socket://$(sed 's/^listening on //' "$work/empty.txt")"
port=$(free_port)
VLCARD_PPD_DIR="$build/ppd" VLCARD_FILTER="$build/filter/rastertovlcard" VLCARD_VPRINTER_OUT="$work/vprinter" \
  "$build/app/vlcard-printer-app" server -o server-port="$port" -o listen-hostname=127.0.0.1 \
  -o state-directory="$work/state" -o admin-socket="$work/admin.sock" >"$work/app.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

# A printer on the virtual printer, and a card printed on it.
ipp="$top/tests/app/ipp"
# Adding a printer is administration: done over the server's own socket
# (mode 0700, this user only), which ipptool takes as the URI's host.
admin="ipp://$(printf '%s' "$work/admin.sock" | sed 's|/|%2F|g')/ipp/system"
ipptool -t -d name=card -d driver=vlc50 -d device="$device" "$admin" "$ipp/create-printer.test" >/dev/null
ipptool -t -d name=empty -d driver=vlc50 -d device="$empty_device" "$admin" "$ipp/create-printer.test" >/dev/null
png="$work/card.png"
python3 - "$png" <<'PY'
# A card-sized PNG: a photo-like gradient with a dark band, at 300 dpi.
import struct, sys, zlib
w, h = 638, 1011
rows = bytearray()
for y in range(h):
    rows.append(0)
    for x in range(w):
        if 120 <= y < 220:
            rows += bytes((20, 20, 30))
        else:
            rows += bytes((int(255 * x / w), int(255 * y / h), 160))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"pHYs", struct.pack(">IIB", 11811, 11811, 1)) + chunk(b"IDAT", zlib.compress(bytes(rows)))
            + chunk(b"IEND", b""))
PY
job=$(ipptool -t -d file="$png" -d format=image/png -d sides=one-sided -d colormode=color -d ribbon=YMCKO -d cardtype=0 \
        "ipp://127.0.0.1:$port/ipp/print/card" "$ipp/submit.test" | sed -n 's/.*job-id (integer) = //p')
ipptool -t -d job="$job" "ipp://127.0.0.1:$port/ipp/print/card" "$ipp/wait-job.test" | grep -E "job-state|message" || true
job=$(ipptool -t -d file="$png" -d format=image/png -d sides=one-sided -d colormode=color -d ribbon=YMCKO -d cardtype=0 \
        "ipp://127.0.0.1:$port/ipp/print/empty" "$ipp/submit.test" | sed -n 's/.*job-id (integer) = //p')
ipptool -t -d job="$job" "ipp://127.0.0.1:$port/ipp/print/empty" "$ipp/wait-job.test" | grep -E "job-state|message" || true

# An administrator for the pages that need one.
login=""
if [ "$(id -u)" -eq 0 ]; then
  admin_user="vlshots$$"
  password="Shots-$RANDOM$RANDOM"
  useradd -M -N -g nogroup -G lpadmin -s /usr/sbin/nologin "$admin_user"
  echo "$admin_user:$password" | chpasswd
  login="$admin_user:$password@"
else
  echo "not root: the administrators' pages show the login prompt" >&2
fi
# The printer's id for the application's own pages (the links of its page).
card_id=$(curl -s "http://127.0.0.1:$port/card" | sed -n 's|.*href="/vlcard/supplies?\([0-9]*\)".*|\1|p' | head -1)

# Screenshots, each with a fresh browser profile.
shoot() {
  local name=$1 path=$2 language=${3:-en}
  local profile
  profile=$(mktemp -d "$work/chromium.XXXXXX")
  timeout 90 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$profile" \
    --accept-lang="$language" --window-size=1200,1400 --screenshot="$out/$name.png" \
    "http://${login}127.0.0.1:$port$path" >/dev/null 2>&1
  echo "$out/$name.png"
}
shoot home /
shoot printer /card/
shoot supplies "/vlcard/supplies?$card_id"
shoot media /card/media
shoot defaults /card/printing
shoot defaults-de /card/printing de
shoot defaults-fr /card/printing fr
shoot settings "/vlcard/settings?$card_id"
shoot settings-de "/vlcard/settings?$card_id" de
shoot card-printers /vlcard
cp "$work/state/vlcard-printer-app.log" "$out/app.log"
