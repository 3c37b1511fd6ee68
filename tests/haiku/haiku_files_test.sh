#!/usr/bin/env bash
# The module held against Haiku's own files: its public headers, its C
# library's headers and its resource compiler (README.md in their folder).
# They are not ours and stay outside the repository; where they are missing
# this test skips (status 77), or fails when the build requires them (CI).
#
#   haiku_files_test.sh kits|libc|rc SOURCE_DIR WORK_DIR HAIKU_FILES
#
# The environment variable DUOSLOT_HAIKU_FILES, when set, names the folder
# in place of HAIKU_FILES; DUOSLOT_REQUIRE_HAIKU_FILES=1 makes a missing
# folder a failure.
#
#   kits  every source of core/ and prefs/ and every header of hostapi/
#         compiles against Haiku's kit headers (over this machine's C
#         library), with -Wall -Wextra -Werror: a kit call that does not
#         match Haiku's declarations fails;
#   libc  files/, cartridge/, sound/, catalog/ and core/bus.cpp compile against
#         Haiku's C library headers in place of this machine's: a call that
#         Haiku's C library lacks (syncfs, say) fails;
#   rc    resources/*.rdef compile with Haiku's own rc, and what they hold
#         is the module's signature, its version and its icon, nothing else.
#
# Both compiles define what Haiku's compiler defines of its system
# (__HAIKU__, and none of Linux's or Unix's names), so that a source's
# Haiku branch is the one checked, and turn off -Wmultichar as Haiku's
# compiler does by default (four-character constants are the kits' idiom).
set -euo pipefail
part=$1
source_dir=$(cd "$2" && pwd)
work=$3
haiku=${DUOSLOT_HAIKU_FILES:-$4}
here=$(cd "$(dirname "$0")" && pwd)
cxx=${DUOSLOT_TEST_CXX:-c++}

if [ ! -d "$haiku" ]; then
    if [ "${DUOSLOT_REQUIRE_HAIKU_FILES:-0}" = 1 ]; then
        echo "FAIL: no folder of Haiku's own files at $haiku, which this build requires:" \
            "set DUOSLOT_HAIKU_FILES to it"
        exit 1
    fi
    echo "SKIP: no folder of Haiku's own files at $haiku (set DUOSLOT_HAIKU_FILES to it)"
    exit 77
fi
haiku=$(cd "$haiku" && pwd)
for needed in headers/os/interface/View.h headers/posix/unistd.h headers/config/types.h \
    prelude.h os_defines.h build-rc.sh rc/parser.y; do
    [ -e "$haiku/$needed" ] || {
        echo "FAIL: $haiku is not a whole folder of Haiku's own files: $needed is missing"
        exit 1
    }
done

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
# Sources are named from the source folder, as in a compiler's messages.
cd "$source_dir"

# What Haiku's compiler defines of its system, and does not.
as_haiku=(-D__HAIKU__ -U__linux__ -U__linux -Ulinux -U__gnu_linux__ -U__unix__ -U__unix -Uunix)

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# compile WHAT FILE ARGUMENTS...: FILE (relative to the source folder)
# through the compiler, syntax only; a failure names the file, then gives
# the compiler's own messages.
compile() {
    local what=$1 file=$2
    shift 2
    if ! "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -Wno-multichar "${as_haiku[@]}" \
        "$@" -I"$source_dir" -x c++ "$file" >"$work/compiler.log" 2>&1; then
        fail "$file does not compile against $what:"
        sed 's/^/    /' "$work/compiler.log"
    fi
}

# The kit folders the Haiku build puts on the include path (cmake/Haiku.cmake).
kits="app interface kernel locale storage support"

