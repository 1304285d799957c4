#!/usr/bin/env bash
# Checks the interface's style: Prettier's layout of the files of ui/, then
# ESLint's rules (React's rules of hooks among them).  On failure it names
# the files at fault and the command that mends them, and exits non-zero.
# The packages come from scripts/ui-deps.sh.
set -uo pipefail
cd "$(dirname "$0")/../ui"
status=0
if ! format=$(npm run --silent format:check 2>&1); then
    status=1
    # Prettier names each file it would change (or cannot read) on a line of its own.
    grep -E '^\[(warn|error)\] ' <<<"$format" | grep -v 'Code style issues' | sed -E 's/^\[(warn|error)\] /  not formatted: ui\//'
    echo "style: format them with: npm --prefix ui run format"
fi
if ! lint=$(npm run --silent lint 2>&1); then
    status=1
    echo "$lint"
    echo "style: ESLint mends what it can with: npm --prefix ui run lint -- --fix (the rest is to be changed by hand)"
fi
exit $status
