#!/usr/bin/python3
"""The golden run: what the DLL writes for a fixed set of inputs, as
SHA-256 sums, so that a change meant to keep every output byte (a
restructuring) can be checked by comparing two runs' files.

Every input file (below) goes through the real DLL in ONE test-host process
under Wine, twice: as the file is ("raw"), and as the host hands a mail to
the plug-in ("host": CR LF line ends, a status line first). That happens
under 18 settings: the 16 combinations of DELETE, MARK, ADRCNV and EXP (the
directory, the books and the newsgroup import off), and twice (EXP off and
on) with every filter and TREE, VOVU, BOOK, NEROLAN and LDAP on against the
test directory (LDAP-HOST from VMRN_LDAP_PORT: run inside
tests/directory/with_directory.sh), with an AL-Mail32 address book and a
plug-in book (BOOKFILE) in the mailbox folder, both laid anew for each.
LOG is set in every one. The settings are switched by copying a prepared
Mailbox.ini over the folder's one and calling startup again.

The inputs, taken from the repository top TOP: every file under
tests/fixtures but read-mes and expected outputs (*.md, *.out), every file
under examples/mail, and every seed of the fuzz corpora (fuzz/corpus/*/*).

OUT-FILE gets one line per item, in a fixed order, "SHA256 KIND SETTINGS
INPUT":
  mail    the mail file after the run ("absent" when it is gone)
  answer  what recfilter answered, with any message box it showed
  files   the names of the files left in the settings' folder of mails
  log     a log line, its time stamp and every millisecond figure masked,
          the directory's port and the work folder as fixed words
  book    the address books after the run (the directory's settings)
  host    every other line of the host's output (work folder masked)

  golden_run.py TOP BUILD-DIR OUT-FILE
BUILD-DIR is the win32 build (bin/Almail.exe and bin/vmrn.dll in it).
With GOLDEN_KEEP=1 the work folder stays, and its path is printed.
"""

import hashlib
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile

STATUS = b"X-ALMail-Status: AAAA\r\n"
FLAGS = ("DELETE", "MARK", "ADRCNV", "EXP")

# The mailbox folder's AL-Mail32 book and the plug-in's own book for the
# directory run: people of the examples and the test directory, one of them
# in a group.
HOST_BOOK = (
    "鈴木 京子: <kyoko.suzuki@partner.example.com>\r\n"
    "Group 営業\r\n"
    "佐藤 花子: <hanako.sato@velmoran.example.jp>\r\n"
    "End group\r\n").encode("cp932")
PLUGIN_BOOK = (
    "田中 次郎: <jiro.tanaka@velmoran.example.jp>\r\n"
    "Hanako Sato: <hanako.sato@velmoran.example.jp>\r\n").encode("cp932")


def inputs(top):
    """(label, bytes) of every input, in a fixed order."""
    found = []
    for sub in ("tests/fixtures", "examples/mail", "fuzz/corpus"):
        for folder, dirs, names in os.walk(os.path.join(top, sub)):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                if sub == "tests/fixtures" and name.lower().endswith((".md", ".out")):
                    continue
                if not os.path.isfile(path) or os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    found.append((os.path.relpath(path, top), f.read()))
    return found


def as_host_mail(raw):
    mail = re.sub(rb"(?<!\r)\n", b"\r\n", raw)
    if not mail.startswith(b"X-ALMail-Status:"):
        mail = STATUS + mail
    return mail


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def settings_list(box):
    """(name, Mailbox.ini bytes, directory?) of the 18 settings."""
    out = []
    for k, values in enumerate(itertools.product((0, 1), repeat=len(FLAGS))):
        name = "".join("%s%d" % (f[0], v) for f, v in zip(FLAGS, values))
        ini = "[VMRN]\r\n" + "".join("%s=%d\r\n" % (f, v) for f, v in zip(FLAGS, values))
        ini += "TREE=0\r\nVOVU=0\r\nBOOK=0\r\nNEROLAN=0\r\nLDAP=0\r\nLOG=log-%s.txt\r\n" % name
        out.append((name, ini.encode("ascii"), False))
    port, base = os.environ.get("VMRN_LDAP_PORT"), os.environ.get("VMRN_LDAP_BASE")
    if not port or not base:
        sys.exit("golden_run: no test directory (run inside tests/directory/with_directory.sh)")
    for exp in (0, 1):
        name = "directory-E%d" % exp
        ini = ("[VMRN]\r\nDELETE=1\r\nMARK=1\r\nADRCNV=1\r\nEXP=%d\r\nTREE=1\r\nVOVU=1\r\n"
               "MailBox=News\\Inbox.box\r\nBOOK=1\r\nBOOKFILE=%s\r\nNEROLAN=1\r\nLDAP=1\r\n"
               "LDAP-HOST=127.0.0.1:%s\r\nLDAP-BASE=%s\r\nLDAP-CN=cn\r\nLOG=log-%s.txt\r\n"
               % (exp, windows_path(os.path.join(box, "plugin-book-%s.txt" % name)), port, base,
                  name))
        out.append((name, ini.encode("ascii"), True))
    return out


