#!/usr/bin/env python3
"""Writes CodePageTables.cpp: the upper half of each code page, from Python's codecs.

Run from anywhere: python3 host/gen_codepage_tables.py
"""
import codecs
import os

CODE_PAGES = [437, 850, 852, 1250, 1251, 1252]


def upper_half(code_page):
    codec = codecs.lookup("cp%d" % code_page)
    table = []
    for b in range(0x80, 0x100):
        try:
            table.append(ord(codec.decode(bytes([b]))[0]))
        except UnicodeDecodeError:
            # Undefined in the code page: the C1 control of the same value, so
            # that every byte still reads as one character and writes back.
            table.append(b)
    return table


def main():
    lines = [
        "// Upper halves (0x80-0xFF) of the code pages, generated once from the Python codecs.",
        "// Bytes a Windows code page leaves undefined map to the C1 control of the same value.",
        '#include "host/CodePageTables.h"',
        "",
        "namespace codepage {",
        "",
    ]
    for cp in CODE_PAGES:
        table = upper_half(cp)
        lines.append("const char16_t kUpper%d[128] = {" % cp)
        for row in range(0, 128, 8):
            lines.append("    " + " ".join("0x%04X," % c for c in table[row : row + 8]))
        lines.append("};")
        lines.append("")
    lines.append("} // namespace codepage")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "CodePageTables.cpp")
    with open(out, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
