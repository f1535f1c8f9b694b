#!/bin/sh
# The installed package tried as a new user meets it, on the two Wayland
# desktops whose shortcuts the client sets up itself:
#
#   sh tools/desktop-trial.sh PACKAGE.deb BUILD/bin
#
# As root: installs the package with apt-get (with its recommends, as apt does), puts the administrator's settings
# (pointing at orbel-sim on 127.0.0.1) into /usr/lib/zelpho as an office would,
# makes a throwaway user in the group sudo, and as that user, with a home of
# its own and nothing set by hand:
#   - GNOME (Wayland): a real headless GNOME Shell 43 with its settings daemon;
#     the user runs zelpho-installer ("Setup starten"), starts Zelpho from its
#     desktop entry, selects a number in another program and presses
#     Control+Super+W (mutter's keyboard): one dial; the key held 2.5 s: one dial.
#     Then (tools/desktop-trial-session.sh) "Mit der Sitzung starten" turned on
#     in the dialog through AT-SPI, the autostart entry's command starting the
#     client in the AppIndicator extension's tray, `zelpho --dial` beside it;
#     the desktop's search started by D-Bus activation from the installed
#     service file, dialling and finding a name of the user's address book;
#     the box turned off again from the tray icon's menu.
#   - A KDE-like session: the real xdg-desktop-portal with the tests' stand-in
#     for the desktop's GlobalShortcuts backend; installer, desktop entry, and
#     the desktop's press of the bound shortcut, also held: one dial each.
# BUILD/bin gives orbel-sim and zelpho-settings (neither is in the package).
# The user, the administrator's file and orbel-sim are gone afterwards; the
# package stays installed. Exit 0 when every check held.
set -u
deb=$1
bin=$(cd "$2" && pwd)
tools=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" != 0 ]; then
    echo "desktop-trial: run as root (it installs the package and makes a user)" >&2
    exit 2
fi
apt-get install -y "$(realpath "$deb")" >/dev/null ||
    { echo "desktop-trial: the package did not install" >&2; exit 1; }
echo "ok   installed $(dpkg-query -W -f '${Package} ${Version}' zelpho)"

user=ztrial$$
work=$(mktemp -d -p /tmp)
chmod 755 "$work"
admin=/usr/lib/zelpho/ZelphoConfig.txt
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    pkill -u "$user" 2>/dev/null
    sleep 0.5
    pkill -9 -u "$user" 2>/dev/null
    userdel -r "$user" 2>/dev/null
    if [ -e "$work/admin.saved" ]; then mv "$work/admin.saved" "$admin"; else rm -f "$admin"; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

"$bin/orbel-sim" --port 0 --far-end-delay 100 --log "$work/sim.log" >"$work/sim.out" 2>&1 &
sim_pid=$!
port=
for _ in $(seq 50); do
    port=$(sed -n '1s/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "desktop-trial: orbel-sim did not start" >&2; exit 1; }

# The office's settings, as its administrator leaves them beside the program.
[ -e "$admin" ] && cp -p "$admin" "$work/admin.saved"
"$bin/zelpho-settings" write "$admin" --installer-defaults Deutsch pub_User=demo \
    pub_Port="$port" pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein pub_AKZ= ||
    { echo "desktop-trial: the administrator's settings could not be written" >&2; exit 1; }

useradd -m -G sudo -s /bin/sh "$user" || exit 1
home=$(getent passwd "$user" | cut -d: -f6)
chmod 644 "$work/sim.log" 2>/dev/null
failed=0
for desktop in gnome portal; do
    echo "== $desktop, as the new user $user"
    runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/sh \
        PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        sh "$tools/desktop-trial-user.sh" "$desktop" "$tools" "$work/sim.log" ||
        failed=1
    # Each desktop's session starts from a fresh home: what the installer and
    # the client wrote in one must not help the other.
    pkill -9 -u "$user" 2>/dev/null
    find "$home" -mindepth 1 -delete
done
exit $failed
