#!/usr/bin/env bash
# Builds Horaline and runs every test, headless: each database suite runs on SQLite and on a
# throwaway PostgreSQL cluster that this script starts and stops.
set -euo pipefail
# The test build refuses code that compiles with warnings.
export HORALINE_WERROR=ON
# The package build reads library dependencies and checks its desktop entries.
export HORALINE_EXTRA_PACKAGES="dpkg-dev desktop-file-utils"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$HORALINE_BUILD" --parallel "$(nproc)"

# The PostgreSQL server is needed by the tests only; the server program needs just the driver.
# pdftotext (poppler-utils) lets the report tests read the text of the PDFs they write.
pg_packages=(postgresql libqt6sql6-psql poppler-utils)
pg_missing=()
for package in "${pg_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        pg_missing+=("$package")
    fi
done
if [ ${#pg_missing[@]} -gt 0 ]; then
    echo "Installing: ${pg_missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get -o DPkg::Lock::Timeout=120 update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=120 install -y -qq \
        --no-install-recommends "${pg_missing[@]}"
fi

source "$HORALINE_ROOT/scripts/pg-test-cluster.sh"
trap pg_test_cluster_stop EXIT
pg_test_cluster_start

export QT_QPA_PLATFORM=offscreen
cd "$HORALINE_BUILD"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
bash "$HORALINE_ROOT/scripts/package-test.sh"
# --reliability: also the reliability suite (minutes; see bench/reliability).
if [[ " $* " == *" --reliability "* ]]; then
    "$HORALINE_BUILD/bin/reliability"
fi
