#!/usr/bin/env bash
# Builds Horaline and runs every test, headless.
set -euo pipefail
# The test build refuses code that compiles with warnings.
export HORALINE_WERROR=ON
# The package build reads library dependencies and checks its desktop entries.
export HORALINE_EXTRA_PACKAGES="dpkg-dev desktop-file-utils"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$HORALINE_BUILD" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
cd "$HORALINE_BUILD"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
bash "$HORALINE_ROOT/scripts/package-test.sh"
# --reliability: also the reliability suite (minutes; see bench/reliability).
if [[ " $* " == *" --reliability "* ]]; then
    "$HORALINE_BUILD/bin/reliability"
fi
