#!/bin/sh
# `zelpho --find` with GNOME's address books: a real Evolution Data Server on
# a private session bus (tests/support/eds_session.sh) whose "Personal" book
# holds 1,000 contacts. Found there without any directory file; a contact
# added meanwhile is found by the next --find; [EDS] Enabled=false searches
# nothing there. Without the registry on the bus, and without a bus at all,
# nothing is said, nothing is waited for and libebook is not loaded.
# Exits 77 (skipped) when a package is missing.
# Usage: eds_find.sh <folder of zelpho>
set -u
bin=$1
eds_support="$(dirname "$0")/../../support"
. "$eds_support/eds_session.sh"
missing=$(eds_missing)
if [ -n "$missing" ]; then
    echo "skipped: not installed:" $missing
    exit 77
fi
work=$(mktemp -d)
trap 'eds_cleanup "$work"; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
mkdir -p "$work/prog" "$work/home" "$work/run"
chmod 700 "$work/run"
cp "$bin/zelpho" "$work/prog/"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY
zelpho="$work/prog/zelpho"
fail() {
    echo "FAIL: $*"
    for f in out err; do [ -f "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }; done
    exit 1
}
# Runs --find TEXT with the loader's account; $status, $ms, out, err, ld.
find_() {
    start=$(date +%s%N)
    LD_DEBUG=libs "$zelpho" --find "$1" >"$work/out" 2>"$work/ld"
    status=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    grep -v '^ *[0-9]*:' "$work/ld" >"$work/err"
}
loaded() { grep -qE "calling init: .*/$1" "$work/ld"; }

start_eds "$work" || exit 1
eds_contacts many 1000 || fail "the contacts could not be added"

# No directory file: the desktop's books are on by default.
find_ "Person 999 Müller"
[ "$status" = 0 ] || fail "--find in 1,000 contacts: exit $status"
printf 'Person 999 Müller\t+49 30 0000999\twork\teds\nPerson 999 Müller\t0170 0000999\tmobile\teds\n' \
    >"$work/want"
cmp -s "$work/out" "$work/want" || fail "--find Person 999 Müller printed: $(cat "$work/out")"
[ -s "$work/err" ] && fail "--find said something on stderr"
loaded 'libzelpho-eds\.so' || fail "the address books' module was not loaded"
echo "ok   found among 1,000 contacts in ${ms} ms"

# A name many share: the best of them, as many as --find lists.
find_ "Müller"
[ "$status" = 0 ] || fail "--find Müller: exit $status"
[ "$(wc -l <"$work/out")" = 20 ] || fail "--find Müller listed $(wc -l <"$work/out") lines, not 20"

# Added while no --find ran, found by the next.
find_ "Zacharias"
[ "$status" = 1 ] || fail "--find Zacharias before it was added: exit $status"
eds_contacts one "Zacharias Neumann" "0151 2345678" CELL || fail "the contact was not added"
find_ "zachar neu"
[ "$status" = 0 ] || fail "--find of the added contact: exit $status"
printf 'Zacharias Neumann\t0151 2345678\tmobile\teds\n' >"$work/want"
cmp -s "$work/out" "$work/want" || fail "the added contact: $(cat "$work/out")"

# Turned off in the administrator's file beside the program: not searched,
# not loaded, while the vCard files are.
printf 'BEGIN:VCARD\nVERSION:3.0\nFN:Zacharias Datei\nTEL:030 1\nEND:VCARD\n' >"$work/book.vcf"
printf '[vCard]\nFiles=%s\n[EDS]\nEnabled=false\n' "$work/book.vcf" >"$work/prog/ZelphoDirectory.conf"
find_ "Zacharias"
[ "$status" = 0 ] || fail "--find with the books turned off: exit $status"
printf 'Zacharias Datei\t030 1\tother\tvcard\n' >"$work/want"
cmp -s "$work/out" "$work/want" || fail "[EDS] Enabled=false: $(cat "$work/out")"
loaded 'lib(zelpho-eds|ebook-1\.2)\.so' && fail "[EDS] Enabled=false loaded the address books"
rm "$work/prog/ZelphoDirectory.conf"

# The registry gone from the bus: no source, no word, no wait.
stop_eds_registry "$work" || fail "the registry still holds its name"
find_ "Zacharias"
[ "$status" = 1 ] || fail "--find without the registry: exit $status, not 1 (not found)"
[ -s "$work/out" ] && fail "--find without the registry printed something"
[ -s "$work/err" ] && fail "--find without the registry said something"
loaded 'lib(zelpho-eds|ebook-1\.2|edataserver-1\.2|gio-2\.0)\.so' &&
    fail "--find without the registry loaded the address books"
# Far below the source's time limit of 2 s (a loaded machine adds, but not that).
[ "$ms" -lt 1500 ] || fail "--find without the registry took $ms ms"
echo "ok   without the registry: nothing said, ${ms} ms"

# No session bus at all.
unset DBUS_SESSION_BUS_ADDRESS
find_ "Zacharias"
[ "$status" = 1 ] || fail "--find without a bus: exit $status"
[ -s "$work/err" ] && fail "--find without a bus said something"
loaded 'lib(zelpho-eds|ebook-1\.2|gio-2\.0)\.so' && fail "--find without a bus loaded the address books"
[ "$ms" -lt 1500 ] || fail "--find without a bus took $ms ms"
echo "ok   without a bus: nothing said, ${ms} ms"
echo "eds find: ok"
