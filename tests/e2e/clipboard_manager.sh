#!/bin/sh
# End to end on a virtual X display: every new copy of a command reaches the
# local Orbel server once, the same command copied again included, and
# nothing a clipboard manager does runs a command again. The stand-in managers
# (clipboard_keeper) are of each kind: one that puts an emptied clipboard's
# last text back at once, after 0.05, 1.5, 2.2 or 10 seconds; one that takes
# over every new copy at once to keep it, naming itself as the desktops'
# managers do (CLIPBOARD_MANAGER) or not. The programs copy with
# clipboard_copier; the clipboard is read with xclip.
# Usage: clipboard_manager.sh <folder with zelpho, orbel-sim and clipboard_keeper>
# Exits 77 (skipped) when Xvfb, xauth or xclip is not installed.
set -u
bin=$1
if [ ! -x "$bin/clipboard_copier" ]; then
    echo "skipped: clipboard_copier was not built (no XCB)"
    exit 77
fi
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
start_sim || exit 1
start_client || exit 1

keeper_pid=
keeper_out=
# What the script writes to descriptor 3 reaches the running manager.
mkfifo "$work/keeper.in"
exec 3<>"$work/keeper.in"
start_keeper() { # name args...
    stop_keeper
    keeper_out="$work/keeper-$1.out"
    shift
    "$bin/clipboard_keeper" "$@" <"$work/keeper.in" >"$keeper_out" 2>&1 &
    keeper_pid=$!
    echo "$keeper_pid" >>"$work/pids"
    wait_for "$keeper_out" watching || { echo "FAIL the stand-in manager did not start"; exit 1; }
}
stop_keeper() {
    [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null
    keeper_pid=
}

count() { grep -c "$1" "$work/sim.log"; }
# Copies as a program does, and returns once the copy owns the clipboard: a
# copy that never took place is said, not counted as a call the client lost.
# (xclip returns before its copy is made, from a child of its own.)
copy() {
    "$bin/clipboard_copier" "$1" >"$work/copier.out" 2>&1 &
    echo "$!" >>"$work/pids"
    if wait_for "$work/copier.out" owning; then
        echo "$(date +%T.%N | cut -c1-12) \"$1\" $(cat "$work/copier.out")" >>"$work/copies"
    else
        echo "FAIL the copy of \"$1\" did not take the clipboard: $(cat "$work/copier.out")"
        failed=1
    fi
}
dialled() { count "make call .*number \"$1\""; }

# Waits up to ten seconds for the sim's count of a number's calls to reach
# `want`, then checks that it is exactly that.
expect_calls() { # what number want
    for _ in $(seq 100); do
        [ "$(dialled "$2")" -ge "$3" ] && break
        sleep 0.1
    done
    got=$(dialled "$2")
    if [ "$got" = "$3" ]; then
        echo "ok   $1: $got"
    else
        echo "FAIL $1: $got calls of $2, expected $3"
        [ -n "$keeper_pid" ] && sed 's/^/    manager: /' "$keeper_out"
        sed 's/^/    copy: /' "$work/copies"
        failed=1
    fi
}
expect_clipboard() { # what text
    left=$(timeout 2 xclip -out -selection clipboard 2>/dev/null)
    if [ "$left" = "$2" ]; then
        echo "ok   $1: the clipboard holds \"$left\""
    else
        echo "FAIL $1: the clipboard holds \"$left\", expected \"$2\""
        failed=1
    fi
}

# A manager that refuses an empty clipboard: a command, the manager's delay
# and a second to spare; the same command copied anew (the line was busy);
# the delay again. The command is left as its number, never an empty
# clipboard, so the manager has nothing to put back.
refuser_round() { # delay number
    start_keeper "refuser-$1" --delay "$1"
    copy ":%$2"
    expect_calls "a manager at $1 s: the command" "$2" 1
    sleep "$1"
    sleep 1
    expect_calls "a manager at $1 s: the command, later" "$2" 1
    expect_clipboard "a manager at $1 s" "$2"
    copy ":%$2"
    expect_calls "a manager at $1 s: the same command copied again" "$2" 2
    sleep "$1"
    sleep 1
    expect_calls "a manager at $1 s: the same command copied again, later" "$2" 2
    if grep -q restored "$keeper_out"; then
        echo "FAIL a manager at $1 s found an empty clipboard: $(cat "$keeper_out")"
        failed=1
    fi
}
refuser_round 0 0300001
refuser_round 0.05 0300005
refuser_round 1.5 0301500
refuser_round 2.2 0302200
refuser_round 10 0310000

# A program dials through the clipboard: A, the same again 3 s later, B, A:
# four calls, without a manager and beside managers that keep every copy.
sequence() { # what a b
    copy ":%$2"
    expect_calls "$1: A" "$2" 1
    sleep 3
    copy ":%$2"
    expect_calls "$1: A again 3 s later" "$2" 2
    copy ":%$3"
    expect_calls "$1: B" "$3" 1
    copy ":%$2"
    expect_calls "$1: A after B" "$2" 3
    sleep 2.5
    expect_calls "$1: A, in the end" "$2" 3
    expect_calls "$1: B, in the end" "$3" 1
}
stop_keeper
sequence "no manager" 0301111 0302222
start_keeper named --take-over --named
sequence "a manager that keeps every copy and names itself" 0303111 0303222
# Whether the manager takes a copy over before or after the client put its
# number there depends on who is quicker. The case that must not run again,
# made sure of: right after the client took a command, the manager offers
# that command once more as its own copy.
put_back() { # what number
    copy ":%$2"
    expect_calls "$1: C" "$2" 1
    echo "copy :%$2" >&3
    wait_for "$keeper_out" "copied :%$2" || {
        echo "FAIL $1 could not put the command back: $(cat "$keeper_out")"
        failed=1
    }
    sleep 2.5
    expect_calls "$1: C put back by the manager" "$2" 1
    expect_clipboard "$1: C put back by the manager" "$2"
}
put_back "a manager that keeps every copy and names itself" 0303333
start_keeper unnamed --take-over
sequence "a manager that keeps every copy" 0304111 0304222
put_back "a manager that keeps every copy" 0304333

# Hang-up and answer copied twice each, beside the naming manager.
start_keeper named2 --take-over --named
for command in t t a a; do
    copy ":%$command"
    sleep 1.6
done
sleep 1
got=$(count 'drop  user "demo"')/$(count 'answer  user "demo"')
if [ "$got" = 2/2 ]; then
    echo "ok   hang up twice, answer twice: 2/2"
else
    echo "FAIL hang up twice, answer twice: $got"
    failed=1
fi
# A plain number copied is never dialled.
copy '030 9999'
sleep 2
expect_calls "a plain number copied" 0309999 0
finish
