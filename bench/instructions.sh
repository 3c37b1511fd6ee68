#!/usr/bin/env bash
# Instructions per call of one function, counted by callgrind.
#
#   bench/instructions.sh CALLS SYMBOL PROGRAM [ARGS...]
#
# PROGRAM must call SYMBOL exactly CALLS times (a driver, not a Google
# Benchmark binary, whose iteration count varies). Collection is switched on
# only inside SYMBOL (its callees included), so set-up costs nothing.
# SYMBOL is a callgrind function pattern, e.g. 'YMTick(YMData*)' or 'ReadMem'.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 CALLS SYMBOL PROGRAM [ARGS...]" >&2; exit 2; }
calls=$1
symbol=$2
shift 2
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    --toggle-collect="$symbol" "$@" >/dev/null 2>"$err" || { cat "$err" >&2; exit 2; }
total=$(awk '/^(summary|totals):/ {print $2; exit}' "$out")
[ -n "$total" ] || { echo "no instructions counted for $symbol" >&2; exit 1; }
awk -v t="$total" -v c="$calls" -v s="$symbol" \
    'BEGIN { printf "%s: %.1f instructions per call (%d calls, %d instructions)\n", s, t / c, c, t }'
