#!/bin/sh
# Runs the portal shortcuts' test against the real xdg-desktop-portal on a
# private session bus with the test's own backend; a second bus carries a
# portal without GlobalShortcuts. Exits 77 (skipped) when a package is missing.
# Run by root, it runs again as the user nobody, from copies in a folder
# nobody may read: the portal checks its caller as it checks an ordinary
# user's program (through /proc, which root reads whatever the caller allows).
# Usage: portal_bus_test.sh <portalshortcuts_bus_test>
set -u
test_binary=$1
portal_support="$(dirname "$0")/../../support"
. "$portal_support/portal_session.sh"
missing=$(portal_missing)
if [ -n "$missing" ]; then
    echo "skipped: not installed:" $missing
    exit 77
fi
if [ "$(id -u)" = 0 ] && command -v runuser >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
    copies=$(mktemp -d)
    trap 'rm -rf "$copies"' EXIT
    # The same layout: this script finds the support files as from the tree.
    mkdir -p "$copies/tests/support" "$copies/tests/client/desktop" "$copies/home"
    cp "$portal_support/portal_session.sh" "$portal_support/portal_backend.py" \
        "$copies/tests/support/"
    cp "$0" "$test_binary" "$copies/tests/client/desktop/"
    # A sanitizer run's suppressions, where nobody can read them.
    supp=$(printf '%s' "${LSAN_OPTIONS:-}" | sed -n 's/.*suppressions=\([^:]*\).*/\1/p')
    if [ -n "$supp" ]; then
        cp "$supp" "$copies/lsan.supp"
        LSAN_OPTIONS=$(printf '%s' "$LSAN_OPTIONS" | sed "s|suppressions=[^:]*|suppressions=$copies/lsan.supp|")
    fi
    chmod -R a+rX "$copies"
    chown nobody "$copies/home"
    runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$copies/home" \
        ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} \
        ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
        sh "$copies/tests/client/desktop/$(basename "$0")" \
        "$copies/tests/client/desktop/$(basename "$test_binary")"
    exit $?
fi
portal_work
start_portal_session "$work" || exit 1
BARE_BUS=$(start_bare_bus "$work" bare) || exit 1
export BARE_BUS BACKEND_LOG="$work/backend.log"
"$test_binary"
status=$?
if [ "$status" != 0 ]; then
    echo "--- backend"; cat "$work/backend.log" "$work/backend.out"
    echo "--- frontend"; cat "$work/frontend.out"
fi
exit $status
