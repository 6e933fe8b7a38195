#!/usr/bin/env bash
# The scale targets in one table, each measured as a ratio against a floor measured in the same
# run on this machine:
#   windows    open time (command -> end of first paint) at 10 M time records / 100 k employees
#              against 100 k records / 1 k employees, and under 100 ms
#   payroll    summary per-row cost at 4 M records against 250 k, and the summary over 250 k
#              against a bare indexed read of the same rows through SQLite's C API; the summary
#              over 4 M with every employee under california against the same read
#   start      start -> listening against a minimal Qt window program that listens
#   memory     idle resident memory at 10 M records / 100 k employees against an empty database
#   punch      1-terminal p99 against loopback p99 + durable commit p99; 50-terminal rate
#              against the bare durable commit rate (bench/punch)
# Each figure is the median of its runs (N starts of each program, taken in turn; R opens of each
# window on each database; Q rounds of payroll runs on each size; K runs of the punch bench): the
# machine is shared, and neither the luckiest nor the unluckiest run decides. The windows are opened in P pairs of servers running side by side, one of each
# pair on each database, the same window in one and then the other (which goes first
# alternates), after every window was opened once in each: a busy moment of the machine weighs
# on both alike, and no one start of the program (some run faster than others as a whole)
# decides.
#
#   bench/scale.sh [--build DIR] [--data DIR] [--runs N] [--window-rounds R] [--window-pairs P]
#                  [--punch-seconds S] [--punch-runs K] [--payroll-rounds Q]
#
# The databases are made once by bench_gendb in the data folder (default
# ${HORALINE_BENCH_DATA:-/tmp/horaline-bench}), outside the repository; the 10 M one takes about
# a gigabyte and a minute or two. Nothing here is part of the test run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
data="${HORALINE_BENCH_DATA:-/tmp/horaline-bench}"
runs=5
window_rounds=8
window_pairs=8
punch_seconds=3
punch_runs=5
payroll_rounds=5
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$(cd "$2" && pwd); shift 2 ;;
        --data) data="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --window-rounds) window_rounds="$2"; shift 2 ;;
        --window-pairs) window_pairs="$2"; shift 2 ;;
        --punch-seconds) punch_seconds="$2"; shift 2 ;;
        --punch-runs) punch_runs="$2"; shift 2 ;;
        --payroll-rounds) payroll_rounds="$2"; shift 2 ;;
        *) echo "usage: $0 [--build DIR] [--data DIR] [--runs N] [--window-rounds R] [--window-pairs P] [--punch-seconds S] [--punch-runs K] [--payroll-rounds Q]" >&2; exit 2 ;;
    esac
done
bin="$build/bin"
for program in bench_gendb bench_scale bench_minimal_qt punch_bench horaline; do
    if [ ! -x "$bin/$program" ]; then
        echo "$bin/$program is missing: build first (cmake --build $build)" >&2
        exit 1
    fi
done
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results="$work/results"
: >"$results"

