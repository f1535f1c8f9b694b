#!/bin/sh
# The desktop's search end to end: the package's desktop files installed into
# a folder of the test's own, a session bus of its own that activates
# services from that folder's share/dbus-1/services, and the provider called
# with gdbus as GNOME Shell (GetInitialResultSet, GetSubsearchResultSet,
# GetResultMetas, ActivateResult, LaunchSearch) and KRunner (Match, Run,
# Actions) call it, against an address book and orbel-sim on 127.0.0.1. The
# first call starts it through the installed activation file; activating a
# result starts the client (on a virtual X display) and the line at the
# server is the number through the office's dialling rules; a directory
# server that never answers holds no answer up; the process loads no window
# code and ends after its idle time.
# Usage: search_provider.sh <bin folder> <build folder> <fixtures>
# Exits 77 (skipped) when Xvfb, xauth, xclip, xdotool or D-Bus's tools are
# not installed.
set -u
bin=$1
build=$2
fixtures=$3
export LC_ALL=C.UTF-8
for tool in dbus-daemon gdbus xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
fail() {
    echo "FAIL $*"
    failed=1
}
ok() { echo "ok   $*"; }

start_sim || exit 1

# The package's layout: the desktop files under $prefix/share, the program
# as $prefix/lib/zelpho/zelpho behind the link $prefix/bin/zelpho, with the
# settings beside it (a folder of one's own). The copy finds its modules in
# the build's output folder.
prefix="$work/prefix"
if ! cmake --install "$build" --component desktop --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "cmake --install --component desktop: $(cat "$work/install.log")"
    exit 1
fi
app="$prefix/lib/zelpho"
mkdir -p "$app/contacts"
cp "$bin/zelpho" "$app/"
zelpho="$app/zelpho"
settings() { # language
    "$bin/zelpho-settings" write "$app/ZelphoConfig.txt" --installer-defaults "$1" \
        pub_User=demo pub_Port="$port" pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein \
        pub_AKZ=0 pub_AKZgehend1=0 pub_Ortsvorwahl=030 pub_AnlagenNr=1234 pub_L5=Ja \
        "pub_LCRtabelle=+49=0" || { echo "FAIL settings"; exit 1; }
}
settings Deutsch
cp "$fixtures/thunderbird.vcf" "$app/contacts/"
printf '[vCard]\nFiles=contacts\n[EDS]\nEnabled=false\n' >"$app/ZelphoDirectory.conf"
service="$prefix/share/dbus-1/services/org.zelpho.Zelpho.SearchProvider.service"
grep -qx "Exec=$prefix/bin/zelpho --search-provider" "$service" ||
    fail "the activation file does not start the installed program: $(cat "$service")"

# The test's own session bus, activating from the installed folder only.
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work</listen>
  <servicedir>$prefix/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# A short idle time, so the end is seen within the test (for tests only).
export ZELPHO_SEARCH_IDLE_MS=3000
: >"$work/bus.address"
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus.address" \
    >"$work/bus.out" 2>&1 &
echo $! >>"$work/pids"
wait_for "$work/bus.address" "unix:" || { echo "FAIL no private bus"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS

name=org.zelpho.Zelpho.SearchProvider
gnome() { # method args...
    method=$1
    shift
    timeout 20 gdbus call --session --dest $name --object-path /org/zelpho/Zelpho/SearchProvider \
        --method "org.gnome.Shell.SearchProvider2.$method" "$@" 2>&1
}
runner() { # method args...
    method=$1
    shift
    timeout 20 gdbus call --session --dest $name --object-path /org/zelpho/Zelpho/Runner \
        --method "org.kde.krunner1.$method" "$@" 2>&1
}
provider_pid() {
    timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID $name 2>/dev/null |
        sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}
has_owner() {
    timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner $name 2>/dev/null | grep -q true
}
lines_before=0
mark() { lines_before=$(wc -l <"$work/sim.log"); }
sim_got() { # pattern
    for _ in $(seq 150); do
        tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q "$1" && return 0
        sleep 0.1
    done
    return 1
}
# Every zelpho process of the test (the provider, the client it started) is
# ended with it.
remember_zelphos() {
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/exe" 2>/dev/null)" = "$zelpho" ] && echo "${p#/proc/}" >>"$work/pids"
    done
}
anna_work="'entry:%2B49%2030%201234-56:work:Anna%20M%C3%BCller'"

