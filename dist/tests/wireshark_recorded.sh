#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A recorded capture through the dissector: enc_commission scans two encoders of a simulated
# board with --capture, and tshark with the dissector must decode every kind of call it made
# (node opens, the start's mailbox services and their confirmations, the read-out's command
# words by name, the in-word reads with their encoder slot, the empty mailbox polls).
#   wireshark_recorded.sh IBSIM ENC_COMMISSION DISSECTOR
# Exit 77 (skipped) when tshark is not installed.
set -euo pipefail
ibsim=$1 commission=$2 dissector=$3
if ! command -v tshark >/dev/null; then
  echo "skipped: tshark is not installed (Debian package tshark)"
  exit 77
fi
work=$(mktemp -d)
board=
cleanup() {
  [ -n "$board" ] && kill "$board" 2>/dev/null && wait "$board" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export IBSIM_SOCKET=$work/board.sock HOME=$work XDG_CONFIG_HOME=$work
"$ibsim" serve >"$work/board.log" 2>&1 &
board=$!
for _ in $(seq 100); do [ -S "$IBSIM_SOCKET" ] && break; sleep 0.05; done
"$commission" scan --last 2 --capture "$work/run.pcap" >"$work/scan.out"

decoded=$(tshark -X "lua_script:$dissector" -r "$work/run.pcap" -T fields -E separator='|' \
  -e enc_capture.function_name -e enc_capture.result_meaning -e enc_capture.node \
  -e enc_capture.encoder -e enc_capture.command -e enc_capture.service_name -e enc_capture.confirmation \
  -e enc_capture.status_bits 2>"$work/err")
if grep -v '^Running as user' "$work/err" | grep -q .; then
  echo "tshark reported:"; cat "$work/err"; exit 1
fi
status=0
while IFS= read -r pattern; do
  if ! grep -qxE -- "$pattern" <<<"$decoded"; then
    echo "no packet decodes as: $pattern"
    status=1
  fi
done <<'PATTERNS'
file header\|+
DDI_DevOpenNode\|success\|IBB1N1_M\|+
DDI_DevOpenNode\|success\|IBB1N1_D\|+
DDI_MXI_SndMessage\|success\|\|\|\|ALARM_STOP_REQUEST\|\|
DDI_MXI_RcvMessage\|success\|\|\|\|CREATE_CONFIGURATION_CONFIRMATION\|positive\|
DDI_MXI_SndMessage\|success\|\|\|\|START_DATA_TRANSFER_REQUEST\|\|
DDI_MXI_RcvMessage\|mailbox empty\|+
DDI_DTI_WriteData\|success\|\|1,2\|Seriennummer auslesen,Seriennummer auslesen\|+
DDI_DTI_ReadData\|success\|\|1,2\|+
GetIBSDiagnostic\|success\|+READY, ACTIVE, RUN.*
DDI_DevCloseNode\|success\|+
PATTERNS
if [ $status -ne 0 ]; then
  echo "decoded:"; sort <<<"$decoded" | uniq -c
fi
# The same file read without Wireshark, and compared with itself.
shown=$("$ibsim" capture show "$work/run.pcap")
grep -q "DDI_DTI_WriteData handle .* (encoders 1–2): 1 \[2021 0000\] Seriennummer auslesen, 2 \[2021 0000\] Seriennummer auslesen -> 0000" <<<"$shown" ||
  { echo "capture show:"; echo "$shown"; status=1; }
same=$("$ibsim" capture diff "$work/run.pcap" "$work/run.pcap")
[[ $same == "same: "* ]] || { echo "capture diff: $same"; status=1; }
exit $status
