#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes dos/screen/font.cc, the code page 437 font the display draws text
into graphics modes with: 8 x 16, 8 x 14 and 8 x 8 glyphs for the 256 bytes.

The glyphs come from the VGA console fonts of Debian's console-setup-linux
package (its copyright file: the 16-line VGA font under the MIT licence,
quoted in the output, and console fonts public domain by nature).  Those
fonts are arranged for Unicode, so each byte's glyph is looked up by the
Unicode character code page 437 shows for it, in several of the package's
fonts in turn.  Five characters have no 8- or 14-line glyph there (the
peseta sign, the reversed not sign, infinity, intersection, identical to):
their 14-line glyphs are the 16-line ones without the blank top and bottom
rows, and their 8-line glyphs are drawn below.

The table is committed, so a build needs neither this script nor the
package; run it again after changing it:

    apt-get install console-setup-linux
    python3 scripts/genfont.py [FONTDIR] > dos/screen/font.cc

FONTDIR defaults to /usr/share/consolefonts.  The code page is read from
dos/screen/glyphs.cc, the table the terminal shows the bytes with.
"""
import gzip
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONTDIR = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/consolefonts"
# The package's fonts searched, in this order, for a character.
ORDER = ["Uni2", "Lat15", "FullGreek", "CyrKoi", "Arabic"]
# Characters the fonts hold under a look-alike: the pointers of 10h and 11h.
ALIKE = {0x25BA: 0x25B6, 0x25C4: 0x25C0}
# 8-line glyphs the package lacks, drawn here ('#' a set pixel).
DRAWN8 = {
    0x9E: "#####... ##..##.. ##..##.. ####.#.. ##..###. ##.##.#. ##..###. ........",
    0xA9: "........ ........ ........ ######.. ##...... ##...... ........ ........",
    0xEC: "........ ........ .##.##.. #..#..#. #..#..#. .##.##.. ........ ........",
    0xEF: ".####... ##..##.. ##..##.. ##..##.. ##..##.. ##..##.. ##..##.. ........",
    0xF0: "........ ######.. ........ ######.. ........ ######.. ........ ........",
}

LICENCE = """\
// The 16-line glyphs are Dmitry Bolkhovityanov's VGA font, under this notice:
//
//   Copyright (c) 2000, 2001 by Dmitry Bolkhovityanov.  All Rights Reserved.
//
//   Permission is hereby granted, free of charge, to any person obtaining a
//   copy of this software and associated documentation files (the
//   "Software"), to deal in the Software without restriction, including
//   without limitation the rights to use, copy, modify, merge, publish,
//   distribute, sublicense, and/or sell copies of the Software, and to permit
//   persons to whom the Software is furnished to do so, subject to the
//   following conditions:
//
//   The above copyright notice and this permission notice shall be included
//   in all copies or substantial portions of the Software.
//
//   THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
//   IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
//   FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.  IN NO EVENT SHALL
//   THE XFREE86 PROJECT BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY,
//   WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF
//   OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
//   SOFTWARE.
//
//   Except as contained in this notice, the name of Dmitry Bolkhovityanov
//   shall not be used in advertising or otherwise to promote the sale, use or
//   other dealings in this Software without prior written authorization from
//   the Dmitry Bolkhovityanov.
"""


def code_page():
    """The Unicode character of each byte, from glyphs.cc's CP437 table."""
    src = open(os.path.join(ROOT, "dos/screen/glyphs.cc")).read()
    body = src[src.index("CP437[256] = {"):]
    body = body[: body.index("};")]
    cp = [int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{4})", body)]
    assert len(cp) == 256, "glyphs.cc's CP437 table has changed shape"
    return cp


def read_psf1(path):
    """A PSF version 1 font: its height, glyphs and Unicode -> glyph map."""
    d = gzip.open(path).read()
    if d[:2] != b"\x36\x04":
        sys.exit(f"genfont: {path} is not a PSF1 font")
    mode, height = d[2], d[3]
    count = 512 if mode & 1 else 256
    glyphs = [d[4 + i * height: 4 + (i + 1) * height] for i in range(count)]
    umap, p = {}, 4 + count * height
    if mode & 2:  # a Unicode table follows: per glyph, 16-bit codes to FFFFh
        for i in range(count):
            while True:
                u = int.from_bytes(d[p: p + 2], "little")
                p += 2
                if u == 0xFFFF:
                    break
                if u != 0xFFFE:
                    umap.setdefault(u, i)
    return height, glyphs, umap


def table(height, cp, sixteen=None):
    fonts = []
    for name in ORDER:
        path = os.path.join(FONTDIR, f"{name}-VGA{height}.psf.gz")
        if not os.path.exists(path):
            sys.exit(f"genfont: {path} is missing (apt-get install console-setup-linux)")
        h, glyphs, umap = read_psf1(path)
        assert h == height
        fonts.append((glyphs, umap))
    out = [bytes(height)]  # byte 0 shows blank
    for b in range(1, 256):
        g = None
        for glyphs, umap in fonts:
            for u in (cp[b], ALIKE.get(cp[b])):
                if u in umap:
                    g = glyphs[umap[u]]
                    break
            if g:
                break
        if g is None and height == 14 and sixteen:
            s = sixteen[b]
            assert s[0] == 0 and s[15] == 0, f"byte {b:#x}: its 16-line glyph fills rows 0 or 15"
            g = s[1:15]
        if g is None and height == 8 and b in DRAWN8:
            rows = DRAWN8[b].split()
            g = bytes(int(r.replace("#", "1").replace(".", "0"), 2) for r in rows)
        if g is None:
            sys.exit(f"genfont: no {height}-line glyph for byte {b:#x} (U+{cp[b]:04X})")
        out.append(bytes(g))
    return out


def emit(name, height, glyphs):
    lines = [f"const uint8_t {name}[256][{height}] = {{"]
    for b, g in enumerate(glyphs):
        lines.append("    {" + ", ".join(f"0x{v:02X}" for v in g) + f"}},  // {b:02X}")
    lines.append("};")
    return "\n".join(lines)


def main():
    cp = code_page()
    f16 = table(16, cp)
    f14 = table(14, cp, f16)
    f8 = table(8, cp)
    print("// SPDX-License-Identifier: MIT AND LicenseRef-X11-Bolkhovityanov")
    print("// Generated by scripts/genfont.py from Debian's console-setup-linux VGA")
    print("// console fonts: the code page 437 glyphs the display draws text into")
    print("// graphics modes with.  Each glyph is its rows, top first, the leftmost")
    print("// pixel in bit 7.  Do not edit: change the script and run it again.")
    print("//")
    print(LICENCE, end="")
    print("#include <cstdint>\n")
    print('#include "dos/screen/glyphs.h"\n')
    print("namespace dos::display {\n")
    print(emit("FONT8X16", 16, f16) + "\n")
    print(emit("FONT8X14", 14, f14) + "\n")
    print(emit("FONT8X8", 8, f8) + "\n")
    print("}  // namespace dos::display")


if __name__ == "__main__":
    main()
