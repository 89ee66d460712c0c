#!/usr/bin/env python3
"""Checks the two read-mes of the package against the code they describe.

    check_readmes.py TOP [VMRN_TXT README_EN_TXT]

TOP is the source tree; the read-mes are TOP/docs/package/vmrn.txt and
readme-en.txt unless given (check_package.sh gives the ones unpacked from
the zip). Checks:

- bytes: both are Shift-JIS (code page 932) with CR LF line ends only;
  readme-en.txt is ASCII but for the Japanese labels of the dialogs and
  the send window's menu, which it names as the user sees them;
- every Mailbox.ini key that plugin/settings.cpp reads stands in both, at
  the start of a line of the settings table;
- every control named in square brackets ([OK], [接続...]) is spelled as
  res/dialogs.rc spells one of its texts;
- the sections a Japanese read-me has, in their order, and the
  copyright line;
- the history of this release names what a user sees of it, and its
  last line is the package's;
- the file version that Explorer shows, from res/vmrn.rc.
Prints each fault and exits 1 on any.
"""
import re
import sys

faults = []


def fault(text):
    faults.append(text)
    print("readmes: " + text)


def c_literals(text):
    """The bytes of the C string literals in text, concatenated."""
    out = bytearray()
    for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', text):
        i = 0
        while i < len(literal):
            c = literal[i]
            if c == "\\" and literal[i + 1] == "x":
                m = re.match(r"[0-9a-fA-F]+", literal[i + 2:])
                out.append(int(m.group(0), 16))
                i += 2 + len(m.group(0))
            elif c == "\\":
                out += {"n": b"\n", "r": b"\r", "t": b"\t"}.get(literal[i + 1], literal[i + 1].encode())
                i += 2
            else:
                out += c.encode("utf-8")
                i += 1
    return bytes(out)


def settings_keys(top):
    """The keys plugin/settings.cpp reads, in its order."""
    code = open(top + "/plugin/settings.cpp", encoding="utf-8").read()
    keys = re.findall(r'\b(?:Number|Text)\("([^"]+)"', code)
    if len(keys) < 10:
        fault("found only %d keys in plugin/settings.cpp: has its form changed?" % len(keys))
    return keys


def dialog_texts(top):
    """Every text of res/dialogs.rc: captions, labels, buttons, group titles,
    each without its padding, and each word group of a label spaced into
    columns ("RTF-DEL     ADR-CNV       MARK")."""
    rc = open(top + "/res/dialogs.rc", encoding="utf-8").read()
    texts = set()
    for line in rc.splitlines():
        m = re.match(r'\s*(CAPTION|DEFPUSHBUTTON|PUSHBUTTON|LTEXT|GROUPBOX|CONTROL)\s+"([^"]*)"', line)
        if not m:
            continue
        text = m.group(2).strip()
        if text:
            texts.add(text)
            texts.update(t for t in re.split(r" {2,}", text) if t)
    return texts


def menu_texts(top):
    """The send window's menu item labels, from send/options.cpp."""
    code = open(top + "/send/options.cpp", encoding="utf-8").read()
    labels = set()
    for item in re.findall(r'\{k\w+,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)[,}]', code):
        labels.add(c_literals(item).decode("cp932"))
    if len(labels) != 3:
        fault("found %d menu labels in send/options.cpp, not 3" % len(labels))
    return labels


def file_version(top):
    rc = open(top + "/res/vmrn.rc", encoding="utf-8", errors="replace").read()
    m = re.search(r"FILEVERSION\s+(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)", rc)
    return ".".join(m.groups()) if m else None


def read_text(name, path):
    """The text of a read-me, or None; checks its bytes."""
    try:
        data = open(path, "rb").read()
    except OSError as e:
        fault(str(e))
        return None
    try:
        text = data.decode("cp932")
    except UnicodeDecodeError as e:
        fault("%s is not Shift-JIS (code page 932): %s" % (name, e))
        return None
    if not data.endswith(b"\r\n"):
        fault("%s does not end with CR LF" % name)
    for n, line in enumerate(data.split(b"\r\n")[:-1], 1):
        if b"\n" in line or b"\r" in line:
            fault("%s line %d has a CR or LF that is not part of CR LF" % (name, n))
            break
    return text.replace("\r\n", "\n")


def section(text, heading, next_heading):
    """The lines from the heading that matches `heading` to the next
    heading, or None."""
    m = re.search(heading, text, re.M)
    if not m:
        return None
    rest = text[m.end():]
    n = re.search(next_heading, rest, re.M)
    return rest[:n.start()] if n else rest


