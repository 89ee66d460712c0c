#!/usr/bin/env python3
"""Checks the directory endpoints that with_directory.sh starts, so that the
directory tests can rely on them: attribute names, their order and values as
slapd returns them, entry order, literal and pattern filters, OR filters,
the size limit and the hidden mail values, the refused anonymous bind, the
reference to a silent server, and the endpoints that stay silent or are
closed.

Run as: with_directory.sh python3 check_harness.py
"""

import base64
import os
import socket
import subprocess
import sys
import threading
import time

ENV = os.environ
BASE = ENV["VMRN_LDAP_BASE"]
OTHER_BASE = ENV["VMRN_LDAP_OTHERCASE_BASE"]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}:\n    got  {got!r}\n    want {want!r}")


def search(port, base, flt, *attrs):
    """Entries found, each a list of (attribute name, value bytes) in the
    order slapd sent them; or the ldapsearch status when it fails."""
    run = subprocess.run(
        ["ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-o", "nettimeout=5",
         "-H", f"ldap://127.0.0.1:{port}", "-b", base, flt, *attrs],
        capture_output=True, timeout=20)
    if run.returncode != 0:
        return run.returncode
    entries = []
    for block in run.stdout.decode("ascii").split("\n\n"):
        attrs_ = []
        for line in block.splitlines():
            if not line or line.startswith("#"):
                continue
            name, _, value = line.partition(":")
            if value.startswith(":"):
                data = base64.b64decode(value[1:].strip())
            else:
                data = value[1:].encode("utf-8")
            if name != "dn":
                attrs_.append((name, data))
        if attrs_:
            entries.append(attrs_)
    return entries


def references(port, base, flt):
    """The URLs of the continuation references a search returns (not
    followed: ldapsearch chases none unless asked)."""
    run = subprocess.run(
        ["ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-o", "nettimeout=5",
         "-H", f"ldap://127.0.0.1:{port}", "-b", base, flt, "1.1"],
        capture_output=True, timeout=20)
    return [line[len("# ref"):] for line in run.stdout.decode("ascii").splitlines()
            if line.startswith("# ref")]


def names(entry):
    return [n for n, _ in entry]


def values(entry, name):
    return [v for n, v in entry if n == name]


def u(text):
    return text.encode("utf-8")


main = ENV["VMRN_LDAP_PORT"]

# --- The gateway's directory: names, order and values of each entry -------
# (filter, [(name, value), ...] of the one entry it must find)
ENTRIES = [
    ("(mail=taro.yamada@velmoran.example.jp)", [
        ("objectClass", b"gatewayperson"),
        ("mail", b"taro.yamada@velmoran.example.jp"),
        ("nerolandepartmentname;lang-ja-jp", u("営業部")),
        ("cn", u("山田 太郎")),
        ("title;lang-ja-jp", u("課長")),
        ("telephonenumber", b"03-1234-5678")]),
    # mail is compared without regard to case
    ("(mail=TARO.Yamada@VELMORAN.EXAMPLE.JP)", [
        ("objectClass", b"gatewayperson"),
        ("mail", b"taro.yamada@velmoran.example.jp"),
        ("nerolandepartmentname;lang-ja-jp", u("営業部")),
        ("cn", u("山田 太郎")),
        ("title;lang-ja-jp", u("課長")),
        ("telephonenumber", b"03-1234-5678")]),
    ("(mail=hanako.sato@velmoran.example.jp)", [
        ("objectClass", b"gatewayperson"),
        ("mail", b"hanako.sato@velmoran.example.jp"),
        ("cn", u("佐藤 花子"))]),
    ("(mail=multi@velmoran.example.jp)", [
        ("objectClass", b"gatewayperson"),
        ("mail", b"multi@velmoran.example.jp"),
        ("cn", b"Multi One"), ("cn", b"Multi Two"),
        ("nerolandepartmentname;lang-ja-jp", b"Dept A"),
        ("nerolandepartmentname;lang-ja-jp", b"Dept B")]),
    # the address with * ( ) \ in it, escaped as RFC 4515 says
    (r"(mail=a\2ab\28c\29\5cd@velmoran.example.jp)", [
        ("objectClass", b"gatewayperson"),
        ("mail", rb"a*b(c)\d@velmoran.example.jp"),
        ("cn", b"Special Chars")]),
    # one entry with two mail values, found by either in any case
    ("(mail=second.mail@velmoran.example.jp)", [
        ("objectClass", b"gatewayperson"),
        ("mail", b"first.mail@velmoran.example.jp"),
        ("mail", b"SECOND.MAIL@velmoran.example.jp"),
        ("nerolandepartmentname;lang-ja-jp", b"Two Mails Dept"),
        ("cn", b"Two Mails"),
        ("telephonenumber", b"03-2222-2222")]),
    ("(mail=sub@nerolan.example.jp)", [
        ("objectClass", b"gatewayperson"),
        ("mail", b"sub@nerolan.example.jp"),
        ("cn", b"Nerolan Sub")]),
    ("(mail=long@velmoran.example.jp)", [
        ("objectClass", b"gatewayperson"),
        ("mail", b"long@velmoran.example.jp"),
        ("cn", b"Long Values"),
        ("nerolandepartmentname;lang-ja-jp", b"0123456789" * 300),
        ("title;lang-ja-jp", b"abcdefghij" * 200)]),
    ("(mail=ctrl@velmoran.example.jp)", [
        ("objectClass", b"gatewayperson"),
        ("mail", b"ctrl@velmoran.example.jp"),
        ("cn", b"Bad\nName")]),
    ("(mail=snowman@velmoran.example.jp)", [
        ("objectClass", b"gatewayperson"),
        ("mail", b"snowman@velmoran.example.jp"),
        ("cn", u("Snow \u2603 Man"))]),
]
for flt, want in ENTRIES:
    check(f"gateway {flt}", search(main, BASE, flt), [want])

