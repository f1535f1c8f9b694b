#!/bin/sh
# End to end on a virtual X display with clipboard managers that put an
# emptied clipboard's last text back (the stand-in clipboard_keeper), 0.05,
# 1.5, 2.2 and 10 seconds later: each command copied reaches the local Orbel
# server once, however late the manager puts it back; the same command copied
# anew after something else was copied reaches it once more. The commands are
# copied through the manager (an entry of its history), so it surely knows
# them; a command copied with xclip runs once as well.
# Usage: clipboard_manager.sh <folder with zelpho, orbel-sim and clipboard_keeper>
# Exits 77 (skipped) when xvfb-run or xclip is not installed.
set -u
bin=$1
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
start_sim || exit 1
start_client || exit 1

keeper_pid=
start_keeper() { # delay
    if [ -n "$keeper_pid" ]; then
        exec 3>&-
        kill "$keeper_pid" 2>/dev/null
    fi
    rm -f "$work/keeper.in"
    mkfifo "$work/keeper.in"
    "$bin/clipboard_keeper" --delay "$1" <"$work/keeper.in" >"$work/keeper-$1.out" 2>&1 &
    keeper_pid=$!
    exec 3>"$work/keeper.in"
    echo "$keeper_pid" >>"$work/pids"
    for _ in $(seq 50); do
        grep -q watching "$work/keeper-$1.out" && return 0
        sleep 0.1
    done
    echo "FAIL the stand-in clipboard manager did not start"
    exit 1
}

count() { grep -c "$1" "$work/sim.log"; }
copy() { printf 'copy %s\n' "$1" >&3; }

# Waits up to ten seconds for the sim's count of a command to reach `want`,
# then checks that it is exactly that.
expect_count() { # what pattern want
    for _ in $(seq 100); do
        [ "$(count "$2")" -ge "$3" ] && break
        sleep 0.1
    done
    got=$(count "$2")
    if [ "$got" = "$3" ]; then
        echo "ok   $1: $got"
    else
        echo "FAIL $1: $got lines, expected $3"
        failed=1
    fi
}
# The manager put the command back (and the client left it there).
expect_restored() { # delay text
    if grep -qxF "restored $2" "$work/keeper-$1.out"; then
        echo "ok   the manager ($1 s) put $2 back"
    else
        echo "FAIL the manager ($1 s) never put $2 back"
        failed=1
    fi
}

# A command, then the manager's put-back well after its delay: one line.
# With `again`, something else is copied and then the command anew: one more.
round() { # delay text pattern [again]
    copy "$2"
    expect_count "$2 with a manager at $1 s, once" "$3" 1
    sleep "$1"
    sleep 2.5
    expect_count "$2 with a manager at $1 s, still once" "$3" 1
    expect_restored "$1" "$2"
    [ "${4:-}" = again ] || return 0
    copy 'Notiz'
    sleep 0.3
    copy "$2"
    expect_count "$2 with a manager at $1 s, copied anew after something else" "$3" 2
    sleep "$1"
    sleep 2.5
    expect_count "$2 with a manager at $1 s, copied anew, still" "$3" 2
}

start_keeper 0.05
round 0.05 ':%030 1234-56' 'make call  user "demo".*number "030123456"' again
round 0.05 ':%t' 'drop  user "demo"'
round 0.05 ':%a' 'answer  user "demo"'
# A command copied with xclip, the manager at 0.05 s: once.
printf '%s' ':%030 7007' | xclip -in -selection clipboard >/dev/null 2>&1
expect_count ":%030 7007 copied with xclip, once" 'make call .*number "0307007"' 1
sleep 3
expect_count ":%030 7007 copied with xclip, still once" 'make call .*number "0307007"' 1

start_keeper 1.5
round 1.5 ':%030 1500' 'make call .*number "0301500"'
start_keeper 2.2
round 2.2 ':%030 2200' 'make call .*number "0302200"' again
start_keeper 10
round 10 ':%030 10000' 'make call .*number "03010000"'

# In the end, nothing more: every command reached the server as often as it
# was copied anew.
sleep 2
expect_count "dial, in the end" 'make call  user' 7
expect_count "hang up, in the end" 'drop  user' 1
expect_count "answer, in the end" 'answer  user' 1
left=$(xclip -out -selection clipboard 2>/dev/null)
if [ "$left" = ':%030 10000' ]; then
    echo "ok   what the manager put back last stays on the clipboard: $left"
else
    echo "FAIL the clipboard holds \"$left\", expected the command the manager put back"
    failed=1
fi
finish
