#!/usr/bin/env bash
# PostgreSQL against its floors, in one run on one throwaway cluster with durable commits (as
# SQLite's synchronous=FULL):
#   - punch_bench --engines: the listener with 1 and N terminals on SQLite and on PostgreSQL,
#     round after round, and two server processes (two sites, so two chains of the change log)
#     with N/2 terminals each on one PostgreSQL database; their medians;
#   - the floor of the punches: pgbench doing a durable one-row INSERT and COMMIT with 1 and N
#     clients over TCP, as many rounds, its median rate and p99;
#   - the payroll summary (horaline-admin export summary) over RECORDS time records against its
#     floor, a COPY of the same rows out of the database, each run as many rounds.
# Then the table of the rows with their floors, ratios and targets.
#
#   bash bench/postgres/run.sh [SECONDS [ROUNDS [TERMINALS [RECORDS]]]]
#
# RECORDS defaults to 4000000 (2000 employees, 2000 days each). Build first (cmake --build build
# --target punch_bench horaline-admin). Needs the postgresql package (the test command installs
# it). Everything runs on 127.0.0.1.
set -euo pipefail
seconds=${1:-5}
rounds=${2:-3}
terminals=${3:-50}
records=${4:-4000000}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="${HORALINE_BUILD:-$root/build}"
bench="$build/bin/punch_bench"
admin="$build/bin/horaline-admin"
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
[ -x "$admin" ] || { echo "build $admin first" >&2; exit 1; }
source "$root/scripts/pg-test-cluster.sh"
work=$(mktemp -d)
trap 'pg_test_cluster_stop; rm -rf "$work"' EXIT
HORALINE_PG_DURABLE=1 pg_test_cluster_start

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
# The listener says each connection; only warnings matter here.
QT_LOGGING_RULES="horaline.*.info=false" "$bench" --engines --seconds "$seconds" --rounds "$rounds" \
    --terminals "$terminals" | tee "$work/punch.txt"
# The medians' lines: "NAME  RATE punches/s   p99 MICROS us ...".
medianLine() { grep -E "^$1 +[0-9.]+ punches/s" "$work/punch.txt" | tail -1; }
one_p99=$(medianLine "PostgreSQL, 1 terminal" | awk '{ for (i = 1; i <= NF; ++i) if ($i == "p99") print $(i + 1) }')
many_rate=$(medianLine "PostgreSQL, $terminals terminals" | awk '{ for (i = 2; i <= NF; ++i) if ($i == "punches/s") print $(i - 1) }')
two_rate=$(medianLine "PostgreSQL, 2 servers x [0-9]+ terminals" | awk '{ for (i = 2; i <= NF; ++i) if ($i == "punches/s") print $(i - 1) }')

