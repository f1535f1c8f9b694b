#!/usr/bin/env bash
# Installs what building and testing Zelpho needs on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build pkg-config \
    qt6-base-dev libgl-dev libsqlite3-dev \
    googletest libgtest-dev libgmock-dev libbenchmark-dev \
    xvfb xauth xclip
# Packaging and its checks (tools/package.sh), and the screenshots
# (tools/screenshots.sh).
apt-get install -y --no-install-recommends \
    dpkg-dev file fakeroot lintian desktop-file-utils appstream xdg-utils \
    xdotool imagemagick
