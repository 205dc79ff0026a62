#!/usr/bin/env bash
# Builds Halvane (optimised) and starts it. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVANE_TESTS=OFF -DHALVANE_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target halvane
exec build/release/src/halvane "$@"
