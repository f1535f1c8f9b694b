#!/bin/sh
# The maintainer script run on remove and purge, against a scratch folder that
# stands for /usr/lib/zelpho: purge leaves nothing of the settings behind,
# the temporaries of a save cut short included, and then the folder goes;
# remove leaves everything; files that are not the settings' stay, and so
# does their folder.
# Usage: postrm_check.sh <source folder>
set -u
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL $*"
    failed=1
}
dir="$work/usr/lib/zelpho"
sed "s#^dir=/usr/lib/zelpho\$#dir='$dir'#" "$source/packaging/postrm" >"$work/postrm"
grep -q "^dir='$dir'\$" "$work/postrm" || { echo "FAIL the script names no folder to purge"; exit 1; }

settings() {
    mkdir -p "$dir"
    for f in ZelphoConfig.txt ZelphoConfig.rsd ZelphoScreen.txt ZelphoConfig.txt.aB3xY9 \
        ZelphoScreen.txt.Qw12Er ZelphoConfig.rsd-journal; do
        echo x >"$dir/$f"
    done
}

settings
sh "$work/postrm" remove || fail "remove: exit $?"
[ "$(ls "$dir" | wc -l)" = 6 ] && echo "ok   remove keeps the settings" ||
    fail "remove left $(ls "$dir" | wc -l) of 6 files"

sh "$work/postrm" purge || fail "purge: exit $?"
[ ! -e "$dir" ] && echo "ok   purge takes the settings, their temporaries and the folder" ||
    fail "purge left $(ls -A "$dir" | tr '\n' ' ')"

settings
echo mine >"$dir/notes.txt"
mkdir "$dir/ZelphoConfig.txt.zzzzzz"
sh "$work/postrm" purge || fail "purge beside other files: exit $?"
[ "$(ls -A "$dir" | tr '\n' ' ')" = "ZelphoConfig.txt.zzzzzz notes.txt " ] &&
    echo "ok   purge leaves what is not a settings file, and its folder" ||
    fail "purge beside other files left: $(ls -A "$dir" | tr '\n' ' ')"
exit $failed
