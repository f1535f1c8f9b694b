#!/bin/sh
# End to end on a virtual X display: the service bundles put their commands on
# the clipboard, the running client picks them up and the local Orbel server
# receives the lines.
# Usage: service_to_server.sh <folder with zelpho, orbel-sim and the bundles>
# Exits 77 (skipped) when Xvfb, xauth or xclip is not installed.
set -u
bin=$1
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
start_sim || exit 1
start_client || exit 1
# The bundles hand their request to a running client and, with none, put it
# on the clipboard, where a client that starts later does not look for what
# was there before it: wait until this one shows its window (it takes
# requests from then on).
if [ -z "$(timeout 20 xdotool search --sync --onlyvisible --name '^Zelpho$' 2>/dev/null)" ]; then
    echo "FAIL the client's window never showed"
    finish
fi

printf '%s' '030 1234-56' | xclip -in -selection primary >/dev/null 2>&1
"$bin/ZelphoWaehlen.workflow/Contents/bin/ZelphoWaehlen"
expect "dial the selection" 'make call  user "demo".*line "201"  number "030123456"'

"$bin/ZelphoAbheben.workflow/Contents/bin/ZelphoAbheben"
expect "answer" 'answer  user "demo"'

"$bin/ZelphoTrennen.workflow/Contents/bin/ZelphoTrennen"
expect "hang up" 'drop  user "demo".*line "201"'

# The dial button is usable again a second after the first dial: until then
# the bundle ends with 1 and nothing sent, so it is run again (at most 5 s).
printf '%s' '+49 (89) 777' | xclip -in -selection clipboard >/dev/null 2>&1
for _ in $(seq 50); do
    "$bin/ZelphoClipboard.workflow/Contents/bin/ZelphoClipboard" && break
    sleep 0.1
done
expect "dial the clipboard" 'make call .*number "+4989777"'

finish
