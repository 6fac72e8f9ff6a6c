#!/usr/bin/env bash
# Builds the string-class fuzz target with clang-14 (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in its own build folder, replays every input of
# strings/fuzz/corpus (the crashes and hangs found so far), then fuzzes for a bounded time from
# them. Exits non-zero when an input crashes, hangs, trips a sanitizer or lets an exception
# escape (it ends the process).
# Usage: strings/fuzz/run_strings_fuzz.sh [BUILD_DIR [build|run [SECONDS]]]   (defaults
# build-fuzz, both steps, 120 s; CI builds outside and runs inside its network namespace, see
# scripts/test.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$root/build-fuzz}
step=${2:-all}
seconds=${3:-120}

[ "$step" != run ] && bash "$root/scripts/build-fuzz.sh" "$build_dir" strings_fuzz
[ "$step" = build ] && exit 0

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
