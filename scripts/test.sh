#!/usr/bin/env bash
# Builds everything and runs every test suite (ctest, then the interface's
# Vitest suite and the end-to-end tests); ends with the skipped tests counted
# by reason ("12 skipped: ../shared/corpus is absent") and one line
# "N passed, N failed[, N skipped]" summing all suites, and fails when any
# test failed.  The Vitest suite reads the command table from the build, so
# it runs after the build.
set -uo pipefail
cd "$(dirname "$0")/.."
# The whole command has MIRELDA_TIME_BUDGET seconds (CI's 90 minutes); the
# sanitizer runs at its end go ahead only as far as that leaves time, judged
# by how long the build and the suites took (timed here, after the set-up).
deadline=$(($(date +%s) + ${MIRELDA_TIME_BUDGET:-5400}))
bash scripts/setup.sh || { echo "0 passed, 1 failed"; exit 1; }
build_started=$(date +%s)
build_log_lines=$(cat build/.ninja_log 2>/dev/null | wc -l)
bash scripts/build.sh || { echo "0 passed, 1 failed"; exit 1; }
# The benchmarks are not run here, only built, so that they keep compiling.
bash scripts/build.sh bench_programs || { echo "0 passed, 1 failed"; exit 1; }
# The Debian package, which a test unpacks and starts (made again only when
# what it holds changed).
bash scripts/build.sh mirelda_deb || { echo "0 passed, 1 failed"; exit 1; }
build_seconds=$(($(date +%s) - build_started))
build_steps=$(($(wc -l <build/.ninja_log) - build_log_lines))

results="build/test-results"
rm -rf "$results"
mkdir -p "$results"
jobs=$(nproc)
# Every test case is an entry of its own and writes its report under
# $results/gtest (the folder that tests/CMakeLists.txt names); ctest's own
# report says which entries failed, a crashed case among them.
ctest_started=$(date +%s)
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 --output-junit "$PWD/$results/ctest.xml"
ctest_rc=$?
ctest_seconds=$(($(date +%s) - ctest_started))

passed=0
failed=0
skipped=0
# One line per skipped test: why it was skipped.
reasons="$results/skip-reasons.txt"
: >"$reasons"
reported_failures=0
while IFS= read -r -d '' xml; do
    line=$(grep -m1 '<testsuites ' "$xml")
    attr() { sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p" <<<"$line"; }
    t=$(attr tests); f=$(attr failures); e=$(attr errors); d=$(attr disabled)
    s=$(grep -c '<skipped' "$xml" || true)
    passed=$((passed + t - f - e - d - s))
    failed=$((failed + f + e))
    if ((f + e > 0)); then reported_failures=$((reported_failures + 1)); fi
    skipped=$((skipped + s))
    # GoogleTest writes a skip's message as "<file>:<line>" and a line feed,
    # then the text the test gave; the attribute is XML-escaped.
    grep -o '<skipped message="[^"]*"' "$xml" | perl -pe '
        s/^<skipped message="//; s/"$//; s/^.*?&#x0A;//; s/&#x0A;/ /g;
        s/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/\x27/g; s/&amp;/&/g;
        s/^\s*$/no reason given/;' >>"$reasons"
done < <(find "$results/gtest" -name '*.xml' -print0 2>/dev/null)
# A case that crashed or ran out of time wrote no report: each failed entry
# beyond those whose report tells its failure counts as one more.
entries_failed=$(grep -c '<testcase [^>]*status="fail"' "$results/ctest.xml" 2>/dev/null || true)
if ((${entries_failed:-0} > reported_failures)); then failed=$((failed + entries_failed - reported_failures)); fi
# ctest failed before any entry did (a program that could not list its cases).
if [[ $ctest_rc -ne 0 && $failed -eq 0 ]]; then failed=1; fi

# The interface: packages from the lock file, then Vitest (unit) and the
# end-to-end tests, each with a JSON report that gives its counts.
vitest_suite() {  # name, extra vitest arguments...
    local name=$1 report="$PWD/$results/$1.json"
    shift
    (cd ui && npx vitest run "$@" --reporter=default --reporter=json --outputFile.json="$report")
    local rc=$? counts
    counts=$(node -e '
        const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
        console.log(r.numPassedTests, r.numFailedTests, r.numPendingTests + r.numTodoTests);
    ' "$report" 2>/dev/null) || counts="0 0 0"
    read -r p f s <<<"$counts"
    # A suite that failed without a failed test (a file that did not load,
    # a crash) counts as one failure.
    if [[ $rc -ne 0 && $f -eq 0 ]]; then f=1; fi
    passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
    # Vitest's report keeps no reason: the suite prints its own above.
    for ((i = 0; i < s; i++)); do echo "in $name, see its warnings above" >>"$reasons"; done
}
if bash scripts/ui-deps.sh; then
    vitest_suite vitest-unit
    MIRELDA_BIN="${MIRELDA_BIN:-$PWD/build/src/mirelda}" vitest_suite vitest-e2e --config vitest.e2e.config.ts
else
    echo "test: the interface's packages could not be installed"
    failed=$((failed + 1))
fi

# The C++ layout that .clang-format gives and clang-tidy's checks of
# .clang-tidy (on the build's compilation database), counted as one check.
if bash scripts/cpp-style.sh >"$results/cpp-style.log" 2>&1; then
    passed=$((passed + 1))
else
    cat "$results/cpp-style.log"
    echo "test: the C++ formatting or clang-tidy check failed (log: $results/cpp-style.log)"
    failed=$((failed + 1))
fi

# The interface's formatting and lint rules, counted as one check.
if bash scripts/ui-style.sh >"$results/ui-style.log" 2>&1; then
    passed=$((passed + 1))
else
    cat "$results/ui-style.log"
    echo "test: the interface's formatting or lint check failed (log: $results/ui-style.log)"
    failed=$((failed + 1))
fi

# The program also builds with the default generator and the Release type.
if [[ "${MIRELDA_SKIP_BUILD_CHECK:-0}" == 1 ]]; then
    echo "the Release build with the default generator (MIRELDA_SKIP_BUILD_CHECK=1)" >>"$reasons"
    skipped=$((skipped + 1))
elif bash scripts/check-builds.sh >"$results/check-builds.log" 2>&1; then
    passed=$((passed + 1))
else
    tail -n 40 "$results/check-builds.log"
    echo "test: the Release build with the default generator failed (log: $results/check-builds.log)"
    failed=$((failed + 1))
fi

# The C++ suites under AddressSanitizer and UBSan, then the thread-heavy ones
# under ThreadSanitizer, each counted as one check, or as skipped with the
# reason when the time left is too short.
bash scripts/sanitizers-in-budget.sh "$deadline" "$build_seconds" "$build_steps" "$ctest_seconds" "$results"
if [[ -s "$results/sanitizers.tsv" ]]; then
    while IFS=$'\t' read -r outcome text; do
        case $outcome in
        passed) passed=$((passed + 1)) ;;
        skipped) echo "$text" >>"$reasons" && skipped=$((skipped + 1)) ;;
        *) echo "test: $text" && failed=$((failed + 1)) ;;
        esac
    done <"$results/sanitizers.tsv"
else
    echo "test: the sanitizer runs gave no outcome"
    failed=$((failed + 1))
fi

sort "$reasons" | uniq -c | sort -rn | while read -r count reason; do
    echo "$count skipped: $reason"
done
summary="$passed passed, $failed failed"
if [[ $skipped -gt 0 ]]; then summary+=", $skipped skipped"; fi
echo "$summary"
[[ $failed -eq 0 && $ctest_rc -eq 0 ]]