check_kits() {
    local options=(-include "$haiku/prelude.h" -isystem "$haiku/headers/os")
    local kit file
    for kit in $kits; do options+=(-isystem "$haiku/headers/os/$kit"); done
    options+=(-isystem "$haiku/headers")
    local files=0
    for file in core/*.cpp prefs/*.cpp hostapi/*.h; do
        # The stand-in's alone: prefs/CMakeLists.txt builds it only off Haiku.
        [ "$file" = prefs/Signature.cpp ] && continue
        compile "Haiku's kit headers" "$file" "${options[@]}"
        files=$((files + 1))
    done
    echo "kits: $files sources against Haiku's kit headers"
}

# Haiku's C library in place of this machine's: no system folder of this
# machine's but its C++ library's and the compiler's own, then Haiku's:
# headers/posix, the kits' folders as for the kits (a C header of a kit, such
# as fs_attr.h, needs them), headers and headers/glibc. Left out are
# headers/compatibility/bsd and gnu, the headers of libbsd and libgnu, which
# the module does not link and Haiku's compiler does not search. First come
# the stand-ins that fit this machine's libstdc++ to Haiku's C library:
# libstdcxx/ here, and the os_defines.h of Haiku's files as
# bits/os_defines.h (libstdc++'s Linux one asks glibc's version macros).
check_libc() {
    mkdir -p "$work/os/bits"
    cp "$haiku/os_defines.h" "$work/os/bits/os_defines.h"
    local options=(-nostdinc -isystem "$work/os" -isystem "$here/libstdcxx")
    local folder
    while read -r folder; do
        case $folder in
            */c++/*) options+=(-isystem "$folder") ;;
            *) [ -f "$folder/stddef.h" ] && options+=(-isystem "$folder") ;;
        esac
    done < <("$cxx" -x c++ -E -v /dev/null 2>&1 >/dev/null |
        sed -n '/^#include <...> search starts here:/,/^End of search list/{s/^ //p}')
    options+=(-isystem "$haiku/headers/posix" -isystem "$haiku/headers/os")
    local kit
    for kit in $kits; do options+=(-isystem "$haiku/headers/os/$kit"); done
    options+=(-isystem "$haiku/headers" -isystem "$haiku/headers/glibc")

    local files=(files/*.cpp cartridge/*.cpp sound/*.cpp catalog/*.cpp core/bus.cpp)
    # The C++ library's own headers that these sources use, first alone: if
    # they do not compile over Haiku's C library, the route is at fault, not
    # the sources.
    local standard
    standard=$(cat "${files[@]}" files/*.h cartridge/*.h sound/*.h catalog/*.h core/bus.h |
        sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^.>]*\)>.*/\1/p' | sort -u)
    sed 's/.*/#include <&>/' <<<"$standard" >"$work/standard-library.cpp"
    if ! "$cxx" -std=c++17 -fsyntax-only "${as_haiku[@]}" "${options[@]}" \
        "$work/standard-library.cpp" >"$work/compiler.log" 2>&1; then
        fail "this machine's C++ library does not compile over Haiku's C library headers" \
            "(a fault of this check, not of the sources):" \
            "<$(sed ':a;N;s/\n/>, </;ta' <<<"$standard")>:"
        sed 's/^/    /' "$work/compiler.log"
        return
    fi
    local file
    for file in "${files[@]}"; do
        compile "Haiku's C library headers" "$file" "${options[@]}"
    done
    echo "libc: ${#files[@]} sources against Haiku's C library headers"
}

# hex_of TEXT: TEXT and its terminating NUL as the listing writes bytes.
hex_of() {
    printf '%s\0' "$1" | od -An -v -tx1 | tr -d ' \n'
}

# text_at HEX OFFSET: the NUL-terminated string at byte OFFSET of HEX.
text_at() {
    local hex=${1:$(($2 * 2))} text=
    while [ -n "$hex" ] && [ "${hex:0:2}" != 00 ]; do
        text+="\\x${hex:0:2}"
        hex=${hex:2}
    done
    printf "$text"
}

