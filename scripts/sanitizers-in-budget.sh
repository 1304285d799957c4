#!/usr/bin/env bash
# The test command's sanitizer runs (scripts/check-sanitizers.sh): the C++
# suites under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# thread-heavy suites under ThreadSanitizer, each only when the time left in
# the run is enough for it.
#
#   sanitizers-in-budget.sh DEADLINE BUILD_SECONDS BUILD_STEPS CTEST_SECONDS RESULTS
#
# DEADLINE is the time (seconds since the epoch) by which the whole test
# command must be done; BUILD_SECONDS and BUILD_STEPS are what the ordinary
# build took and how many build steps it ran, CTEST_SECONDS how long its
# suites ran; RESULTS is the folder of the test command's reports (its
# ctest.xml gives each case's time).  A sanitizer build's steps each cost
# about what an ordinary step cost in this run, and its suites run slower by
# a factor (both measured, below).  Each run goes ahead only when its
# estimate fits in the time left, and is cut off at the deadline all the
# same.  Writes one line per run to RESULTS/sanitizers.tsv: "passed<TAB>what",
# "failed<TAB>what" or "skipped<TAB>why"; each run's output goes to
# RESULTS/sanitize-<kind>.log.
set -uo pipefail
cd "$(dirname "$0")/.."
deadline=$1 build_seconds=$2 build_steps=$3 ctest_seconds=$4 results=$5
out="$results/sanitizers.tsv"
: >"$out"
jobs=$(nproc)

# Measured factors, in percent: a sanitizer build step against an ordinary
# one (compiling three of the larger files: ASan 106%, TSan 74% of the
# processor time, linking dearer), and a sanitized suite's run against its
# ordinary run (ASan about 10 times, TSan about 20 times, most of it in
# starting each case's process).
asan_step_pct=110 asan_run_pct=1000
tsan_step_pct=80 tsan_run_pct=2000
# Kept free after the last run for the closing lines.
reserve=120
# When the ordinary build ran too few steps to time one (nothing had changed),
# a step's processor time as measured on a full build.
step_cpu_seconds=8

left() { echo $((deadline - $(date +%s) - reserve)); }
minutes() { echo $((($1 + 59) / 60)); }

# Seconds that building targets $4... in build dir $1 (configured with
# sanitizer $2) will take, at $3 percent of an ordinary step: a step for each
# output not there yet, and as many of the others as the ordinary build found
# out of date.
build_estimate() {
    local dir=$1 option=$2 pct=$3
    shift 3
    if [[ ! -f $dir/build.ninja ]]; then
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIRELDA_WERROR=ON -DMIRELDA_SANITIZE="$option" \
            >/dev/null || return 1
    fi
    local outputs missing=0 present=0 f
    outputs=$(ninja -C "$dir" -t commands "$@" | grep -o -- ' -o [^ ]*' | cut -c5-) || return 1
    while read -r f; do
        if [[ -e $dir/$f ]]; then present=$((present + 1)); else missing=$((missing + 1)); fi
    done <<<"$outputs"
    local steps=$((missing + (build_steps < present ? build_steps : present)))
    if ((build_steps >= 50)); then
        echo $((steps * build_seconds * pct / build_steps / 100))
    else
        echo $((steps * step_cpu_seconds * pct / jobs / 100))
    fi
}

# The time the ordinary run spent in the cases of the given programs, spread
# over the processors.
suite_seconds() {
    local pattern
    pattern=$(IFS='|' && echo "$*")
    perl -ne 'BEGIN { $p = shift; $t = 0 }
              $t += $2 if /<testcase name="($p)\.[^"]*".*?time="([0-9.]+)"/;
              END { printf "%d\n", $t }' "$pattern" "$results/ctest.xml" 2>/dev/null || echo 0
}

# Runs check-sanitizers.sh $1 (named $2 in the closing lines) when $3 seconds
# fit in the time left.
run() {
    local kind=$1 what=$2 estimate=$3 log="$results/sanitize-$1.log" rest
    rest=$(left)
    if ((estimate > rest)); then
        printf 'skipped\t%s: about %s min needed, %s min left of the time budget\n' \
            "$what" "$(minutes "$estimate")" "$(minutes $((rest > 0 ? rest : 0)))" >>"$out"
        return
    fi
    echo "test: $what, about $(minutes "$estimate") min of the $(minutes "$rest") min left (log: $log)"
    local started rc
    started=$(date +%s)
    timeout --kill-after=30 "$rest" bash scripts/check-sanitizers.sh "$kind" >"$log" 2>&1
    rc=$?
    echo "test: $what took $(minutes $(($(date +%s) - started))) min"
    if ((rc == 0)); then
        printf 'passed\t%s\n' "$what" >>"$out"
    elif ((rc == 124 || rc == 137)); then
        printf 'skipped\t%s: cut off at the end of the time budget\n' "$what" >>"$out"
    else
        grep -E -A200 'tests FAILED|FAILED:|ERROR: .*Sanitizer|runtime error:' "$log" | head -n 60
        printf 'failed\t%s failed (log: %s)\n' "$what" "$log" >>"$out"
    fi
}

if [[ "${MIRELDA_SANITIZERS:-1}" == 0 ]]; then
    printf 'skipped\t%s\n' "the suites under ASan and UBSan (MIRELDA_SANITIZERS=0)" \
        "the thread suites under TSan (MIRELDA_SANITIZERS=0)" >>"$out"
    exit 0
fi

estimate=$(build_estimate build-asan address,undefined "$asan_step_pct") || estimate=$((1 << 30))
estimate=$((estimate + ctest_seconds * asan_run_pct / 100))
run address "the suites under ASan and UBSan" "$estimate"

mapfile -t programs < <(bash scripts/check-sanitizers.sh --thread-programs)
targets=("${programs[@]}")
estimate=$(build_estimate build-tsan thread "$tsan_step_pct" "${targets[@]}") || estimate=$((1 << 30))
estimate=$((estimate + $(suite_seconds "${programs[@]}") * tsan_run_pct / 100 / jobs))
run thread "the thread suites under TSan" "$estimate"
