#!/bin/sh
# Runs each service bundle's executable on a virtual X display and checks that
# the clipboard then holds the command the running Zelpho picks up.
# Usage: service_clipboard_check.sh <folder that holds the bundles>
# Exits 77 (skipped) when Xvfb, xauth or xclip is not installed.
set -u
bundles=$1
. "$(dirname "$0")/../on_xvfb.sh"
failed=0

put() { # selection text
    printf '%s' "$2" | xclip -in -selection "$1" >/dev/null 2>&1
}

run() { # service
    if ! "$bundles/$1.workflow/Contents/bin/$1" >/dev/null 2>&1; then
        echo "FAIL $1 failed"
        failed=1
    fi
}

# The clipboard owner is a background xclip; give it up to two seconds.
expect() { # what text
    tries=0
    while :; do
        got=$(xclip -out -selection clipboard 2>/dev/null)
        [ "$got" = "$2" ] && break
        tries=$((tries + 1))
        if [ "$tries" -ge 20 ]; then
            echo "FAIL $1: clipboard holds '$got', expected '$2'"
            failed=1
            return
        fi
        sleep 0.1
    done
    echo "ok   $1: $got"
}

put primary '030 1234-56'
run ZelphoWaehlen
expect "dial the selection" ':%030 1234-56'

put clipboard '+49 (89) 12345'
run ZelphoClipboard
expect "dial the clipboard" ':%+49 (89) 12345'

run ZelphoAbheben
expect "answer" ':%a'

run ZelphoTrennen
expect "hang up" ':%t'

# Selected text is data, never a command line.
marker=$(mktemp -u)
put primary "\$(touch $marker)\`touch $marker\`"
run ZelphoWaehlen
expect "shell syntax in the selection" ":%\$(touch $marker)\`touch $marker\`"
if [ -e "$marker" ]; then
    echo "FAIL the selection was run"
    rm -f "$marker"
    failed=1
fi

# Without any clipboard tool the service says so and fails.
# (The runtime folder stays this run's own, where no client runs.)
if env -i PATH=/nonexistent XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    "$bundles/ZelphoAbheben.workflow/Contents/bin/ZelphoAbheben" \
    >/dev/null 2>&1; then
    echo "FAIL a service without a clipboard tool reported success"
    failed=1
else
    echo "ok   no clipboard tool: the service fails"
fi

exit $failed
