#!/bin/sh
# Makes an installation folder from the build with `cmake --install` and checks
# that the installer's part of it is complete and usable.
# Usage: installation_folder_check.sh <cmake> <build folder> <service bundle>...
# The build passes the bundles of the table of services (shared/services.h).
set -u
cmake=$1
build=$2
shift 2
if [ $# -eq 0 ]; then
    echo "FAIL no service bundles named"
    exit 1
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! "$cmake" --install "$build" --prefix "$prefix" >/dev/null; then
    echo "FAIL cmake --install"
    exit 1
fi
failed=0
need() { # test path
    if ! test "$1" "$prefix/$2"; then
        echo "FAIL missing or wrong: $2"
        failed=1
    fi
}
need -x zelpho-installer
need -x zelpho
need -x defaults
need -x Resources/AdminRight
need -x Resources/DateienLoeschenScript
need -x Resources/LoescheZelphoAppScript
need -s Resources/Halden_logo.jpg
for service in "$@"; do
    need -x "$service.workflow/Contents/bin/$service"
    need -f "$service.workflow/Contents/service.ini"
    if ! grep -qxF "Identifier=(null) - $service - runWorkflowAsService" \
        "$prefix/$service.workflow/Contents/service.ini"; then
        echo "FAIL $service.workflow names the wrong service"
        failed=1
    fi
done
case "$(HOME=$prefix ZELPHO_SERVICES_DIR=$prefix/none "$prefix/Resources/AdminRight")" in
PASS | FAIL) ;;
*)
    echo "FAIL the installed AdminRight gives no answer"
    failed=1
    ;;
esac
[ "$failed" = 0 ] && echo "ok   installation folder in $prefix"
exit $failed
