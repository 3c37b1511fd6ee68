#!/usr/bin/env bash
# The floor runs the program duoslot-host runs: on the demo (from past its
# start) every variant ends on the T-state the host ends on, and on the busy
# program, stopped by the time limit, the Z80 stands at the host's PC.
#
#   floor_test.sh DUOSLOT_HOST FLOOR_BENCH DEMO_XPR BUSY_CPR
set -euo pipefail
host=$1 floor=$2 demo=$3 busy=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config
fail=0

# every_variant CARTRIDGE SAID ARGUMENTS...: each variant of the floor, run
# on CARTRIDGE with ARGUMENTS, ends with SAID on standard error.
every_variant() {
    local cartridge=$1 said=$2 variant
    shift 2
    for variant in bare calls module; do
        "$floor" "$variant" "$cartridge" "$@" 2>"$tmp/floor"
        if ! grep -q "$said" "$tmp/floor"; then
            echo "$variant on $(basename "$cartridge"): $(cat "$tmp/floor"); the host: $said" >&2
            fail=1
        fi
    done
}

cp "$demo" "$tmp/demo.xpr"  # the host saves the boot count into it
"$host" --cartridge "$tmp/demo.xpr" --settings "$tmp/settings" >/dev/null 2>"$tmp/host"
ended=$(sed -n 's/.*: emulated \([0-9.]*\) s in .*the program ended.*/\1/p' "$tmp/host")
[ -n "$ended" ] || { cat "$tmp/host" >&2; echo "the host did not end the demo" >&2; exit 1; }
every_variant "$demo" "the program ended at $ended s" --from 0.3

cp "$busy" "$tmp/busy.cpr"
"$host" --cartridge "$tmp/busy.cpr" --settings "$tmp/settings" --seconds 2 >/dev/null \
    2>"$tmp/host"
pc=$(sed -n 's/.*Z80: PC=\(&[0-9A-F]*\) .*/\1/p' "$tmp/host")
[ -n "$pc" ] || { cat "$tmp/host" >&2; echo "the host showed no PC" >&2; exit 1; }
every_variant "$busy" "time limit reached at 2.000 s, PC=$pc\$" --seconds 2
exit $fail
