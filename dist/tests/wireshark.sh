#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Wireshark dissector over a capture, through tshark: every line of EXPECTED (function name,
# handle, result, meaning, node, address, encoder slot, command, service, parameters,
# confirmation, status bits; '|' between them; a field of several slots as "1,2,3") must stand
# among the decoded packets, and every line of INFO among their Info columns, none of which may
# hold a control character (texts of the capture are shown escaped).
#   wireshark.sh DISSECTOR CAPTURE EXPECTED INFO
# Exit 77 (skipped) when tshark is not installed.
set -euo pipefail
dissector=$1 capture=$2 expected=$3 info=$4
if ! command -v tshark >/dev/null; then
  echo "skipped: tshark is not installed (Debian package tshark)"
  exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A home of its own: no personal Wireshark profile or plugin changes what is decoded.
decoded=$(HOME=$home XDG_CONFIG_HOME=$home tshark -X "lua_script:$dissector" -r "$capture" -T fields -E separator='|' \
  -e enc_capture.function_name -e enc_capture.handle -e enc_capture.result -e enc_capture.result_meaning \
  -e enc_capture.node -e enc_capture.address -e enc_capture.encoder -e enc_capture.command \
  -e enc_capture.service_name -e enc_capture.parameter -e enc_capture.confirmation -e enc_capture.status_bits 2>"$home/err")
if grep -v '^Running as user' "$home/err" | grep -q .; then
  echo "tshark reported:"; cat "$home/err"; exit 1
fi
columns=$(HOME=$home XDG_CONFIG_HOME=$home tshark -X "lua_script:$dissector" -r "$capture" -T fields \
  -e _ws.col.Info 2>"$home/err")
status=0
check() { # EXPECTED-FILE DECODED
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    if ! grep -qxF -- "$line" <<<"$2"; then
      echo "missing: $line"
      status=1
    fi
  done <"$1"
}
check "$expected" "$decoded"
check "$info" "$columns"
if LC_ALL=C grep -q '[[:cntrl:]]' <<<"$columns"; then
  echo "an Info column holds a control character:"; LC_ALL=C grep '[[:cntrl:]]' <<<"$columns" | cat -v
  status=1
fi
if [ $status -ne 0 ]; then
  echo "decoded:"; echo "$decoded"; echo "Info columns:"; cat -v <<<"$columns"
fi
exit $status
