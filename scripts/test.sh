#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests.
#
#   scripts/test.sh          plain build, every test (CTest + GoogleTest)
#   scripts/test.sh asan     the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh tsan     the threaded tests under ThreadSanitizer
#   scripts/test.sh fuzz     the fuzz targets of the cartridge loader (raw bytes, and
#                            files built from a description of their chunks) and
#                            of the catalogue reader, about a minute each
#   scripts/test.sh all      all four, in this order
#
# JOBS=N builds and runs the tests N at a time (by default as many as there
# are cores): JOBS=4 scripts/test.sh leaves the rest of a shared machine free.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "scripts/test.sh: JOBS must be a whole number of at least 1, not \"$jobs\"" >&2
    exit 2
fi

source scripts/deps.sh
ensure_deps

# Under CI (CI set) a test whose files of other tools, or of Haiku, are
# missing fails. DUOSLOT_FIXTURES and DUOSLOT_HAIKU_FILES, when set, name
# their folders.
configure_and_build() {  # dir, cmake options...
    local dir=$1
    shift
    cmake -S . -B "$dir" -DDUOSLOT_WERROR=ON ${CI:+-DDUOSLOT_REQUIRE_FIXTURES=ON} \
        ${CI:+-DDUOSLOT_REQUIRE_HAIKU_FILES=ON} \
        ${DUOSLOT_FIXTURES:+"-DDUOSLOT_FIXTURES=$DUOSLOT_FIXTURES"} "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

run_plain() {
    configure_and_build build
    ctest --test-dir build --output-on-failure -j "$jobs"
}

run_asan() {
    configure_and_build build-asan -DDUOSLOT_SANITIZE=ON -DDUOSLOT_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

run_tsan() {
    configure_and_build build-tsan -DDUOSLOT_TSAN=ON -DDUOSLOT_BENCH=OFF
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
}

fuzz_one() {  # target, seed corpus folder, longest input, seconds
    local corpus status=0
    corpus=$(mktemp -d)
    cp "$2"/* "$corpus"/
    ASAN_OPTIONS=detect_leaks=1 \
        build-fuzz/fuzz/"$1" -max_total_time="$4" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$3" "$corpus" "$2" || status=$?
    # Removed here, not by a RETURN trap: that trap would stay set and fire
    # again when the caller returns, with this function's locals gone.
    rm -rf "$corpus"
    [ "$status" -eq 0 ] || return "$status"
    echo "fuzz: $1 ran $4 s clean"
}

run_fuzz() {
    CC=clang CXX=clang++ configure_and_build build-fuzz -DDUOSLOT_FUZZ=ON
    local seconds=${FUZZ_SECONDS:-60}
    fuzz_one fuzz_cpr fuzz/corpus/cpr 200000 "$seconds"
    fuzz_one fuzz_cpr_chunks fuzz/corpus/cpr_chunks 4096 "$seconds"
    fuzz_one fuzz_catalog fuzz/corpus/catalog 8192 "$seconds"
}

case "${1:-plain}" in
    plain) run_plain ;;
    asan) run_asan ;;
    tsan) run_tsan ;;
    fuzz) run_fuzz ;;
    all) run_plain; run_asan; run_tsan; run_fuzz ;;
    *) echo "usage: scripts/test.sh [plain|asan|tsan|fuzz|all]" >&2; exit 2 ;;
esac
