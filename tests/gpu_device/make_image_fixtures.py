#!/usr/bin/env python3
"""Writes the image fixtures of the graphics device tests into the folder given as the only argument.

Each fixture NAME comes with NAME.rgba: the pixels an RGBA8 decoder must produce, row by row."""
import io
import os
import struct
import sys
import zlib

from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def save(name, img, expected, **kwargs):
    buf = io.BytesIO()
    img.save(buf, **kwargs)
    write(name, buf.getvalue())
    if expected is not None:
        write(name + ".rgba", expected)
    return buf.getvalue()


def gradient(mode, w, h, fn):
    img = Image.new(mode, (w, h))
    img.putdata([fn(x, y) for y in range(h) for x in range(w)])
    return img


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png_file(w, h, bit_depth, colour_type, raw_rows):
    ihdr = struct.pack(">IIBBBBB", w, h, bit_depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(raw_rows)) +
            png_chunk(b"IEND", b""))


# Palette with a transparency chunk.
pal = gradient("P", 7, 5, lambda x, y: (x + y * 7) % 16)
pal.putpalette([v for i in range(16) for v in (i * 16, 255 - i * 16, (i * 37) & 0xFF)])
pal.info["transparency"] = bytes([(i * 17) & 0xFF for i in range(16)])
buf = io.BytesIO()
pal.save(buf, format="PNG", transparency=pal.info["transparency"])
write("palette_trns.png", buf.getvalue())
write("palette_trns.png.rgba", Image.open(io.BytesIO(buf.getvalue())).convert("RGBA").tobytes())

# Grey with alpha.
la = gradient("LA", 6, 4, lambda x, y: (x * 40, 255 - y * 60))
save("grey_alpha.png", la, la.convert("RGBA").tobytes(), format="PNG")

# Progressive JPEG: the reference is the same decoder's output.
rgb = gradient("RGB", 33, 17, lambda x, y: ((x * 7) & 0xFF, (y * 13) & 0xFF, ((x + y) * 5) & 0xFF))
data = save("progressive.jpg", rgb, None, format="JPEG", progressive=True, quality=90)
write("progressive.jpg.rgba", Image.open(io.BytesIO(data)).convert("RGBA").tobytes())

# Lossless WebP with alpha.
rgba = gradient("RGBA", 9, 6, lambda x, y: (x * 25, y * 40, 200, 255 - x * 20))
save("lossless.webp", rgba, rgba.tobytes(), format="WEBP", lossless=True)

# 16-bit grey from PIL: eight bits are the high byte of each sample.
g16_values = [(x * 4099 + y * 257 * 3) & 0xFFFF for y in range(3) for x in range(5)]
g16 = Image.new("I;16", (5, 3))
g16.putdata(g16_values)
buf = io.BytesIO()
g16.save(buf, format="PNG")
write("grey16.png", buf.getvalue())
write("grey16.png.rgba", b"".join(bytes([v >> 8, v >> 8, v >> 8, 255]) for v in g16_values))

# 16-bit RGB, which PIL cannot write.
w, h = 4, 3
rows = b""
expected = b""
for y in range(h):
    rows += b"\x00"
    for x in range(w):
        r, g, b = (x * 16000 + 255) & 0xFFFF, (y * 20000 + 128) & 0xFFFF, (65535 - x * y * 3000) & 0xFFFF
        rows += struct.pack(">HHH", r, g, b)
        expected += bytes([r >> 8, g >> 8, b >> 8, 255])
write("rgb16.png", png_file(w, h, 16, 2, rows))
write("rgb16.png.rgba", expected)

# One-component JPEG, refused by the decoder.
save("grey.jpg", gradient("L", 8, 8, lambda x, y: x * 30), None, format="JPEG")

# Headers claiming more than a decoder accepts.
write("huge.png", png_file(20000, 1, 8, 6, b"\x00" + b"\x00" * 4 * 20000))
small = save("small.jpg", rgb, None, format="JPEG", quality=80)
sof = small.index(b"\xff\xc0")
huge = bytearray(small)
huge[sof + 5:sof + 9] = struct.pack(">HH", 20000, 20000)
write("huge.jpg", bytes(huge))
