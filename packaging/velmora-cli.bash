# bash completion for velmora-cli                          -*- shell-script -*-
# shellcheck disable=SC2207  # COMPREPLY=($(compgen ...)) is the completion idiom

_velmora_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="template layout chunks tree list save duplicates upload download
        add-satellite edit-satellite add-transponder edit-transponder
        add-service insert-service edit-service"
    # Options that take a value in the next word.
    local valued=" --kind --template --db --filter --write --sat --tp --row --set --port --baud --format -o --output "

    # The subcommand: the first word that is neither an option nor an
    # option's value.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*)
                [[ $valued == *" ${words[i]} "* ]] && ((i++))
                ;;
            *)
                command=${words[i]}
                break
                ;;
        esac
    done

    case $prev in
        --kind)
            COMPREPLY=($(compgen -W "QEL_DVBS_V1 QEL_DVBS_V2 QEL_DVBS_V4" -- "$cur"))
            return
            ;;
        --template)
            _filedir '@(h|ini)'
            return
            ;;
        --db)
            COMPREPLY=($(compgen -W "user default" -- "$cur"))
            return
            ;;
        --filter)
            COMPREPLY=($(compgen -W "all tv radio" -- "$cur"))
            return
            ;;
        --write)
            COMPREPLY=($(compgen -W "default user default,user" -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "1 2" -- "$cur"))
            return
            ;;
        --baud)
            COMPREPLY=($(compgen -W "110 300 600 1200 2400 4800 9600 14400 19200 38400
                56000 57600 115200" -- "$cur"))
            return
            ;;
        --port)
            local ports
            ports=$(compgen -G '/dev/ttyUSB*'; compgen -G '/dev/ttyACM*'; compgen -G '/dev/ttyS*';
                compgen -G '/dev/pts/[0-9]*')
            COMPREPLY=($(compgen -W "$ports" -- "$cur"))
            return
            ;;
        -o | --output)
            _filedir
            return
            ;;
        --sat | --tp | --row | --set)
            return
            ;;
    esac

    local common="--help --kind --template --json"
    local open="--db $common"
    local edit="$open --write --filter --set --no-backup"
    local link="--help --port --baud --format"
    local opts files=""
    case $command in
        "")
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--help --version --kind --template --json" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            fi
            return
            ;;
        template) opts="--help -o --output" files='@(h)' ;;
        layout) opts="--help --template --json" ;;
        chunks) opts="--help --json" files='@(bin|BIN)' ;;
        tree) opts="$open" files='@(bin|ddf|df2|BIN|DDF|DF2)' ;;
        list) opts="$open --sat --tp --filter" files='@(bin|ddf|df2|BIN|DDF|DF2)' ;;
        save) opts="$open --write --filter --no-backup" files='any' ;;
        duplicates) opts="$open" files='@(bin|ddf|df2|BIN|DDF|DF2)' ;;
        add-satellite) opts="$edit" files='any' ;;
        edit-satellite | add-transponder) opts="$edit --sat" files='any' ;;
        edit-transponder | add-service) opts="$edit --sat --tp" files='any' ;;
        insert-service | edit-service) opts="$edit --sat --tp --row" files='any' ;;
        upload) opts="$link" files='@(bin|BIN)' ;;
        download) opts="$link --default --user" files='@(bin|BIN)' ;;
        *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    elif [[ $files == any ]]; then
        _filedir
    elif [[ -n $files ]]; then
        _filedir "$files"
    fi
} &&
    complete -F _velmora_cli velmora-cli

# ex: filetype=sh
