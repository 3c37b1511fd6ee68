#!/usr/bin/env bash
# Instructions per call of YMTick (reset state and a tune in progress) and of
# YMAccess, counted by callgrind on an already built tree. Builds nothing.
#
#   bench/sound/instructions.sh [BUILD_DIR] [CALLS]
#
# BUILD_DIR defaults to build/ and must be a plain RelWithDebInfo (-O2) build
# without sanitizers: the bars are set for that code.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$root/build}
calls=${2:-1000000}
cache=$dir/CMakeCache.txt
driver=$dir/bench/sound/ym_driver
[ -f "$cache" ] || { echo "no CMake build in $dir" >&2; exit 1; }
[ -x "$driver" ] || { echo "missing $driver: build the ym_driver target first" >&2; exit 1; }
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
[ "$(setting CMAKE_BUILD_TYPE)" = RelWithDebInfo ] ||
    { echo "$dir is not a RelWithDebInfo build" >&2; exit 1; }
for option in DUOSLOT_SANITIZE DUOSLOT_TSAN DUOSLOT_FUZZ; do
    case "$(setting $option)" in
        ON | TRUE | 1) echo "$dir is built with $option" >&2; exit 1 ;;
    esac
done
count=$root/bench/instructions.sh
for state in reset mix; do
    printf '%-6s ' "$state"
    "$count" "$calls" 'YMTick(YMData*)' "$driver" "$calls" "$state"
done
printf '%-6s ' mix
"$count" "$calls" 'YMAccess(YMData*, unsigned char*, unsigned char)' "$driver" "$calls" mix