say() { echo "$*" >&2; }
# Keeps each "key value" line of a measurement under a prefix.
keep() { sed -n "s/^\([A-Za-z0-9_.()]*\) \(-\{0,1\}[0-9][0-9.e+-]*\)\$/$1\1 \2/p" >>"$results"; }
# The median of the values kept under a key (the machine is shared: neither the luckiest nor the
# unluckiest run decides). A failed measurement (-1) counts as failed.
get() {
    awk -v k="$1" '$1 == k { v[n++] = $2 + 0; if ($2 + 0 < 0) bad = 1 }
        END {
            if (n == 0) { print ""; exit }
            if (bad) { print -1; exit }
            for (i = 1; i < n; ++i) for (j = i; j > 0 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            m = (n % 2) ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
            print m
        }' "$results"
}

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
say "databases in $data"
small=$("$bin/bench_gendb" "$data" 100000 1000)
large=$("$bin/bench_gendb" "$data" 10000000 100000)
pay_small=$("$bin/bench_gendb" "$data" 250000 1000)
pay_large=$("$bin/bench_gendb" "$data" 4000000 16000)
empty=$("$bin/bench_gendb" "$data" 0 0)

say "windows: $window_pairs servers on 100 k records / 1 k employees and as many on 10 M records / 100 k employees, side by side; $window_rounds opens of each window in each"
"$bin/bench_scale" windows "$small" "$large" "$window_rounds" "$window_pairs" | keep ""

# Rounds of both sizes in turn, which one goes first alternating: a busy spell of the machine
# (per-row times here swing by a third between runs a few seconds apart) weighs on both alike.
for round in $(seq "$payroll_rounds"); do
    sizes=(small large)
    ((round % 2)) || sizes=(large small)
    for size in "${sizes[@]}"; do
        if [ "$size" = small ]; then
            say "payroll: 250 k records (round $round)"
            "$bin/bench_scale" payroll "$pay_small" 3 | keep p250k.
        else
            say "payroll: 4 M records (round $round)"
            "$bin/bench_scale" payroll "$pay_large" 2 | keep p4m.
        fi
    done
done

# The server runs from a program folder of its own whose settings name the database and port
# (written for each start). The program is copied there once and put on disk before any start
# is timed: a start just after its large file was written waited for that write, as the lock
# file's sync flushes the file system's journal.
for name in server_empty server_large; do
    mkdir -p "$work/server-$name"
    cp "$bin/horaline" "$work/server-$name/"
    cp "$bin"/*.qss "$bin"/*.html "$work/server-$name/" 2>/dev/null || true
done
sync "$work"/server-*/horaline
server_folder() {
    local folder="$work/server-$1"
    printf '[General]\nDatabase=%s\nListenPort=%s\n' "$2" "$3" >"$folder/horaline.ini"
    echo "$folder/horaline"
}
free_port() { echo $((20000 + RANDOM % 30000)); }
# One start: start -> listening and the resident memory after 3 s idle, kept under `name`. The
# port goes last on the command line: the minimal program takes it as its argument, the server
# from its settings (written for each start).
launch() {
    local name="$1" port out
    shift
    port=$(free_port)
    out=$("$bin/bench_scale" launch "$port" 3 "$@" "$port" 2>/dev/null) || out=""
    record_launch "$name" "$out"
}
server_launch() {
    local name="$1" database="$2" port program out
    port=$(free_port)
    program=$(server_folder "$name" "$database" "$port")
    out=$("$bin/bench_scale" launch "$port" 3 "$program" 2>/dev/null) || out=""
    record_launch "$name" "$out"
}
record_launch() {
    local ms rss
    ms=$(echo "$2" | awk '$1 == "launch.listening_ms" { print $2 }')
    rss=$(echo "$2" | awk '$1 == "launch.rss_mib" { print $2 }')
    # A start that did not listen (a port taken meanwhile) is said and left out.
    if [ -z "$ms" ]; then
        say "  $1: a start did not listen"
        return
    fi
    echo "$1.listening_ms $ms" >>"$results"
    echo "$1.rss_mib $rss" >>"$results"
}
# The three in turn, so that a busy moment of the machine weighs on each alike.
say "start: minimal Qt window program, server on an empty and on the large database ($runs each)"
for _ in $(seq "$runs"); do
    launch minimal "$bin/bench_minimal_qt"
    server_launch server_empty "$empty"
    server_launch server_large "$large"
done

# Each run measures its floors and the listener one after another, so the figures of one run
# saw the same moment of the machine; each figure is then the median of the runs, as above.
say "punch: bench/punch, $punch_runs runs of $punch_seconds s per measurement"
# A figure missing from a run (the bench stopped) is kept as a failed measurement (-1).
p99() { awk -v w="$1" 'index($0, w) == 1 { for (i = 1; i < NF; ++i) if ($i == "p99") { v = $(i + 1); exit } } END { print (v == "") ? -1 : v }' "$work/punch"; }
rate() { awk -v w="$1" 'index($0, w) == 1 { for (i = 2; i <= NF; ++i) if ($i == "/s") { v = $(i - 1); exit } } END { print (v == "") ? -1 : v }' "$work/punch"; }
for _ in $(seq "$punch_runs"); do
    "$bin/punch_bench" --seconds "$punch_seconds" --terminals 50 >"$work/punch" 2>&1 || true
    {
        echo "punch.loopback_p99_us $(p99 '(a) bare loopback')"
        echo "punch.commit_p99_us $(p99 '(b) bare SQLite, 1-terminal')"
        echo "punch.commit_rate $(rate '(b) bare SQLite, 1-terminal')"
        echo "punch.one_p99_us $(p99 'listener, 1 terminal')"
        echo "punch.many_rate $(rate 'listener, 50 terminals')"
        echo "punch.lost_wrong $(awk '/^replies lost/ { gsub(",", ""); v = $3 + $5 } END { print (v == "") ? -1 : v }' "$work/punch")"
    } >>"$results"
done

# --- the table ------------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || a < 0 || b <= 0) print "-"; else printf "%.2f", a / b }'; }
verdict() { # value op limit
    awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
        if (v == "-" || v == "") { print "n/a"; exit }
        ok = (op == "<=") ? (v + 0 <= l + 0) : (v + 0 >= l + 0)
        print ok ? "ok" : "MISS" }'
}
row() { printf '%-44s %12s %12s %8s %9s  %s\n' "$@"; }

