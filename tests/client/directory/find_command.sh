#!/bin/sh
# `zelpho --find` as scripts meet it: the real program, copied into a folder
# of its own with the administrator's directory file beside it, no client
# running and no display. It must answer without loading any window code.
set -u
bin=$1
fixtures=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/prog" "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
cp "$bin/zelpho" "$tmp/prog/"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
unset DISPLAY WAYLAND_DISPLAY
zelpho="$tmp/prog/zelpho"
fail() {
    echo "FAIL: $*"
    for f in out err; do [ -f "$tmp/$f" ] && { echo "--- $f"; cat "$tmp/$f"; }; done
    exit 1
}
find_() {
    "$zelpho" "$@" >"$tmp/out" 2>"$tmp/err"
    status=$?
}

# No directory file, no recent numbers: nothing found.
find_ --find Müller
[ "$status" = 1 ] || fail "without a directory: exit $status, not 1"
[ -s "$tmp/out" ] && fail "without a directory something was printed"

# The administrator's file beside the program.
printf '[vCard]\nFiles=%s;%s;gone.vcf\n' "$fixtures/thunderbird.vcf" "$fixtures/evolution.vcf" \
    >"$tmp/prog/ZelphoDirectory.conf"
LD_DEBUG=libs "$zelpho" --find Müller >"$tmp/out" 2>"$tmp/ld"
status=$?
# Found, but one book could not be read: a script must not take the answer
# for complete.
[ "$status" = 3 ] || fail "--find Müller with a missing book: exit $status, not 3"
printf 'Anna Müller\t+49 30 1234-56\twork\tvcard\nAnna Müller\t+49-170-555-0101\tmobile\tvcard\n' \
    >"$tmp/want"
cmp -s "$tmp/out" "$tmp/want" || fail "--find Müller printed: $(cat "$tmp/out")"
grep -E 'calling init: .*(libQt6Widgets|libQt6Gui|zelpho-client)' "$tmp/ld" &&
    fail "--find loaded window code"
grep -v '^ *[0-9]*:' "$tmp/ld" >"$tmp/err"
[ "$(wc -l <"$tmp/err")" = 1 ] || fail "not one line for the missing file"
grep -q 'gone.vcf: cannot be read' "$tmp/err" || fail "the missing file is not named"

# The books all readable: found is 0, not found 1.
printf '[vCard]\nFiles=%s;%s\n' "$fixtures/thunderbird.vcf" "$fixtures/evolution.vcf" \
    >"$tmp/prog/ZelphoDirectory.conf"
find_ --find Müller
[ "$status" = 0 ] || fail "--find Müller: exit $status"
[ -s "$tmp/err" ] && fail "--find Müller said something on stderr"

# A number typed in part, and a kind of its own.
find_ --find "0171 22"
[ "$status" = 0 ] || fail "--find by digits: exit $status"
grep -q "^Peter Schmidt	0171 2233445	mobile	vcard$" "$tmp/out" || fail "by digits"

find_ --find Nobody
[ "$status" = 1 ] || fail "no match: exit $status"
# A name that turns the text round (U+202E) is shown escaped, as everything
# the program prints: it cannot reorder the line a person reads.
printf 'BEGIN:VCARD\nVERSION:3.0\nFN:Eve \342\200\256Evil\nTEL:030 999\nEND:VCARD\n' \
    >"$tmp/bidi.vcf"
printf '[vCard]\nFiles=%s\n' "$tmp/bidi.vcf" >"$tmp/prog/ZelphoDirectory.conf"
find_ --find Eve
[ "$status" = 0 ] || fail "--find Eve: exit $status"
printf 'Eve \\u202eEvil\t030 999\tother\tvcard\n' >"$tmp/want"
cmp -s "$tmp/out" "$tmp/want" || fail "a direction control was printed as it is: $(od -c "$tmp/out")"

find_ --find
[ "$status" = 2 ] || fail "--find without text: exit $status"
find_ --find x --answer
[ "$status" = 2 ] || fail "--find with a request: exit $status"
echo "find command: ok"