# Nothing runs under the name until it is asked.
has_owner && fail "the name has an owner before the first call"

# GNOME Shell's first call starts the provider through the activation file.
# The book is read at the first question: if that takes longer than the
# provider waits, its cards answer the next one.
first=$(gnome GetInitialResultSet "['anna']")
pid=$(provider_pid)
[ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe")" = "$zelpho" ] ||
    fail "the name is not the installed program's after the first call: ${pid:-none}"
[ -n "$pid" ] && echo "$pid" >>"$work/pids"
case $first in
*"$anna_work"*) ok "the first call, through activation, found Anna Müller" ;;
*) echo "note the first answer came before the book was read: $first" ;;
esac
got=$(gnome GetInitialResultSet "['anna']")
case $got in
"(['entry:%2B49%2030%201234-56:work:Anna%20M%C3%BCller', 'entry:%2B49-170-555-0101:mobile:Anna%20M%C3%BCller'],)")
    ok "GetInitialResultSet anna: her work number, then her mobile" ;;
*) fail "GetInitialResultSet anna: $got" ;;
esac
got=$(gnome GetSubsearchResultSet "[$anna_work]" "['anna', 'mü']")
case $got in
*"$anna_work"*) ok "GetSubsearchResultSet 'anna mü'" ;;
*) fail "GetSubsearchResultSet 'anna mü': $got" ;;
esac
got=$(gnome GetSubsearchResultSet "[$anna_work]" "['anna', 'xyz']")
[ "$got" = "(@as [],)" ] && ok "GetSubsearchResultSet 'anna xyz': nothing" ||
    fail "GetSubsearchResultSet 'anna xyz': $got"
got=$(gnome GetInitialResultSet "['j']")
[ "$got" = "(@as [],)" ] && ok "one letter asks no source" || fail "one letter: $got"

got=$(gnome GetResultMetas "[$anna_work, 'dial:030%201234', 'entry:broken', 'other']")
for want in "'name': <'Anna Müller'>" "'description': <'+49 30 1234-56 · work'>" \
    "'id': <$anna_work>" "'name': <'030 1234 wählen'>"; do
    case $got in
    *"$want"*) ok "GetResultMetas: $want" ;;
    *) fail "GetResultMetas lacks $want: $got" ;;
    esac
done
[ "$(printf '%s' "$got" | grep -o "'name'" | wc -l)" = 2 ] ||
    fail "GetResultMetas gave metas for ids it never gave out: $got"

# A number typed: the offer to dial it first, then who has it.
got=$(gnome GetInitialResultSet "['030', '1234']")
case $got in
"(['dial:030%201234', $anna_work"*) ok "digits: 'Dial' first, then Anna Müller" ;;
*) fail "digits: $got" ;;
esac

# KRunner: the same matches with the number under the name.
got=$(runner Match "Jörg")
case $got in
*"'Jörg Schön', "*"'subtext': <'+49-89-5550-2 ext. 12 · home'>"*) ok "Match Jörg: name and subtext" ;;
*) fail "Match Jörg: $got" ;;
esac
jorg_id=$(printf '%s' "$got" | sed -n "s/^(\[('\([^']*\)'.*/\1/p")
got=$(runner Match "030 1234")
case $got in
"([('dial:030%201234', '030 1234 wählen', 'call-start', 100, 1.0,"*) ok "Match digits: the dial on top" ;;
*) fail "Match digits: $got" ;;
esac
got=$(runner Actions)
[ "$got" = "(@a(sss) [],)" ] && ok "Actions: none" || fail "Actions: $got"

# Activating a result: no client runs yet, so it is started, and the line at
# the server is the book's number through the office's rules (an extension
# of the own switchboard: line 201, number 56).
[ -e "$XDG_RUNTIME_DIR/zelpho.sock" ] && fail "a client runs before the first dial"
mark
got=$(gnome ActivateResult "$anna_work" "['anna']" 0)
[ "$got" = "()" ] || fail "ActivateResult: $got"
remember_zelphos
sim_got 'make call .*line "201"  number "56"' && ok "ActivateResult started the client and dialled" ||
    fail "ActivateResult: the server got no call"
# The result's name came with the number: the client keeps it with the
# recent number (and says it in its notice), though it never dialled it before.
recent=$(find "$HOME" "$app" -name ZelphoRecent.txt 2>/dev/null | head -n 1)
for _ in $(seq 50); do
    [ -n "$recent" ] && grep -q 'Anna Müller' "$recent" && break
    sleep 0.1
    recent=$(find "$HOME" "$app" -name ZelphoRecent.txt 2>/dev/null | head -n 1)
