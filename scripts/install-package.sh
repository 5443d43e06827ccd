#!/usr/bin/env bash
# The full install on a fresh Debian 12 machine, as root: installs the build
# packages, builds the Debian packages of the driver, the virtual printer and
# the printer application, installs them with apt and shows the models as CUPS
# lists them.
#
#   bash scripts/install-package.sh [PACKAGE...]
#
# Without arguments it installs rastertovlcard and vlcard-vprinter; name
# vlcard-printer-app too for the printer application. The packages are left in
# build-package/packages/. To remove them, delete the queues that use them
# first (lpadmin -x QUEUE: apt remove leaves the queues), then
# apt remove rastertovlcard vlcard-vprinter vlcard-printer-app.
# While another apt or dpkg runs, apt waits up to 5 minutes for its lock.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$(id -u)" -ne 0 ]; then
  echo "install-package: run as root (apt installs the packages)" >&2
  exit 1
fi
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(rastertovlcard vlcard-vprinter)

bash scripts/install-deps.sh

# Only what the packages hold: no tests, no benchmarks.
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j "$jobs"
rm -rf build-package/packages
(cd build-package && cpack -G DEB -B "$top/build-package/packages")

debs=()
for p in "${wanted[@]}"; do
  debs+=("$(ls "$top"/build-package/packages/"$p"_*.deb)")
done
# apt resolves the Depends (cups-daemon, cups-filters, the libraries) from the
# archive; a local package is named by its path.
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -o DPkg::Lock::Timeout=300 "${debs[@]}"

echo
# lpinfo asks the running scheduler (apt starts it where systemd runs).
if ! lpstat -r 2>/dev/null | grep -qx "scheduler is running"; then
  echo "install-package: the packages are installed, but no CUPS scheduler runs to list the models" >&2
  echo "(start it with: systemctl start cups; on a machine without systemd: service cups start," >&2
  echo " or run /usr/sbin/cupsd, which goes to the background by itself; then: lpinfo -m | grep vlcard)" >&2
  exit 1
fi
echo "Models CUPS lists (lpinfo -m):"
lpinfo -m | grep vlcard