# What each read-me must hold, by language.
READMES = {
    "vmrn.txt": {
        "heading": r"^■ \d+\. ",
        "sections": ["概要", "動作環境", "インストール", "設定", "各設定項目",
                     "アンインストール", "注意事項", "履歴", "著作権・連絡先"],
        "table": r"^■ \d+\. 各設定項目$",
        "history": r"^■ \d+\. 履歴$",
        # What a user sees of this release.
        "news": ["LDAP接続", "StartTLS", "LDAPS", "LDAP-BINDDN", "LDAP-PASSWORD",
                 "LDAP-TIMEOUT", "複数のサーバ", "LOG"],
        "last": "・Windows XP 以降で動く配布パッケージにしました。",
        "lines": ["  著作権 : (c) 2026 vmrn 開発者", "  作者         : vmrn 開発者"],
    },
    "readme-en.txt": {
        "heading": r"^== \d+\. ",
        "sections": ["Overview", "Requirements", "Installing", "Settings",
                     "The settings one by one", "Uninstalling", "Notes", "History",
                     "Copyright and contact"],
        "table": r"^== \d+\. The settings one by one$",
        "history": r"^== \d+\. History$",
        "news": ["LDAP接続", "StartTLS", "LDAPS", "LDAP-BINDDN", "LDAP-PASSWORD",
                 "LDAP-TIMEOUT", "Several servers", "LOG"],
        "last": "- The package, for Windows XP and later.",
        "lines": ["  Copyright: (c) 2026 the vmrn developers"],
    },
}


def check(name, text, keys, controls, japanese_labels, version):
    want = READMES[name]
    lines = text.split("\n")

    # Sections, in their order.
    headings = [re.sub(want["heading"], "", l) for l in lines if re.match(want["heading"], l)]
    at = 0
    for s in want["sections"]:
        if s not in headings[at:]:
            fault("%s: no section \"%s\" (after \"%s\")" % (name, s, headings[at - 1] if at else "the start"))
            continue
        at = headings.index(s, at) + 1
    for l in want["lines"]:
        if l not in lines:
            fault("%s: no line \"%s\"" % (name, l.strip()))

    # Every key, as a row of the settings table: the key, then its
    # default in parentheses or the blanks before what it does.
    table = section(text, want["table"], want["heading"]) or ""
    for key in keys:
        if not re.search(r"^  %s(?= \(| {2,})" % re.escape(key), table, re.M):
            fault("%s: the key %s has no row of its own in the settings table" % (name, key))
        if not re.search(r"(?<![A-Za-z0-9-])%s(?![A-Za-z0-9-])" % re.escape(key), text):
            fault("%s: the key %s is not named" % (name, key))

    # Controls in brackets; [VMRN], "[ ]" and host[:port] are no controls.
    for m in re.finditer(r"\[([^\]\n]*)\]", text):
        inside = m.group(1)
        if inside == "VMRN" or not inside.strip() or inside.startswith(":"):
            continue
        if inside not in controls:
            line = text.count("\n", 0, m.start()) + 1
            fault("%s line %d: [%s] is no control text of res/dialogs.rc" % (name, line, inside))

    # The English read-me's Japanese: only the texts the user sees.
    if name == "readme-en.txt":
        for m in re.finditer(r"[^\x00-\x7f]+", text):
            if not any(m.group(0) in label for label in japanese_labels):
                line = text.count("\n", 0, m.start()) + 1
                fault("%s line %d: \"%s\" is not ASCII nor a Japanese label of the dialogs "
                      "or the menu" % (name, line, m.group(0)))

    # The history of this release.
    history = section(text, want["history"], want["heading"])
    if history is None:
        fault("%s: no history" % name)
    else:
        # The first block of lines: this release's.
        release = history.strip("\n").split("\n\n")[0]
        for word in want["news"]:
            if word not in release:
                fault("%s: the history of this release does not name %s" % (name, word))
        entries = [l for l in release.split("\n") if l.strip()]
        if not entries or entries[-1].strip() != want["last"].strip():
            fault("%s: the last line of this release's history is not \"%s\"" % (name, want["last"].strip()))

    if version and version not in text:
        fault("%s: does not say that Explorer shows file version %s" % (name, version))


def main():
    top = sys.argv[1]
    paths = sys.argv[2:4] if len(sys.argv) >= 4 else [
        top + "/docs/package/vmrn.txt", top + "/docs/package/readme-en.txt"]
    keys = settings_keys(top)
    controls = dialog_texts(top)
    japanese = {t for t in controls | menu_texts(top) if re.search(r"[^\x00-\x7f]", t)}
    version = file_version(top)
    if version is None:
        fault("no FILEVERSION in res/vmrn.rc")
    for name, path in zip(("vmrn.txt", "readme-en.txt"), paths):
        text = read_text(name, path)
        if text is not None:
            check(name, text, keys, controls, japanese, version)
    if faults:
        return 1
    print("readmes: both read-mes are CR LF Shift-JIS, name all %d keys and only real control "
          "texts, and hold their sections and this release's history" % len(keys))
    return 0


if __name__ == "__main__":
    sys.exit(main())
