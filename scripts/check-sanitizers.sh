#!/usr/bin/env bash
# Builds the C++ suites with sanitizers (CMake's MIRELDA_SANITIZE) and runs
# them; any report fails the run.
#   check-sanitizers.sh address  AddressSanitizer, LeakSanitizer and
#                                UndefinedBehaviorSanitizer over every suite,
#                                in build-asan/ (the default)
#   check-sanitizers.sh thread   ThreadSanitizer over the suites whose code
#                                runs on several threads, in build-tsan/
# The crash probes are left out: they crash on purpose.  What the sanitizers
# report inside a system library is suppressed in scripts/sanitizers/.  The
# test command runs both when its time budget allows
# (scripts/sanitizers-in-budget.sh); MIRELDA_SANITIZE_JOBS sets the parallel
# jobs (default: every processor), and --thread-programs lists the suites that
# run under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-address}
supp="$PWD/scripts/sanitizers"
# The thread-heavy suites: the thumbnail queue, the task runtime and the
# threads beneath it, the library scan, the import's read-ahead and the face
# analysis thread.
thread_programs=(catalog_thumb_queue_test platform_runtime_test platform_threads_test catalog_scan_test
    catalog_import_lookahead_test faces_face_thread_test)
# Suites that measure freed memory going back to the system, which
# AddressSanitizer's quarantine of freed blocks holds on purpose, and which
# its allocator gives back only now and then: they run with that quarantine
# off and with freed pages given back as soon as they are free.
resident_programs=platform_browser_limits_test
# Suites that drive the whole program against bounds made for the ordinary
# build: the load test's resident-memory ceiling, which ASan's shadow memory
# and quarantine exceed, and the kill tests, whose counted kill points include
# thumbnails written after a script's last command, which a program ten times
# slower no longer reaches before it ends.
whole_program_programs="app_browser_load_test|app_kill_phases_test|app_kill_faces_test"
case $kind in
--thread-programs)
    printf '%s\n' "${thread_programs[@]}"
    exit 0
    ;;
address)
    dir=build-asan option=address,undefined
    targets=()
    select=(-E "^(core_crash_test|$resident_programs|$whole_program_programs)\\.")
    ;;
thread)
    dir=build-tsan option=thread
    targets=()
    for p in "${thread_programs[@]}"; do targets+=(--target "$p"); done
    select=(-R "^($(IFS='|' && echo "${thread_programs[*]}"))\.")
    ;;
*)
    echo "check-sanitizers: address or thread, not \"$kind\"" >&2
    exit 2
    ;;
esac
jobs=${MIRELDA_SANITIZE_JOBS:-$(nproc)}

bash scripts/setup.sh
if [[ ! -f $dir/build.ninja ]]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIRELDA_WERROR=ON -DMIRELDA_SANITIZE="$option"
fi
cmake --build "$dir" -j "$jobs" "${targets[@]}"

# A report ends the process with a failure, which fails its test (a child
# process's report fails the test that started it).
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0"
ctest --test-dir "$dir" -j "$jobs" "${select[@]}" --output-on-failure --timeout 1800
if [[ $kind == address ]]; then
    ASAN_OPTIONS+=":quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=0" \
        ctest --test-dir "$dir" -j "$jobs" -R "^($resident_programs)\\." --output-on-failure --timeout 1800
fi
