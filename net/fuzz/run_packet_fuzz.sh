#!/usr/bin/env bash
# Builds the NetAuto fuzz targets (the packet readers, and a running core's stream connections)
# with clang-14 (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in their own build
# folder and runs each for a bounded time.
# Exits non-zero when the fuzzer finds a crash or a sanitizer report.
# Usage: net/fuzz/run_packet_fuzz.sh [BUILD_DIR [build|run]]   (default build-fuzz, both steps;
# CI builds outside and runs inside its network namespace, see scripts/test.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$root/build-fuzz}
step=${2:-all}

[ "$step" != run ] && bash "$root/scripts/build-fuzz.sh" "$build_dir" net_packet_fuzz net_stream_fuzz
[ "$step" = build ] && exit 0

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir "$corpus/packet" "$corpus/stream"
cd "$build_dir"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
./net/net_packet_fuzz -runs=200000 -max_total_time=120 -max_len=17000 -print_final_stats=1 \
  "$corpus/packet"
# The stream target needs a loopback of its own (it listens and connects): CI runs this script
# inside its network namespace.
./net/net_stream_fuzz -runs=20000 -max_total_time=90 -max_len=70000 -timeout=30 \
  -print_final_stats=1 "$corpus/stream"
