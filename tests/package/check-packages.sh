#!/usr/bin/env bash
# Builds the Debian packages of a build tree with cpack and checks them:
# the files each holds with their modes and owners, the Depends each declares,
# and, unpacked into a scratch root, that every program finds its libraries,
# the unit names the packaged program and CUPS's driver lister finds the models.
#
#   check-packages.sh BUILD_DIR VERSION CUPS_SERVERBIN CUPS_DATADIR
set -euo pipefail
build=$1 version=$2 serverbin=$3 datadir=$4
scratch=$(mktemp -d /tmp/vlpkg.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
deb() { echo "$scratch/out/$1_${version}_${arch}.deb"; }

# Regular files of a package as "mode owner path", directories left out.
files_of() {
  dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sed 's#\./#/#' | sort
}

# package | expected files (mode owner path)
declare -A want=(
  [rastertovlcard]="-rw-r--r-- root/root $datadir/model/vlcard/vlc10.ppd
-rw-r--r-- root/root $datadir/model/vlcard/vlc50.ppd
-rwxr-xr-x root/root $serverbin/filter/commandtovlcard
-rwxr-xr-x root/root $serverbin/filter/rastertovlcard"
  [vlcard-vprinter]="-rwxr-xr-x root/root $serverbin/backend/vlcard
-rwxr-xr-x root/root /usr/bin/vlcard-sample
-rwxr-xr-x root/root /usr/bin/vlcard-vprinter"
  [vlcard-printer-app]="-rw-r--r-- root/root /usr/lib/systemd/system/vlcard-printer-app.service
-rwxr-xr-x root/root /usr/sbin/vlcard-printer-app"
)
# package | Depends entries (by package name) that must be there, and that must not
depends_has=(
  "rastertovlcard|libcups2 libcupsimage2 cups-daemon cups-filters|libpng16-16 libpappl1 vlcard-vprinter vlcard-printer-app"
  "vlcard-vprinter|libpng16-16 libcups2|libpappl1"
  "vlcard-printer-app|libpappl1 libcups2 rastertovlcard libpng16-16 libpam0g|"
)

for p in "${!want[@]}"; do
  if [ ! -f "$(deb "$p")" ]; then
    fail "$p: no package $(deb "$p")"
    continue
  fi
  [ "$(dpkg-deb -f "$(deb "$p")" Package)" = "$p" ] || fail "$p: wrong Package field"
  [ "$(dpkg-deb -f "$(deb "$p")" Version)" = "$version" ] || fail "$p: wrong Version field"
  got=$(files_of "$p")
  expected=$(sort <<<"${want[$p]}")
  if [ "$got" != "$expected" ]; then
    fail "$p: contents differ"
    diff <(echo "$expected") <(echo "$got") >&2 || true
  fi
done

for row in "${depends_has[@]}"; do
  IFS='|' read -r p must mustnot <<<"$row"
  [ -f "$(deb "$p")" ] || continue
  names=" $(dpkg-deb -f "$(deb "$p")" Depends | tr ',' '\n' | awk '{print $1}' | tr '\n' ' ') "
  for d in $must; do
    [[ $names == *" $d "* ]] || fail "$p: Depends lacks $d ($names)"
  done
  for d in $mustnot; do
    [[ $names != *" $d "* ]] || fail "$p: Depends has $d ($names)"
  done
done
# The application runs the filter of its own version.
dpkg-deb -f "$(deb vlcard-printer-app)" Depends | grep -q "rastertovlcard (= $version)" ||
  fail "vlcard-printer-app: does not depend on rastertovlcard (= $version)"

# Unpacked into a scratch root.
root=$scratch/root
for p in "${!want[@]}"; do
  dpkg-deb -x "$(deb "$p")" "$root"
done
for prog in "$serverbin/filter/rastertovlcard" "$serverbin/filter/commandtovlcard" "$serverbin/backend/vlcard" /usr/bin/vlcard-vprinter \
            /usr/bin/vlcard-sample /usr/sbin/vlcard-printer-app; do
  if ldd "$root$prog" | grep -q 'not found'; then
    fail "$prog: libraries not found: $(ldd "$root$prog" | grep 'not found')"
  fi
done
grep -qx "ExecStart=/usr/sbin/vlcard-printer-app server .*" \
  "$root/usr/lib/systemd/system/vlcard-printer-app.service" ||
  fail "the unit does not start /usr/sbin/vlcard-printer-app"
for ppd in "$root$datadir"/model/vlcard/*.ppd; do
  grep -q '^\*cupsFilter2\?:.*rastertovlcard"' "$ppd" || fail "$ppd does not name the filter rastertovlcard"
  grep -q '^\*cupsFilter2:.*application/vnd.cups-command .* commandtovlcard"' "$ppd" ||
    fail "$ppd does not name the command filter commandtovlcard"
done

# CUPS's driver lister, as lpinfo -m runs it, on the unpacked data folder
# (its cache in the scratch folder): it must list both models.
driverd=$serverbin/daemon/cups-driverd
if [ -x "$driverd" ]; then
  CUPS_DATADIR=$root$datadir CUPS_CACHEDIR=$scratch/cache CUPS_SERVERBIN=$root$serverbin \
    "$driverd" list 1 0 '' >"$scratch/models.ipp" 2>"$scratch/driverd.log" || true
  for model in vlcard/vlc10.ppd vlcard/vlc50.ppd; do
    grep -aq "$model" "$scratch/models.ipp" || fail "cups-driverd does not list $model"
  done
else
  fail "no $driverd to list the models with"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "packages checked: ${!want[*]}"