echo
echo "Horaline scale bench — $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), load $load_at_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
row "target" "measured" "floor" "ratio" "limit" "verdict"
row "------" "--------" "-----" "-----" "-----" "-------"
worst_ratio=0
worst_ms=0
for key in $(awk '$1 ~ /^large\.window\./ && !seen[$1]++ { sub("^large\\.", "", $1); print $1 }' "$results"); do
    big=$(get "large.$key")
    little=$(get "small.$key")
    r=$(ratio "$big" "$little")
    row "open ${key#window.} 10M/100k vs 100k/1k (ms)" "$big" "$little" "$r" "<= 1.2" "$(verdict "$r" "<=" 1.2)"
    worst_ratio=$(awk -v a="$worst_ratio" -v b="$r" 'BEGIN { print (b != "-" && b + 0 > a + 0) ? b : a }')
    worst_ms=$(awk -v a="$worst_ms" -v b="$big" 'BEGIN { print (b + 0 > a + 0 || b < 0) ? b : a }')
done
row "every window: worst ratio" "$worst_ratio" "" "" "<= 1.2" "$(verdict "$worst_ratio" "<=" 1.2)"
row "every window: slowest at 10M/100k (ms)" "$worst_ms" "" "" "< 100" "$(verdict "$worst_ms" "<=" 99.999)"

per_row_small=$(awk -v s="$(get p250k.payroll.summary_s)" -v n="$(get p250k.payroll.rows)" 'BEGIN { printf "%.3f", s * 1e6 / n }')
per_row_large=$(awk -v s="$(get p4m.payroll.summary_s)" -v n="$(get p4m.payroll.rows)" 'BEGIN { printf "%.3f", s * 1e6 / n }')
r=$(ratio "$per_row_large" "$per_row_small")
row "payroll per row, 4M vs 250k (us/row)" "$per_row_large" "$per_row_small" "$r" "<= 1.1" "$(verdict "$r" "<=" 1.1)"
r=$(ratio "$(get p250k.payroll.summary_s)" "$(get p250k.payroll.floor_s)")
row "payroll summary 250k vs bare C-API read (s)" "$(get p250k.payroll.summary_s)" "$(get p250k.payroll.floor_s)" "$r" "<= 1.5" "$(verdict "$r" "<=" 1.5)"
r=$(ratio "$(get p4m.payroll.summary_s)" "$(get p4m.payroll.floor_s)")
row "  (same at 4M, for reference) (s)" "$(get p4m.payroll.summary_s)" "$(get p4m.payroll.floor_s)" "$r" "" ""
r=$(ratio "$(get p4m.payroll.summary_california_s)" "$(get p4m.payroll.floor_s)")
row "payroll summary 4M california vs bare C-API read (s)" "$(get p4m.payroll.summary_california_s)" "$(get p4m.payroll.floor_s)" "$r" "<= 1.5" "$(verdict "$r" "<=" 1.5)"

