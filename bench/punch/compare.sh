#!/usr/bin/env bash
# Punch bench before and after a change, in one run: builds punch_bench at BASE (a commit) in a
# temporary worktree, then runs the two binaries in turn, ROUNDS times each, so that both see
# the same machine load. Prints each run and the ratio of the medians.
#
#   bench/punch/compare.sh BASE [ROUNDS] [SECONDS]
#
# The change under test is this worktree's build/bin/punch_bench (build it first). With
# BEFORE=path/to/punch_bench set, that binary is the base and nothing is built.
set -euo pipefail
base=${1:?usage: compare.sh BASE [ROUNDS] [SECONDS]}
rounds=${2:-3}
seconds=${3:-5}
root=$(git rev-parse --show-toplevel)
after="$root/build/bin/punch_bench"
[ -x "$after" ] || { echo "build $after first" >&2; exit 1; }

work=$(mktemp -d)
trap 'git -C "$root" worktree remove --force "$work/src" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
if [ -n "${BEFORE:-}" ]; then
    before=$BEFORE
else
    git -C "$root" worktree add --detach "$work/src" "$base" >/dev/null
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "${launcher[@]}" >/dev/null
    cmake --build "$work/build" --target punch_bench --parallel 4 >/dev/null
    before="$work/build/bin/punch_bench"
fi

# "listener, 1 terminal" p99 and "listener, N terminals" punches/s of one run.
measure() {
    "$1" --seconds "$seconds" | awk '
        /^listener, 1 terminal/ { for (i = 1; i <= NF; i++) if ($i == "p99") p99 = $(i + 1) }
        /^listener, [0-9]+ terminals/ { for (i = 1; i <= NF; i++) if ($i == "ops") rate = $(i + 1) }
        END { printf "%s %s\n", p99, rate }'
}

: >"$work/before"
: >"$work/after"
for ((r = 1; r <= rounds; r++)); do
    b=$(measure "$before"); echo "round $r before: 1-terminal p99 us, many-terminal punches/s = $b"
    echo "$b" >>"$work/before"
    a=$(measure "$after"); echo "round $r after:  1-terminal p99 us, many-terminal punches/s = $a"
    echo "$a" >>"$work/after"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
bp=$(cut -d' ' -f1 "$work/before" | median); ap=$(cut -d' ' -f1 "$work/after" | median)
br=$(cut -d' ' -f2 "$work/before" | median); ar=$(cut -d' ' -f2 "$work/after" | median)
echo "median 1-terminal p99: before $bp us, after $ap us, after/before = $(awk "BEGIN { printf \"%.2f\", $ap / $bp }")"
echo "median many-terminal rate: before $br /s, after $ar /s, before/after = $(awk "BEGIN { printf \"%.2f\", $br / $ar }")"
