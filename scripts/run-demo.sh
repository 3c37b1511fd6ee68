#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs duoslot-host on
# the embedded demo cartridge, writing its audio to build/demo.wav.
#
#   scripts/run-demo.sh [duoslot-host options...]
#
# The demo is copied on first use to ~/.local/share/duoslot/demo.xpr (or
# $XDG_DATA_HOME/duoslot), so its boot counter in flash grows with each run.
# The program's console text appears on standard output and the host's
# summary on standard error; the module's trace lines go to
# build/demo-trace.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_deps

build=${DUOSLOT_BUILD_DIR:-build}
cmake -S . -B "$build" -DDUOSLOT_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target duoslot-host >/dev/null

build=$(cd "$build" && pwd)  # DUOSLOT_BUILD_DIR may be relative or absolute
"$build"/host/machine/duoslot-host --demo --wav "$build"/demo.wav --trace "$build"/demo-trace.txt "$@"
echo "audio: $build/demo.wav; module trace lines: $build/demo-trace.txt" >&2