done
[ -n "$recent" ] && grep -q 'Anna Müller' "$recent" && ok "ActivateResult: the dial carried the name" ||
    fail "ActivateResult: no name with the recent number: $(cat "$recent" 2>/dev/null)"
# A result id nobody gave out is refused, and nothing is dialled.
sleep 1.2
mark
got=$(gnome ActivateResult "'entry:%2B49%2030%20%23%231:work:X'" "[]" 0)
case $got in
*InvalidArgs*) ok "a number with ## is refused" ;;
*) fail "a foreign id: $got" ;;
esac
# KRunner's Run on the running client: an outside number with the code.
mark
got=$(runner Run "'$jorg_id'" "''")
[ "$got" = "()" ] || fail "Run: $got"
sim_got 'make call .*number "008955502' && ok "Run dialled Jörg through the running client" ||
    fail "Run: the server got no call for $jorg_id"
if [ "$(tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -c 'make call')" != 1 ]; then
    fail "Run: not exactly one call: $(tail -n +"$((lines_before + 1))" "$work/sim.log")"
fi

# LaunchSearch: the window with the text in the number field, whose list of
# matches follows it; nothing is dialled.
mark
got=$(gnome LaunchSearch "['anna']" 0)
[ "$got" = "()" ] || fail "LaunchSearch: $got"
shown=
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Treffer$' >/dev/null 2>&1 && { shown=yes; break; }
    sleep 0.1
done
[ -n "$shown" ] && ok "LaunchSearch: the window lists the matches of the text" ||
    fail "LaunchSearch: no list of matches"
sleep 0.5
tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q 'make call' &&
    fail "LaunchSearch dialled"

# No window code, no Qt Gui in the provider.
if [ -n "$pid" ] && [ -r "/proc/$pid/maps" ]; then
    grep -q 'libQt6DBus' "/proc/$pid/maps" || fail "the maps of $pid do not show QtDBus"
    if grep -q 'libQt6Widgets\|libQt6Gui\|libzelpho-client' "/proc/$pid/maps"; then
        fail "the provider loaded window code: $(grep -o 'libQt6[A-Za-z]*\|libzelpho-[a-z]*' "/proc/$pid/maps" | sort -u | tr '\n' ' ')"
    else
        ok "the provider holds Qt Core and QtDBus, no Qt Gui, no widgets"
    fi
fi

# The same process answered everything; it ends after its idle time.
[ "$(provider_pid)" = "$pid" ] || fail "another process answers now: $(provider_pid)"
sleep 1
has_owner || fail "the provider ended before its idle time"
gone=
for _ in $(seq 100); do
    has_owner || { gone=yes; break; }
    sleep 0.1
done
[ -n "$gone" ] && ok "it ends after its idle time" || fail "it still runs after its idle time"

# A directory server that takes the connection and never answers, and
# English settings: activated again, the answer comes at once with the book's
# cards; the captions follow the language.
python3 -c '
import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
time.sleep(300)
' >"$work/silent.port" &
echo $! >>"$work/pids"
wait_for "$work/silent.port" '[0-9]' || fail "no silent server"
printf '[LDAP]\nURI=ldap://127.0.0.1:%s\nBase=dc=example,dc=org\n[vCard]\nFiles=contacts\n[EDS]\nEnabled=false\n' \
    "$(cat "$work/silent.port")" >"$app/ZelphoDirectory.conf"
settings English
gnome GetInitialResultSet "['anna']" >/dev/null
start=$(date +%s%N)
got=$(gnome GetInitialResultSet "['anna']")
took=$((($(date +%s%N) - start) / 1000000))
case $got in
*"$anna_work"*) [ "$took" -lt 1500 ] && ok "a silent directory server: the book's answer in $took ms" ||
    fail "a silent directory server held the answer $took ms" ;;
*) fail "a silent directory server: $got" ;;
esac
echo "$(provider_pid)" >>"$work/pids"
got=$(runner Match "+49 30")
case $got in
*"'Dial +49 30'"*) ok "English: Dial +49 30" ;;
*) fail "English caption: $got" ;;
esac

remember_zelphos
[ "$failed" = 0 ] || { cat "$work/sim.out"; cat "$work/bus.out"; }
exit $failed
