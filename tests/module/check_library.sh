#!/usr/bin/env bash
# Checks the built module as the host's loader would meet it:
#   check_library.sh [--sanitizer] [--haiku] LIBRARY ENTRY_POINTS
# ENTRY_POINTS is core/entrypoints.def, the list of entry points. The
# dynamic symbol table must define exactly those names, as functions. The
# NEEDED entries may name only the C library and libgcc_s: libc.so.* (with
# --sanitizer also the sanitizer runtimes that build links in), or on Haiku
# (--haiku) libroot.so, which must be there, and libgcc_s.so.1.
set -euo pipefail
allow_sanitizer=no
haiku=no
while [ $# -gt 0 ]; do
    case $1 in
        --sanitizer) allow_sanitizer=yes; shift ;;
        --haiku) haiku=yes; shift ;;
        *) break ;;
    esac
done
library=$1
entry_points=$2

wanted=$(sed -n 's/^DUOSLOT_ENTRY_POINT([^,]*, *\([A-Za-z_][A-Za-z0-9_]*\),.*/\1/p' "$entry_points" |
    sort)
count=$(echo "$wanted" | grep -c .)

status=0
[ "$(basename "$library")" = Duoslot.cardbay ] || {
    echo "the module is named $(basename "$library"), not Duoslot.cardbay"
    status=1
}

needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for entry in $needed; do
    case $haiku:$entry in
        no:libc.so.* | no:libgcc_s.so.* | yes:libroot.so | yes:libgcc_s.so.1) ;;
        no:libasan.so.* | no:libubsan.so.* | no:libtsan.so.*)
            [ $allow_sanitizer = yes ] || { echo "unexpected NEEDED: $entry"; status=1; } ;;
        *) echo "unexpected NEEDED: $entry"; status=1 ;;
    esac
done
if [ $haiku = yes ] && ! echo "$needed" | grep -qx libroot.so; then
    echo "libroot.so is not NEEDED: the C library would not be loaded with the module"
    status=1
fi

exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sort)
if [ "$exported" != "$wanted" ]; then
    echo "exported names differ from the entry points (< expected, > exported):"
    diff <(echo "$wanted") <(echo "$exported") || true
    status=1
fi
not_code=$(nm -D --defined-only "$library" | awk '$2 != "T" { print $3 }')
[ -z "$not_code" ] || { echo "exported but not functions: $not_code"; status=1; }

[ $status -eq 0 ] && echo "Duoslot.cardbay: NEEDED $(echo $needed), $count entry points exported"
exit $status
