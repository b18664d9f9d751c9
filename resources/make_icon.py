#!/usr/bin/env python3
"""Draws the plugin's icon and writes it as resources/shredmoor.ico.

A sheet of paper going into a shredder and leaving it as strips, on a dark
rounded square. The large images are drawn from a few rectangles, smoothed;
the small ones are drawn pixel by pixel below, because smoothing blurs
one-pixel strips and gaps into a grey smear. Standard library only, so anyone
can change a colour or a pixel and regenerate the file:

    python3 resources/make_icon.py [output.ico]

Every image is a 32-bit RGBA PNG; the .ico directory lists eight sizes, the
256-pixel one with width and height 0 as the format requires.
"""

import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)

BACKGROUND = (43, 58, 85)
PAPER = (246, 245, 238)
TEXT_LINES = (150, 160, 180)
SHREDDER = (224, 83, 61)
SLOT = (120, 36, 26)

# Pixel drawings of the small sizes: B background, b background at half
# cover (the rounded corners), P paper, t text line, R shredder, s its slot,
# . transparent. The strips are one pixel wide with a background pixel
# between them, so they stay apart at 16 and 20 pixels.
PIXEL_COLOURS = {
    "B": (BACKGROUND, 255),
    "b": (BACKGROUND, 128),
    "P": (PAPER, 255),
    "t": (TEXT_LINES, 255),
    "R": (SHREDDER, 255),
    "s": (SLOT, 255),
}
PIXEL_DRAWINGS = {
    16: """
        .bBBBBBBBBBBBBb.
        bBBBPPPPPPPPBBBb
        BBBBPttttttPBBBB
        BBBBPPPPPPPPBBBB
        BBBBPttttttPBBBB
        BBBBPPPPPPPPBBBB
        BBRRRRRRRRRRRRBB
        BRRRRRRRRRRRRRRB
        BRRssssssssssRRB
        BRRRRRRRRRRRRRRB
        BBRRRRRRRRRRRRBB
        BBBBPBPBBPBPBBBB
        BBBBPBPBBPBPBBBB
        BBBBPBPBBPBBBBBB
        bBBBBBPBBPBBBBBb
        .bBBBBBBBBBBBBb.
    """,
    20: """
        ..bBBBBBBBBBBBBBBb..
        .bBBBPPPPPPPPPPBBBb.
        bBBBBPttttttttPBBBBb
        BBBBBPPPPPPPPPPBBBBB
        BBBBBPttttttttPBBBBB
        BBBBBPPPPPPPPPPBBBBB
        BBBBBPttttttttPBBBBB
        BBBBBPPPPPPPPPPBBBBB
        BBRRRRRRRRRRRRRRRRBB
        BRRRRRRRRRRRRRRRRRRB
        BRRsssssssssssssssRB
        BRRRRRRRRRRRRRRRRRRB
        BBRRRRRRRRRRRRRRRRBB
        BBBBBPBPBPPBPBPBBBBB
        BBBBBPBPBPPBPBPBBBBB
        BBBBBPBPBPPBBBPBBBBB
        BBBBBPBPBPPBBBPBBBBB
        bBBBBBBPBPPBBBPBBBBb
        .bBBBBBBBPPBBBBBBBb.
        ..bBBBBBBBBBBBBBBb..
    """,
    24: """
        ..bBBBBBBBBBBBBBBBBBBb..
        .bBBBBBBBBBBBBBBBBBBBBb.
        bBBBBBPPPPPPPPPPPPBBBBBb
        BBBBBBPPPPPPPPPPPPBBBBBB
        BBBBBBPPttttttttPPBBBBBB
        BBBBBBPPPPPPPPPPPPBBBBBB
        BBBBBBPPttttttttPPBBBBBB
        BBBBBBPPPPPPPPPPPPBBBBBB
        BBBBBBPPttttttttPPBBBBBB
        BBBBBBPPPPPPPPPPPPBBBBBB
        BBBRRRRRRRRRRRRRRRRRRBBB
        BBRRRRRRRRRRRRRRRRRRRRBB
        BBRRssssssssssssssssRRBB
        BBRRRRRRRRRRRRRRRRRRRRBB
        BBBRRRRRRRRRRRRRRRRRRBBB
        BBBBBBPBPBPBBPBPBPBBBBBB
        BBBBBBPBPBPBBPBPBPBBBBBB
        BBBBBBPBPBPBBPBPBPBBBBBB
        BBBBBBPBPBPBBPBBBPBBBBBB
        BBBBBBPBBBPBBPBBBPBBBBBB
        BBBBBBBBBBPBBPBBBBBBBBBB
        bBBBBBBBBBPBBBBBBBBBBBBb
        .bBBBBBBBBBBBBBBBBBBBBb.
        ..bBBBBBBBBBBBBBBBBBBb..
    """,
}


def rounded_rect(x0, y0, x1, y1, radius):
    """Membership test of a rectangle with rounded corners, unit coordinates."""

    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def shapes():
    """Bottom to top: later shapes cover earlier ones."""
    layers = [
        (rounded_rect(0.03, 0.03, 0.97, 0.97, 0.18), BACKGROUND),
        (rect(0.27, 0.10, 0.73, 0.50), PAPER),
    ]
    for y in (0.18, 0.26, 0.34):
        layers.append((rect(0.33, y, 0.67, y + 0.035), TEXT_LINES))
    # Strips leave the shredder at uneven lengths.
    for index, end in enumerate((0.86, 0.80, 0.89, 0.78, 0.84)):
        x = 0.28 + index * 0.095
        layers.append((rect(x, 0.60, x + 0.055, end), PAPER))
    layers.append((rounded_rect(0.12, 0.42, 0.88, 0.64, 0.06), SHREDDER))
    layers.append((rect(0.22, 0.51, 0.78, 0.555), SLOT))
    return layers


def render_pixels(drawing):
    """RGBA rows of a pixel drawing."""
    rows = []
    for line in drawing.split():
        row = bytearray()
        for pixel in line:
            colour, alpha = PIXEL_COLOURS.get(pixel, ((0, 0, 0), 0))
            row += bytes((*colour, alpha)) if alpha else bytes(4)
        rows.append(bytes(row))
    return rows


def render(size):
    """RGBA rows: the pixel drawing of this size, or the shapes with each
    pixel averaged over a grid of samples for smooth edges."""
    if size in PIXEL_DRAWINGS:
        rows = render_pixels(PIXEL_DRAWINGS[size])
        if len(rows) != size or any(len(row) != 4 * size for row in rows):
            sys.exit(f"the {size}-pixel drawing is not {size} by {size}")
        return rows
    layers = shapes()
    grid = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            red = green = blue = alpha = 0
            for sy in range(grid):
                y = (py + (sy + 0.5) / grid) / size
                for sx in range(grid):
                    x = (px + (sx + 0.5) / grid) / size
                    for inside, colour in reversed(layers):
                        if inside(x, y):
                            red += colour[0]
                            green += colour[1]
                            blue += colour[2]
                            alpha += 255
                            break
            samples = grid * grid
            covered = alpha // 255
            if covered == 0:
                row += bytes(4)
            else:
                # Colour averaged over covered samples only, so edges do not
                # darken; coverage goes into alpha.
                row += bytes((red // covered, green // covered, blue // covered,
                              round(alpha / samples)))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("shredmoor.ico")
    images = [(size, png(size, render(size))) for size in SIZES]
    target.write_bytes(ico(images))


if __name__ == "__main__":
    main()
