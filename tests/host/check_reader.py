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

A second reader built on other ground, Perl's Email::Address::XS (Debian's
libemail-address-xs-perl, a parser taken from Dovecot), reads the same
fields from the raw header lines, unfolded, split here and not by Python.
Where it reads an input field with every address valid (is_valid), it must
read the output's field so too, with the same addresses in the same order,
the same groups, and every name the input had (the phrase with its quoted
pairs undone, comments dropped, blanks as Perl leaves them) the same.
Perl knows no Shift-JIS: it takes a 0x5C second byte of a double-byte
character for the start of a quoted pair, so a name holding one is left out
of its comparison, and each one left out is printed with that reason. One
Perl process reads every field of the run as one batch.

  check_reader.py --self-test

holds both comparisons against a table of rewrites, right and wrong, without
the DLL: each wrong one must be caught by the reader the table names.

The mails are held as the plug-in gets them from the host: a status line
"X-ALMail-Status: AAAA" first (added when the file has none) and CR LF line
ends (a lone LF becomes CR LF); the input compared is the mail so converted.
A mail the plug-in's line model and Python's disagree on is skipped, with its
reason printed (a lone CR: Python ends a line there, the plug-in does not).

  check_reader.py WINE-RUN BIN-DIR FIXTURES-DIR

WINE-RUN is scripts/wine-run, BIN-DIR the folder of Almail.exe and vmrn.dll.
Exits 0 when every mail (or every self-test row) passes, 1 on any failure.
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

PERL = "/usr/bin/perl"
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


# Reads header values, one a line in hexadecimal, and writes for each one a
# line of tab-separated records: "G NAME" opens a group (NAME "-" outside
# any), then "A VALID PHRASE ADDRESS ORIGINAL" for each of its addresses,
# each text "-" when undefined, else "=" and its bytes in hexadecimal.
PERL_READER = r"""
use strict;
use warnings;
use Email::Address::XS qw(parse_email_groups);
binmode STDIN;
binmode STDOUT;
sub text {
    my ($x) = @_;
    return "-" unless defined $x;
    utf8::downgrade($x, 1) or utf8::encode($x);
    return "=" . unpack("H*", $x);
}
while (my $line = <STDIN>) {
    chomp $line;
    my @groups = parse_email_groups(pack("H*", $line));
    my @records;
    while (@groups) {
        my ($name, $list) = splice(@groups, 0, 2);
        push @records, "G " . text($name);
        for my $a (@$list) {
            push @records, join(" ", "A", $a->is_valid ? 1 : 0,
                                map { text($_) } $a->phrase, $a->address, $a->original);
        }
    }
    print join("\t", @records), "\n";
}
"""


def header_values(mail, name):
    """The values of MAIL's header fields named NAME (lower case), in order,
    split from the raw bytes here: what follows the colon, unfolded (each
    CR LF that a blank follows removed)."""
    fields = []
    for line in mail.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
        if line[:1] in (b" ", b"\t") and fields:
            fields[-1] += line
        else:
            fields.append(line)
    values = []
    for field in fields:
        key, colon, value = field.partition(b":")
        if colon and key.rstrip(b" \t").lower() == name.encode():
            values.append(value)
    return values


def perl_text(word):
    return None if word == b"-" else bytes.fromhex(word[1:].decode())


