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

# The options of the tools that install packages first: sets `setup` to "no"
# for --no-setup ("yes" otherwise); --help prints the script's opening comment
# (lines 2 to `help_end`) and exits.
# shellcheck disable=SC2034 # `setup` is read by the calling script
read_setup_options() { # script help_end arg...
    local script=$1 help_end=$2 arg
    shift 2
    setup=yes
    for arg in "$@"; do
        case $arg in
        --no-setup) setup=no ;;
        -h | --help)
            sed -n "2,${help_end}s/^# \{0,1\}//p" "$script"
            exit 0
            ;;
        *)
            echo "$(basename "$script"): unknown option $arg (try --help)" >&2
            exit 2
            ;;
        esac
    done
}
