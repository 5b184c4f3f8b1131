#!/usr/bin/python3
"""Draws fonts/promptfont.otf: the button-prompt glyphs of the overlays and the monochrome emoji that
the program's own texts use below U+FFFF.

Glyphs that DejaVu Sans Bold has are copied from it (its licence allows renamed derivatives); the
media symbols are drawn here; every other prompt is a key cap holding the code point's last hex digit.
Needs Debian's python3-fonttools and fonts-dejavu-core; the build only copies the output.

  /usr/bin/python3 scripts/make_prompt_font.py src/qt/resources/fonts/promptfont.otf
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# The prompt ranges the overlays merge (inclusive), without the one above U+FFFF, which a 16-bit
# glyph range cannot hold.
PROMPT_RANGES = [
    (0x2196, 0x2199), (0x219E, 0x21A1), (0x21B0, 0x21B3), (0x21BA, 0x21C3), (0x21C7, 0x21CA),
    (0x21D0, 0x21D4), (0x21DC, 0x21DD), (0x21E0, 0x21E3), (0x21ED, 0x21EE), (0x21F7, 0x21F8),
    (0x21FA, 0x21FB), (0x227A, 0x227F), (0x2284, 0x2284), (0x2349, 0x2349), (0x235E, 0x235E),
    (0x2360, 0x2361), (0x2364, 0x2366), (0x23B2, 0x23B4), (0x23CE, 0x23CE), (0x23F4, 0x23F7),
    (0x2427, 0x243A), (0x243C, 0x243E), (0x2460, 0x246B), (0x24F5, 0x24FD), (0x24FF, 0x24FF),
    (0x2717, 0x2717), (0x278A, 0x278E), (0x27FC, 0x27FC), (0xE001, 0xE001), (0xFF21, 0xFF3A),
]
# Emoji of the program's texts that a 16-bit range can hold: information, fast forward, rewind,
# pause, warning.
EMOJI = [0x2139, 0x23E9, 0x23EA, 0x23F8, 0x26A0]

UPM = 2048
ASCENT = 1901
DESCENT = 483
ADVANCE = 1800


def polygon(pen, points):
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def draw_media(pen, cp):
    """The media symbols, on a 1800-unit cell with the baseline at 0."""
    if cp in (0x23E9, 0x23EA):  # two triangles pointing right (fast forward) or left (rewind)
        tris = [[(150, 100), (850, 700), (150, 1300)], [(850, 100), (1550, 700), (850, 1300)]]
        if cp == 0x23EA:
            tris = [[(1700 - x, y) for x, y in t] for t in tris]
        for t in tris:
            polygon(pen, t if cp == 0x23E9 else list(reversed(t)))
        return True
    if cp == 0x23F8:  # pause: two bars
        polygon(pen, [(400, 100), (400, 1300), (750, 1300), (750, 100)])
        polygon(pen, [(1050, 100), (1050, 1300), (1400, 1300), (1400, 100)])
        return True
    if 0x23F4 <= cp <= 0x23F7:  # small triangles: left, right, up, down
        shapes = {
            0x23F4: [(1300, 200), (400, 700), (1300, 1200)],
            0x23F5: [(500, 200), (500, 1200), (1400, 700)],
            0x23F6: [(400, 250), (900, 1150), (1400, 250)],
            0x23F7: [(400, 1150), (1400, 1150), (900, 250)],
        }
        pts = shapes[cp]
        polygon(pen, pts if cp in (0x23F5, 0x23F7) else list(reversed(pts)))
        return True
    return False


def draw_key_cap(pen, cp, dejavu_glyphs, cmap):
    """A key cap (a square ring) with the code point's last hex digit inside."""
    polygon(pen, [(100, -100), (100, 1500), (1700, 1500), (1700, -100)])
    polygon(pen, [(250, 50), (1550, 50), (1550, 1350), (250, 1350)])
    digit = "0123456789ABCDEF"[cp & 0xF]
    name = cmap[ord(digit)]
    glyph = dejavu_glyphs[name]
    scale = 0.55
    dx = 900 - glyph.width * scale / 2
    rec = DecomposingRecordingPen(dejavu_glyphs)
    glyph.draw(rec)
    rec.replay(TransformPen(pen, (scale, 0, 0, scale, dx, 250)))


def main(out_path):
    dejavu = TTFont(DEJAVU)
    glyphs = dejavu.getGlyphSet()
    cmap = dejavu.getBestCmap()

    code_points = sorted({cp for a, b in PROMPT_RANGES for cp in range(a, b + 1)} | set(EMOJI))
    order = [".notdef"]
    outlines = {}
    metrics = {}
    char_map = {}

    pen = TTGlyphPen(None)
    outlines[".notdef"] = pen.glyph()
    metrics[".notdef"] = (ADVANCE, 0)

    copied = drawn = 0
    for cp in code_points:
        name = "uni%04X" % cp
        pen = TTGlyphPen(None)
        width = ADVANCE
        if draw_media(pen, cp):
            drawn += 1
        elif cp in cmap:
            src = glyphs[cmap[cp]]
            rec = DecomposingRecordingPen(glyphs)
            src.draw(rec)
            rec.replay(pen)
            width = src.width
            copied += 1
        else:
            draw_key_cap(pen, cp, glyphs, cmap)
            drawn += 1
        order.append(name)
        outlines[name] = pen.glyph()
        metrics[name] = (width, 0)
        char_map[cp] = name

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(char_map)
    fb.setupGlyf(outlines)
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({n: (metrics[n][0], glyf[n].xMin if hasattr(glyf[n], "xMin") else 0) for n in order})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({"familyName": "Vorlax Prompts", "styleName": "Regular",
                       "copyright": "Glyphs from DejaVu Sans Bold (Bitstream Vera licence); others drawn for Vorlax",
                       "licenseDescription": "See LICENSE-promptfont.txt"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, usWinAscent=ASCENT, usWinDescent=DESCENT)
    fb.setupPost()
    fb.save(out_path)
    print(f"{out_path}: {len(code_points)} glyphs, {copied} from DejaVu Sans Bold, {drawn} drawn")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "promptfont.otf")