def masker(work, port):
    """The function that makes a line of the log or of the host's output the
    same from run to run."""
    words = [(windows_path(work).encode(), b"WORK"), (work.encode(), b"WORK")]

    def mask(line):
        for text, word in words:
            line = line.replace(text, word)
            line = line.replace(text.lower(), word)
        line = re.sub(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ", b"TIME ", line)
        line = re.sub(rb"\d+(\.\d+)? ms\b", b"# ms", line)
        if port:
            line = line.replace(b"127.0.0.1:" + port.encode(), b"127.0.0.1:PORT")
        return line
    return mask


def sha(data):
    return hashlib.sha256(data).hexdigest()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    top, build, out_file = (os.path.abspath(a) for a in sys.argv[1:])
    host = os.path.join(build, "bin", "Almail.exe")
    if not os.path.isfile(host) or not os.path.isfile(os.path.join(build, "bin", "vmrn.dll")):
        sys.exit("golden_run: no Almail.exe and vmrn.dll in %s/bin" % build)
    sources = inputs(top)
    mails = []  # (label, bytes)
    for label, raw in sources:
        mails.append((label + "@raw", raw))
        mails.append((label + "@host", as_host_mail(raw)))

    work = tempfile.mkdtemp(prefix="vmrn-golden.")
    box = os.path.join(work, "box")
    os.mkdir(box)
    settings = settings_list(box)
    commands = ["load"]
    for name, ini, directory in settings:
        folder = os.path.join(box, name)
        os.mkdir(folder)
        with open(os.path.join(work, "ini-" + name), "wb") as f:
            f.write(ini)
        for k, (_, data) in enumerate(mails):
            with open(os.path.join(folder, "%04d.txt" % (k + 1)), "wb") as f:
                f.write(data)
        if directory:
            for book, data in (("address", HOST_BOOK), ("plugin-book-%s.txt" % name, PLUGIN_BOOK)):
                with open(os.path.join(work, book), "wb") as f:
                    f.write(data)
                commands.append("copy\t%s\t%s" % (windows_path(os.path.join(work, book)),
                                                   windows_path(os.path.join(box, book))))
        commands.append("copy\t%s\t%s" % (windows_path(os.path.join(work, "ini-" + name)),
                                           windows_path(os.path.join(box, "Mailbox.ini"))))
        # A profile is read anew when its last-write time changed: make sure
        # it did, whatever the file system's clock step.
        commands += ["sleep\t50", "startup"]
        commands += ["recfilter\t%s" % windows_path(os.path.join(folder, "%04d.txt" % (k + 1)))
                     for k in range(len(mails))]
    commands += ["imports", "calls", "unload"]
    command_file = os.path.join(work, "commands.txt")
    with open(command_file, "w") as f:
        f.write("\n".join(commands) + "\n")

    run = subprocess.run([os.path.join(top, "scripts", "wine-run"), host, "--close-boxes",
                          "--mailbox", windows_path(box) + "\\", "--commands",
                          windows_path(command_file)],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL)
    lines = run.stdout.replace(b"\r", b"").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    answers = [l for l in lines if l.startswith(b"recfilter: ")]
    expected = len(mails) * len(settings)
    if run.returncode != 0 or len(answers) != expected:
        sys.stderr.write(run.stdout.decode("cp932", "replace")[-4000:])
        sys.exit("golden_run: the host ended with %d after %d of %d mails (work folder %s)"
                 % (run.returncode, len(answers), expected, work))

    mask = masker(work, os.environ.get("VMRN_LDAP_PORT"))
    items = []  # (sha, kind, settings, input)
    # The host's output: each recfilter line with the box lines after it.
    order = [(name, label) for name, _, _ in settings for label, _ in mails]
    at, host_line = -1, 0
    answer_text = {}
    for line in lines:
        if line.startswith(b"recfilter: "):
            at += 1
            answer_text[order[at]] = line
        elif line.startswith(b"box ") and at >= 0:
            answer_text[order[at]] += b"\n" + mask(line)
        else:
            host_line += 1
            items.append((sha(mask(line)), "host", "-", "line-%04d" % host_line))
    for name, ini, directory in settings:
        folder = os.path.join(box, name)
        for k, (label, _) in enumerate(mails):
            path = os.path.join(folder, "%04d.txt" % (k + 1))
            if os.path.exists(path):
                with open(path, "rb") as f:
                    digest = sha(f.read())
            else:
                digest = "absent"
            items.append((digest, "mail", name, label))
            items.append((sha(answer_text[(name, label)]), "answer", name, label))
        inputs_there = {"%04d.txt" % (k + 1) for k in range(len(mails))}
        left = sorted(set(os.listdir(folder)) - inputs_there)
        items.append((sha("\n".join(left).encode()), "files", name,
                      "%d-inputs-gone-%d-others" % (len(inputs_there - set(os.listdir(folder))),
                                                    len(left))))
        for log in ("log-%s.txt.old" % name, "log-%s.txt" % name):
            path = os.path.join(box, log)
            if not os.path.exists(path):
                continue
            with open(path, "rb") as f:
                text = f.read()
            for n, line in enumerate(text.split(b"\r\n")):
                items.append((sha(mask(line)), "log", name, "%s:%04d" % (log, n + 1)))
        if directory:
            for book in ("address", "plugin-book-%s.txt" % name):
                path = os.path.join(box, book)
                digest = "absent"
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        digest = sha(f.read())
                items.append((digest, "book", name, book))
    left = sorted(set(os.listdir(box)) - {name for name, _, _ in settings}
                  - {"log-%s.txt" % name for name, _, _ in settings}
                  - {"log-%s.txt.old" % name for name, _, _ in settings})
    items.append((sha("\n".join(left).encode()), "files", "-", "mailbox-folder"))

    with open(out_file, "w") as f:
        for item in items:
            f.write(" ".join(item) + "\n")
    print("golden_run: %d inputs (%d mails, raw and as the host hands them), "
          "%d settings, %d items written to %s"
          % (len(sources), len(mails), len(settings), len(items), out_file))
    if os.environ.get("GOLDEN_KEEP") == "1":
        print("golden_run: work folder kept: %s" % work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
