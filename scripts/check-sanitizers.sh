#!/usr/bin/env bash
# Builds the program and its test suites with AddressSanitizer, LeakSanitizer
# and UndefinedBehaviorSanitizer in build-sanitize/ and runs the suites; any
# report fails the run.  Not part of the test command (it doubles the build);
# run it by hand after changes to memory handling.  The crash probes are left
# out: they crash on purpose.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
if [[ ! -f build-sanitize/CMakeCache.txt ]]; then
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIRELDA_WERROR=ON \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
fi
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize -j "$(nproc)" -E core_crash_test --output-on-failure --timeout 1200
