#!/usr/bin/python3
"""Holds the DLL's output against an independent reader: Python's email
package (email.policy.default, Debian's Python, whose package matches the
test mails of its libpython3.X-testsuite).

Every mail under tests/fixtures and every msg_*.txt of Python's own email
tests goes through the real DLL in the test host under Wine, with the default
settings and EXP=1 (no books, no directory), all in one host process; then
every result goes through it once more in a second one. For each From, To and
Cc field of each mail, input and output as Python reads them:

  - the same addresses (addr_spec) in the same order, in the same groups;
  - each display name the input has reads back the same, runs of blanks
    counted as one (names with raw 8-bit bytes, which Python keeps as
    surrogate escapes, are compared as those bytes);
  - no defect class in the output's field, and none in the message and its
    parts, that the input did not have;
and the second run leaves every byte as the first one wrote it.

The mails are held as the plug-in gets them from the host: a status line
"X-ALMail-Status: AAAA" first (added when the file has none) and CR LF line
ends (a lone LF becomes CR LF); the input compared is the mail so converted.
A mail the plug-in's line model and Python's disagree on is skipped, with its
reason printed (a lone CR: Python ends a line there, the plug-in does not).

  check_reader.py WINE-RUN BIN-DIR FIXTURES-DIR

WINE-RUN is scripts/wine-run, BIN-DIR the folder of Almail.exe and vmrn.dll.
Exits 0 when every mail passes, 1 on any failure.
"""

import email
import email.policy
import glob
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

STATUS = b"X-ALMail-Status: AAAA\r\n"
SETTINGS = b"[VMRN]\r\nEXP=1\r\n"
FIELDS = ("from", "to", "cc")


def python_mails():
    """The msg_*.txt of Python's email tests, where the test suite package of
    this interpreter puts them."""
    try:
        package = importlib.util.find_spec("test.test_email")
    except ImportError:
        return None
    if package is None or not package.submodule_search_locations:
        return None
    data = os.path.join(list(package.submodule_search_locations)[0], "data")
    return sorted(glob.glob(os.path.join(data, "msg_*.txt")))


def fixture_mails(top):
    """Every file under the fixtures folder but its read-mes."""
    found = []
    for folder, _, names in os.walk(top):
        for name in names:
            if name.lower().endswith(".md"):
                continue
            found.append(os.path.join(folder, name))
    return sorted(found)


def as_host_mail(raw):
    """The mail as the host hands it to the plug-in: CR LF line ends, a
    status line first."""
    mail = re.sub(rb"(?<!\r)\n", b"\r\n", raw)
    if not mail.startswith(b"X-ALMail-Status:"):
        mail = STATUS + mail
    return mail


def skip_reason(mail):
    """Why the mail cannot be held to the plug-in's model, or None."""
    if re.search(rb"\r(?!\n)", mail):
        return "a lone CR: Python ends a line there, the plug-in does not"
    return None


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run_host(wine_run, bin_dir, folder, names):
    """Runs the test host once over the mails NAMES in FOLDER (which holds
    the Mailbox.ini); returns what each recfilter answered, in order."""
    host = os.path.join(bin_dir, "Almail.exe")
    args = [wine_run, host, "--close-boxes", "--mailbox", windows_path(folder),
            "load", "startup"]
    for name in names:
        args += ["recfilter", windows_path(os.path.join(folder, name))]
    args.append("unload")
    run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL)
    out = run.stdout.decode("cp932", "replace").replace("\r", "")
    answers = re.findall(r"^recfilter: (-?\d+)$", out, re.M)
    if run.returncode != 0 or len(answers) != len(names):
        sys.exit("check_reader: the host ended with %d after %d of %d mails:\n%s"
                 % (run.returncode, len(answers), len(names), out))
    return answers, out


def raw_bytes(text):
    return text.encode("utf-8", "surrogateescape")


def norm_name(name):
    """A display name as compared: bytes (raw 8-bit bytes as they were),
    runs of blanks as one space."""
    return re.sub(rb"[ \t]+", b" ", raw_bytes(name))


def defect_classes(defects):
    return {type(d).__name__ for d in defects}


def message_defects(msg):
    found = set()
    for part in msg.walk():
        found |= defect_classes(part.defects)
    return found


def parse(mail):
    return email.message_from_bytes(mail, policy=email.policy.default)


def raw_fields(msg, name):
    return [b"%s: %s" % (raw_bytes(k), raw_bytes(v))
            for k, v in msg.raw_items() if k.lower() == name]


