#!/usr/bin/env bash
# Installs the interface's packages from the committed lock file (npm ci),
# only when ui/node_modules is missing or older than the lock file.
set -euo pipefail
cd "$(dirname "$0")/../ui"
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund
fi
