#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as .clang-format says, then
# runs clang-tidy's checks of .clang-tidy over the program's sources
# (scripts/cpp-tidy.py; it reads build/compile_commands.json, so the build
# comes first).  On failure it names each file at fault and how to see or
# mend it, and exits non-zero.  Runs on the tracked files only, so a build
# folder or a fetched dependency is never judged.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
# clang-format names the file of each misplaced line as "<file>:<line>:<col>: error:".
faults=$(git ls-files -z -- '*.cpp' '*.h' '*.hpp' '*.cc' |
    xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 >/dev/null |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [[ -n "$faults" ]]; then
    sed 's/^/  not formatted: /' <<<"$faults"
    echo "style: format them with: clang-format -i <file>... (or: git ls-files '*.cpp' '*.h' | xargs clang-format -i)"
    status=1
fi
python3 scripts/cpp-tidy.py || status=1
exit $status
