#!/usr/bin/env bash
# Installs what is needed, builds everything, and runs every test: the plain build first, then the
# test suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the runtime's and the
# networking library's tests under ThreadSanitizer, a bounded fuzz run over the packet readers,
# and the benchmarks at a small size.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-packages.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

bash scripts/build.sh build
(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 300)

# The frame on a real X server (Xvfb), with a child open; its screenshot is kept in build/artifacts.
mkdir -p build/artifacts
QT_QPA_PLATFORM=xcb TESSIK_SCREENSHOT="$root/build/artifacts/tessik-frame.png" \
  xvfb-run -a -s "-screen 0 1280x900x24" build/gui/gui_tests --gtest_filter='QtFrame.*'
test -s build/artifacts/tessik-frame.png

bash scripts/build.sh build-asan -DTESSIK_SANITIZE=address,undefined -DTESSIK_BUILD_GUI=OFF \
  -DTESSIK_BUILD_BENCH=OFF
(cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure --parallel "$jobs" --timeout 300)

# The threaded layers once more under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSIK_SANITIZE=thread \
  -DTESSIK_BUILD_GUI=OFF -DTESSIK_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "$jobs" --target runtime_tests net_tests
for suite in build-tsan/runtime/runtime_tests build-tsan/net/net_tests; do
  TSAN_OPTIONS=halt_on_error=1 "$suite" --gtest_brief=1
done

# The packet readers under libFuzzer, bounded in runs and time.
bash net/fuzz/run_packet_fuzz.sh build-fuzz
# The string class's parsers and converters: the kept crash inputs, then a bounded run.
bash strings/fuzz/run_strings_fuzz.sh build-fuzz

for bench in build/bench/*; do
  if [ -f "$bench" ] && [ -x "$bench" ]; then
    "$bench" --benchmark_min_time=0.01
  fi
done
