#!/usr/bin/env bash
# Installs what building and testing Zelpho needs on Debian 12 (run as root).
#   bash tools/setup-debian.sh          install the packages
#   bash tools/setup-debian.sh --list   print their names, one a line (any user)
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev libsqlite3-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xclip clang-format ccache
    libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-xfixes0-dev xdotool x11-xkb-utils trayer
    x11-xserver-utils
    # the package and its checks (tools/package.sh), the screenshots (tools/screenshots.sh)
    dpkg-dev file fakeroot lintian desktop-file-utils appstream xdg-utils imagemagick
    # shortcuts on Wayland: GSettings to write GNOME's keybindings; a headless GNOME Shell,
    # its media-keys daemon and the desktop portal for the tests
    libglib2.0-dev libglib2.0-bin dbus dbus-bin python3-dbus python3-gi
    gnome-shell gnome-settings-daemon xwayland xdg-desktop-portal
    # the office directory: OpenLDAP's client library; slapd and its tools for the tests,
    # openssl for the tests' own certificate authority
    libldap-dev slapd ldap-utils openssl
    # the screen reader's view (AT-SPI) for the accessibility tests
    at-spi2-core python3-pyatspi
    # address-book servers for the directory tests: Radicale (CardDAV) with htpasswd
    # passwords, GNOME's address books (Evolution Data Server) and libebook to build against
    radicale apache2-utils evolution-data-server libebook1.2-dev gir1.2-ebook-1.2 gir1.2-edataserver-1.2
    # the CardDAV tests change Radicale's books over HTTP, as a user's other programs would;
    # Xandikos is a second CardDAV server for them, its books kept in Git
    curl xandikos git
    # the desktop: a notification server and the tray extension for the headless GNOME Shell
    notification-daemon gnome-shell-extension-appindicator
)
if [ "${1:-}" = --list ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
