#!/usr/bin/env bash
# Builds the string-class fuzz target with clang-14 (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in its own build folder, replays every input of
# strings/fuzz/corpus (the crashes and hangs found so far), then fuzzes for a bounded time from
# them. Exits non-zero when an input crashes, hangs, trips a sanitizer or lets an exception
# escape (it ends the process).
# Usage: strings/fuzz/run_strings_fuzz.sh [BUILD_DIR] [SECONDS]
#   (defaults build-fuzz and 120; CI calls it from test.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$root/build-fuzz}
seconds=${2:-120}

CXX=clang++-14 CC=clang-14 cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSIK_BUILD_GUI=OFF -DTESSIK_BUILD_BENCH=OFF \
  -DTESSIK_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined \
  -DTESSIK_FUZZ=ON >/dev/null
cmake --build "$build_dir" --target strings_fuzz --parallel 4

fuzzer=$(cd "$build_dir" && pwd)/strings/strings_fuzz
saved=$root/strings/fuzz/corpus
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Every kept input once: each of them crashed or hung an earlier version.
mapfile -t inputs < <(find "$saved" -type f | sort)
if [ "${#inputs[@]}" -gt 0 ]; then
  "$fuzzer" -timeout=20 "${inputs[@]}"
fi

# New inputs go to a scratch corpus; a crashing input is written to the build folder.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp -r "$saved"/. "$corpus"/
artifacts=$(cd "$build_dir" && pwd)/strings-fuzz-crashes
mkdir -p "$artifacts"
"$fuzzer" -runs=2000000 -max_total_time="$seconds" -max_len=4096 -timeout=20 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus"
