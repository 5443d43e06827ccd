#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and demonstrate the
# driver. Quiet and quick when everything is already there; apt-get update
# runs only when something is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libcups2-dev libcupsimage2-dev libpng-dev libjpeg-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblcms2-dev
  cups cups-client cups-filters cups-ppdc ghostscript
  libpappl-dev cups-ipp-utils libpam0g-dev
  # the printer application tests: web pages as another user, logins
  curl passwd util-linux
  # the Debian packages: cpack's dependency list comes from dpkg-shlibdeps
  dpkg-dev file
  # the format check of the test command
  clang-format
  # the fuzz harnesses: clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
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
  # apt waits up to 5 minutes for the package lock while another apt runs.
  apt-get update -qq -o DPkg::Lock::Timeout=300
  # Recommended packages come too: the scheduler tests print PDF and PNG
  # through the spooler's own filters, as a normal CUPS installation does.
  apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${missing[@]}" >/dev/null
fi
