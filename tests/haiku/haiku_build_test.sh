#!/usr/bin/env bash
# The Haiku build, proved on this machine: configures the project for Haiku
# with this machine's compilers (toolchain.cmake), against a develop folder
# laid out here as Haiku's is, builds and installs the module (without a
# prefix, as the README has it), and checks what Haiku's loader and tools
# would meet.
#
#   haiku_build_test.sh SOURCE_DIR WORK_DIR
#
# The develop folder: the stand-in kits' headers under headers/os/<kit>/, a
# headers/config, lib/liblocalestub.a built from the stand-in's
# platform/src/CatalogStub.cpp, and a
# lib/libroot.so whose SONAME is libroot.so and which defines the C
# library's names (stubs written from this machine's libc.so.6: an empty
# library would be dropped under --as-needed and leave the C library out of
# NEEDED). rc, xres and mimeset are the recording stand-ins in tools/.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)
cc=${DUOSLOT_TEST_CC:-cc}
cxx=${DUOSLOT_TEST_CXX:-c++}
export DUOSLOT_TEST_CC=$cc DUOSLOT_TEST_CXX=$cxx

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
develop=$work/develop
build=$work/build
# Installed as the README says, without a prefix, into a staging folder.
destdir=$work/destdir
default_prefix=/boot/home/config/non-packaged
prefix=$destdir$default_prefix
export DUOSLOT_TOOL_LOG=$work/tools.log
: >"$DUOSLOT_TOOL_LOG"
export PATH=$here/tools:$PATH

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# --- the develop folder ---------------------------------------------------
kit_of() {  # the kit folder Haiku keeps a header in
    case $1 in
        Application.h | Handler.h | Invoker.h | Looper.h | Message.h | Messenger.h) echo app ;;
        Catalog.h | Locale.h | LocaleRoster.h | Language.h) echo locale ;;
        Directory.h | Entry.h | File.h | FilePanel.h | FindDirectory.h | Node.h | Path.h) echo storage ;;
        Autolock.h | Errors.h | List.h | Locker.h | String.h | SupportDefs.h) echo support ;;
        OS.h | image.h) echo kernel ;;
        *) echo interface ;;
    esac
}
for header in "$source_dir"/platform/include/*.h; do
    name=$(basename "$header")
    # Ours alone: a module that included it would not build on Haiku.
    [ "$name" = StandIn.h ] && continue
    mkdir -p "$develop/headers/os/$(kit_of "$name")"
    cp "$header" "$develop/headers/os/$(kit_of "$name")/"
done
mkdir -p "$develop/headers/config" "$develop/lib" "$work/objects"
echo "/* the stand-in kits need no configuration header */" >"$develop/headers/config/HaikuConfig.h"

"$cxx" -std=c++17 -fPIC -c "$source_dir/platform/src/CatalogStub.cpp" -o "$work/objects/CatalogStub.o" \
    $(for kit in "$develop"/headers/os/*/; do echo "-I$kit"; done)
ar rcs "$develop/lib/liblocalestub.a" "$work/objects/CatalogStub.o"

libc=$("$cc" -print-file-name=libc.so.6)
readelf --dyn-syms -W "$libc" | awk '
    $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && ($4 == "FUNC" || $4 == "IFUNC" || $4 == "OBJECT") {
        name = $8; sub(/@.*/, "", name)
        if (seen[name]++) next
        if ($4 == "OBJECT") {
            size = $3 + 0; if (size < 1) size = 1
            printf ".data\n.globl %s\n.type %s, @object\n.size %s, %d\n%s:\n.zero %d\n", name, name, name, size, name, size
        } else {
            printf ".text\n.globl %s\n.type %s, @function\n%s:\nret\n", name, name, name
        }
    }' >"$work/objects/libroot.s"
"$cc" -shared -nostdlib -Wl,-soname,libroot.so -o "$develop/lib/libroot.so" "$work/objects/libroot.s"

# --- configure, build, install --------------------------------------------
# Linked --as-needed, as many toolchains do by default: libroot.so stays in
# NEEDED only because the module uses what it defines.
cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/toolchain.cmake" \
    -DDUOSLOT_HAIKU_DEVELOP="$develop" -DDUOSLOT_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_MODULE_LINKER_FLAGS=-Wl,--as-needed \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
DESTDIR=$destdir cmake --install "$build" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }

