#!/usr/bin/env python3
"""Checks the compiled X-Face table of the marks against its pictures.

Usage: check_faces.py SOURCE_TOP DUMP_PROGRAM

DUMP_PROGRAM prints the entries of the table as the core library holds them
(tests/faces/dump_faces.cpp). For each entry 1 to 7 this checks the form of
the folded header field and decodes it with uncompface: the picture must be
the one in tools/faces/ it was made from. It then runs the generator on a
copy of the pictures (the committed table and images must come out byte for
byte) and on pictures that do not fit their entry (it must refuse them).
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

SIZE = 48
LINES = {1: 2, 2: 2, 3: 3, 4: 2, 5: 3, 6: 3, 7: 3}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def read_dump(data):
    """The dump as {index: bytes or None}."""
    table = {}
    pos = 0
    while pos < len(data):
        end = data.index(b"\n", pos)
        index, length = data[pos:end].decode().split()
        pos = end + 1
        if length == "null":
            table[int(index)] = None
        else:
            table[int(index)] = data[pos:pos + int(length)]
            pos += int(length)
    return table


def read_picture(path):
    rows = path.read_text(encoding="ascii").splitlines()
    return [[1 if c == "#" else 0 for c in row] for row in rows]


def decode(code):
    out = subprocess.run(["uncompface"], input=code + b"\n",
                         capture_output=True, check=True).stdout.decode()
    words = [int(w, 16) for w in out.replace(",", " ").split()]
    if len(words) != SIZE * 3:
        return None
    return [[words[r * 3 + x // 16] >> (15 - x % 16) & 1 for x in range(SIZE)]
            for r in range(SIZE)]


def field_errors(entry, lines_wanted):
    """What is wrong with the form of one entry, as a list of texts."""
    errors = []
    if not entry.startswith(b"X-Face: "):
        errors.append("does not start with 'X-Face: '")
    if not entry.endswith(b"\n"):
        errors.append("does not end in a line feed")
    elif entry.endswith(b"\n\n"):
        errors.append("ends in more than one line feed")
    lines = entry.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    if len(lines) != lines_wanted:
        errors.append(f"{len(lines)} lines, want {lines_wanted}")
    for number, line in enumerate(lines, 1):
        if line == b"":
            errors.append(f"line {number} is empty")
            continue
        if number == 1:
            if len(line) != 79:
                errors.append(f"first line has {len(line)} characters, want 79")
            code = line[len(b"X-Face: "):]
        else:
            if len(line) > 79:
                errors.append(f"line {number} has {len(line)} characters, "
                              "more than 79")
            if not line.startswith(b" ") or line.startswith(b"  "):
                errors.append(f"line {number} does not begin with exactly "
                              "one space")
            code = line[1:]
        bad = sorted({c for c in code if not 0x21 <= c <= 0x7E})
        if bad:
            errors.append(f"line {number} holds characters outside 0x21-0x7E: "
                          + ", ".join(f"0x{c:02X}" for c in bad))
    return errors


def code_of(entry):
    lines = entry.split(b"\n")
    return lines[0][len(b"X-Face: "):] + b"".join(l[1:] for l in lines[1:])


def check_entries(top, table):
    if set(table) != set(range(8)):
        fail(f"the table has indexes {sorted(table)}, want 0 to 7")
        return
    if table[0] is not None:
        fail("entry 0 is not null")
    for bits in range(1, 8):
        entry = table[bits]
        if entry is None:
            fail(f"entry {bits} is null")
            continue
        for error in field_errors(entry, LINES[bits]):
            fail(f"entry {bits}: {error}")
        found = sorted((top / "tools" / "faces").glob(f"{bits}-*.txt"))
        if len(found) != 1:
            fail(f"entry {bits}: want one picture {bits}-*.txt, found "
                 f"{len(found)}")
            continue
        picture = read_picture(found[0])
        decoded = decode(code_of(entry))
        if decoded != picture:
            rows = [] if decoded is None else [
                r + 1 for r in range(SIZE) if decoded[r] != picture[r]]
            fail(f"entry {bits}: decodes to a picture other than "
                 f"{found[0].name} (rows differing: {rows or 'all'})")


def run_generator(top, tree):
    return subprocess.run(
        [sys.executable, str(top / "tools" / "make_face_table.py"), str(tree)],
        capture_output=True, text=True)


def copy_pictures(top, tree):
    shutil.copytree(top / "tools" / "faces", tree / "tools" / "faces")
    (tree / "mail").mkdir()


def check_generator_repeats(top):
    with tempfile.TemporaryDirectory() as tmp:
        tree = pathlib.Path(tmp)
        copy_pictures(top, tree)
        done = run_generator(top, tree)
        if done.returncode != 0:
            fail("the generator failed on the committed pictures: "
                 + done.stderr.strip())
            return
        made = ["mail/face_table.cpp"] + [
            "docs/faces/" + p.stem + ".png"
            for p in sorted((top / "tools" / "faces").glob("*.txt"))]
        for name in made:
            new = tree / name
            if not new.exists():
                fail(f"the generator did not write {name}")
            elif new.read_bytes() != (top / name).read_bytes():
                fail(f"{name} differs from what the generator makes of the "
                     "pictures: run tools/make_face_table.py")


# Pictures the generator must refuse: (entry, what goes in its place, the
# text the error must hold). Another entry's picture in a slot gives a code
# of the wrong number of lines.
def blank(_top):
    return "\n".join(["." * SIZE] * SIZE) + "\n"


def picture_of(name):
    return lambda top: (top / "tools" / "faces" / name).read_text()


def short_by_a_row(top):
    return "".join(picture_of("1-urgent.txt")(top).splitlines(True)[:-1])


REFUSED = [
    (1, blank, "must have 2 lines"),                          # 1 line
    (2, picture_of("7-all.txt"), "must have 2 lines"),        # 3 lines
    (3, picture_of("1-urgent.txt"), "must have 3 lines"),     # 2 lines
    (7, picture_of("4-important.txt"), "must have 3 lines"),  # 2 lines
    (1, short_by_a_row, "47 lines"),
]


def check_generator_refuses(top):
    for row, (bits, make, wanted) in enumerate(REFUSED):
        with tempfile.TemporaryDirectory() as tmp:
            tree = pathlib.Path(tmp)
            copy_pictures(top, tree)
            text = make(top)
            (path,) = (tree / "tools" / "faces").glob(f"{bits}-*.txt")
            path.write_text(text)
            done = run_generator(top, tree)
            where = f"refused picture {row} (entry {bits})"
            if done.returncode == 0:
                fail(f"{where}: the generator accepted it")
            elif wanted not in done.stderr or path.name not in done.stderr:
                fail(f"{where}: error does not name {path.name} and "
                     f"'{wanted}': {done.stderr.strip()}")
            if (tree / "filters" / "face_table.cpp").exists():
                fail(f"{where}: the generator wrote a table all the same")


def main():
    top = pathlib.Path(sys.argv[1])
    dump = subprocess.run([sys.argv[2]], capture_output=True, check=True).stdout
    check_entries(top, read_dump(dump))
    check_generator_repeats(top)
    check_generator_refuses(top)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("faces: all entries and the generator are right")
    return 0


if __name__ == "__main__":
    sys.exit(main())
