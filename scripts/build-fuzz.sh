#!/usr/bin/env bash
# Configures a build folder for the libFuzzer targets (clang-14 with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, every undefined-behaviour report fatal) and
# builds the targets named.
# Usage: scripts/build-fuzz.sh BUILD_DIR TARGET...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
shift
CXX=clang++-14 CC=clang-14 cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSIK_BUILD_GUI=OFF -DTESSIK_BUILD_BENCH=OFF \
  -DTESSIK_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined \
  -DTESSIK_FUZZ=ON >/dev/null
cmake --build "$build_dir" --parallel 4 --target "$@"