r=$(ratio "$(get server_large.listening_ms)" "$(get minimal.listening_ms)")
row "start->listening, 10M/100k vs minimal Qt (ms)" "$(get server_large.listening_ms)" "$(get minimal.listening_ms)" "$r" "<= 1.5" "$(verdict "$r" "<=" 1.5)"
r=$(ratio "$(get server_empty.listening_ms)" "$(get minimal.listening_ms)")
row "start->listening, empty vs minimal Qt (ms)" "$(get server_empty.listening_ms)" "$(get minimal.listening_ms)" "$r" "<= 1.5" "$(verdict "$r" "<=" 1.5)"
r=$(ratio "$(get server_large.rss_mib)" "$(get server_empty.rss_mib)")
row "idle memory, 10M/100k vs empty (MiB)" "$(get server_large.rss_mib)" "$(get server_empty.rss_mib)" "$r" "<= 1.3" "$(verdict "$r" "<=" 1.3)"

floor=$(awk -v a="$(get punch.loopback_p99_us)" -v b="$(get punch.commit_p99_us)" 'BEGIN { if (a == "" || b == "" || a < 0 || b < 0) print ""; else printf "%.1f", a + b }')
r=$(ratio "$(get punch.one_p99_us)" "$floor")
row "punch p99, 1 terminal vs loopback+commit (us)" "$(get punch.one_p99_us)" "$floor" "$r" "<= 1.5" "$(verdict "$r" "<=" 1.5)"
r=$(ratio "$(get punch.many_rate)" "$(get punch.commit_rate)")
row "punches/s, 50 terminals vs bare commit (/s)" "$(get punch.many_rate)" "$(get punch.commit_rate)" "$r" ">= 2.5" "$(verdict "$r" ">=" 2.5)"
# Every reply lost or wrong counts, in whichever run: these are added up, not taken the median
# of. A run that could not say is no verdict.
lost_wrong=$(awk '$1 == "punch.lost_wrong" { if ($2 < 0) bad = 1; n += $2 } END { print bad ? "-" : n + 0 }' "$results")
row "punch replies lost or wrong" "$lost_wrong" "" "" "0" "$(verdict "$lost_wrong" "<=" 0)"

# What one open of each window does on each database, to tell work that grows with the tables
# from the machine's moods: CPU time of the program's thread, SQL statements and the rows they
# returned (counted by SQLite in one more open), bytes read from the file beyond SQLite's own
# cache, and the middle of the large/small ratios of the opens taken as pairs.
echo
printf '%-16s %17s %13s %15s %13s %11s\n' "window" "cpu ms small/large" "statements" "rows" "KiB read" "pair ratio"
for key in $(awk '$1 ~ /^large\.window\./ && !seen[$1]++ { sub("^large\\.window\\.", "", $1); print $1 }' "$results"); do
    printf '%-16s %8s/%-8s %6s/%-6s %7s/%-7s %6s/%-6s %11s\n' "$key" \
        "$(get "small.cpu.$key")" "$(get "large.cpu.$key")" \
        "$(get "small.statements.$key")" "$(get "large.statements.$key")" \
        "$(get "small.rows.$key")" "$(get "large.rows.$key")" \
        "$(get "small.read_kib.$key")" "$(get "large.read_kib.$key")" \
        "$(get "pair.window.$key")"
done
