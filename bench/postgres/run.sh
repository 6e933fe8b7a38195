#!/usr/bin/env bash
# The punch bench on PostgreSQL against SQLite, in one run: starts a throwaway PostgreSQL cluster
# with durable commits (as SQLite's synchronous=FULL), then runs punch_bench --engines: the
# listener with 1 and N terminals on each engine, round after round, and two server processes
# on one PostgreSQL database with N/2 terminals each. Prints the medians and their ratios.
#
#   bash bench/postgres/run.sh [SECONDS [ROUNDS [TERMINALS]]]
#
# Build first (cmake --build build --target punch_bench). Needs the postgresql package (the test
# command installs it). Everything runs on 127.0.0.1.
set -euo pipefail
seconds=${1:-5}
rounds=${2:-3}
terminals=${3:-50}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench="${HORALINE_BUILD:-$root/build}/bin/punch_bench"
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
source "$root/scripts/pg-test-cluster.sh"
trap pg_test_cluster_stop EXIT
HORALINE_PG_DURABLE=1 pg_test_cluster_start
# The listener says each connection; only warnings matter here.
QT_LOGGING_RULES="horaline.*.info=false" "$bench" --engines --seconds "$seconds" --rounds "$rounds" --terminals "$terminals"
