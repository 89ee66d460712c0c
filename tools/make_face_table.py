#!/usr/bin/env python3
"""Makes the X-Face table of the marks from the pictures in tools/faces/.

Each picture N-name.txt (N = the mark bits, 1 to 7) is 48 lines of 48
characters, '#' black and '.' white. For each one this tool

  - codes it with compface and folds the code into one "X-Face:" header
    field: "X-Face: " and 71 code characters on the first line (79 in all),
    then lines of one space and up to 78 code characters, every line ending
    in a line feed;
  - checks that the field has the number of lines its entry must have
    (LINES below), and stops with an error if not: shape the picture until
    its code fits;
  - decodes the code again with uncompface and draws that picture, 4 times
    enlarged, into docs/faces/N-name.png.

It writes mail/face_table.cpp, which is committed; the DLL carries the
fields as plain data. Running it again on the same pictures gives the same
files byte for byte.

Usage: tools/make_face_table.py [top of the source tree]
Needs compface and uncompface (Debian package compface) on PATH.
"""

import pathlib
import struct
import subprocess
import sys
import zlib

SIZE = 48
FIRST_CODE = 71          # code characters on the first line
FURTHER_CODE = 78        # at most, on every further line
HEADER = "X-Face: "

# The number of lines of each entry, by mark bits.
LINES = {1: 2, 2: 2, 3: 3, 4: 2, 5: 3, 6: 3, 7: 3}

MARKS = ((1, "urgent priority"), (2, "private"), (4, "high importance"))

SCALE = 4


def fail(message):
    sys.exit("make_face_table: " + message)


def mark_names(bits):
    names = [name for bit, name in MARKS if bits & bit]
    if len(names) == 1:
        return names[0]
    return ", ".join(names[:-1]) + " and " + names[-1]


def read_picture(path):
    """Returns the picture as 48 rows of 48 ints, 1 for black."""
    rows = path.read_text(encoding="ascii").split("\n")
    if rows and rows[-1] == "":
        rows.pop()
    if len(rows) != SIZE:
        fail(f"{path}: {len(rows)} lines, not {SIZE}")
    picture = []
    for number, row in enumerate(rows, 1):
        if len(row) != SIZE or set(row) - set("#."):
            fail(f"{path}:{number}: not {SIZE} characters of '#' and '.'")
        picture.append([1 if c == "#" else 0 for c in row])
    return picture


def to_compface(picture):
    """The picture as compface reads it: per row three 16-bit words, the
    leftmost pixel in the top bit, 1 for black."""
    lines = []
    for row in picture:
        words = []
        for start in range(0, SIZE, 16):
            value = 0
            for pixel in row[start:start + 16]:
                value = value << 1 | pixel
            words.append(f"0x{value:04X}")
        lines.append(", ".join(words) + ",\n")
    return "".join(lines)


def from_compface(text):
    """The inverse of to_compface, for what uncompface writes."""
    words = [int(w, 16) for w in text.replace(",", " ").split()]
    if len(words) != SIZE * 3:
        fail(f"uncompface gave {len(words)} words, not {SIZE * 3}")
    return [[words[r * 3 + x // 16] >> (15 - x % 16) & 1 for x in range(SIZE)]
            for r in range(SIZE)]


def run(tool, text):
    try:
        done = subprocess.run([tool], input=text.encode("ascii"),
                              capture_output=True, check=True)
    except FileNotFoundError:
        fail(f"{tool} is not installed (Debian package compface)")
    except subprocess.CalledProcessError as e:
        fail(f"{tool} failed: {e.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode("ascii")


def encode(picture):
    """compface's code for the picture, without the blanks and line ends
    compface puts between its lines."""
    out = run("compface", to_compface(picture))
    return "".join(c for c in out if "!" <= c <= "~")


def fold(code):
    """The header field: first line the name and 71 code characters, then
    one space and up to 78 code characters per line."""
    lines = [HEADER + code[:FIRST_CODE]]
    for start in range(FIRST_CODE, len(code), FURTHER_CODE):
        lines.append(" " + code[start:start + FURTHER_CODE])
    return [line + "\n" for line in lines]


def c_literal(text):
    out = []
    for i, c in enumerate(text):
        # A "??" is left as it is by C++17 and later, but an escaped first
        # "?" keeps it from reading as a trigraph in any mode.
        if c in '"\\' or (c == "?" and text[i + 1:i + 2] == "?"):
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def write_png(path, picture):
    width = height = SIZE * SCALE
    raw = bytearray()
    for row in picture:
        line = b"\x00" + bytes(0 if p else 255 for p in row for _ in range(SCALE))
        raw += line * SCALE

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
           chunk(b"IEND", b""))
    path.write_bytes(png)


def source(entries):
    out = [
        "// The X-Face fields of the marks, made by tools/make_face_table.py from",
        "// the pictures in tools/faces/. Change a picture and run the tool again",
        "// rather than editing this file.",
        '#include "mail/face_table.h"',
        "",
        "namespace vmrn {",
        "",
        "extern const char* const kFaceTable[8] = {",
        "    nullptr,",
    ]
    for bits, lines in entries:
        out.append(f"    // {bits}: {mark_names(bits)}")
        for i, line in enumerate(lines):
            end = "," if i == len(lines) - 1 else ""
            out.append("    " + c_literal(line) + end)
    out += ["};", "", "}  // namespace vmrn", ""]
    return "\n".join(out)


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                       pathlib.Path(__file__).resolve().parent.parent)
    faces = top / "tools" / "faces"
    docs = top / "docs" / "faces"
    docs.mkdir(parents=True, exist_ok=True)

    entries = []
    for bits in range(1, 8):
        found = sorted(faces.glob(f"{bits}-*.txt"))
        if len(found) != 1:
            fail(f"want one picture {faces}/{bits}-*.txt, found {len(found)}")
        path = found[0]
        picture = read_picture(path)
        code = encode(picture)
        lines = fold(code)
        low = FIRST_CODE + FURTHER_CODE * (LINES[bits] - 2) + 1
        high = FIRST_CODE + FURTHER_CODE * (LINES[bits] - 1)
        if len(lines) != LINES[bits]:
            fail(f"{path.name}: {len(code)} code characters make {len(lines)} "
                 f"lines; entry {bits} must have {LINES[bits]} lines, "
                 f"{low} to {high} code characters")
        decoded = from_compface(run("uncompface", code + "\n"))
        if decoded != picture:
            fail(f"{path.name}: uncompface does not give the picture back")
        write_png(docs / (path.stem + ".png"), decoded)
        entries.append((bits, lines))
        print(f"{path.name}: {len(code)} code characters, {len(lines)} lines")

    (top / "mail" / "face_table.cpp").write_text(source(entries),
                                                    encoding="ascii")


if __name__ == "__main__":
    main()
