#!/usr/bin/env bash
# cmake --install into a fresh prefix: duoslot-host, its manual page and the
# module are there, and the installed program loads the installed module by
# default, not the build folder's (without it, it fails naming the path).
# The guide and its examples are under share/duoslot/, and the examples
# assemble there as the guide says.
#
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config

fail() { echo "install_test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null
host=$tmp/prefix/bin/duoslot-host
[ -x "$host" ] || fail "no bin/duoslot-host"
[ -n "$(find "$tmp/prefix" -path '*/man1/duoslot-host.1')" ] || fail "no man1/duoslot-host.1"
module=$(find "$tmp/prefix" -name Duoslot.cardbay)
[ "$(echo "$module" | wc -l)" = 1 ] && [ -n "$module" ] || fail "not one Duoslot.cardbay: $module"

share=$tmp/prefix/share/duoslot
for file in docs/cartridges.md examples/hardware.inc examples/startup.inc examples/starter.asm \
    examples/screen.asm examples/demo.asm examples/music.asm examples/blank.asm; do
    [ -f "$share/$file" ] || fail "no share/duoslot/$file"
done
(cd "$share" && pasmo -I examples --bin examples/screen.asm "$tmp/screen.bin" >/dev/null) ||
    fail "the installed screen.asm does not assemble"
[ "$(stat -c %s "$tmp/screen.bin")" = 16384 ] || fail "screen.bin is not one page"

# The installed tree may move: the module is found relative to the program.
mv "$tmp/prefix" "$tmp/moved"
host=$tmp/moved/bin/duoslot-host
module=${module/$tmp\/prefix/$tmp/moved}
"$host" --demo --settings "$tmp/settings" --seconds 0.1 >"$tmp/out" 2>"$tmp/err" ||
    fail "the installed program failed: $(cat "$tmp/err")"
grep -q "time limit reached" "$tmp/err" || fail "no run: $(cat "$tmp/err")"

mv "$module" "$tmp/away.cardbay"
status=0
"$host" --demo --settings "$tmp/settings" --seconds 0.1 >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" = 2 ] || fail "without its module: status $status, not 2"
grep -qF "cannot load the module $module" "$tmp/err" ||
    fail "the error does not name $module: $(cat "$tmp/err")"
echo "install_test: installed and ran from $tmp/moved"
