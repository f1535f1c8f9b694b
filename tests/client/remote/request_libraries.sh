#!/bin/sh
# A request from the command line is the process GNOME, scripts and links
# start on every press: it must load what a bare Qt Core program loads and
# nothing more (no window code, no directory sources with OpenLDAP, SASL and
# GnuTLS, no GIO). Checked with the loader's own account of what it
# initialised, for a request that finds no client and for `--version`.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -m 700 "$tmp/run"
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run"
unset DISPLAY WAYLAND_DISPLAY

# What Qt Core itself brings: the allowed set.
core=$(ldd "$bin/zelpho" | sed -n 's/^[[:space:]]*libQt6Core\.so\.6 => \([^ ]*\).*/\1/p')
[ -n "$core" ] || { echo "FAIL zelpho does not link Qt Core"; exit 1; }
{
    echo "$core"
    ldd "$core" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p'
} | xargs -n1 basename | sort -u >"$tmp/allowed"

failed=0
for request in "--dial 0301234 --no-start" "--version"; do
    # shellcheck disable=SC2086 # the words of the request
    LD_DEBUG=libs "$bin/zelpho" $request >/dev/null 2>"$tmp/ld"
    sed -n 's/.*calling init: \(.*\)$/\1/p' "$tmp/ld" | xargs -n1 basename | sort -u >"$tmp/loaded"
    if ! grep -q '^libQt6Core\.so' "$tmp/loaded"; then
        echo "FAIL zelpho $request: the loader's account is empty"
        failed=1
    fi
    # The program's own: the C++ runtime, the loader, a sanitizer build's runtimes.
    extra=$(grep -v -x -F -f "$tmp/allowed" "$tmp/loaded" |
        grep -v -E '^(libstdc\+\+|libgcc_s|libc|libm|ld-linux.*|libasan|libubsan)\.so')
    if [ -n "$extra" ]; then
        echo "FAIL zelpho $request loads more than Qt Core:" $extra
        failed=1
    else
        echo "ok   zelpho $request: $(wc -l <"$tmp/loaded") libraries, all Qt Core's"
    fi
done
exit $failed
