#!/bin/bash
# Checks the bash completion of velmora-cli against the program itself: every
# command its help lists is offered, and so is every option of each command;
# option values and file names complete as a user expects.
# Usage: bash_completion_test.sh COMPLETION_SCRIPT VELMORA_CLI
set -u
completion=$1
cli=$2
passed=0
failed=0

if [ ! -r /usr/share/bash-completion/bash_completion ]; then
    echo "FAILED: bash-completion is not installed (Debian package bash-completion)" >&2
    exit 1
fi
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck source=/dev/null
source "$completion" || exit 1

# Prints the candidates for the command line given as words; the last word is
# the one being completed.
candidates() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _velmora_cli velmora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

check() {  # name, expected word, command line words...
    local name=$1 want=$2
    shift 2
    if candidates "$@" | grep -qxF -- "$want"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name: '$want' not offered for: $*" >&2
        candidates "$@" | sed 's/^/  offered: /' >&2
    fi
}

refuse() {  # name, word that must not be offered, command line words...
    local name=$1 unwanted=$2
    shift 2
    if candidates "$@" | grep -qxF -- "$unwanted"; then
        failed=$((failed + 1))
        echo "FAILED: $name: '$unwanted' offered for: $*" >&2
    else
        passed=$((passed + 1))
    fi
}

# The words of a help section: the first word of each line under "$1:".
section() {
    awk -v head="$1:" '
        $0 == head { on = 1; next }
        on && /^[^ ]/ { on = 0 }
        on && /^  [^ ]/ { print $1 }'
}

commands=$("$cli" --help | section Subcommands)
[ -n "$commands" ] || { echo "FAILED: no commands in velmora-cli --help" >&2; exit 1; }
for command in $commands; do
    check "command" "$command" velmora-cli "${command:0:2}"
    for option in $("$cli" "$command" --help | section Options); do
        # "-o,--output": the long form is enough; "-h,--help" likewise.
        long=${option##*,}
        check "option of $command" "$long" velmora-cli "$command" "${long:0:3}"
    done
done
for option in $("$cli" --help | section Options); do
    check "option before the command" "${option##*,}" velmora-cli -
done

check "kind" QEL_DVBS_V4 velmora-cli tree demo.bin --kind Q
check "database" default velmora-cli list demo.bin --db d
check "filter" radio velmora-cli list demo.bin --filter ""
check "written databases" default,user velmora-cli save demo.bin out.bin --write def
check "format" 2 velmora-cli upload --format ""
check "baud" 115200 velmora-cli download --baud 11
check "command after an option and its value" tree velmora-cli --kind QEL_DVBS_V4 tr
refuse "no option of another command" --port velmora-cli tree --p
refuse "a value is not taken for the command" list velmora-cli --kind li

# File names: images for the commands that open them, headers for template.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/demo.bin" "$dir/factory.df2" "$dir/notes.txt" "$dir/receiver.h"
check "image" "$dir/demo.bin" velmora-cli tree "$dir/"
check "default database" "$dir/factory.df2" velmora-cli list "$dir/f"
refuse "no text file to open" "$dir/notes.txt" velmora-cli tree "$dir/n"
check "header" "$dir/receiver.h" velmora-cli template "$dir/r"
check "any output of save" "$dir/notes.txt" velmora-cli save "$dir/demo.bin" "$dir/n"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
