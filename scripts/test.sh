#!/usr/bin/env bash
# Installs what is needed, builds everything, and runs every test: the plain build first, then the
# test suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the runtime's and the
# networking library's tests under ThreadSanitizer, bounded fuzz runs over the packet readers and
# the string class's parsers, and the benchmarks at a small size.
# Installing and building happen here; the whole test phase runs in a network namespace of its
# own with only loopback up, so that no datagram or broadcast of the networking library can
# leave this machine (tests that need several hosts make their own namespaces inside it).
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-packages.sh

bash scripts/build.sh build
bash scripts/build.sh build-asan -DTESSIK_SANITIZE=address,undefined -DTESSIK_BUILD_GUI=OFF \
  -DTESSIK_BUILD_BENCH=OFF
# The threaded layers once more under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSIK_SANITIZE=thread \
  -DTESSIK_BUILD_GUI=OFF -DTESSIK_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target runtime_tests net_tests
bash net/fuzz/run_packet_fuzz.sh build-fuzz build
bash net/fuzz/run_ssl_fuzz.sh build-fuzz build
bash strings/fuzz/run_strings_fuzz.sh build-fuzz build

exec unshare --net bash -c 'ip link set lo up && exec bash scripts/test-phase.sh'