module=$build/core/Duoslot.cardbay
addon_dir=$(sed -n 's/^DUOSLOT_INSTALL_ADDON_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
installed=$prefix/$addon_dir/Duoslot.cardbay
echo "built $module, installed into $addon_dir"

# --- the install prefix -------------------------------------------------------
# Not CMake's default for Haiku, /boot/system, read-only there; a given one
# is kept (the x86 build below gives one).
grep -q "^CMAKE_INSTALL_PREFIX:PATH=$default_prefix\$" "$build/CMakeCache.txt" ||
    fail "the default install prefix is not $default_prefix:" \
        "$(grep ^CMAKE_INSTALL_PREFIX: "$build/CMakeCache.txt")"

# --- the module alone, against the develop folder's headers only ------------
for needless in GTest_DIR benchmark_DIR Z80EX_LIBRARY Z80EX_INCLUDE_DIR PASMO; do
    grep -q "^$needless:" "$build/CMakeCache.txt" && fail "the Haiku build looked for $needless"
done
for folder in host tests bench examples platform; do
    [ -e "$build/$folder" ] && fail "the Haiku build has $folder/ in it"
done
# Of tools/, catalogtool alone, which the build runs.
[ -e "$build/tools/cprtool" ] && fail "the Haiku build makes cprtool"
commands=$build/compile_commands.json
grep -q '"file": ".*/core/cardbay.cpp"' "$commands" || fail "core/cardbay.cpp was not compiled"
grep -q '"file": ".*/host/' "$commands" && fail "the Haiku build compiles the reference host"
grep -q "platform/include" "$commands" && fail "the stand-in headers are on an include path"
grep -q -- "-isystem $develop/headers/os/interface" "$commands" ||
    fail "the develop folder's interface kit is not on the include path"

# --- what the loader meets --------------------------------------------------
"$source_dir/tests/module/check_library.sh" --haiku "$module" "$source_dir/core/entrypoints.def" ||
    fail "check_library.sh"
# (Whole outputs are read before grep looks at them: grep -q ending a pipe
# early would fail the pipe under pipefail.)
dynamic_section=$(readelf -d "$module")
grep -Eq "\((RPATH|RUNPATH)\)" <<<"$dynamic_section" && fail "the module has a library search path"
# GetCatalog is the add-on's own, from the archive: defined inside, local.
getcatalog=_ZN13BLocaleRoster10GetCatalogEv
symbols=$(nm "$module")
dynamic_symbols=$(nm -D "$module")
grep -Eq " t $getcatalog\$" <<<"$symbols" || fail "GetCatalog is not defined inside the module"
grep -q "$getcatalog" <<<"$dynamic_symbols" && fail "GetCatalog is in the dynamic symbol table"
stub_symbols=$(readelf -s -W "$develop/lib/liblocalestub.a")
grep -Eq "HIDDEN.* $getcatalog\$" <<<"$stub_symbols" ||
    fail "the stand-in liblocalestub.a does not hide GetCatalog"
# The kits and the host's services stay undefined, for the host process.
undefined=$(nm -D --undefined-only "$module" | awk '{ print $2 }')
for symbol in _ZN4BBox8SetLabelEPKc _ZN7BButtonC1EPKcS1_P8BMessagej _ZN13BLocaleRoster7DefaultEv \
    _ZN6PopASLC1EjPKcS1_S1_S1_S1_15file_panel_modebi AllocPooled; do
    grep -qx "$symbol" <<<"$undefined" || fail "$symbol is not left to the host process"
done

# --- the resources: rc, then xres and mimeset on the linked module ----------
expected_calls="rc -o $build/core/Duoslot.rsrc $source_dir/resources/Duoslot.rdef
xres -o $module $build/core/Duoslot.rsrc
mimeset -f $module
mimeset -f $installed"
if [ "$(cat "$DUOSLOT_TOOL_LOG")" != "$expected_calls" ]; then
    fail "the calls of rc, xres and mimeset differ (< expected, > made):"
    diff <(echo "$expected_calls") "$DUOSLOT_TOOL_LOG" || true
fi
grep -aq "RSRC stand-in" "$module" || fail "the resources are not attached to the module"

# --- the installed layout -----------------------------------------------------
[ -f "$installed" ] || fail "nothing installed at $addon_dir/Duoslot.cardbay"
cmp -s "$module" "$installed" || fail "the installed module differs from the built one"
catalogs=$addon_dir/locale/catalogs/x-vnd.duoslot-cardbay
while read -r file; do
    case ${file#"$prefix/"} in
        "$addon_dir/Duoslot.cardbay" | "$catalogs"/*.catalog) ;;
        *) fail "installed where no host looks: ${file#"$prefix/"}" ;;
    esac
done < <(find "$destdir" -type f)

# --- the catalogues ---------------------------------------------------------------
# One per shipped language, installed where Haiku's locale kit looks first
# for an add-on's catalogue, and each decoding as Haiku decodes it (the
# build's own catalogtool, made by this machine's compiler, reads them).
for language in de fr; do
    [ -f "$prefix/$catalogs/$language.catalog" ] || fail "no $language catalogue at $catalogs"
done
"$build/tools/catalogtool" check "$prefix/$catalogs"/*.catalog >"$work/catalogs.log" 2>&1 ||
    { fail "the installed catalogues do not decode:"; cat "$work/catalogs.log"; }

# --- the library folder of a secondary architecture ---------------------------
# The recipe hands develop/lib/x86 over for an x86 build on a hybrid.
mkdir -p "$develop/lib/x86"
cp "$develop/lib/libroot.so" "$develop/lib/liblocalestub.a" "$develop/lib/x86/"
cmake -S "$source_dir" -B "$work/build-x86" -DCMAKE_TOOLCHAIN_FILE="$here/toolchain.cmake" \
    -DDUOSLOT_HAIKU_DEVELOP="$develop" -DDUOSLOT_HAIKU_DEVELOP_LIB="$develop/lib/x86" \
    -DCMAKE_INSTALL_PREFIX="$work/given-prefix" \
    >"$work/configure-x86.log" 2>&1 || { cat "$work/configure-x86.log"; exit 1; }
grep -q "^CMAKE_INSTALL_PREFIX:PATH=$work/given-prefix\$" "$work/build-x86/CMakeCache.txt" ||
    fail "a given install prefix is not kept:" \
        "$(grep ^CMAKE_INSTALL_PREFIX: "$work/build-x86/CMakeCache.txt")"
grep -q "^DUOSLOT_HAIKU_LIBROOT:FILEPATH=$develop/lib/x86/libroot.so\$" \
    "$work/build-x86/CMakeCache.txt" || fail "DUOSLOT_HAIKU_DEVELOP_LIB does not choose libroot.so"
grep -q "^DUOSLOT_HAIKU_LOCALESTUB:FILEPATH=$develop/lib/x86/liblocalestub.a\$" \
    "$work/build-x86/CMakeCache.txt" || fail "DUOSLOT_HAIKU_DEVELOP_LIB does not choose liblocalestub.a"

if [ $failures -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "Haiku build: module alone, NEEDED and exports as the loader needs, resources attached, installed in $addon_dir"
