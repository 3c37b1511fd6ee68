#!/usr/bin/env bash
# What duoslot-host costs, told as ratios to the floor it stands on
# (floor_bench: bare, z80ex alone on a flat 64 KB; calls, bare plus empty
# functions called at the interface's rates), on two programs: the demo
# cartridge (it halts between interrupts while it plays, the CPU fetching
# every 4 T-states) and busy.cpr (it never halts). Each runs as:
#   bare, calls    floor_bench, the demo from 0.3 s (past its start, which
#                  maps banks and RAM)
#   module         floor_bench's loop with the module behind it: the line
#                  between the module's own work (module / calls) and the
#                  host's (host / module)
#   no-emulate     module, but Emulate (and with it the sound generator's
#                  ticks) empty: the rest of the module's work is
#                  no-emulate / calls
#   host           duoslot-host, no audio
#   host-audio     duoslot-host, band-limited audio to a WAV file (the
#                  default a user's run gets)
# in rounds, pinned to one processor (ab.sh), so that every ratio is taken
# within a round; the times per emulated second beside them are
# information only, as they depend on the machine and its load.
#
# Then, with callgrind, the instructions per emulated second of the whole
# host on the demo and of the module's own code (Duoslot.cardbay), the calls
# and instructions per call of its entry points, and where the rest goes.
#
#   bench/host/measure.sh [BUILD_DIR]      (default: build)
#
# Bars: host-audio at most 1.2 times calls and host at most 1.05 times
# calls, on both programs; the module under 62 M instructions per emulated
# second. Exits 1 when one is missed.
#
# ROUNDS (default 11) rounds; BENCH_SECONDS (default 4) is the emulated
# time under callgrind; AUDIO_OPTIONS adds options for host-audio and the
# callgrind runs (--raw-audio: the point samples). Under callgrind the start
# (loading the module and the 1 MB demo, the window) is taken out by a run
# of 0 s subtracted from it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${BENCH_SECONDS:-4}
rounds=${ROUNDS:-11}
host=$build/host/machine/duoslot-host
floor=$build/bench/host/floor_bench
demo=$build/examples/demo.xpr
busy=$build/bench/host/busy.cpr
for f in "$host" "$floor"; do
    [ -x "$f" ] || { echo "no $f; build the duoslot-host and floor_bench targets first" >&2; exit 2; }
