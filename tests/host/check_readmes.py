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
  last line is the package's; every release in it has its day;
- the disclaimer and the terms of redistribution, each under a heading
  of its own;
- none of the wordings that read like a translation or promise more
  than the plug-in keeps stands as it was, and each term has one
  spelling;
- the file version that Explorer shows, from res/vmrn.rc;
- every text the plug-in shows in its boxes (plugin/texts.h, and the
  literals of the connection dialog's code) is Japanese: no run of two
  or more ASCII words but key names, protocol names, the dialogs'
  labels and the placeholders.
Prints each fault and exits 1 on any.
"""
import datetime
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
        # Sub-headings a Japanese freeware read-me has, in its last section.
        "subsections": ["【免責事項】", "【転載・再配布】"],
        # A release line of the history: the version and its day.
        "release": r"^  Version \d+\.\d+ \((\d{4})/(\d{2})/(\d{2})\)$",
        # Compared without blanks and line ends (the text wraps anywhere).
        "gone": [
            "項目のドメインが「nerolan」を含み、メールのドメインがそのドメインか、",
            "その先頭の部分を削っても「nerolan」を含む残りを含むときです",
            "AL-Mail32のプラグインの設定コマンドで",
            "目印の行",
            "ディレクトリが名前の属性より前に部署の属性を返したときだけ付き",
            "encoded-word",
            "そのまま引用符なしで書きます",
            "開いたときは、ホストとLDAP-STARTTLSのとおりに選ばれています",
            "テストは裏で終わり",
            "[OK]を押すと値は設定ダイアログに渡り",
            "フィールドの始まりの行の最初の「:」までで見ます",
            "ライブラリのエラーが許す範囲",
            "チェックボックスがオンで選べるときだけ押せます",
            "Windowsの標準のDLL",
            "(34個)",
            '名前:"Local.Part"<アドレス>',
            "ディレクトリ自身のメッセージ",
        ],
        # Promises no code can keep, beside a no-warranty clause.
        "promises": [r"失われ[^。]{0,30}ことはありません", r"混ざることはありません"],
        # Spellings of one term: only one of each group may stand.
        "spellings": [["作業フォルダー", "作業フォルダ(?!ー)"]],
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
        "subsections": ["-- Disclaimer", "-- Redistribution"],
        "release": r"^  Version \d+\.\d+ \((\d{4})-(\d{2})-(\d{2})\)$",
        # Compared with runs of blanks and line ends as one blank.
        "gone": [
            "holds neither it nor this file does",
            "nothing of the kind is added",
            "Several AL-Mail32 can share one log",
            "the Shift-JIS characters 81 79 and 81 7A",
            "gets one space and the department",
            "setup command for plug-ins",
            "all 34 functions",
            "the choice follows the host and LDAP-STARTTLS",
            "finishes in the background",
            "passes the values to the setup dialog",
            "as much detail as the library's error allows",
            "is ticked and can be",
            "uses only the DLLs that come with Windows",
            '"Local.Part" <address>',
            "The marker line",
            "RFC 2047 encoded words",
            "up to its first colon",
        ],
        "promises": [r"so a mail is never lost", r"lines are never mixed up"],
        "spellings": [],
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

    # The disclaimer and the terms of redistribution, under their own
    # headings in the last section.
    last = section(text, r"^%s%s$" % (want["heading"], re.escape(want["sections"][-1])),
                   want["heading"]) or ""
    for heading in want["subsections"]:
        if heading not in last.split("\n"):
            fault("%s: no heading \"%s\" in the section \"%s\"" % (name, heading, want["sections"][-1]))

    # Every release of the history with its day, a real one.
    if history is not None:
        releases = [l for l in history.split("\n") if l.startswith("  Version ")]
        if not releases:
            fault("%s: the history names no release" % name)
        for l in releases:
            m = re.match(want["release"], l)
            if not m:
                fault("%s: the history's line \"%s\" gives no day in the form of %s"
                      % (name, l.strip(), want["release"]))
                continue
            try:
                datetime.date(*(int(g) for g in m.groups()))
            except ValueError:
                fault("%s: the history's line \"%s\" gives no real day" % (name, l.strip()))

    # Wordings that are gone, compared as the text wraps.
    if name == "vmrn.txt":
        flat = re.sub(r"\s+", "", text)
        norm = lambda t: re.sub(r"\s+", "", t)
    else:
        flat = re.sub(r"\s+", " ", text)
        norm = lambda t: re.sub(r"\s+", " ", t)
    for old in want["gone"]:
        if norm(old) in flat:
            fault("%s: still says \"%s\"" % (name, old))
    for promise in want["promises"]:
        m = re.search(promise, flat)
        if m:
            fault("%s: promises \"%s\": say what it is made to do" % (name, m.group(0)))
    for group in want["spellings"]:
        found = [s for s in group if re.search(s, text)]
        if len(found) > 1:
            fault("%s: spells one term in %d ways: %s" % (name, len(found), ", ".join(found)))

    if version and version not in text:
        fault("%s: does not say that Explorer shows file version %s" % (name, version))


# ASCII that may stand in a message of the plug-in's boxes: protocol names
# and the placeholders; key names and the dialogs' labels are added.
ASCII_ALLOWED = ["LDAPS", "LDAP", "StartTLS", "TLS", "ldaps://", "ldap://", "%s", "%d", "%u"]


def japanese_messages(top, keys, controls):
    """Every text the plug-in shows in a box: the constants of
    plugin/texts.h (but the plug-in's name) and the literals of the
    connection dialog's code. A fault for each run of two or more ASCII
    words that is not a key, a protocol, a label or a placeholder."""
    allowed = sorted(set(keys) | set(ASCII_ALLOWED) | {"[%s]" % c for c in controls},
                     key=len, reverse=True)
    texts = {}
    code = open(top + "/plugin/texts.h", encoding="utf-8").read()
    for name, body in re.findall(r"inline constexpr char (k\w+)\[\] =\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+);",
                                 code):
        if name != "kDisplayName":
            texts["plugin/texts.h " + name] = c_literals(body)
    if len(texts) < 20:
        fault("found only %d texts in plugin/texts.h: has its form changed?" % len(texts))
    for source in ("plugin/connection_dialog.cpp", "plugin/connection_form.cpp"):
        code = open(top + "/" + source, encoding="utf-8").read()
        # Not texts shown: comments, includes, the messages of static_assert.
        code = re.sub(r"//[^\n]*|#include[^\n]*|static_assert\([^;]*;", "", code)
        for n, literal in enumerate(re.findall(r'"(?:[^"\\\n]|\\.)*"', code)):
            texts["%s literal %d" % (source, n)] = c_literals(literal)
    for where, data in texts.items():
        try:
            text = data.decode("cp932")
        except UnicodeDecodeError:
            fault("%s is not Shift-JIS" % where)
            continue
        for a in allowed:
            text = text.replace(a, "\u3000")
        for run in re.findall(r"[\x20-\x7e]+", text):
            words = re.findall(r"[A-Za-z][A-Za-z0-9'-]*", run)
            if len(words) >= 2:
                fault("%s: \"%s\" is English in a box the user reads in Japanese" % (where, run.strip()))
    return len(texts)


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
    messages = japanese_messages(top, keys, controls)
    for name, path in zip(("vmrn.txt", "readme-en.txt"), paths):
        text = read_text(name, path)
        if text is not None:
            check(name, text, keys, controls, japanese, version)
    if faults:
        return 1
    print("readmes: both read-mes are CR LF Shift-JIS, name all %d keys and only real control "
          "texts, and hold their sections, a dated history and none of the old wordings; the %d "
          "message texts are Japanese" % (len(keys), messages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
