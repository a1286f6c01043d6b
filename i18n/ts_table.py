#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns a Qt Linguist file into a C++ table for i18n::Tr, and checks it against the sources.

  ts_table.py TS OUTPUT NAMESPACE FUNCTION
      writes OUTPUT, defining `i18n::Catalog NAMESPACE::FUNCTION()` with every finished
      translation of TS (an unfinished one is left out: its text stays English).
  ts_table.py --check TS SOURCE...
      lists every text the sources mark (Tr("..."), TrNoop("...")) that TS does not translate,
      and every translation whose placeholders (%1..%9) differ from its source's; exit 1 if any.

Only Python's standard library: the build needs nothing else.
"""
import re
import sys
import xml.etree.ElementTree as ET


def fail(message):
    sys.stderr.write("ts_table.py: %s\n" % message)
    sys.exit(2)


def read_ts(path):
    """(source, translation or None when unfinished) of every current message, once per source."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        fail("%s: %s" % (path, e))
    if root.tag != "TS":
        fail("%s: not a Qt Linguist file (no <TS>)" % path)
    messages = {}
    for message in root.iter("message"):
        source = message.findtext("source")
        if source is None:
            fail("%s: a message without <source>" % path)
        node = message.find("translation")
        kind = node.get("type", "") if node is not None else "unfinished"
        if kind in ("vanished", "obsolete"):
            continue
        text = node.text if node is not None and node.text else ""
        translation = text if kind == "" and text else None
        if source in messages and messages[source] not in (None, translation) and translation is not None:
            fail("%s: two translations of %r" % (path, source))
        if messages.get(source) is None:
            messages[source] = translation
    return messages


def placeholders(text):
    return sorted(set(re.findall(r"%[1-9]", text)))


def c_string(text):
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif byte < 0x20 or byte == 0x7F:
            out.append("\\%03o" % byte)
        elif byte < 0x80:
            out.append(c)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


MARK = re.compile(r'\b(?:Tr|TrNoop)\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)')
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def marked_texts(path):
    try:
        with open(path, encoding="utf-8") as f:
            code = f.read()
    except OSError as e:
        fail("%s: %s" % (path, e))
    # Comments may quote a Tr call as an example: they mark nothing.
    code = re.sub(r"//[^\n]*", "", code)
    texts = []
    for mark in MARK.finditer(code):
        text = "".join(LITERAL.findall(mark.group(1)))
        texts.append(re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(0)), text))
    return texts


def check(ts, sources):
    messages = read_ts(ts)
    faults = []
    for path in sources:
        for text in marked_texts(path):
            if messages.get(text) is None:
                faults.append("%s: not translated: %r" % (path, text))
    for source, translation in sorted(messages.items()):
        if translation is not None and placeholders(source) != placeholders(translation):
            faults.append("%s: placeholders differ: %r -> %r" % (ts, source, translation))
    for fault in sorted(set(faults)):
        print(fault)
    return 1 if faults else 0


def write_table(ts, output, namespace, function):
    messages = read_ts(ts)
    entries = sorted(((s, t) for s, t in messages.items() if t is not None), key=lambda e: e[0].encode("utf-8"))
    lines = [
        "// Made by ts_table.py from %s; edit that file, not this one." % ts.rsplit("/", 1)[-1],
        '#include "i18n/Tr.h"',
        "",
        "namespace %s {" % namespace,
        "",
    ]
    if entries:
        lines.append("namespace {")
        lines.append("const i18n::Entry kEntries[] = {")
        for source, translation in entries:
            lines.append("    {%s, %s}," % (c_string(source), c_string(translation)))
        lines.append("};")
        lines.append("} // namespace")
        lines.append("")
        lines.append("i18n::Catalog %s() {" % function)
        lines.append("    return {kEntries, sizeof kEntries / sizeof kEntries[0]};")
    else:
        lines.append("i18n::Catalog %s() {" % function)
        lines.append("    return {};")
    lines.append("}")
    lines.append("")
    lines.append("} // namespace %s" % namespace)
    text = "\n".join(lines) + "\n"
    try:
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)
    except OSError as e:
        fail("%s: %s" % (output, e))
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "--check":
        return check(argv[2], argv[3:])
    if len(argv) == 5:
        return write_table(*argv[1:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
