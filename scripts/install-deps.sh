#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and demonstrate the
# driver. Quiet and quick when everything is already there; apt-get update
# runs only when something is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libcups2-dev libcupsimage2-dev libpng-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblcms2-dev
  cups cups-client cups-filters cups-ppdc
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # The packaged CUPS must not try to start a system scheduler in a container.
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
