#!/usr/bin/env bash
# Instructions per call of YMTick (reset state and a tune in progress) and of
# YMAccess, counted by callgrind on an already built tree. Builds nothing.
#
#   bench/sound/instructions.sh [BUILD_DIR] [CALLS]
#
# BUILD_DIR defaults to build/ and must be an optimised build (RelWithDebInfo,
# the default, or Release) without sanitizers: the bars are set for that code.
# Bar: YMTick at most 60 instructions per call in either state; YMAccess has
# none. Exits 1 when a count passes its bar.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$root/build}
calls=${2:-1000000}
cache=$dir/CMakeCache.txt
driver=$dir/bench/sound/ym_driver
[ -f "$cache" ] || { echo "no CMake build in $dir" >&2; exit 1; }
[ -x "$driver" ] || { echo "missing $driver: build the ym_driver target first" >&2; exit 1; }
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
case "$(setting CMAKE_BUILD_TYPE)" in
    RelWithDebInfo | Release) ;;
    *) echo "$dir is neither a RelWithDebInfo nor a Release build" >&2; exit 1 ;;
esac
for option in DUOSLOT_SANITIZE DUOSLOT_TSAN DUOSLOT_FUZZ; do
    case "$(setting $option)" in
        ON | TRUE | 1) echo "$dir is built with $option" >&2; exit 1 ;;
    esac
done
count=$root/bench/instructions.sh
over=0
for state in reset mix; do
    line=$("$count" "$calls" 'YMTick(YMData*)' "$driver" "$calls" "$state")
    printf '%-6s %s (bar 60)\n' "$state" "$line"
    per=$(echo "$line" | sed -n 's/.*: \([0-9.]*\) instructions per call.*/\1/p')
    if awk -v p="$per" 'BEGIN { exit !(p > 60) }'; then
        echo "  over its bar" >&2
        over=1
    fi
done
printf '%-6s ' mix
"$count" "$calls" 'YMAccess(YMData*, unsigned char*, unsigned char)' "$driver" "$calls" mix
exit $over
