#!/usr/bin/env bash
# The punch bench on PostgreSQL against SQLite, in one run: starts a throwaway PostgreSQL cluster
# with durable commits (as SQLite's synchronous=FULL), then runs punch_bench --engines: the
# listener with 1 and N terminals on each engine, round after round, and two server processes
# on one PostgreSQL database with N/2 terminals each. Prints the medians and their ratios.
# Then the floor, on the same cluster in the same run: pgbench doing a durable one-row INSERT and
# COMMIT with 1 and N clients over TCP, its rate and p99, to read the punch rows against.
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

# The floor: what the database does at best for one durable write per client, as a punch is.
pgbench=$(ls /usr/lib/postgresql/*/bin/pgbench 2>/dev/null | tail -1)
[ -n "$pgbench" ] || { echo "no pgbench: no floor" >&2; exit 0; }
export PGPASSWORD="$HORALINE_TEST_POSTGRESQL_PASSWORD"
connect=(-h 127.0.0.1 -p "$HORALINE_TEST_POSTGRESQL_PORT" -U horaline)
psql=$(dirname "$pgbench")/psql
"$psql" "${connect[@]}" -q -d horaline -c "CREATE TABLE IF NOT EXISTS bench_floor (id bigserial PRIMARY KEY, emp text, at timestamptz DEFAULT now())"
script=$(mktemp)
logs=$(mktemp -d)
printf 'INSERT INTO bench_floor (emp) VALUES (:client_id);\n' > "$script"
echo
echo "floor: pgbench, one-row INSERT + COMMIT, durable, $seconds s per run"
for clients in 1 "$terminals"; do
    rm -f "$logs"/*
    (cd "$logs" && "$pgbench" "${connect[@]}" -n -f "$script" -c "$clients" -j "$clients" -T "$seconds" -l horaline >/dev/null 2>&1)
    # Each log line holds a transaction's latency in microseconds (third field).
    count=$(cat "$logs"/pgbench_log.* | wc -l)
    p99=$(cat "$logs"/pgbench_log.* | cut -d' ' -f3 | sort -n | sed -n "$(( (count * 99 + 99) / 100 ))p")
    printf 'floor, %3d clients %12.0f commits/s   p99 %9.1f us\n' "$clients" \
        "$(echo "$count / $seconds" | bc -l)" "$p99"
done
rm -rf "$script" "$logs"