def perl_read(values):
    """Perl's reading of each of VALUES (header values as bytes), all in one
    Perl process: a dict from each value to its list of groups, a group
    (name or None, [address]), an address a dict of valid (bool), phrase,
    address and original (bytes or None)."""
    unique = sorted(set(values))
    if not os.access(PERL, os.X_OK):
        sys.exit("check_reader: %s is missing (scripts/setup installs it)" % PERL)
    run = subprocess.run([PERL, "-e", PERL_READER],
                         input=b"".join(v.hex().encode() + b"\n" for v in unique),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = run.stdout.split(b"\n")[:-1]
    if run.returncode != 0 or len(lines) != len(unique):
        sys.exit("check_reader: Perl's Email::Address::XS read %d of %d values and "
                 "ended with %d (libemail-address-xs-perl; scripts/setup installs it):\n%s"
                 % (len(lines), len(unique), run.returncode,
                    run.stderr.decode("utf-8", "replace")))
    readings = {}
    for value, line in zip(unique, lines):
        groups = []
        for record in line.split(b"\t") if line else []:
            kind, *words = record.split(b" ")
            if kind == b"G":
                groups.append((perl_text(words[0]), []))
            else:
                phrase, address, original = map(perl_text, words[1:])
                groups[-1][1].append({"valid": words[0] == b"1", "phrase": phrase,
                                      "address": address, "original": original})
        readings[value] = groups
    return readings


def has_backslash_trail(text):
    """Whether TEXT, walked as Shift-JIS from its start, holds a double-byte
    character whose second byte is 0x5C, the backslash."""
    i = 0
    while i < len(text):
        if 0x81 <= text[i] <= 0x9F or 0xE0 <= text[i] <= 0xFC:
            if text[i + 1:i + 2] == b"\\":
                return True
            i += 2
        else:
            i += 1
    return False


def compare_perl_field(groups_in, groups_out):
    """What differs between Perl's readings of one From, To or Cc field of
    the input and the output, and what was left out of the comparison and
    why: (problems, notes), lists of texts. A field whose input Perl reads
    with an invalid address is not compared."""
    addrs_in = [a for _, addrs in groups_in for a in addrs]
    addrs_out = [a for _, addrs in groups_out for a in addrs]
    if not all(a["valid"] for a in addrs_in):
        return [], ["not compared: Perl reads the input with an invalid address"]
    problems, notes = [], []
    invalid = [a["original"] for a in addrs_out if not a["valid"]]
    if invalid:
        problems.append("Perl reads invalid addresses in the output: %r" % invalid)
    specs_in = [a["address"] for a in addrs_in]
    specs_out = [a["address"] for a in addrs_out]
    if specs_in != specs_out:
        problems.append("addresses %r became %r" % (specs_in, specs_out))
        return problems, notes
    shape_in = [(n, [a["address"] for a in addrs]) for n, addrs in groups_in]
    shape_out = [(n, [a["address"] for a in addrs]) for n, addrs in groups_out]
    if shape_in != shape_out:
        problems.append("groups %r became %r" % (shape_in, shape_out))
    for a, b in zip(addrs_in, addrs_out):
        if not a["phrase"]:
            continue
        if has_backslash_trail(a["original"] or b"") or has_backslash_trail(b["original"] or b""):
            notes.append("name of %s left out: a Shift-JIS character with 0x5C as "
                         "its second byte, which Perl takes for a quoted pair"
                         % a["address"].decode("ascii", "backslashreplace"))
        elif a["phrase"] != b["phrase"]:
            problems.append("name of %s: %r became %r"
                            % (a["address"].decode("ascii", "backslashreplace"),
                               a["phrase"], b["phrase"]))
    return problems, notes


def perl_values(mail):
    return [v for name in FIELDS for v in header_values(mail, name)]


def check_mail(label, mail_in, mail_out, mail_again, perl):
    """Every failure of one mail, and every note of what Perl's comparison
    left out, as printable lines: (failures, notes). PERL holds Perl's
    readings of the From, To and Cc values of both mails (perl_read)."""
    failures, notes = [], []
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
    for name in FIELDS:
        values_in, values_out = header_values(mail_in, name), header_values(mail_out, name)
        if len(values_in) != len(values_out):
            failures.append("%s: %s (Perl): %d fields became %d"
                            % (label, name, len(values_in), len(values_out)))
            continue
        for i, (v_in, v_out) in enumerate(zip(values_in, values_out)):
            problems, left_out = compare_perl_field(perl[v_in], perl[v_out])
            for problem in problems:
                failures.append("%s: %s #%d (Perl): %s\n  in:  %r\n  out: %r"
                                % (label, name, i + 1, problem, v_in, v_out))
            for note in left_out:
                notes.append("%s: %s #%d: %s" % (label, name, i + 1, note))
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
    return failures, notes


# Rewrites of one To field, right and wrong, and the readers that must
# report each (empty: none); each wrong one is a fault a rewriting of names
# has had or could have. A row passes when exactly those readers report it
# and, where it names a note, Perl leaves that out with that reason.
SELF_TEST = [
    # right rewrites
    ("a bare address named", b"bob@y.example", b'"Bob" <bob@y.example>', "", ""),
    ("a list folded", b'"A" <a@x.example>, b@y.example',
     b'"A" <a@x.example>,\r\n\t"B" <b@y.example>', "", ""),
    ("a comment after a bare address made the name", b"c@z.example (Cee)",
     b'"Cee" <c@z.example>', "", ""),
    ("a group kept", b"Team: a@x.example, b@x.example;",
     b"Team: a@x.example, b@x.example;", "", ""),
    ("blanks in quotes kept", b'"Taro   Yamada" <a@x.example>',
     b'"Taro   Yamada" <a@x.example>', "", ""),
    ("a name with a 0x5C second byte kept", b'"\x95\x5c\x8e\xa6" <a@x.example>',
     b'"\x95\x5c\x8e\xa6" <a@x.example>', "", "0x5C"),
    # wrong rewrites
    ("the quotes dropped around an encoded-word-looking name with a comma",
     b'"=?UTF-8?Q?Yamada,_Taro?=" <t@x.example>',
     b"=?UTF-8?Q?Yamada,_Taro?= <t@x.example>", "Perl", ""),
    ("an address made up of an encoded-word-looking name split at its comma",
     b"=?UTF-8?Q?Yamada,_Taro?= <t@x.example>",
     b'"=?utf.8?q?yamada" <=?UTF-8?Q?Yamada>,\r\n\t "_Taro?=" <t@x.example>',
     "Python", "not compared"),
    ("the quotes dropped around a name with a quoted quote",
     b'"=?UTF-8?Q?a\\"b?=" <t@x.example>, c@z.example',
     b'=?UTF-8?Q?a"b?= <t@x.example>,\r\n\t"C" <c@z.example>', "Perl Python", ""),
    ("a comment after a quoted name taken into it", b'"Taro" (Sales) <t@x.example>',
     b'"Taro (Sales)" <t@x.example>', "Perl Python", ""),
    ("a comment between words taken into the name", b'Taro "Y" (c) <a@x.example>',
     b'"Taro Y (c)" <a@x.example>', "Perl Python", ""),
    ("a byte of a UTF-8 name dropped", b'"\xe5\x8a\xa0\xe8\x97\xa4" <a@x.example>',
     b'"\xe5\x8a\xe8\x97\xa4" <a@x.example>', "Perl Python", ""),
    ("the ESC bytes of a JIS run dropped", b'"\x1b(I6\x1b(B" <a@x.example>',
     b'"(I6(B" <a@x.example>', "Perl Python", ""),
    ("blanks in quotes run together", b'"Taro   Yamada" <a@x.example>',
     b'"Taro Yamada" <a@x.example>', "Perl", ""),
    ("two addresses swapped", b"a@x.example, b@x.example",
     b'"B" <b@x.example>, "A" <a@x.example>', "Perl Python", ""),
    ("a group's bounds lost", b"Team: a@x.example;, b@x.example",
     b"Team: a@x.example, b@x.example;", "Perl Python", ""),
    ("a name with a 0x5C second byte changed: Python's check keeps it",
     b'"\x95\x5c\x8e\xa6" <a@x.example>', b'"\x95\x5c\x8e\xa7" <a@x.example>',
     "Python", "0x5C"),
    ("addresses swapped beside a name with a 0x5C second byte",
     b'"\x95\x5c\x8e\xa6" <a@x.example>, b@x.example',
     b'"B" <b@x.example>, "\x95\x5c\x8e\xa6" <a@x.example>', "Perl Python", ""),
]


def self_test():
    """Runs SELF_TEST; returns 0 when every row passes, else 1."""
    def mail(value):
        return STATUS + b"To: " + value + b"\r\n\r\nbody\r\n"
    perl = perl_read([v for _, v_in, v_out, _, _ in SELF_TEST
                      for v in perl_values(mail(v_in)) + perl_values(mail(v_out))])
    failed = 0
    for i, (what, v_in, v_out, readers, note) in enumerate(SELF_TEST):
        found, notes = check_mail("row %d" % i, mail(v_in), mail(v_out), mail(v_out), perl)
        reporting = {"Perl" if " (Perl): " in f else "Python" for f in found}
        if reporting != set(readers.split()) or (note and not any(note in n for n in notes)):
            failed += 1
            print("FAIL row %d, %s: wanted reported by %s%s, got:"
                  % (i, what, readers or "none", note and " with note %r" % note))
            for line in found + notes:
                print("  " + line)
    print("reader self-test: %d rows, %d failed" % (len(SELF_TEST), failed))
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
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
        perl = perl_read([v for (_, _, mail), output in zip(mails, outputs)
                          for v in perl_values(mail) + perl_values(output)])
        notes = []
        for (label, name, mail), output in zip(mails, outputs):
            with open(os.path.join(second, name), "rb") as f:
                again = f.read()
            try:
                found, left_out = check_mail(label, mail, output, again, perl)
                failures += found
                notes += left_out
            except Exception as e:  # the reader itself gave up on a field
                failures.append("%s: Python's email package raised %r" % (label, e))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for label, reason in skipped:
        print("skipped %s: %s" % (label, reason))
    for note in notes:
        print("Perl: " + note)
    for failure in failures:
        print("FAIL " + failure)
    failed = {f.split(": ", 1)[0] for f in failures}
    fields = sum(len(perl_values(mail)) for _, _, mail in mails)
    print("reader: %d mails, %d skipped, %d failed; Perl read %d fields, %d not compared"
          % (len(mails), len(skipped), len(failed), fields,
             sum("not compared" in note for note in notes)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
