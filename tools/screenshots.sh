#!/usr/bin/env bash
# Makes the pictures in docs/screenshots/ anew: the programs of a build run on a
# virtual X display of their own, with settings of their own, against
# orbel-sim on 127.0.0.1; xdotool works the windows with real key presses and
# ImageMagick's import takes each window.
#
#   bash tools/screenshots.sh [build folder, default build]
#
# Every window is taken twice: at the desktop's normal text size (NAME.png)
# and with text at 150 % (QT_FONT_DPI=144, NAME-150.png).
#
# Needs Xvfb, xdotool and imagemagick (tools/setup-debian.sh installs them) and
# a build with zelpho, zelpho-installer and orbel-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$root/${1:-build}/bin
out=$root/docs/screenshots
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is not installed" >&2; exit 1; }
done
for program in zelpho zelpho-installer orbel-sim; do
    [ -x "$bin/$program" ] || { echo "screenshots.sh: no $bin/$program (build first)" >&2; exit 1; }
done
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it down.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
number=
for _ in $(seq 100); do
    number=$(head -n 1 "$work/display")
    [ -n "$number" ] && break
    sleep 0.1
done
[ -n "$number" ] || { echo "screenshots.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb LANG=C.UTF-8
export XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
# A plain grey desktop behind the windows.
xsetroot -solid '#5a6b7d' 2>/dev/null || true

"$bin/orbel-sim" --port 0 --far-end-delay 600000 >"$work/sim.out" 2>&1 &
pids+=($!)
port=
for _ in $(seq 200); do
    port=$(sed -n '1s/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "screenshots.sh: orbel-sim did not start" >&2; exit 1; }

# Settings for the pictures: user demo on line 201 of the sim, an own number,
# a password on the configuration ("admin"), a few routing rows.
settings() { # language file
    "$bin/zelpho-settings" write "$2" --installer-defaults "$1" \
        pub_User=demo pub_password=geheim pub_Port="$port" pub_Orbel1=127.0.0.1 \
        pub_Orbel2=127.0.0.2 pub_OrbelLine=201 pub_OSXuser=Nein pub_AKZ=0 pub_Ortsvorwahl=030 \
        pub_AnlagenNr=1234 pub_Durchwahl=56 pub_AKZgehend1=0 pub_passwordConfig=admin \
        "pub_LCRtabelle=+49=0
0049=0
0180=0101380"
}

# The newest visible window whose title is exactly $1 (other than $2).
window() { # title [except]
    local id
    for _ in $(seq 100); do
        for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tac); do
            [ "$id" != "${2:-}" ] && { echo "$id"; return; }
        done
        sleep 0.1
    done
    echo "screenshots.sh: no window '$1'" >&2
    exit 1
}
suffix=
shot() { # window name
    sleep 0.5 # let it paint
    import -window "$1" "$out/$2$suffix.png"
    echo "docs/screenshots/$2$suffix.png"
}
keys() { # window keys...
    local id=$1
    shift
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key --delay 80 "$@"
}

client() { # language
    rm -rf "$work/app"
    mkdir -p "$work/app"
    cp "$bin/zelpho" "$bin/defaults" "$work/app/"
    settings "$1" "$work/app/ZelphoConfig.txt"
    "$work/app/zelpho" >"$work/client-$1.log" 2>&1 &
    client_pid=$!
    pids+=($client_pid)
    main=$(window Zelpho)
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    local calls
    calls=$(grep -c 'make call' "$work/sim.out" || true)
    xdotool type --delay 60 '0301234567'
    xdotool key Return
    # The picture is taken while the status lines show the dialling.
    for _ in $(seq 100); do
        [ "$(grep -c 'make call' "$work/sim.out" || true)" -gt "$calls" ] && break
        sleep 0.1
    done
}

all_windows() {
    client Deutsch
    shot "$main" main-de
    kill "$client_pid"

    client English
    shot "$main" main-en
    # Settings > Configuration: the password prompt, then the four pages.
    keys "$main" alt+s Return
    prompt=$(window Password)
    # A wrong password first, for the message box.
    xdotool type --delay 60 'wrong'
    keys "$prompt" Return
    box=$(window Zelpho "$main")
    shot "$box" message
    keys "$box" Return
    keys "$prompt" ctrl+a BackSpace
    xdotool type --delay 60 'admin'
    shot "$prompt" password
    keys "$prompt" Return
    config=$(window 'Zelpho Configuration')
    shot "$config" config-login
    for page in config-settings config-lcr config-hotkey; do
        keys "$config" ctrl+Tab
        shot "$config" "$page"
    done
    kill "$client_pid"

    client English
    # Info > Info: one menu to the right of Settings.
    keys "$main" alt+s Right Return
    about=$(window Zelpho "$main")
    shot "$about" about
    kill "$client_pid"

    "$bin/zelpho-installer" >"$work/installer.log" 2>&1 &
    installer_pid=$!
    pids+=($installer_pid)
    shot "$(window 'Zelpho Installer')" installer
    kill "$installer_pid"
}

all_windows
# Text at 150 %: the layouts grow with it.
suffix=-150
export QT_FONT_DPI=144
all_windows
