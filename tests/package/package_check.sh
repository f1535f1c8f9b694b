#!/bin/sh
# Builds the Debian package from an existing build folder with cpack and checks
# it: Depends from the real libraries, the layout, lintian without errors or
# warnings, the desktop entry, the AppStream metainfo (offline) and the tel:
# handler registration through xdg-mime. Exits 77 (skipped) when a tool is
# missing. Usage: package_check.sh <build folder> <source folder>
set -u
build=$1
source=$2
umask 022
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian desktop-file-validate appstreamcli \
    xdg-mime update-desktop-database; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL $*"
    failed=1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL cpack"
    exit 1
fi
deb=$(ls "$work"/out/zelpho_*_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
    echo "FAIL no zelpho_<version>_<arch>.deb from cpack"
    exit 1
fi
echo "ok   built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
*libqt6core6*libqt6widgets6*) echo "ok   Depends: $depends" ;;
*) fail "Depends does not come from the libraries: '$depends'" ;;
esac

dpkg-deb -x "$deb" "$work/root"
for item in usr/lib/zelpho/zelpho usr/lib/zelpho/zelpho-installer usr/lib/zelpho/defaults \
    usr/lib/zelpho/Resources/AdminRight usr/lib/zelpho/Resources/Halden_logo.jpg \
    usr/lib/zelpho/modules/libzelpho-client.so usr/lib/zelpho/modules/libzelpho-find.so \
    usr/lib/zelpho/modules/libzelpho-ldap.so usr/lib/zelpho/modules/libzelpho-shortcuts.so \
    usr/lib/zelpho/modules/libzelpho-settingsdb.so \
    usr/lib/zelpho/ZelphoWaehlen.workflow/Contents/bin/ZelphoWaehlen \
    usr/lib/zelpho/ZelphoAbheben.workflow/Contents/service.ini \
    usr/lib/zelpho/ZelphoTrennen.workflow/Contents/service.ini \
    usr/lib/zelpho/ZelphoClipboard.workflow/Contents/service.ini \
    usr/share/applications/org.zelpho.Zelpho.desktop \
    usr/share/icons/hicolor/scalable/apps/org.zelpho.Zelpho.svg \
    usr/share/metainfo/org.zelpho.Zelpho.metainfo.xml \
    usr/share/doc/zelpho/copyright \
    usr/lib/zelpho/modules/libzelpho-search.so \
    usr/share/gnome-shell/search-providers/org.zelpho.Zelpho.search-provider.ini \
    usr/share/krunner/dbusplugins/org.zelpho.Zelpho.desktop \
    usr/share/dbus-1/services/org.zelpho.Zelpho.SearchProvider.service; do
    [ -e "$work/root/$item" ] || fail "missing in the package: /$item"
done
for program in zelpho zelpho-installer; do
    [ "$(readlink "$work/root/usr/bin/$program")" = "../lib/zelpho/$program" ] ||
        fail "/usr/bin/$program is not a link into /usr/lib/zelpho"
done
if dpkg-deb -c "$deb" | grep -q 'orbel-sim'; then
    fail "orbel-sim is in the user's package"
fi

lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
grep -v 'running with root privileges' "$work/lintian.log"
if grep -q '^[EW]: ' "$work/lintian.log"; then
    fail "lintian reports errors or warnings"
else
    echo "ok   lintian: no error, no warning"
fi

desktop="$work/root/usr/share/applications/org.zelpho.Zelpho.desktop"
if desktop-file-validate "$desktop"; then
    echo "ok   desktop-file-validate"
else
    fail "desktop-file-validate"
fi
grep -qx 'Exec=zelpho %u' "$desktop" || fail "desktop entry: Exec is not 'zelpho %u'"
grep -qx 'Exec=/usr/bin/zelpho --search-provider' \
    "$work/root/usr/share/dbus-1/services/org.zelpho.Zelpho.SearchProvider.service" ||
    fail "the search provider's activation file does not run /usr/bin/zelpho --search-provider"
grep -qx 'MimeType=x-scheme-handler/tel;x-scheme-handler/callto;x-scheme-handler/sip;' \
    "$desktop" || fail "desktop entry: MimeType"

metainfo="$work/root/usr/share/metainfo/org.zelpho.Zelpho.metainfo.xml"
if appstreamcli validate --no-net "$metainfo"; then
    echo "ok   appstreamcli validate --no-net"
else
    fail "appstreamcli validate"
fi
# Every picture the metainfo lists is one the repository holds.
for picture in $(sed -n 's|.*<image>.*/\([^/<]*\.png\)</image>.*|\1|p' "$metainfo"); do
    [ -s "$source/docs/screenshots/$picture" ] || fail "metainfo lists $picture, not in docs/screenshots"
done

# The desktop entry as the handler of tel: links, in folders of the check's own.
mkdir -p "$work/data/applications" "$work/config"
cp "$desktop" "$work/data/applications/"
update-desktop-database "$work/data/applications"
grep -q 'x-scheme-handler/tel=org.zelpho.Zelpho.desktop' "$work/data/applications/mimeinfo.cache" ||
    fail "update-desktop-database does not list the tel: handler"
export XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CURRENT_DESKTOP=X-Generic
xdg-mime default org.zelpho.Zelpho.desktop x-scheme-handler/tel
handler=$(xdg-mime query default x-scheme-handler/tel)
if [ "$handler" = org.zelpho.Zelpho.desktop ]; then
    echo "ok   xdg-mime: tel: opens with $handler"
else
    fail "xdg-mime query default x-scheme-handler/tel gave '$handler'"
fi
exit $failed
