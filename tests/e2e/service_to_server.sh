#!/bin/sh
# End to end on a virtual X display: the service bundles put their commands on
# the clipboard, the running client picks them up and the local Orbel server
# receives the lines.
# Usage: service_to_server.sh <folder with zelpho, orbel-sim and the bundles>
# Exits 77 (skipped) when xvfb-run or xclip is not installed.
set -u
bin=$1
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
start_sim || exit 1
start_client || exit 1

printf '%s' '030 1234-56' | xclip -in -selection primary >/dev/null 2>&1
"$bin/ZelphoWaehlen.workflow/Contents/bin/ZelphoWaehlen"
expect "dial the selection" 'make call  user "demo".*line "201"  number "030123456"'

"$bin/ZelphoAbheben.workflow/Contents/bin/ZelphoAbheben"
expect "answer" 'answer  user "demo"'

"$bin/ZelphoTrennen.workflow/Contents/bin/ZelphoTrennen"
expect "hang up" 'drop  user "demo".*line "201"'

# The dial button is usable again a second after the first dial.
sleep 1.2
printf '%s' '+49 (89) 777' | xclip -in -selection clipboard >/dev/null 2>&1
"$bin/ZelphoClipboard.workflow/Contents/bin/ZelphoClipboard"
expect "dial the clipboard" 'make call .*number "+4989777"'

finish
