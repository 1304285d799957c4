#!/usr/bin/env bash
# Builds the program as a packager would: CMake's default generator, the
# Release build type and no warnings-as-errors, in build-release/.  The test
# command runs it last; MIRELDA_SKIP_BUILD_CHECK=1 skips it when time is short.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -f build-release/CMakeCache.txt ]]; then
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build-release --target mirelda -j "$(nproc)"
