#!/usr/bin/env bash
# Instructions per call of the module's per-access entry points, counted by
# callgrind through the loaded module:
#   bench/module/instructions.sh [BUILD_DIR]      (default: build)
# Bars: ReadMem of a cartridge byte (page 0 of an extended image included)
# or a RAM byte at most 20, WriteMem into RAM at most 30, Emulate without a
# tick at most 6, GetAudio at most 10. Exits 1 when a count passes its bar.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
driver=$build/bench/module/module_calls
count=$root/bench/instructions.sh
calls=100000
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }

over=0
measure() {  # label, symbol, driver path, bar (- for none)
    local line per
    line=$("$count" "$calls" "$2" "$driver" "$3" "$calls")
    per=$(echo "$line" | sed -n 's/.*: \([0-9.]*\) instructions per call.*/\1/p')
    printf '%-26s %6s instructions per call (bar %s)\n' "$1" "$per" "$4"
    if [ "$4" != - ] && awk -v p="$per" -v b="$4" 'BEGIN { exit !(p > b) }'; then
        echo "  over its bar" >&2
        over=1
    fi
}

measure "ReadMem cartridge byte" ReadMem read-cartridge 20
measure "ReadMem page 0 byte" ReadMem read-page0 20
measure "ReadMem RAM byte" ReadMem read-ram 20
measure "ReadMem unmapped" ReadMem read-unmapped -
measure "WriteMem RAM byte" WriteMem write-ram 30
measure "Emulate, no tick" Emulate emulate 6
measure "GetAudio" GetAudio audio 10
exit $over
