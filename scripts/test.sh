#!/usr/bin/env bash
# Builds Horaline and runs every test, headless.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

export QT_QPA_PLATFORM=offscreen
cd "$HORALINE_BUILD"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
