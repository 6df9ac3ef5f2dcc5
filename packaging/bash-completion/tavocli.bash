# The completion's logic; the words come from the lines above it (completion_data.cpp): the
# commands, the options of each command, and which options and arguments take a value or a file.

_tavocli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    if [[ $prev == --dongle ]]; then
        COMPREPLY=($(compgen -W "rfc2217:// $(compgen -G '/dev/tavo-dongle') $(compgen -G '/dev/ttyUSB*')
            $(compgen -G '/dev/ttyACM*')" -- "$cur"))
        return
    fi
    if [[ " $_tavocli_file_options " == *" $prev "* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    # A number, a URL, a name: nothing to offer.
    [[ " $_tavocli_valued " == *" $prev "* ]] && return

    # The command is the first word that is neither an option nor an option's value.
    local command= i
    for ((i = 1; i < COMP_CWORD; i++)); do
        local word=${COMP_WORDS[i]}
        if [[ " $_tavocli_valued " == *" $word "* ]]; then
            ((i++))
        elif [[ $word != -* ]]; then
            command=$word
            break
        fi
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$_tavocli_commands --dongle --help --version" -- "$cur"))
    elif [[ $cur == -* || ! -v _tavocli_files[$command] ]]; then
        COMPREPLY=($(compgen -W "${_tavocli_options[$command]} --dongle --help" -- "$cur"))
    elif [[ -z ${_tavocli_files[$command]} ]]; then
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    else
        # Folders to go into, and the files of the command's kinds.
        local IFS=$'\n' pattern=${_tavocli_files[$command]}
        COMPREPLY=($(compgen -d -- "$cur") $(shopt -s extglob && compgen -f -X "$pattern" -- "$cur"))
    fi
}
complete -F _tavocli tavocli
