# bash completion for mirelo-cli: commands, options, account and folder names
# (the accounts as "mirelo-cli accounts" lists them for the profile given).
# The accounts starting with what is typed, quoted for the command line (a name
# may hold blanks); compgen would expand "$" or "`" in a name, so no compgen.
_mirelo_cli_accounts()
{
    local name typed=$cur
    [[ $typed == \"* || $typed == \'* ]] && typed=${typed:1}
    typed=${typed//\\/}
    COMPREPLY=()
    while IFS= read -r name; do
        [[ -n $name && $name == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done <<<"$accounts"
}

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
            _mirelo_cli_accounts ;;
        list | store | export | move)
            if ((nonopt == 0)); then
                _mirelo_cli_accounts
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