done
for f in "$demo" "$busy"; do
    [ -f "$f" ] || { echo "no $f; build the demo_cartridge and busy_cartridge targets first" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config

read -r -a audio <<<"${AUDIO_OPTIONS:-}"
over=0
# program: its options for floor_bench, then for duoslot-host.
measure() {  # label, floor options, host options
    echo "== $1"
    bench/host/ab.sh -n "$rounds" -b bare,calls,module,host \
        "bare=$floor bare $2" "calls=$floor calls $2" "module=$floor module $2" \
        "no-emulate=$floor module $2 --empty Emulate" \
        "host=$host --settings $tmp/settings $3" \
        "host-audio=$host --settings $tmp/settings --wav $tmp/audio.wav ${audio[*]+${audio[*]}} $3" |
        tee "$tmp/ratios"
    awk -v label="$1" '
        $1 == "host" && $2 == "/" && $3 == "calls" && $4 > 1.05 { printf "%s: host over its bar (1.05 x calls)\n", label; bad = 1 }
        $1 == "host-audio" && $2 == "/" && $3 == "calls" && $4 > 1.2 { printf "%s: host-audio over its bar (1.2 x calls)\n", label; bad = 1 }
        END { exit bad }' "$tmp/ratios" || over=1
}
measure "the demo" "$demo --from 0.3" "--demo"
measure "busy.cpr, 30 emulated seconds" "$busy --seconds 30" "--cartridge $busy --seconds 30"
echo

callgrind() {  # out seconds
    valgrind --tool=callgrind --callgrind-out-file="$1" "$host" --demo \
        --settings "$tmp/settings" --wav "$tmp/demo.wav" ${audio[@]+"${audio[@]}"} \
        --seconds "$2" >/dev/null 2>"$tmp/valgrind" ||
        { cat "$tmp/valgrind" >&2; exit 2; }
}
callgrind "$tmp/cg0" 0
callgrind "$tmp/cg" "$seconds"

# Self cost per object, and calls and inclusive cost of the calls into the
# module's entry points, from callgrind's own file format: a cost line after
# calls= is the call's inclusive cost, every other one a self cost.
summarise() {  # file
    awk '
        function id(s) { match(s, /\([0-9]+\)/); return substr(s, RSTART, RLENGTH) }
        function name(s,   i) { i = index(s, ") "); return i ? substr(s, i + 2) : "" }
        /^ob=/ { k = id($0); n = name($0); if (n != "") obs[k] = n; ob = obs[k]; next }
        /^cob=/ { k = id($0); n = name($0); if (n != "") obs[k] = n; next }
        /^cfn=/ { k = id($0); n = name($0); if (n != "") fns[k] = n; cfn = fns[k]; next }
        /^fn=/ { k = id($0); n = name($0); if (n != "") fns[k] = n; next }
        /^calls=/ { split(substr($0, 7), c, " "); calls[cfn] += c[1]; incall = 1; next }
        /^[0-9+*-]/ {
            if (incall) { inclusive[cfn] += $2; incall = 0; next }
            self[ob] += $2; total += $2
        }
        END {
            printf "total %d\n", total
            for (o in self) printf "object %d %s\n", self[o], o
            for (f in calls) printf "calls %d %d %s\n", calls[f], inclusive[f], f
        }' "$1"
}
summarise "$tmp/cg0" >"$tmp/s0"
summarise "$tmp/cg" >"$tmp/s"

awk -v secs="$seconds" '
    FNR == NR { if ($1 == "object") base[$3] = $2; if ($1 == "total") base["*"] = $2
                if ($1 == "calls") { bc[$4] = $2; bi[$4] = $3 }; next }
    $1 == "total" { total = $2 - base["*"] }
    $1 == "object" { obj[$3] = $2 - base[$3] }
    $1 == "calls" { c[$4] = $2 - bc[$4]; inc[$4] = $3 - bi[$4] }
    END {
        module = 0
        for (o in obj) if (o ~ /Duoslot\.cardbay$/) module += obj[o]
        printf "whole host: %.1f M instructions per emulated second\n", total / secs / 1e6
        printf "module (Duoslot.cardbay, its own code): %.1f M instructions per emulated second (bar: under 62 M)\n", module / secs / 1e6
        ticks = c["YMTick(YMData*)"]
        if (c["GetAudio"] > 0 && ticks > 2 * c["GetAudio"]) {  # raw audio: a sample per output frame
            perAudio = inc["GetAudio"] / c["GetAudio"]
            printf "  with GetAudio on every tick (%.0f calls instead of %.0f): %.1f M\n", ticks / secs, c["GetAudio"] / secs, (module + (ticks - c["GetAudio"]) * perAudio) / secs / 1e6
        }
        if (module / secs >= 62e6) over = 1
        printf "\nentry points, per emulated second:\n"
        split("Emulate YMTick(YMData*) GetAudio ReadMem WriteMem ReadIO WriteIO Cursor", names, " ")
        for (i = 1; i in names; ++i) {
            n = names[i]
            if (c[n] > 0)
                printf "  %-9s %9.0f calls  %6.1f instructions per call  %6.1f M\n", n == "YMTick(YMData*)" ? "YMTick" : n, c[n] / secs, inc[n] / c[n], inc[n] / secs / 1e6
        }
        printf "\nwhere the instructions go (self cost per object, per emulated second):\n"
        for (o in obj) if (obj[o] > total / 1000) printf "  %7.1f M  %s\n", obj[o] / secs / 1e6, o
        # The code of duoslot-host itself, its loop and audio: per T-state (4 M
        # a second) and per step of the Z80 core (an instruction, a prefix or
        # an interrupt).
        host = 0
        for (o in obj) if (o ~ /duoslot-host$/) host += obj[o]
        steps = c["z80ex_step"] + c["z80ex_int"]
        if (steps > 0)
            printf "\nduoslot-host, its own code: %.1f M per emulated second, %.1f per T-state, %.1f per step (%.0f steps)\n", host / secs / 1e6, host / (secs * 4e6), host / steps, steps / secs
        exit over
    }' "$tmp/s0" "$tmp/s" || over=1

echo
echo "the host's largest functions (self cost, $seconds emulated seconds and the start):"
# awk reads to the end: a reader that stops early would fail the pipeline
# with SIGPIPE under pipefail.
callgrind_annotate "$tmp/cg" 2>/dev/null |
    awk '/file:function/ { on = 1; next } on && NF && !/^-/ && n++ < 14 { print "  " $0 }' |
    sed -E 's| \[[^]]*/([^/]+)\]$| [\1]|'
exit $over
