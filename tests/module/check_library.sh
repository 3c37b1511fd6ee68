#!/usr/bin/env bash
# Checks the built module as the host's loader would meet it:
#   check_library.sh LIBRARY [sanitizer]
# Its NEEDED entries may name only the C library and libgcc_s (with
# "sanitizer", also the sanitizer runtimes that build links in), and its
# dynamic symbol table may define exactly the 22 entry points, as functions.
set -euo pipefail
library=$1
allow_sanitizer=${2:-}

expected="AcknowledgeInterrupt ActivatePlugin AnalogInput CreatePlugin Cursor DeletePlugin
Emulate GetAudio GetPrefsPlugin HostGamepadEvent HostGamepadList HostLightDeviceButton
HostLightDeviceDiodePulse HostMouseEvent Joystick Printer ReadIO ReadMem Reset ReturnInterrupt
WriteIO WriteMem"

status=0
[ "$(basename "$library")" = Duoslot.cardbay ] || {
    echo "the module is named $(basename "$library"), not Duoslot.cardbay"
    status=1
}

needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for entry in $needed; do
    case $entry in
        libc.so.* | libgcc_s.so.*) ;;
        libasan.so.* | libubsan.so.* | libtsan.so.*)
            [ "$allow_sanitizer" = sanitizer ] || { echo "unexpected NEEDED: $entry"; status=1; } ;;
        *) echo "unexpected NEEDED: $entry"; status=1 ;;
    esac
done

exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sort)
wanted=$(echo $expected | tr ' ' '\n' | sort)
if [ "$exported" != "$wanted" ]; then
    echo "exported names differ from the entry points (< expected, > exported):"
    diff <(echo "$wanted") <(echo "$exported") || true
    status=1
fi
not_code=$(nm -D --defined-only "$library" | awk '$2 != "T" { print $3 }')
[ -z "$not_code" ] || { echo "exported but not functions: $not_code"; status=1; }

[ $status -eq 0 ] && echo "Duoslot.cardbay: NEEDED $(echo $needed), 22 entry points exported"
exit $status
