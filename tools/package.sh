#!/usr/bin/env bash
# Builds the Debian package zelpho_<version>_<arch>.deb from a Release build in
# build-package/ and checks it (Depends, layout, lintian, desktop entry,
# AppStream metainfo, tel: handler).
#
#   bash tools/package.sh [--no-setup]
#
# As root it first installs the Debian packages it needs (tools/setup-debian.sh);
# --no-setup skips that. Install the result with
#   apt-get install ./build-package/zelpho_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
umask 022 # folders in the package must not be group-writable

setup=yes
for arg in "$@"; do
    case $arg in
    --no-setup) setup=no ;;
    -h | --help)
        sed -n '2,10s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        echo "package.sh: unknown option $arg (try --help)" >&2
        exit 2
        ;;
    esac
done
if [ "$setup" = yes ] && [ "$(id -u)" -eq 0 ]; then
    echo "== Installing the Debian packages (tools/setup-debian.sh)"
    bash tools/setup-debian.sh
fi

build=$root/build-package
# Debian's own compiler and linker flags, with every hardening feature.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "== Configuring a Release build in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZELPHO_BUILD_TESTS=OFF -DZELPHO_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
echo "== Building"
nice ninja -C "$build"
echo "== Packaging"
rm -f "$build"/zelpho_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zelpho_*.deb)
echo "== Checking"
sh "$root/tests/package/package_check.sh" "$build" "$root"
echo "== Package: $deb"
