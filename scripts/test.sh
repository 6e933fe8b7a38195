#!/usr/bin/env bash
# Builds Horaline and runs every test, headless.
set -euo pipefail
# The test build refuses code that compiles with warnings.
export HORALINE_WERROR=ON
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

export QT_QPA_PLATFORM=offscreen
cd "$HORALINE_BUILD"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
