#!/usr/bin/env bash
# Installs what Horaline needs to build and run (Debian 12 packages only) and configures the
# build; the caller builds what it needs. Sourced by start.sh and test.sh; safe to run again.
set -euo pipefail

HORALINE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HORALINE_BUILD=${HORALINE_BUILD:-$HORALINE_ROOT/build}

packages=(
    cmake ninja-build g++ pkg-config libsqlite3-dev
    qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libpq-dev libsodium-dev
    fonts-liberation2 fonts-dejavu-core
    ${HORALINE_EXTRA_PACKAGES:-}
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get -o DPkg::Lock::Timeout=120 update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=120 install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$HORALINE_ROOT" -B "$HORALINE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${HORALINE_WERROR:+-DHORALINE_WERROR=$HORALINE_WERROR} >/dev/null
