#!/usr/bin/env python3
"""Prints the code point ranges of common/display_width.cpp from the Unicode
data Python carries: characters a terminal shows two columns wide (East Asian
Wide and Fullwidth) and characters that take no column of their own (combining
and enclosing marks, format characters, conjoining Hangul vowels and finals).
Paste its output over the two tables when moving to a newer Unicode version."""
import unicodedata


def ranges(predicate):
    out = []
    start = None
    for cp in range(0x110000):
        if predicate(cp):
            if start is None:
                start = cp
        elif start is not None:
            out.append((start, cp - 1))
            start = None
    if start is not None:
        out.append((start, 0x10FFFF))
    return out


def is_zero(cp):
    if cp == 0x00AD:  # the soft hyphen shows as a hyphen where a line breaks
        return False
    if 0x1160 <= cp <= 0x11FF or 0xD7B0 <= cp <= 0xD7FF:
        return True
    return unicodedata.category(chr(cp)) in ("Mn", "Me", "Cf")


# Unassigned code points are wide only in the ideographic blocks and planes
# (EastAsianWidth.txt gives them "W" there and "N" elsewhere).
IDEOGRAPHIC = ((0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF),
               (0x20000, 0x2FFFD), (0x30000, 0x3FFFD))


def is_wide(cp):
    if is_zero(cp):
        return False
    if unicodedata.category(chr(cp)) == "Cn":
        return any(lo <= cp <= hi for lo, hi in IDEOGRAPHIC)
    return unicodedata.east_asian_width(chr(cp)) in ("W", "F")


def emit(name, table):
    print(f"constexpr Range {name}[] = {{")
    line = " "
    for lo, hi in table:
        item = f" {{0x{lo:04X}, 0x{hi:04X}}},"
        if len(line) + len(item) > 98:
            print(line)
            line = " "
        line += item
    print(line)
    print("};")


print(f"// Unicode {unicodedata.unidata_version}, written by scripts/display-width-table.py.")
print("// clang-format off")
emit("kZeroWidth", ranges(is_zero))
emit("kWide", ranges(is_wide))
print("// clang-format on")