# --- Which entries a filter finds, in the order slapd returns them --------
# (filter, cn values of the entries found, in order)
FOUND = [
    ("(mail=dup@velmoran.example.jp)", [b"First Dup", b"Second Dup"]),
    # taken as a pattern, the special address's first characters match more
    ("(mail=a*b*)", [b"Special Chars", b"Should Not Match"]),
    (r"(mail=a\2ab*)", [b"Special Chars"]),
    ("(mail=axb@velmoran.example.jp)", [b"Should Not Match"]),
    # only the shortest form of the domain is there
    ("(mail=sub@a.b.nerolan.example.jp)", []),
    ("(mail=sub@b.nerolan.example.jp)", []),
    ("(mail=nobody@velmoran.example.jp)", []),
    ("(mail=crowd@velmoran.example.jp)",
     [b"Crowd 1", b"Crowd 2", b"Crowd 3", b"Crowd 4", b"Crowd 5", b"Crowd 6"]),
    # an OR of equality terms: the entries in the directory's order
    ("(|(mail=person0004@velmoran.example.jp)(mail=dup@velmoran.example.jp)"
     "(mail=person0203@velmoran.example.jp)(mail=FIRST.MAIL@velmoran.example.jp))",
     [b"First Dup", b"Second Dup", b"Two Mails", b"Person 0004"]),
    ("(mail=person0100@velmoran.example.jp)", [b"Person 0100"]),
    ("(mail=person0101@velmoran.example.jp)", []),
]
for flt, want in FOUND:
    found = search(main, BASE, flt, "cn")
    got = found if isinstance(found, int) else [values(e, "cn")[0] for e in found]
    check(f"gateway finds {flt}", got, want)

# --- The directory with a size limit of 4 ------------------------------------
# ldapsearch's status is the result code: 4 sizeLimitExceeded.
limited = ENV["VMRN_LDAP_LIMITED_PORT"]
check("limited: six entries are too many",
      search(limited, BASE, "(mail=crowd@velmoran.example.jp)", "cn"), 4)
check("limited: four are not",
      len(search(limited, BASE,
                 "(|(mail=person0001@velmoran.example.jp)(mail=person0002@velmoran.example.jp)"
                 "(mail=person0003@velmoran.example.jp)(mail=person0004@velmoran.example.jp))",
                 "cn")), 4)

# --- The directory that does not show mail values ---------------------------
check("nomail: found by mail, returned without it",
      search(ENV["VMRN_LDAP_NOMAIL_PORT"], BASE, "(mail=TARO.YAMADA@velmoran.example.jp)"),
      [[("objectClass", b"gatewayperson"),
        ("nerolandepartmentname;lang-ja-jp", u("営業部")),
        ("cn", u("山田 太郎")),
        ("title;lang-ja-jp", u("課長")),
        ("telephonenumber", b"03-1234-5678")]])

# --- The mixed-case directory ----------------------------------------------
check("othercase entry",
      search(ENV["VMRN_LDAP_OTHERCASE_PORT"], OTHER_BASE,
             "(mail=taro.yamada@velmoran.example.jp)"),
      [[("objectClass", b"otherCasePerson"),
        ("mail", b"taro.yamada@velmoran.example.jp"),
        ("nerolanDepartmentName;lang-ja-jp", u("営業部")),
        ("cn", u("山田 太郎")),
        ("title;lang-ja-jp", u("課長")),
        ("telephoneNumber", b"03-1234-5678")]])

