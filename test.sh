#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh           release build (RelWithDebInfo) + all tests, each fuzz target replayed
#                       on its corpus and 2000 made inputs
#   ./test.sh --asan    the same tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   ./test.sh --tsan    the same tests under ThreadSanitizer
#   ./test.sh --fuzz    only the libFuzzer targets (clang), 1000000 inputs each or
#                       VELMORAN_FUZZ_SECONDS (300) each, whichever ends first
# Extra arguments after the option go to ctest (e.g. ./test.sh -- -R Config).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

mode=release
case "${1:-}" in
    --asan) mode=asan; shift ;;
    --tsan) mode=tsan; shift ;;
    --fuzz) mode=fuzz; shift ;;
esac
[ "${1:-}" = "--" ] && shift

# VELMORAN_JOBS caps the parallel jobs on a shared machine; VELMORAN_TEST_JOBS the tests
# run at once (twice the jobs in release, where most of them wait; the jobs under the
# sanitizers, whose tests keep their processors busy).
jobs=${VELMORAN_JOBS:-$(nproc)}
configure() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
}

# Most tests spend their time waiting for a peer, a timer or a child process (on two
# processors the release run left them idle more than half its time), so ctest runs
# `slots` of them at once. The page tests, a real client and X server each, hold one of
# `jobs` "desktops": no more of them run together than there are processors.
run_tests() {
    local dir=$1 slots=$2; shift 2
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"desktops": [{"id": "0", "slots": %d}]}]}\n' \
        "$jobs" > "$dir/test-resources.json"
    ctest --test-dir "$dir" --output-on-failure -j "$slots" --resource-spec-file "$PWD/$dir/test-resources.json" "$@"
}

run_fuzz() {
    local runs=$1
    # -O1 with line tables only: a third less compile time than -O2 -g, and the
    # sanitizer reports still name file and line.
    CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DVELMORAN_FUZZ=ON -DVELMORAN_FUZZ_RUNS="$runs" -DVELMORAN_FUZZ_SECONDS="${VELMORAN_FUZZ_SECONDS:-300}"
    cmake --build build-fuzz --target fuzzers -j "$jobs"
    if [ -n "$(ctest --test-dir build-fuzz -N -L fuzz | grep 'Test *#')" ]; then
        ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
    fi
}

case $mode in
    release)
        # -g1 (line tables and functions, no variables): a quarter less compile time
        # than -g, and a backtrace still names file and line.
        configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
        cmake --build build -j "$jobs"
        run_tests build "${VELMORAN_TEST_JOBS:-$((jobs * 2))}" "$@"
        ;;
    asan)
        # Freed memory stays with the sanitizer's allocator: its periodic hand-back to the
        # system (a storm of madvise calls on a virtual machine) fell on whichever thread
        # freed, the GUI thread's too, as stalls of a second.
        configure build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORAN_SANITIZE=address
        cmake --build build-asan -j "$jobs"
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:allocator_release_to_os_interval_ms=-1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            run_tests build-asan "${VELMORAN_TEST_JOBS:-$jobs}" "$@"
        ;;
    tsan)
        configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORAN_SANITIZE=thread
        cmake --build build-tsan -j "$jobs"
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
            run_tests build-tsan "${VELMORAN_TEST_JOBS:-$jobs}" "$@"
        ;;
    fuzz)
        run_fuzz "${VELMORAN_FUZZ_RUNS:-1000000}"
        ;;
esac
