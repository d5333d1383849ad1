# bash completion for trellwick
_trellwick() {
    local cur prev
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --seed | --ticks | --script-timeout | --debug-adapter | --batch | --batch-plan | --batch-run | --jobs | --batch-timeout)
            return ;;
        --out)
            COMPREPLY=($(compgen -d -- "$cur")) ;;
        --snapshot)
            COMPREPLY=($(compgen -f -X '!*.@(png|PNG|jpg|JPG|jpeg|JPEG|svg|SVG|pdf|PDF)' -- "$cur") $(compgen -d -- "$cur")) ;;
        --trace)
            COMPREPLY=($(compgen -f -X '!*.@(csv|CSV)' -- "$cur") $(compgen -d -- "$cur")) ;;
        --leader | --member)
            COMPREPLY=($(compgen -f -X '!*.stm' -- "$cur") $(compgen -d -- "$cur")) ;;
        --save-run | --replay)
            COMPREPLY=($(compgen -f -X '!*.trun' -- "$cur") $(compgen -d -- "$cur")) ;;
        --export)
            COMPREPLY=($(compgen -f -X '!*.@(sqlite|db)' -- "$cur") $(compgen -d -- "$cur")) ;;
        *)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--leader --member --seed --headless --ticks --snapshot --trace --save-run --export --replay
                    --script-timeout --debug-adapter --check --fix-lengths --batch --batch-plan --batch-run --batch-merge --out --jobs
                    --batch-timeout --help --version' -- "$cur"))
            elif [[ " ${COMP_WORDS[*]} " == *" --batch-merge "* ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            elif [[ " ${COMP_WORDS[*]} " == *" --check "* ]]; then
                COMPREPLY=($(compgen -f -X '!*.@(stm|wpn)' -- "$cur") $(compgen -d -- "$cur"))
            else
                COMPREPLY=($(compgen -f -X '!*.wpn' -- "$cur") $(compgen -d -- "$cur"))
            fi ;;
    esac
    compopt -o filenames 2>/dev/null
}
complete -F _trellwick trellwick
