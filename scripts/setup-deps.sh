#!/bin/sh
# Installs the Debian packages Velmora builds and tests with. Safe to run again:
# only packages that are missing are installed.
set -eu

PACKAGES="g++ cmake ninja-build pkg-config zlib1g-dev liblzma-dev libgtest-dev libgmock-dev
libbenchmark-dev libcli11-dev nlohmann-json3-dev qt6-base-dev lzma-alone xvfb xauth
bash-completion dpkg-dev file lintian appstream desktop-file-utils man-db
libx11-dev fonts-dejavu-core fonts-ipafont-gothic
clang libclang-rt-14-dev"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" != "0" ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
