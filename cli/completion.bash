# bash completion for dorvel: commands, subcommands, options and values.
# They are read from the dorvel being completed (its help, and the items of
# a default settings record), so the completion always matches the
# installed version; other values complete as file names (folders for a
# DIR).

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

# The settings' items, "ITEM" a line, or with CHOICES set the choices of
# one item, as the JSON of `config show` lists them for a default record.
_dorvel_settings() {
  local dorvel=$1 item=${2-}
  "$dorvel" config init - 2>/dev/null | "$dorvel" config show --json - 2>/dev/null |
    awk -v item="$item" -F'"' '
      /^      "name": "/ { name = $4; if (item == "") print name; next }
      /^          "name": "/ && item != "" && tolower(name) == tolower(item) { print $4 }'
}

_dorvel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local dorvel=${COMP_WORDS[0]} words=() asked_help=0 i
  # The command and subcommand typed so far: the words before the first
  # option ("dorvel help days" asks for the help of days).
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -* ]] && break
    if [[ ${COMP_WORDS[i]} == help && ${#words[@]} -eq 0 && $asked_help -eq 0 ]]; then
      asked_help=1
      continue
    fi
    words+=("${COMP_WORDS[i]}")
  done
  local help
  help=$("$dorvel" "${words[@]}" --help 2>/dev/null) || return 0
  COMPREPLY=()
  if [[ $cur == -* && $prev != --codepage ]]; then
    local options
    options=$( { _dorvel_options <<<"$help"; printf '%s\n' --help --version; } | sort -u)
    ((asked_help)) && return 0
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
  fi
  if ((i == COMP_CWORD)); then
    local names
    names=$(_dorvel_names <<<"$help")
    ((${#words[@]} == 0 && !asked_help)) && names+=$'\nhelp'
    if [[ -n $names ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
      return 0
    fi
  fi
  # A code page: the names of the settings' "Code Page" choices, whole
  # (cz/sk) and in their parts (cz, sk).
  if [[ $prev == --codepage ]]; then
    local pages
    pages=$(_dorvel_settings "$dorvel" cfgLngCodePage | tr 'A-Z' 'a-z' | tr '/' '\n' |
      cat - <(_dorvel_settings "$dorvel" cfgLngCodePage | tr 'A-Z' 'a-z') | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$pages" -- "$cur")
    return 0
  fi
  # The value of an option that takes a folder.
  if [[ $prev == --* ]] && grep -qE "^  ${prev} DIR( |$)" <<<"$help"; then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    compopt -o filenames 2>/dev/null
    return 0
  fi
  # The settings' items after config get and set (set: ITEM=, then the
  # item's choices); the settings file may come first, as a file name.
  if [[ ${words[0]-} == config && ( ${words[1]-} == set || ${words[1]-} == get ) && $prev != --* ]]; then
    # The word as typed: bash may have split it at the '='.
    local whole=$cur
    if [[ -n ${COMP_LINE-} ]]; then
      whole=${COMP_LINE:0:COMP_POINT}
      whole=${whole##*[[:space:]]}
    fi
    if [[ ${words[1]} == set && $whole == *=* ]]; then
      local item=${whole%%=*} prefix=
      if [[ $cur == "$whole" ]]; then prefix=$item=; elif [[ $cur == = ]]; then prefix==; fi
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$(_dorvel_settings "$dorvel" "$item")" -- "${whole#*=}")
      return 0
    fi
    local items
    items=$(_dorvel_settings "$dorvel")
    if [[ ${words[1]} == set ]]; then
      mapfile -t COMPREPLY < <(compgen -S = -W "$items" -- "$cur")
      compopt -o nospace 2>/dev/null
    else
      mapfile -t COMPREPLY < <(compgen -W "$items" -- "$cur")
    fi
    ((${#COMPREPLY[@]})) && return 0
  fi
  # Anything else: bash's own file names (complete -o default).
  return 0
}
complete -o default -F _dorvel dorvel
