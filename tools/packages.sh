# shellcheck shell=bash
# Sourced by the tools that need Debian packages.

# Prints, one a line, those of the named packages that dpkg does not have
# installed (all of them where there is no dpkg-query).
missing_packages() {
    local package
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
            echo "$package"
        fi
    done
}

# Says which packages are missing and the command that installs them, for a
# user who is not root.
explain_missing() { # tool install-command package...
    local tool=$1 command=$2
    shift 2
    echo "$tool: these Debian packages are missing: $*" >&2
    echo "  install them as root with: $command" >&2
}
