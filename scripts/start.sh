#!/usr/bin/env bash
# Builds everything and starts the program.  Without MIRELDA_LIBRARY it runs
# on a demo library beside the build, with settings of its own, so that the
# user's pictures and settings are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [[ -z "${MIRELDA_LIBRARY:-}" ]]; then
    demo="$PWD/demo-library"
    mkdir -p "$demo"
    export MIRELDA_LIBRARY="$demo/Mirelda"
    export MIRRELDA_GLOBAL_CONFIG="$demo/settings/v3.json"
fi
exec build/src/mirelda "$@"