# le32_at HEX OFFSET: the little-endian 32-bit number at byte OFFSET.
le32_at() {
    local h=${1:$(($2 * 2)):8}
    echo $((16#${h:6:2}${h:4:2}${h:2:2}${h:0:2}))
}

check_rc() {
    for tool in flex bison; do
        command -v $tool >/dev/null || {
            fail "$tool is not installed, which Haiku's rc is built with (scripts/deps.sh)"
            return
        }
    done
    "$haiku/build-rc.sh" "$work/rc" >"$work/build-rc.log" 2>&1 ||
        { fail "Haiku's rc does not build:"; sed 's/^/    /' "$work/build-rc.log"; return; }

    # All at once into one resource file, as the build compiles them.
    local rdefs=("$source_dir"/resources/*.rdef)
    if ! "$work/rc/rc" -o "$work/resources.rsrc" "${rdefs[@]}" >"$work/rc.log" 2>&1; then
        fail "Haiku's rc refuses ${rdefs[*]#"$source_dir/"}:"
        sed 's/^/    /' "$work/rc.log"
        return
    fi

    # The listing: a line "resource type 'TYPE' id ID name "NAME" size N" per
    # resource, then its bytes in hex lines. One line per resource here, its
    # fields apart by tabs: TYPE ID NAME SIZE HEX.
    awk '
        function flush() { if (entry != "") print entry "\t" hex }
        /^resource type / {
            flush()
            match($0, /^resource type \047.*\047 id /)
            type = substr($0, 16, RLENGTH - 20)
            rest = substr($0, RLENGTH + 1)
            id = rest; sub(/ .*/, "", id)
            match(rest, /name ".*" size /)
            name = substr(rest, RSTART + 6, RLENGTH - 13)
            size = rest; sub(/.* size /, "", size)
            entry = type "\t" id "\t" name "\t" size; hex = ""
            next
        }
        { hex = hex $0 }
        END { flush() }
    ' "$work/resources.rsrc" >"$work/resources.txt"

    local type id name size hex seen=()
    while IFS=$'\t' read -r type id name size hex; do
        seen+=("$type $name")
        case "$type $name" in
            "MIMS BEOS:APP_SIG")
                [ "$hex" = "$(hex_of "$DUOSLOT_APP_SIGNATURE")" ] ||
                    fail "the signature is \"$(text_at "$hex" 0)\", not \"$DUOSLOT_APP_SIGNATURE\""
                ;;
            "APPV BEOS:APP_VERSION")
                # version_info: major, middle, minor, variety, internal (32 bits
                # each), short_info[64], long_info[256].
                if [ "$size" -ne 340 ]; then
                    fail "the version resource holds $size bytes, not a version_info's 340"
                    continue
                fi
                local version
                version=$(le32_at "$hex" 0).$(le32_at "$hex" 4).$(le32_at "$hex" 8)
                [ "$version" = "$DUOSLOT_VERSION" ] ||
                    fail "the resources give version $version, the project $DUOSLOT_VERSION"
                case $(text_at "$hex" 84) in
                    "Duoslot $DUOSLOT_VERSION"*) ;;
                    *) fail "the long version text does not begin \"Duoslot $DUOSLOT_VERSION\":" \
                        "\"$(text_at "$hex" 84)\"" ;;
                esac
                ;;
            "VICN BEOS:ICON")
                # A vector icon (HVIF) begins with its magic, "ncif".
                [ "${hex:0:8}" = 6e636966 ] ||
                    fail "the icon is not a vector icon (no \"ncif\" at its start)"
                ;;
            *) fail "the resources hold what the module is not meant to carry:" \
                "type '$type' id $id name \"$name\", $size bytes" ;;
        esac
    done <"$work/resources.txt"
    local wanted
    for wanted in "MIMS BEOS:APP_SIG" "APPV BEOS:APP_VERSION" "VICN BEOS:ICON"; do
        local found=no entry
        for entry in "${seen[@]}"; do [ "$entry" = "$wanted" ] && found=yes; done
        [ $found = yes ] || fail "the resources hold no ${wanted% *} resource named ${wanted#* }"
    done
    echo "rc: ${#seen[@]} resources from ${rdefs[*]#"$source_dir/"}"
}

case $part in
    kits) check_kits ;;
    libc) check_libc ;;
    rc) check_rc ;;
    *) echo "usage: haiku_files_test.sh kits|libc|rc SOURCE_DIR WORK_DIR HAIKU_FILES" >&2; exit 2 ;;
esac

if [ $failures -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