# --- The directory that refuses anonymous binds ----------------------------
# ldapsearch binds anonymously (empty name and password) first; its status
# is the bind's result code, 48 inappropriateAuthentication.
check("refusing anonymous bind",
      search(ENV["VMRN_LDAP_REFUSING_PORT"], BASE,
             "(mail=taro.yamada@velmoran.example.jp)"), 48)


# --- The directory that refers to a silent server ----------------------------
# Its entries are the gateway's; every search of the base also returns a
# reference to an endpoint that never answers, whatever the filter.
referring = ENV["VMRN_LDAP_REFERRING_PORT"]
elsewhere = f"ldap://127.0.0.1:{ENV['VMRN_LDAP_SILENT5_PORT']}/cn=elsewhere,{BASE}??sub"
check("referring: the entry as the gateway has it",
      search(referring, BASE, "(mail=taro.yamada@velmoran.example.jp)"),
      [ENTRIES[0][1]])
for flt in ("(mail=taro.yamada@velmoran.example.jp)", "(mail=nobody@velmoran.example.jp)"):
    check(f"referring: the reference beside {flt}", references(referring, BASE, flt),
          [elsewhere])


# --- The silent endpoints and the closed port -------------------------------
def ber_int(n):
    return bytes([0x02, 1, n])


def bind_request(message_id):
    # version 3, empty name, simple authentication with an empty password
    op = bytes([0x02, 1, 3, 0x04, 0, 0x80, 0])
    op = bytes([0x60, len(op)]) + op
    body = ber_int(message_id) + op
    return bytes([0x30, len(body)]) + body


def search_request(message_id):
    base = BASE.encode()
    op = (bytes([0x04, len(base)]) + base +
          bytes([0x0A, 1, 2, 0x0A, 1, 0, 0x02, 1, 0, 0x02, 1, 0, 0x01, 1, 0]) +
          bytes([0x87, 11]) + b"objectClass" + bytes([0x30, 0]))
    op = bytes([0x63, len(op)]) + op
    body = ber_int(message_id) + op
    return bytes([0x30, len(body)]) + body


def read_for(sock, seconds):
    """Whatever arrives within seconds (b"" when nothing does)."""
    sock.settimeout(seconds)
    try:
        return sock.recv(4096)
    except socket.timeout:
        return b""


SILENT_WAIT = 2.0


def silent_accept():
    with socket.create_connection(("127.0.0.1", int(ENV["VMRN_LDAP_SILENT_PORT"])), 5) as s:
        s.sendall(bind_request(1))
        start = time.monotonic()
        got = read_for(s, SILENT_WAIT)
        check("silent: answer to the bind", got, b"")
        check("silent: waited the whole time",
              time.monotonic() - start >= SILENT_WAIT - 0.1, True)


def bind_then_silent():
    with socket.create_connection(("127.0.0.1", int(ENV["VMRN_LDAP_BIND_SILENT_PORT"])), 5) as s:
        s.sendall(bind_request(7))
        # 30 0c: message id 7, BindResponse success, empty DN and message
        check("bind-then-silent: bind response", read_for(s, 5),
              bytes.fromhex("300c02010761070a010004000400"))
        s.sendall(search_request(8))
        check("bind-then-silent: answer to the search", read_for(s, SILENT_WAIT), b"")


def bind_then_close():
    with socket.create_connection(("127.0.0.1", int(ENV["VMRN_LDAP_BIND_CLOSE_PORT"])), 5) as s:
        s.sendall(bind_request(9))
        check("bind-then-close: bind response", read_for(s, 5),
              bytes.fromhex("300c02010961070a010004000400"))
        # The end of the connection, at once: an orderly close or a reset.
        s.settimeout(SILENT_WAIT)
        try:
            ended = s.recv(4096) == b""
        except ConnectionResetError:
            ended = True
        except socket.timeout:
            ended = False
        check("bind-then-close: connection closed after the bind", ended, True)


def closed():
    try:
        socket.create_connection(("127.0.0.1", int(ENV["VMRN_LDAP_CLOSED_PORT"])), 5).close()
        check("closed port refuses", "connected", "refused")
    except ConnectionRefusedError:
        pass


threads = [threading.Thread(target=f) for f in (silent_accept, bind_then_silent,
                                                  bind_then_close, closed)]
for t in threads:
    t.start()
for t in threads:
    t.join()

for f in failures:
    print("FAILED", f)
print("directory harness:", "failed" if failures else "ok")
sys.exit(1 if failures else 0)
