#!/bin/sh
# Numbers as address books and web pages write them, dialled by the real
# program on a virtual X display against orbel-sim on 127.0.0.1: digits of
# other scripts (fullwidth, Arabic-Indic) are dialled whole, and an extension
# or a second number after a number is not glued on. Through `--dial`, the
# clipboard (`--dial-clipboard`) and the selection (`--dial-selection`).
# Usage: number_forms.sh <folder with zelpho and orbel-sim>
# Exits 77 (skipped) when Xvfb or xclip is not installed.
set -u
bin=$1
export LC_ALL=C.UTF-8
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

start_sim || exit 1
prepare_client || exit 1

# The pids of every client process there is, for the cleanup.
remember_clients() {
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/exe" 2>/dev/null)" = "$zelpho" ] && echo "${p#/proc/}" >>"$work/pids"
    done
}

# Puts text on a selection and waits (at most 2 s) until xclip serves it.
put() { # selection text
    printf '%s' "$2" | xclip -in -selection "$1" >/dev/null 2>&1
    for _ in $(seq 20); do
        [ "$(xclip -out -selection "$1" 2>/dev/null)" = "$2" ] && return 0
        sleep 0.1
    done
    echo "FAIL xclip did not take the $1 selection"
    failed=1
}

# Runs a request until the dial button takes it (it is disabled for up to a
# second after each dial, and a shortcut's request within 600 ms of the same
# one counts as a repeat; at most 5 s), then checks that the sim logged
# exactly the expected number for it, and no other.
dial() { # what number args...
    what=$1 number=$2
    shift 2
    before=$(wc -l <"$work/sim.log" 2>/dev/null || echo 0)
    for _ in $(seq 10); do
        "$zelpho" "$@" 2>"$work/err"
        got=$?
        remember_clients
        [ "$got" = 0 ] && break
        sleep 0.7
    done
    if [ "$got" != 0 ]; then
        echo "FAIL $what: exit $got ($(cat "$work/err"))"
        failed=1
        return
    fi
    for _ in $(seq 100); do
        tail -n +"$((before + 1))" "$work/sim.log" | grep -q 'make call' && break
        sleep 0.1
    done
    sent=$(tail -n +"$((before + 1))" "$work/sim.log" | sed -n 's/.*make call .*number "\([^"]*\)".*/\1/p')
    if [ "$sent" = "$number" ]; then
        echo "ok   $what: $number"
    else
        echo "FAIL $what: the server got \"$sent\", not \"$number\""
        failed=1
    fi
}

dial "--dial, fullwidth digits" "+4930123456" --dial '+49 30 １２３４５６'
dial "--dial, Arabic-Indic digits" "+4930123456" --dial '+49 30 ١٢٣٤٥٦'
dial "--dial, an extension after x" "+4930123456" --dial '+49 30 1234-56 x99'
dial "--dial, Durchwahl" "0301234" --dial '030 1234 Durchwahl 99'
dial "--dial, another ending after /" "030123456" --dial '030 1234-56 / -57'
dial "--dial, oder" "0301234" --dial '030 1234 oder 78'

put clipboard '٠٣٠ ١٢٣٤٥٦'
dial "--dial-clipboard, Arabic-Indic digits" "030123456" --dial-clipboard
put clipboard '030 1234 ext. 99'
dial "--dial-clipboard, ext." "0301234" --dial-clipboard

put primary '+49 30 １２３４５６'
dial "--dial-selection, fullwidth digits" "+4930123456" --dial-selection
put primary '030 1234 App. 12'
dial "--dial-selection, App." "0301234" --dial-selection

client_pid=$(head -n 1 "$work/pids" 2>/dev/null)
finish
