#!/usr/bin/env bash
# Builds the SSL accept fuzz target with clang-14 (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in its own build folder and runs it for a bounded time inside a
# network namespace of the caller's making (it opens loopback connections).
# Exits non-zero when the fuzzer finds a crash, a leak or a sanitizer report.
# Usage: net/fuzz/run_ssl_fuzz.sh [BUILD_DIR [build|run]]   (default build-fuzz, both steps;
# CI builds outside and runs inside its network namespace, see scripts/test.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$root/build-fuzz}
step=${2:-all}

[ "$step" != run ] && bash "$root/scripts/build-fuzz.sh" "$build_dir" net_ssl_fuzz
[ "$step" = build ] && exit 0

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cd "$build_dir"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ./net/net_ssl_fuzz -max_total_time=60 -max_len=20000 -print_final_stats=1 "$corpus"
