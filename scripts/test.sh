#!/usr/bin/env bash
# Builds everything and runs every test suite; ends with one line
# "N passed, N failed" summing all suites, and fails when any test failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh || { echo "0 passed, 1 failed"; exit 1; }

results="build/test-results"
rm -rf "$results"
mkdir -p "$results"
jobs=$(nproc)
GTEST_OUTPUT="xml:$PWD/$results/" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
ctest_rc=$?

passed=0
failed=0
for xml in "$results"/*.xml; do
    [[ -f "$xml" ]] || continue
    line=$(grep -m1 '<testsuites ' "$xml")
    attr() { sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p" <<<"$line"; }
    t=$(attr tests); f=$(attr failures); e=$(attr errors); d=$(attr disabled)
    s=$(grep -c '<skipped' "$xml" || true)
    passed=$((passed + t - f - e - d - s))
    failed=$((failed + f + e))
done
# A test program that crashed wrote no report: count it as one failure.
if [[ $ctest_rc -ne 0 && $failed -eq 0 ]]; then failed=1; fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 && $ctest_rc -eq 0 ]]