# The floor: what the database does at best for one durable write per client, as a punch is.
pgbench=$(ls /usr/lib/postgresql/*/bin/pgbench 2>/dev/null | sort -V | tail -1)
[ -n "$pgbench" ] || { echo "no pgbench: no floor" >&2; exit 1; }
psql=$(dirname "$pgbench")/psql
export PGPASSWORD="$HORALINE_TEST_POSTGRESQL_PASSWORD"
connect=(-h 127.0.0.1 -p "$HORALINE_TEST_POSTGRESQL_PORT" -U horaline)
"$psql" "${connect[@]}" -q -d horaline -c "CREATE TABLE IF NOT EXISTS bench_floor (id bigserial PRIMARY KEY, emp text, at timestamptz DEFAULT now())"
printf 'INSERT INTO bench_floor (emp) VALUES (:client_id);\n' > "$work/floor.sql"
echo
echo "floor: pgbench, one-row INSERT + COMMIT, durable, $seconds s per run, $rounds rounds"
for clients in 1 "$terminals"; do
    : > "$work/rates.$clients"
    : > "$work/p99s.$clients"
    for round in $(seq 1 "$rounds"); do
        mkdir -p "$work/logs" && rm -f "$work/logs"/*
        (cd "$work/logs" && "$pgbench" "${connect[@]}" -n -f "$work/floor.sql" -c "$clients" -j "$clients" -T "$seconds" -l horaline >/dev/null 2>&1)
        # Each log line holds a transaction's latency in microseconds (third field).
        count=$(cat "$work/logs"/pgbench_log.* | wc -l)
        echo "$count / $seconds" | bc -l >> "$work/rates.$clients"
        cat "$work/logs"/pgbench_log.* | cut -d' ' -f3 | sort -n | sed -n "$(( (count * 99 + 99) / 100 ))p" >> "$work/p99s.$clients"
    done
    printf 'floor, %3d clients %12.0f commits/s   p99 %9.1f us\n' "$clients" \
        "$(median < "$work/rates.$clients")" "$(median < "$work/p99s.$clients")"
done
floor_one_p99=$(median < "$work/p99s.1")
floor_many_rate=$(median < "$work/rates.$terminals")

# The payroll summary over RECORDS records, made straight in the database (as years of punches
# would leave them), against a COPY of the same rows.
employees=2000
days=$(( (records + employees - 1) / employees ))
address="postgresql://horaline@127.0.0.1:$HORALINE_TEST_POSTGRESQL_PORT/bench_payroll"
"$psql" "${connect[@]}" -q -d horaline -c "CREATE DATABASE bench_payroll"
printf '[General]\nDatabase=%s\nDbPassword=%s\n' "$address" "$PGPASSWORD" > "$work/horaline.ini"
echo "bench-password" | "$admin" init --settings "$work/horaline.ini" > /dev/null
echo
echo "payroll: $employees employees x $days days = $(( employees * days )) records"
filled=$(now)
"$psql" "${connect[@]}" -q -d bench_payroll <<SQL
INSERT INTO employee (emp_id, emp_lname, emp_fname, reg_wage, ot_wage)
    SELECT 'P' || e, 'Last' || e, 'First' || e, 15, 22.5 FROM generate_series(1, $employees) e;
ALTER TABLE timesheet DISABLE TRIGGER USER;
INSERT INTO timesheet (emp_id, rsdate, in1, out1, in2, out2)
    SELECT 'P' || e, to_char(date '2008-01-01' + d, 'YYYY-MM-DD'), '08:00:00', '12:00:00',
        '12:30:00', '16:45:00'
    FROM generate_series(0, $days - 1) d, generate_series(1, $employees) e;
ALTER TABLE timesheet ENABLE TRIGGER USER;
VACUUM ANALYZE employee;
VACUUM ANALYZE timesheet;
SQL
echo "made in $(echo "$(now) - $filled" | bc -l | xargs printf '%.1f') s"
last=$("$psql" "${connect[@]}" -At -d bench_payroll -c "SELECT to_char(date '2008-01-01' + $days - 1, 'DD/MM/YYYY')")
lastIso=$("$psql" "${connect[@]}" -At -d bench_payroll -c "SELECT to_char(date '2008-01-01' + $days - 1, 'YYYY-MM-DD')")
: > "$work/summary"
: > "$work/copy"
for round in $(seq 1 "$rounds"); do
    start=$(now)
    "$admin" export summary --from 01/01/2008 --to "$last" --settings "$work/horaline.ini" > "$work/summary.csv"
    echo "$(now) - $start" | bc -l >> "$work/summary"
    start=$(now)
    "$psql" "${connect[@]}" -q -d bench_payroll -c "COPY (SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet WHERE rsdate BETWEEN '2008-01-01' AND '$lastIso') TO STDOUT" > /dev/null
    echo "$(now) - $start" | bc -l >> "$work/copy"
done
summary_s=$(median < "$work/summary")
copy_s=$(median < "$work/copy")
echo "summary lines: $(( $(wc -l < "$work/summary.csv") - 1 )) employees"

ratio() { echo "$1 / $2" | bc -l; }
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)   rounds: $rounds of $seconds s"
printf '%-44s %12s %12s %8s %s\n' "row" "measured" "floor" "ratio" "target"
printf '%-44s %12.1f %12.1f %8.2f %s\n' "1 terminal p99 (us) / pgbench 1 client p99" \
    "$one_p99" "$floor_one_p99" "$(ratio "$one_p99" "$floor_one_p99")" "<= 2.00"
printf '%-44s %12.0f %12.0f %8.2f %s\n' "$terminals terminals punches/s / pgbench $terminals commits/s" \
    "$many_rate" "$floor_many_rate" "$(ratio "$many_rate" "$floor_many_rate")" ">= 0.50"
printf '%-44s %12.0f %12.0f %8.2f %s\n' "2 servers punches/s / 1 server punches/s" \
    "$two_rate" "$many_rate" "$(ratio "$two_rate" "$many_rate")" ">= 1.60"
printf '%-44s %12.2f %12.2f %8.2f %s\n' "summary over $(( employees * days )) records (s) / COPY (s)" \
    "$summary_s" "$copy_s" "$(ratio "$summary_s" "$copy_s")" "<= 1.50"
