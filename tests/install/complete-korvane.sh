#!/usr/bin/env bash
# Completes korvane command lines as an interactive bash does: bash-completion's loader looks for
# korvane's completion in XDG_DATA_DIRS (bash-completion/completions/korvane), and the function
# it registers fills COMPREPLY. Prints the offers of each LINE on one line, separated by spaces.
# Usage: complete-korvane.sh LINE...   (a LINE that ends in a space completes a new word)
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
  echo "bash-completion is not installed (Debian package bash-completion)" >&2
  exit 2
fi
# shellcheck source=/dev/null
. "$bash_completion"
if ! __load_completion korvane; then
  echo "bash-completion found no completion for korvane in" \
    "${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" >&2
  exit 1
fi
registration=$(complete -p korvane)
function=${registration#*-F }
function=${function%% *}
for line in "$@"; do
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$function" korvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  echo "${COMPREPLY[*]}"
done
