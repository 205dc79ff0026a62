#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, then
# builds the threaded tests (files named *ThreadedTest.cpp) with ThreadSanitizer and runs them. Benchmarks, the
# optimised program (as scripts/run.sh builds it) and the Release bundle (as the README installs it) are built,
# not run: warnings that only optimisation shows stop them. The Debian package is made from that bundle and
# checked (scripts/check-deb.sh); with CI=true it is also installed and removed (scripts/package-check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# HALVANE_JOBS limits parallel compile and test jobs (default: every core).
jobs=${HALVANE_JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVANE_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 300

# The optimised program, built as scripts/run.sh builds it.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVANE_TESTS=OFF -DHALVANE_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build/release -j "$jobs" --target halvane
# The bundle as the README makes it for installing: Release (-O3), stripped, sealed.
cmake -S . -B build/bundle -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVANE_TESTS=OFF -DHALVANE_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build/bundle -j "$jobs" --target bundle
# The Debian package of that bundle, checked against its table and by lintian; installed, run and removed
# again only on CI's disposable machine.
cmake --build build/bundle -j "$jobs" --target deb >/dev/null
deb=$(ls -t build/bundle/halvane_*.deb | head -n 1)
bash scripts/check-deb.sh "$deb" build/bundle/src/halvane-seal
if [ "${CI:-}" = true ]; then bash scripts/package-check.sh "$deb" build/bundle/src/halvane-seal; fi

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVANE_TSAN=ON -DHALVANE_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build/tsan -j "$jobs"
# ThreadSanitizer cannot map its shadow memory under the kernel's widest address randomisation;
# run its tests without randomisation where setarch allows it.
tsan_prefix=()
if setarch "$(uname -m)" -R true 2>/dev/null; then tsan_prefix=(setarch "$(uname -m)" -R); fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
"${tsan_prefix[@]}" ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 -L threaded
