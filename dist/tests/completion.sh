#!/usr/bin/env bash
# The bash completion of ibsim offers, at each level of subcommands, the subcommands and options
# the program has there, skips the values of options, and completes file names for files.
#   completion.sh COMPLETION_SCRIPT IBSIM_EXECUTABLE
set -uo pipefail
source "$(realpath "$1")"
PATH="$(cd "$(dirname "$2")" && pwd):$PATH"
# File names are completed in a folder that holds one ring file.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/ring.toml"
cd "$work"

failed=0
# Each case: the words typed (the last one is being completed) | the offers expected.
while IFS='|' read -r typed expected; do
  read -ra COMP_WORDS <<<"$typed"
  [[ $typed == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _ibsim
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  want=$(printf '%s\n' $expected | sort | xargs)
  if [ "$got" != "$want" ]; then
    echo "'$typed': offered '$got', expected '$want'" >&2
    failed=1
  fi
done <<'CASES'
ibsim st|status
ibsim f|fault fail
ibsim --|--help --version --socket
ibsim fault |bus peripheral user controller warning detect encoder clear
ibsim fault p|peripheral
ibsim fault bus --k|--keep-run
ibsim fault bus 0203 |
ibsim --socket /tmp/board.sock fail open-|open-mailbox open-data
ibsim fail send --o|--once
ibsim confirm S|START_DATA_TRANSFER_REQUEST S_READ_VALUE_REQ
ibsim confirm START_DATA_TRANSFER_REQUEST |negative late missing
ibsim confirm clear |
ibsim status --|--help --json --profile --watch
ibsim writes c|clear
ibsim turn 2 |
ibsim serve --confirm-delay 5 --r|--ring
ibsim serve --confirm-delay |
ibsim serve --ring |ring.toml
CASES

[ $failed = 0 ] && echo "completion: all cases offered as expected"
exit $failed