def compare_field(field_in, field_out):
    """What differs between one From, To or Cc field of the input and the
    output, as a list of texts (empty: nothing)."""
    problems = []
    addrs_in = [a.addr_spec for a in field_in.addresses]
    addrs_out = [a.addr_spec for a in field_out.addresses]
    if addrs_in != addrs_out:
        problems.append("addresses %r became %r" % (addrs_in, addrs_out))
    else:
        for a, b in zip(field_in.addresses, field_out.addresses):
            if a.display_name and norm_name(a.display_name) != norm_name(b.display_name):
                problems.append("name of %s: %r became %r"
                                % (a.addr_spec, norm_name(a.display_name),
                                   norm_name(b.display_name)))
        groups_in = [(g.display_name, [a.addr_spec for a in g.addresses])
                     for g in field_in.groups]
        groups_out = [(g.display_name, [a.addr_spec for a in g.addresses])
                      for g in field_out.groups]
        shape_in = [(n is not None and norm_name(n), a) for n, a in groups_in]
        shape_out = [(n is not None and norm_name(n), a) for n, a in groups_out]
        if shape_in != shape_out:
            problems.append("groups %r became %r" % (groups_in, groups_out))
    new = defect_classes(field_out.defects) - defect_classes(field_in.defects)
    if new:
        problems.append("new defects %s" % ", ".join(sorted(new)))
    return problems


def check_mail(label, mail_in, mail_out, mail_again):
    """Every failure of one mail, as printable lines."""
    failures = []
    msg_in, msg_out = parse(mail_in), parse(mail_out)
    for name in FIELDS:
        fields_in = msg_in.get_all(name) or []
        fields_out = msg_out.get_all(name) or []
        raws_in, raws_out = raw_fields(msg_in, name), raw_fields(msg_out, name)
        if len(fields_in) != len(fields_out):
            failures.append("%s: %s: %d fields became %d\n  in:  %r\n  out: %r"
                            % (label, name, len(fields_in), len(fields_out),
                               raws_in, raws_out))
            continue
        for i, (f_in, f_out) in enumerate(zip(fields_in, fields_out)):
            for problem in compare_field(f_in, f_out):
                failures.append("%s: %s #%d: %s\n  in:  %r\n  out: %r"
                                % (label, name, i + 1, problem, raws_in[i],
                                   raws_out[i]))
    new = message_defects(msg_out) - message_defects(msg_in)
    if new:
        failures.append("%s: new message defects %s" % (label, ", ".join(sorted(new))))
    if mail_again != mail_out:
        lines_out = mail_out.split(b"\r\n")
        lines_again = mail_again.split(b"\r\n")
        at = next((i for i, (a, b) in enumerate(zip(lines_out, lines_again)) if a != b),
                  min(len(lines_out), len(lines_again)))
        failures.append("%s: a second run changes line %d\n  first:  %r\n  second: %r"
                        % (label, at + 1, b"\r\n".join(lines_out[at:at + 3]),
                           b"\r\n".join(lines_again[at:at + 3])))
    return failures


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    wine_run, bin_dir, fixtures = sys.argv[1:]
    pythons = python_mails()
    if not pythons:
        sys.exit("check_reader: Python's email test mails are missing "
                 "(libpython%d.%d-testsuite; scripts/setup installs it)"
                 % sys.version_info[:2])
    sources = fixture_mails(fixtures) + pythons

    work = tempfile.mkdtemp(prefix="vmrn-reader.")
    try:
        first, second = os.path.join(work, "first"), os.path.join(work, "second")
        for folder in first, second:
            os.mkdir(folder)
            with open(os.path.join(folder, "Mailbox.ini"), "wb") as f:
                f.write(SETTINGS)
        mails, skipped = [], []
        for path in sources:
            with open(path, "rb") as f:
                mail = as_host_mail(f.read())
            label = os.path.relpath(path, os.path.dirname(os.path.dirname(path))
                                    if path in pythons else os.path.dirname(os.path.dirname(fixtures)))
            reason = skip_reason(mail)
            if reason:
                skipped.append((label, reason))
                continue
            name = "%04d.txt" % (len(mails) + 1)
            with open(os.path.join(first, name), "wb") as f:
                f.write(mail)
            mails.append((label, name, mail))
        names = [name for _, name, _ in mails]

        failures = []
        answers, _ = run_host(wine_run, bin_dir, first, names)
        outputs = []
        for (label, name, _), answer in zip(mails, answers):
            if answer != "0":
                failures.append("%s: recfilter answered %s" % (label, answer))
            with open(os.path.join(first, name), "rb") as f:
                outputs.append(f.read())
            shutil.copyfile(os.path.join(first, name), os.path.join(second, name))
        run_host(wine_run, bin_dir, second, names)
        for (label, name, mail), output in zip(mails, outputs):
            with open(os.path.join(second, name), "rb") as f:
                again = f.read()
            try:
                failures += check_mail(label, mail, output, again)
            except Exception as e:  # the reader itself gave up on a field
                failures.append("%s: Python's email package raised %r" % (label, e))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for label, reason in skipped:
        print("skipped %s: %s" % (label, reason))
    for failure in failures:
        print("FAIL " + failure)
    failed = {f.split(": ", 1)[0] for f in failures}
    print("reader: %d mails, %d skipped, %d failed" % (len(mails), len(skipped), len(failed)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
