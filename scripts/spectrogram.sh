#!/usr/bin/env bash
# Makes the README's picture of the demo's music: the band-limited WAV that
# duoslot-host writes for the embedded demo cartridge, drawn by sox (Debian's
# sox package, installed here when missing) as a spectrogram of its first
# channel up to 11 kHz.
#
#   scripts/spectrogram.sh [OUT.png]      (default: docs/demo-spectrogram.png)
#
# The demo runs with data and settings folders of its own, so the user's
# copy of the demo and its boot counter are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_deps sox

out=${1:-docs/demo-spectrogram.png}
build=${DUOSLOT_BUILD_DIR:-build}
cmake -S . -B "$build" -DDUOSLOT_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target duoslot-host >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config \
    "$build"/host/machine/duoslot-host --demo --settings "$tmp/settings" \
    --wav "$tmp/demo.wav" >/dev/null 2>"$tmp/summary"
mkdir -p "$(dirname "$out")"
# Down to 22.05 kHz for the picture only: the notes, not the empty band
# above 11 kHz, fill it.
sox "$tmp/demo.wav" -n remix 1 rate 22050 spectrogram -x 1000 -y 513 -z 90 \
    -t "Duoslot demo cartridge" -c "duoslot-host, band-limited, 44.1 kHz" -o "$out"
echo "spectrogram: $out" >&2
