#!/usr/bin/env bash
# The bash completion offers the subcommands and, per subcommand, its options and files.
set -u
script=$(realpath "${1:?completion script}")
compl=/usr/share/bash-completion/bash_completion
if [ ! -r "$compl" ]; then
  echo "bash-completion is not installed"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/orders.ini" "$work/notes.txt"
mkdir "$work/out"

fail=0
# complete LINE EXPECTED...: what is offered for the last word of LINE, sorted, is EXPECTED.
expect() {
  local line=$1; shift
  local got want
  got=$(cd "$work" && bash --norc --noprofile -c '
    source "$1"; source "$2"
    read -r -a COMP_WORDS <<< "$3"
    [[ $3 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMP_LINE=$3; COMP_POINT=${#COMP_LINE}
    _zendpost zendpost "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$compl" "$script" "$line" | tr '\n' ' ')
  want=$(printf "%s\n" "$@" | sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "'$line': offered [$got], expected [$want]"; fail=1
  fi
}

expect "zendpost s" send status submit
expect "zendpost ch" check
expect "zendpost check " orders.ini out
expect "zendpost status --" --help --json
expect "zendpost send --b" --bcc --body
expect "zendpost send --to a@example.com --w" --wait --wait=
expect "zendpost send --attach n" notes.txt
expect "zendpost send --body " - notes.txt orders.ini out
exit $fail
