#!/usr/bin/env bash
# Installs what building and testing Zelpho needs on Debian 12 (run as root).
#   bash tools/setup-debian.sh          install the packages
#   bash tools/setup-debian.sh --list   print their names, one a line (any user)
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev libsqlite3-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xclip
)
if [ "${1:-}" = --list ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
