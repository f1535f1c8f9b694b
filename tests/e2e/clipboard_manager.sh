#!/bin/sh
# End to end on a virtual X display with a clipboard manager that puts an
# emptied clipboard's last text straight back (the stand-in clipboard_keeper):
# each command placed with xclip reaches the local Orbel server once, although
# the manager puts it back each time the client empties the clipboard; the same
# command copied anew after two seconds reaches it once more.
# Usage: clipboard_manager.sh <folder with zelpho, orbel-sim and clipboard_keeper>
# Exits 77 (skipped) when xvfb-run or xclip is not installed.
set -u
bin=$1
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
start_sim || exit 1

"$bin/clipboard_keeper" >"$work/keeper.out" 2>&1 &
extra_pids=$!
for _ in $(seq 50); do
    grep -q watching "$work/keeper.out" && break
    sleep 0.1
done
grep -q watching "$work/keeper.out" || {
    echo "FAIL the stand-in clipboard manager did not start"
    exit 1
}
start_client || exit 1

count() { grep -c "$1" "$work/sim.log"; }
copy() { printf '%s' "$1" | xclip -in -selection clipboard >/dev/null 2>&1; }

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

# Each command twice: once, then anew after the two seconds in which a return
# of the same text counts as the manager's. What the manager puts back in
# between must not run again.
for command in dial hangup answer; do
    case $command in
    dial) text=':%030 1234-56' pattern='make call  user "demo".*number "030123456"' ;;
    hangup) text=':%t' pattern='drop  user "demo"' ;;
    answer) text=':%a' pattern='answer  user "demo"' ;;
    esac
    copy "$text"
    expect_count "$command, once" "$pattern" 1
    sleep 2.5
    expect_count "$command, still once" "$pattern" 1
    copy "$text"
    expect_count "$command, copied anew" "$pattern" 2
    sleep 2.5
done
# Ten seconds after the last command, still nothing more.
sleep 7.5
expect_count "dial, in the end" 'make call  user' 2
expect_count "hang up, in the end" 'drop  user' 2
expect_count "answer, in the end" 'answer  user' 2

# The manager did put each command back, and the client left it there.
restored=$(grep -c '^restored' "$work/keeper.out")
if [ "$restored" -ge 6 ]; then
    echo "ok   the manager put the commands back $restored times"
else
    echo "FAIL the manager put the commands back $restored times, expected 6 or more"
    failed=1
fi
# What the manager put back last stays there, not emptied: the last command,
# or, when the client emptied the clipboard before the manager had read it, an
# earlier entry of the manager's (which one depends on how fast each side
# was). The line counts above show that none of them ran again.
left=$(xclip -out -selection clipboard 2>/dev/null)
case $left in
':%a' | ':%t' | ':%030 1234-56')
    echo "ok   the manager's last put-back stays on the clipboard: $left"
    ;;
*)
    echo "FAIL the clipboard holds \"$left\", expected one of the commands put on it"
    failed=1
    ;;
esac
finish
