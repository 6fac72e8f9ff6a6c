#!/usr/bin/env bash
# The test phase of scripts/test.sh, over the build folders it made. Run it only inside a network
# namespace with nothing but loopback up (scripts/test.sh does so).
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 300)

# The frame on a real X server (Xvfb), with a child open; its screenshot is kept in build/artifacts.
mkdir -p build/artifacts
QT_QPA_PLATFORM=xcb TESSIK_SCREENSHOT="$root/build/artifacts/tessik-frame.png" \
  xvfb-run -a -s "-screen 0 1280x900x24" build/gui/gui_tests --gtest_filter='QtFrame.*'
test -s build/artifacts/tessik-frame.png

(cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure --parallel "$jobs" --timeout 300)

for suite in build-tsan/runtime/runtime_tests build-tsan/net/net_tests; do
  TSAN_OPTIONS=halt_on_error=1 "$suite" --gtest_brief=1
done

# The networking library's packet readers, stream connections and SSL accept under libFuzzer,
# bounded in runs and time.
bash net/fuzz/run_packet_fuzz.sh build-fuzz run
# The string class's parsers and converters: the kept crash inputs, then a bounded run.
bash strings/fuzz/run_strings_fuzz.sh build-fuzz run

# Every benchmark, small. refresh_latency starts two workstations on the program's default ports,
# so it runs here, after ctest, never beside the workstation tests.
for bench in build/bench/*; do
  if [ -f "$bench" ] && [ -x "$bench" ]; then
    "$bench" --benchmark_min_time=0.01
  fi
done
