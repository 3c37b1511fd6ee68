# Sourced by the scripts: the Debian packages the project needs, installed
# through apt-get when running as root, else named in one line to run.
DUOSLOT_PACKAGES=(cmake make g++ clang libclang-rt-14-dev binutils googletest libgtest-dev
                  libbenchmark-dev libz80ex-dev pasmo valgrind)
# duoslot-host's audio: resampling, WAV files, live playback; the spectra of
# its tests; pkg-config finds them for CMake.
DUOSLOT_PACKAGES+=(pkgconf libsoxr-dev libsndfile1-dev libsdl2-dev libfftw3-dev)

# ensure_deps [EXTRA_PACKAGE...]: a script that needs more (a tool of its
# own) names it.
ensure_deps() {
    local missing=()
    local p
    for p in "${DUOSLOT_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "missing packages; run:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}
