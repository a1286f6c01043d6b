#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes session.pcap, the capture that wireshark.sh decodes: a few calls of every kind, a write
# and a read covering several encoder slots, and a note holding a terminal escape sequence (a
# capture comes from the field). docs/capture.md has the format.
#   python3 session.py > session.pcap
import struct
import sys

WALL_NS = 1_766_700_000_123_456_789
MONO_NS = 5_000_000_000


def record(function, handle, result, body=b""):
    return struct.pack("<BBHiI", 1, function, 0, handle, result) + body


def text(value):
    return struct.pack("<H", len(value)) + value


def open_node(name):
    return struct.pack("<iB", 3, len(name)) + name


def dti(length, address, words=""):
    return struct.pack("<HHH", length, address, 0) + bytes.fromhex(words)


def mxi(length, words=""):
    return struct.pack("<HHH", 0, length, 0) + bytes.fromhex(words)


header = record(0, 0, 0, b"ENC-CAPT" + struct.pack("<qq", WALL_NS, MONO_NS) + text(b"enc_test 0.1") +
                text(b"seed \x1b[2J"))

# (ns since the file header, record)
calls = [
    (100, record(1, 1, 0, open_node(b"IBB1N1_M"))),
    (1_100, record(1, 2, 0, open_node(b"IBB1N1_D"))),
    (100_000, record(5, 1, 0, mxi(4, "1303 0000"))),               # ALARM_STOP_REQUEST
    (200_000, record(6, 1, 0, mxi(1024, "9303 0001 0000"))),      # its confirmation
    (200_010, record(6, 1, 0x0A90, mxi(1024))),                   # a result code of no name
    (20_000_000, record(7, 1, 0, struct.pack("<HH", 0x00E0, 0x0203))),
    (20_000_500, record(3, 2, 0, dti(4, 4, "0005 8000"))),
    (30_000_000, record(4, 2, 0, dti(4, 0, "0800 0010"))),        # Preset-Wert 16
    # A read-out of three neighbours in one write, and two encoders read in one call.
    (40_000_000, record(4, 2, 0, dti(12, 0, "2021 0000 2021 0001 8000 0000"))),
    (40_000_500, record(3, 2, 0, dti(8, 0, "0000 1234 0000 5678"))),
    (1_000_000_000, record(2, 1, 0)),
]

out = struct.pack("<IHHiIII", 0xA1B23C4D, 2, 4, 0, 0, 65535, 147)
for ns, body in [(0, header)] + calls:
    seconds, fraction = divmod(WALL_NS + ns, 1_000_000_000)
    out += struct.pack("<IIII", seconds, fraction, len(body), len(body)) + body
sys.stdout.buffer.write(out)
