#!/usr/bin/env bash
# Configures (once) and builds into build/: everything, or only the targets
# named on the command line (the start command builds the program alone).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [[ ! -f build/build.ninja ]] || ! grep -q '^MIRELDA_WERROR:BOOL=ON' build/CMakeCache.txt; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELDA_WERROR=ON
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build "${targets[@]}"
