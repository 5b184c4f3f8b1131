#!/usr/bin/env python3
"""Writes the glyph-range tables of the fullscreen interface from translation files.

Usage: glyph_ranges.py OUTPUT NAMESPACE LANGUAGE=FILE.ts...

For each language, every character of its translated texts (finished or not, plural forms
included; vanished and obsolete messages left out) becomes part of an inclusive range of code
points. Characters up to U+00FF (the base ranges and control characters), U+2022 (a base range)
and characters beyond U+FFFF (the table holds 16-bit values) are left out; neighbouring code points
merge into one range. The output is a C++ header with one `std::array<u16, N>` per language, named
after the language in upper case with '-' as '_' (zh-CN: ZH_CN).
"""

import sys
import xml.etree.ElementTree as ET

SKIPPED_TYPES = {"vanished", "obsolete"}


def in_base_ranges(code):
    return code <= 0xFF or code == 0x2022


def translated_texts(path):
    root = ET.parse(path).getroot()
    for message in root.iter("message"):
        translation = message.find("translation")
        if translation is None or translation.get("type") in SKIPPED_TYPES:
            continue
        forms = translation.findall("numerusform")
        for element in forms if forms else [translation]:
            yield element.text or ""


def ranges_for(path):
    codes = set()
    for text in translated_texts(path):
        for ch in text:
            code = ord(ch)
            if in_base_ranges(code):
                continue
            if code > 0xFFFF:
                print(f"{path}: U+{code:04X} does not fit the 16-bit table; left out", file=sys.stderr)
                continue
            codes.add(code)
    ranges = []
    for code in sorted(codes):
        if ranges and ranges[-1][1] + 1 == code:
            ranges[-1][1] = code
        else:
            ranges.append([code, code])
    return ranges


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    output, namespace = argv[1], argv[2]
    lines = [
        "// Generated from the translation files by glyph_ranges.py; do not edit.",
        "#pragma once",
        "",
        '#include "common/types.h"',
        "",
        "#include <array>",
        "",
        f"namespace {namespace} {{",
    ]
    for spec in argv[3:]:
        language, _, path = spec.partition("=")
        values = [f"0x{v:04X}" for pair in ranges_for(path) for v in pair]
        name = language.upper().replace("-", "_")
        lines.append(f"inline constexpr std::array<u16, {len(values)}> {name} = {{{', '.join(values)}}};")
    lines += [f"}} // namespace {namespace}", ""]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
