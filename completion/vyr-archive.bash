# bash completion of vyr-mkarchive, vyr-lsarchive, vyr-restore and vyr-attrib.
#
# Options complete from each program's own list. Where a program takes VYR paths (vyr-restore,
# vyr-attrib), a word that begins with a drive letter and ':' completes as a path on that
# drive: the Linux directory that VYR_DRIVE_<L> of the environment maps it to is listed, names
# matched without letter case as the drives match them, a directory ending in '\'. vyr-lsarchive
# completes the letters of the mapped drives ('C:'). A VYR path's backslashes need quoting:
# in '...' they stay as typed ('C:\Desktop\'), unquoted each one is written '\\'.

# The word under the cursor, read from COMP_LINE up to COMP_POINT as the shell would read it
# (readline's own split also breaks at ':' and '=', which a VYR path holds). Sets
#   _vyr_word    the word's text with its quoting undone
#   _vyr_prev    the word before it, likewise
#   _vyr_quote   the quote still open at the cursor (' or "), or empty
#   _vyr_keep    how many characters of _vyr_word stand before the text that readline
#                replaces: up to the last quote or COMP_WORDBREAKS character outside quotes
#                (readline closes the quote of a single match, 'C:\Desktop\', and a word
#                typed on after it is completed from there)
_vyr_read_word() {
  local line=${COMP_LINE:0:COMP_POINT} c next i=0 started=
  local breaks=${COMP_WORDBREAKS-$' \t\n"\'><=;|&(:'}
  _vyr_word= _vyr_prev= _vyr_quote= _vyr_keep=0
  while ((i < ${#line})); do
    c=${line:i:1}
    next=${line:i+1:1}
    if [[ $_vyr_quote == "'" ]]; then
      if [[ $c == "'" ]]; then _vyr_quote= _vyr_keep=${#_vyr_word}; else _vyr_word+=$c; fi
    elif [[ $_vyr_quote == '"' ]]; then
      if [[ $c == '"' ]]; then
        _vyr_quote= _vyr_keep=${#_vyr_word}
      elif [[ $c == '\' && -n $next && $next == [\$\`\"\\] ]]; then
        _vyr_word+=$next
        ((i++))
      else
        _vyr_word+=$c
      fi
    else
      case $c in
        ' ' | $'\t' | $'\n')
          [[ -n $started ]] && _vyr_prev=$_vyr_word
          _vyr_word= _vyr_keep=0 started=
          ((i++))
          continue
          ;;
        "'" | '"')
          _vyr_quote=$c
          _vyr_keep=${#_vyr_word}
          ;;
        '\')
          [[ -n $next ]] && _vyr_word+=$next
          ((i++))
          ;;
        *)
          _vyr_word+=$c
          [[ $breaks == *"$c"* ]] && _vyr_keep=${#_vyr_word}
          ;;
      esac
    fi
    started=1
    ((i++))
  done
}

# Adds each whole word given to COMPREPLY as readline inserts it: the part after _vyr_keep,
# quoted as the word under the cursor is.
_vyr_reply() {
  local text quoted
  for text in "$@"; do
    text=${text:_vyr_keep}
    case $_vyr_quote in
      "'") quoted=${text//\'/\'\\\'\'} ;;
      '"')
        quoted=${text//\\/\\\\}
        quoted=${quoted//\$/\\\$}
        quoted=${quoted//\`/\\\`}
        quoted=${quoted//\"/\\\"}
        ;;
      *) printf -v quoted %q "$text" ;;
    esac
    [[ -z $text ]] && quoted=
    COMPREPLY+=("$quoted")
  done
}

# The letters of the drives mapped in the environment (VYR_DRIVE_<L> set and not empty).
_vyr_mapped_drives() {
  local name
  for name in $(compgen -v VYR_DRIVE_); do
    [[ $name == VYR_DRIVE_[A-Z] && -n ${!name} ]] && printf '%s\n' "${name#VYR_DRIVE_}"
  done
}

# The whole VYR paths on a mapped drive that begin with $1 (a drive letter, ':' and the path),
# each directory ending in '\'.
_vyr_drive_paths() {
  local word=$1 letter=${1:0:1} rest=${1:2} variable root dir part entry name found path
  letter=${letter^^}
  variable=VYR_DRIVE_$letter
  root=${!variable-}
  [[ -n $root && -d $root ]] || return 0
  local typed=${word%"${word##*\\}"}  # the word up to its last '\'
  local partial=${rest##*\\}
  local parents=${rest%"$partial"}
  dir=$root
  local -a directories
  IFS='\' read -r -a directories <<<"$parents"
  for part in "${directories[@]}"; do
    [[ -z $part || $part == . ]] && continue
    [[ $part == .. ]] && return 0
    # A directory of the path under the name it has on the Linux side, found without case.
    found=
    for entry in "$dir"/* "$dir"/.[!.]*; do
      [[ -d $entry && ${entry##*/} == "$part" ]] && found=$entry && break
    done
    if [[ -z $found ]]; then
      for entry in "$dir"/* "$dir"/.[!.]*; do
        name=${entry##*/}
        [[ -d $entry && ${name,,} == "${part,,}" ]] && found=$entry && break
      done
    fi
    [[ -n $found ]] || return 0
    dir=$found
  done
  [[ $word == ?: ]] && typed="$word\\"
  for entry in "$dir"/* "$dir"/.[!.]*; do
    [[ -e $entry || -L $entry ]] || continue
    name=${entry##*/}
    # Entries no drive shows: the programs' working names (byte 0x01) and names with '\'.
    [[ $name == $'\x01'* || $name == *\\* ]] && continue
    [[ ${name,,} == "${partial,,}"* ]] || continue
    path=$typed$name
    [[ -d $entry && ! -L $entry ]] && path+='\'
    printf '%s\n' "$path"
  done
}

# The words that complete $1 from the list $2 (words separated by spaces).
_vyr_words() {
  local word
  local -a list
  read -r -d "" -a list <<<"$2" || true  # every word, on any line, none taken as a pattern
  for word in "${list[@]}"; do
    [[ $word == "$1"* ]] && printf '%s\n' "$word"
  done
}

_vyr_archive_complete() {
  local program=${1##*/} options= paths= drives= candidates line
  COMPREPLY=()
  _vyr_read_word
  case $program in
    vyr-mkarchive) options='-h -? --help --version -n --dry-run --progress' ;;
    vyr-lsarchive)
      options='--catalogue --diff --config --verify -q --quiet --ignore-not-held --depth=
        --no-tree --json --color= --colour= --dump -h --help --version'
      drives=1
      # The file of --dump is a VYR path.
      [[ $_vyr_prev == --dump ]] && paths=1
      ;;
    vyr-restore)
      options='-n --dry-run --remove-added --to --force --json -q --quiet -h --help --version'
      paths=1
      # The directory of --to is a Linux one.
      if [[ $_vyr_prev == --to ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$_vyr_word")
        return 0
      fi
      ;;
    vyr-attrib)
      options='+R -R +H -H +S -S +A -A /S --recurse --longname --ea --list-eas --help --version'
      paths=1
      # The value of --longname or --ea is free text.
      [[ $_vyr_prev == --longname || $_vyr_prev == --ea ]] && return 0
      ;;
    *) return 0 ;;
  esac
  case $_vyr_word in
    --colo*=*) [[ $program == vyr-lsarchive ]] && candidates=$(_vyr_words "$_vyr_word" "${_vyr_word%%=*}=auto ${_vyr_word%%=*}=always ${_vyr_word%%=*}=never") ;;
    [-+/]*) candidates=$(_vyr_words "$_vyr_word" "$options") ;;
    [A-Za-z]:*)
      if [[ -n $paths ]]; then
        candidates=$(_vyr_drive_paths "$_vyr_word")
      elif [[ -n $drives && ${#_vyr_word} -eq 2 ]]; then
        candidates=${_vyr_word^^}
      fi
      ;;
    '' | [A-Za-z])
      if [[ -n $paths ]]; then
        candidates=$(_vyr_mapped_drives | sed 's/$/:\\/')
      elif [[ -n $drives ]]; then
        candidates=$(_vyr_mapped_drives | sed 's/$/:/')
      else
        candidates=$options
      fi
      [[ -n $_vyr_word ]] && candidates=$(_vyr_words "${_vyr_word^^}" "$candidates")
      ;;
  esac
  local -a whole=()
  while IFS= read -r line; do
    [[ -n $line ]] && whole+=("$line")
  done <<<"$candidates"
  ((${#whole[@]})) || return 0
  _vyr_reply "${whole[@]}"
  # A directory, a drive or an option that takes its value after '=' goes on being typed.
  local first=${whole[0]}
  if [[ $first == *\\ || $first == *= || $first == ?: ]]; then
    compopt -o nospace 2>/dev/null
  fi
  return 0
}

complete -F _vyr_archive_complete vyr-mkarchive vyr-lsarchive vyr-restore vyr-attrib
