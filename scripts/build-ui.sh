#!/usr/bin/env bash
# Builds the interface (ui/) into ui/dist for the program to embed; called by
# the CMake build when a file of ui/ changed.  The packages are installed
# (npm ci) only when node_modules is missing or older than the lock file.
# Builds from several build folders take turns (a lock on the ui folder).
#   build-ui.sh <ui folder> <stamp file>
set -euo pipefail
ui="$1"
stamp="$2"
here="$(cd "$(dirname "$0")" && pwd)"
cd "$ui"
exec 9<"$ui"
flock 9
bash "$here/ui-deps.sh"
npm run build
touch "$stamp"
