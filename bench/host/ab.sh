#!/usr/bin/env bash
# Compares the speed of two or more emulator runs on a shared machine whose
# speed changes from one second to the next: the commands run in turn, one
# round after another, pinned to one processor, and the ratio of two is
# taken round by round, so that a change of speed between rounds does not
# enter it.
#
#   bench/host/ab.sh [-n ROUNDS] [-c CPU] [-b NAME,...] NAME=COMMAND NAME=COMMAND...
#
# Each COMMAND (split into words as the shell splits them, run through
# bash -c) must print, as duoslot-host and floor_bench do, "emulated E s in
# W s": the emulated time and the wall time of its emulation alone, without
# its start. Its time per emulated second is W / E. Each round starts with
# the next command in turn, so that no command always follows the same one.
#
# Prints each command's time per emulated second (median over the rounds,
# with the lowest and the highest: information only, as it depends on the
# machine and its load), then the ratio of each command to each one named
# before it (with -b, only to those named there): the median over the
# rounds, the middle half of them and all of them. ROUNDS defaults to 11;
# CPU to the last processor this shell may use. Exits 2 when a command
# fails or prints no such line.
set -euo pipefail
rounds=11
cpu=
bases=
while getopts n:c:b: option; do
    case $option in
        n) rounds=$OPTARG ;;
        c) cpu=$OPTARG ;;
        b) bases=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || {
    echo "usage: $0 [-n ROUNDS] [-c CPU] [-b NAME,...] NAME=COMMAND NAME=COMMAND..." >&2
    exit 2
}
if [ -z "$cpu" ]; then
    allowed=$(taskset -cp $$ | sed 's/.*: *//')
    cpu=$(echo "$allowed" | tr ',-' '\n\n' | sort -n | tail -1)
fi
names=()
commands=()
for named in "$@"; do
    [[ $named == *=* ]] || { echo "$0: $named: not NAME=COMMAND" >&2; exit 2; }
    names+=("${named%%=*}")
    commands+=("${named#*=}")
done
count=${#names[@]}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "$rounds rounds of $count commands, pinned to processor $cpu, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; ++r)); do
    for ((k = 0; k < count; ++k)); do
        i=$(((r + k) % count))
        if ! taskset -c "$cpu" bash -c "${commands[i]}" >"$tmp/out" 2>&1; then
            cat "$tmp/out" >&2
            echo "$0: ${names[i]} failed" >&2
            exit 2
        fi
        line=$(grep -o 'emulated [0-9.]* s in [0-9.]* s' "$tmp/out" | tail -1) || true
        [ -n "$line" ] || {
            tail -5 "$tmp/out" >&2
            echo "$0: ${names[i]} printed no emulated time" >&2
            exit 2
        }
        echo "$r $i $line" >>"$tmp/times"
    done
done

awk -v count="$count" -v names="${names[*]}" -v bases=",$bases," '
    function sorted(list, n,   i, j, t) {  # insertion sort of list[1..n]
        for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && list[j - 1] > list[j]; --j) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
    }
    function at(list, n, q) { return list[int(q * (n - 1) + 0.5) + 1] }
    BEGIN { split(names, name, " ") }
    { t[$1, $2] = $7 / $4; if ($1 + 1 > rounds) rounds = $1 + 1 }
    END {
        print "time per emulated second (ms), median [lowest - highest]:"
        for (i = 0; i < count; ++i) {
            for (r = 0; r < rounds; ++r) v[r + 1] = 1000 * t[r, i]
            sorted(v, rounds)
            printf "  %-14s %8.3f  [%.3f - %.3f]\n", name[i + 1], at(v, rounds, 0.5), v[1], v[rounds]
        }
        print "ratio, median (middle half; all), round by round:"
        for (i = 1; i < count; ++i)
            for (j = 0; j < i; ++j) {
                if (bases != ",," && index(bases, "," name[j + 1] ",") == 0) continue
                for (r = 0; r < rounds; ++r) v[r + 1] = t[r, i] / t[r, j]
                sorted(v, rounds)
                printf "  %-14s / %-14s %6.3f  (%.3f - %.3f; %.3f - %.3f)\n", name[i + 1], name[j + 1],
                    at(v, rounds, 0.5), at(v, rounds, 0.25), at(v, rounds, 0.75), v[1], v[rounds]
            }
    }' "$tmp/times"
