#!/usr/bin/env bash
# The project's C and C++ sources through clang-format (.clang-format at the
# root): every file of the project with such a name; none is generated or
# comes from another project.
#
#   scripts/format.sh          formats them in place
#   scripts/format.sh check    changes nothing; fails, naming what differs,
#                              when a file is not formatted (CI runs this)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
command -v clang-format >/dev/null || install_packages clang-format

# Tracked, and new files not yet added that git does not ignore; outside a
# checkout, every such file but the build folders'.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- \
        '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
    mapfile -t sources < <(find . -path './build*' -prune -o -path ./.cache -prune -o -type f \
        \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
        -print | sort)
fi
case "${1:-format}" in
    format) clang-format -i "${sources[@]}" ;;
    check)
        clang-format --dry-run -Werror "${sources[@]}"
        echo "format: ${#sources[@]} files as clang-format writes them"
        ;;
    *) echo "usage: scripts/format.sh [format|check]" >&2; exit 2 ;;
esac
