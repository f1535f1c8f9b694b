#!/usr/bin/env bash
# Formats every C++ file that git tracks as .clang-format says.
#
#   bash tools/format.sh           rewrite the files in place
#   bash tools/format.sh --check   change nothing; list what is off and exit 1 if anything is
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
"") mode=(-i) ;;
--check) mode=(--dry-run --Werror) ;;
-h | --help)
    sed -n '2,5s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
*)
    echo "format.sh: unknown option $1 (try --help)" >&2
    exit 2
    ;;
esac
command -v clang-format >/dev/null || {
    echo "format.sh: clang-format is not installed (apt-get install clang-format)" >&2
    exit 1
}
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format "${mode[@]}"
