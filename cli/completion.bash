# bash completion for dorvel: commands, subcommands and options. They are
# read from the help of the dorvel being completed, so the completion
# always matches the installed version; values of options complete as
# file names (folders for a DIR).

# The names of the "commands:" or "Subcommands:" list of a help text.
_dorvel_names() {
  awk '/^(commands|Subcommands):/ { on = 1; next }
       /^[^ ]/ || /^$/ { on = 0 }
       on && /^  [a-z]/ { print $1 }'
}

# The options of the "Options:" list of a help text.
_dorvel_options() {
  awk '/^Options:/ { on = 1; next }
       /^[^ ]/ { on = 0 }
       on && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) if (names[i] ~ /^--/) print names[i] }'
}

_dorvel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local dorvel=${COMP_WORDS[0]} words=() i
  # The command and subcommand typed so far: the words before the first
  # option ("dorvel help days" asks for the help of days).
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -* ]] && break
    [[ ${COMP_WORDS[i]} == help && ${#words[@]} -eq 0 ]] && continue
    words+=("${COMP_WORDS[i]}")
  done
  local help
  help=$("$dorvel" "${words[@]}" --help 2>/dev/null) || return 0
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_dorvel_options <<<"$help") --version" -- "$cur")
    ((${#words[@]} == 0)) && mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
    return 0
  fi
  if ((i == COMP_CWORD)); then
    local names
    names=$(_dorvel_names <<<"$help")
    ((${#words[@]} == 0)) && names+=$'\nhelp'
    if [[ -n $names ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
      return 0
    fi
  fi
  # The value of an option that takes a folder.
  if [[ $prev == --* ]] && grep -qE "^  ${prev} DIR( |$)" <<<"$help"; then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    compopt -o filenames 2>/dev/null
  fi
  # Anything else: bash's own file names (complete -o default).
  return 0
}
complete -o default -F _dorvel dorvel
