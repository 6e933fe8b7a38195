#!/usr/bin/env bash
# Runs the reliability suite against a freshly built server: bench/reliability/run.sh [--quick]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${HORALINE_BUILD:-$root/build}
cmake --build "$build" --target reliability reliability_server --parallel 4 >/dev/null
export QT_QPA_PLATFORM=offscreen
exec "$build/bin/reliability" "$@"
