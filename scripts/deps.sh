# Sourced by the scripts: the Debian packages the project needs, installed
# through apt-get when running as root, else named in one line to run.
DUOSLOT_PACKAGES=(cmake make g++ clang clang-format binutils googletest libgtest-dev
                  libbenchmark-dev libz80ex-dev pasmo valgrind)
# duoslot-host's audio: resampling, WAV files, live playback; the spectra of
# its tests; pkg-config finds them for CMake.
DUOSLOT_PACKAGES+=(pkgconf libsoxr-dev libsndfile1-dev libsdl2-dev libfftw3-dev)
# duoslot-host's debugger: line editing and history.
DUOSLOT_PACKAGES+=(libedit-dev)
# Its screen: PNG files (the window is SDL2's, above).
DUOSLOT_PACKAGES+=(libpng-dev)
# Haiku's own resource compiler, built from its sources for the tests
# against Haiku's files (tests/haiku).
DUOSLOT_PACKAGES+=(flex bison)

# ensure_deps [EXTRA_PACKAGE...]: a script that needs more (a tool of its
# own) names it.
ensure_deps() {
    local missing=()
    local p
    for p in "${DUOSLOT_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    install_packages "${missing[@]}"
    ensure_fuzzer_runtime
}

# install_packages PACKAGE...: nothing to do for none.
install_packages() {
    [ $# -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: $*"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "$@" >/dev/null
    else
        echo "missing packages; run:" >&2
        echo "  sudo apt-get install -y $*" >&2
        exit 1
    fi
}

# The fuzz targets link libFuzzer, which Debian ships apart from clang, in
# the compiler runtime package of clang's own major version
# (libclang-rt-<major>-dev): whichever clang is installed, take its runtime.
ensure_fuzzer_runtime() {
    local dir version
    # Older runtimes name the archive after the architecture; those in a
    # folder of the target's own do not.
    dir=$(clang -print-runtime-dir)
    [ -f "$dir/libclang_rt.fuzzer-$(uname -m).a" ] || [ -f "$dir/libclang_rt.fuzzer.a" ] &&
        return 0
    version=$(clang -dumpversion)
    install_packages "libclang-rt-${version%%.*}-dev"
}
