# bash completion for mirelo-cli: commands, options, account and folder names
# (the accounts as "mirelo-cli accounts" lists them for the profile given).
_mirelo_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local words=("${COMP_WORDS[@]}") cword=$COMP_CWORD

    local i cmd="" profile=() nonopt=0
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            --profile) profile=(--profile "${words[i + 1]}"); ((i++)) ;;
            --profile=*) profile=("${words[i]}") ;;
            -*) ;;
            *) if [[ -z $cmd ]]; then cmd=${words[i]}; else ((nonopt++)); fi ;;
        esac
    done

    if [[ $prev == --profile ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
        return
    fi
    if [[ -z $cmd ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--profile --quiet --json --help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(mirelo-cli --commands 2>/dev/null)" -- "$cur"))
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--profile --quiet --json --help' -- "$cur"))
        return
    fi
    local accounts
    accounts=$(mirelo-cli "${profile[@]}" accounts 2>/dev/null | cut -f2-)
    local IFS=$'\n'
    case $cmd in
        fetch | send)
            COMPREPLY=($(compgen -W "$accounts" -- "$cur")) ;;
        list | store | export | move)
            if ((nonopt == 0)); then
                COMPREPLY=($(compgen -W "$accounts" -- "$cur"))
            elif ((nonopt == 1)) || [[ $cmd == move && $nonopt == 2 ]]; then
                COMPREPLY=($(compgen -W $'Inbox\nOutbox\nLater\nDeleted' -- "$cur"))
            elif [[ $cmd == store ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
            fi ;;
        help)
            IFS=$' \t\n'
            COMPREPLY=($(compgen -W "$(mirelo-cli --commands 2>/dev/null)" -- "$cur")) ;;
    esac
} &&
    complete -F _mirelo_cli mirelo-cli
