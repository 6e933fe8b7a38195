#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs the terminal message fuzzer.
#   fuzz/run.sh [SECONDS [JOBS]]     default: 600 seconds, 1 job
# Findings (crash-*, leak-*) land in build-fuzz/findings/; the corpus grows in build-fuzz/corpus/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
build=${HORALINE_FUZZ_BUILD:-$root/build-fuzz}
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    apt-get -o DPkg::Lock::Timeout=120 install -y clang libclang-rt-14-dev
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHORALINE_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_terminal --parallel 4
mkdir -p "$build/corpus" "$build/findings"
cp -n "$root"/fuzz/corpus/* "$build/corpus/" 2>/dev/null || true
cd "$build/findings"
export QT_QPA_PLATFORM=offscreen
# Qt keeps some objects until exit on purpose; leaks are not what this looks for.
export ASAN_OPTIONS=detect_leaks=0
exec "$build/bin/fuzz_terminal" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
    -max_len=4096 -print_final_stats=1 "$build/corpus"
