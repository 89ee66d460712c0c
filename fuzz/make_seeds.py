#!/usr/bin/env python3
"""Writes the named seed inputs of the fuzz targets into fuzz/corpus/TARGET/.

Small real-looking mails in CR LF and in bare LF, folded headers, multipart
mail with the gateway's parts, Shift-JIS names, 0x1A, NUL, lone CR, and
lines right at the 4096-byte line buffer (4093 to 4097 bytes) and far past
it. Files of other names in the folders (inputs merged from fuzzing runs)
are left alone. Run from anywhere: fuzz/make_seeds.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

YAMADA = b"\x8e\x52\x93\x63"          # 山田
TARO = b"\x91\xbe\x98\x59"            # 太郎
SATO = b"\x8d\xb2\x93\xa1"            # 佐藤
SALES = b"\x89\x63\x8b\xc6\x95\x94"   # 営業部
MARKER = b"X-Velmoran-Rariduzer-Plugin:"


def crlf(text):
    """Lines given with LF, as a mail file holds them: CR LF."""
    return text.replace(b"\n", b"\r\n")


def both(name, text):
    """The mail in CR LF and in bare LF."""
    return [(name, crlf(text)), (name + "-lf", text)]


def long_line(prefix, length, fill=b"a"):
    """A line of exactly `length` bytes before its line end."""
    return prefix + fill * (length - len(prefix))


LONG = (4093, 4094, 4095, 4096, 4097, 10000)
# Around the buffer's end: a line of 4094 bytes and its LF fill the buffer
# exactly, one of 4095 does not fit.
EDGE = (4094, 4095, 4096)

PLAIN = (b"From: Taro Yamada <taro@example.co.jp>\n"
         b"To: jiro@example.com\n"
         b"Subject: meeting\n"
         b"Date: Mon, 1 Apr 2024 09:30:00 +0900\n"
         b"Message-ID: <20240401093000.1234@mail.example.co.jp>\n"
         b"\n"
         b"See you at ten.\n"
         b"-- \n"
         b"Taro\n")


def across_first_block(field):
    """The reader's first block holds 8192 bytes: a CR LF split across its
    end, once as the empty line after the header, once in the body."""
    pad = b"X-Pad: " + b"p" * 1000 + b"\r\n"
    head = field.replace(b"\n", b"\r\n")
    while len(head) + len(pad) < 8191 - 200:
        head += pad
    head += long_line(b"X-Pad: ", 8191 - len(head) - 2) + b"\r\n"
    assert len(head) == 8191
    header_end = head + b"\r\nbody\r\n"
    body = field.replace(b"\n", b"\r\n") + b"\r\n"
    body += b"z" * (8191 - len(body)) + b"\r\nend\r\n"
    return [("crlf-8192-header", header_end), ("crlf-8192-body", body)]


def header_and_body(header, body=b"Body line one.\nBody line two.\n"):
    return header + b"\n" + body


# ---- Message-ID ---------------------------------------------------------------

def message_id_mails():
    h = b"From: taro@example.co.jp\nSubject: id\n"
    rows = [
        ("plain", PLAIN),
        ("no-at", h + b"Message-ID: <abc123>\n"),
        ("no-at-tail", h + b"Message-ID: <abc123> (gateway)\n"),
        ("blanks", h + b"Message-Id: < 1234 @ mhs.example >\n"),
        ("no-blank", h + b"Message-ID:<1234@mhs.example>\n"),
        ("folded", h + b"Message-ID:\n <1234@mhs.example>\n"),
        ("folded-inside", h + b"Message-ID: <1234\n\t@mhs.example>\n"),
        ("unclosed", h + b"Message-ID: <1234 @ mhs.example\n"),
        ("unclosed-no-at", h + b"Message-ID: <12 34\n"),
        ("two", h + b"Message-ID: <a b>\nMESSAGE-ID: <c>\n"),
        ("second-id", h + b"Message-ID:<a b@x> <c>\n"),
        ("folded-ref", h + b"Message-ID:<a\n b@x.example>\n <ref>\n"),
        ("quotes", h + b"Message-ID: <a\"b\\c>\n"),
        ("marker", h + MARKER + b" RTF\nMessage-ID: <x y@z>\n"),
        ("sjis", b"From: " + YAMADA + TARO + b" <yamada@example.co.jp>\n"
                 b"Message-ID: <" + YAMADA + b"@mhs>\n"),
        ("in-body", b"Subject: x\n\nMessage-ID: <abc>\n"),
    ]
    out = []
    for name, header in rows:
        mail = header if header.endswith(b"\n\n") or b"\n\n" in header else header_and_body(header)
        out += both(name, mail)
    out += [
        ("nul", crlf(h + b"Message-ID: <ab\0c>\n\nbody\0x\n")),
        ("eof-1a", crlf(h + b"Message-ID: <a b>\n\n") + b"before\x1a after\r\n"),
        ("lone-cr", b"Subject: x\rMessage-ID: <a b>\r\nMessage-ID: <c d>\r\r\n\r\nbody\rline\r\n"),
        ("header-to-eof", crlf(h + b"Message-ID: <a b>")),
        ("empty", b""),
    ]
    for n in LONG:
        out.append((f"id-{n}", crlf(header_and_body(
            h + long_line(b"Message-ID: <", n - 1, b"x") + b">\n"))))
        if n not in EDGE:
            continue
        out.append((f"header-{n}", crlf(header_and_body(
            long_line(b"X-Long: ", n) + b"\nMessage-ID: <q>\n"))))
        out.append((f"body-{n}-lf", header_and_body(
            b"Message-ID: <q r>\n", long_line(b"", n) + b"\nend\n")))
    out.append(("folded-long", crlf(header_and_body(
        h + b"Message-ID: <a\n" + long_line(b" ", 4090, b"b") + b"\n c>\n"))))
    out += across_first_block(b"Message-ID: <a b>\n")
    return out


# ---- Gateway attachments ------------------------------------------------------

def multipart(parts, header=b"", boundary=b"----=_NextPart_000_0012",
              folded=False, status=True, marker=False):
    h = b""
    if status:
        h += b"X-ALMail-Status: AAA\n"
    h += (b"From: gateway@velmoran.example\nTo: taro@example.co.jp\n"
          b"Subject: report\nMIME-Version: 1.0\n")
    if marker:
        h += MARKER + b" Message-Id \n"
    if folded:
        h += b"Content-Type: multipart/mixed;\n\tboundary=\"" + boundary + b"\"\n"
    else:
        h += b"Content-Type: multipart/mixed; boundary=\"" + boundary + b"\"\n"
    h += header
    body = b"This is a multi-part message in MIME format.\n\n"
    for p in parts:
        body += b"--" + boundary + b"\n" + p
    body += b"--" + boundary + b"--\n\nepilogue\n"
    return h + b"\n" + body


TEXT_PART = (b"Content-Type: text/plain;\n\tcharset=\"ISO-2022-JP\"\n"
             b"Content-Transfer-Encoding: 7bit\n\nThe report is attached.\n\n")


def gateway_part(name, kind=b"application/octet-stream"):
    return (b"Content-Type: " + kind + b";\n\tname=\"" + name + b"\"\n"
            b"Content-Transfer-Encoding: base64\n\ne1xydGYxXGFuc2kNCn0=\n\n")


def attachment_mails():
    rtf = gateway_part(b"RFB1.rtf", b"application/rtf")
    htm = gateway_part(b"U0000001.HTM", b"text/html")
    hdr = gateway_part(b"HEADER01.TXT", b"text/plain")
    other = gateway_part(b"report.pdf", b"application/pdf")
    rows = [
        ("one-left", multipart([TEXT_PART, rtf, htm])),
        ("all-three", multipart([TEXT_PART, gateway_part(b"RFB2.rtf"),
                                 gateway_part(b"U0000003.HTM"), hdr])),
        ("two-left", multipart([TEXT_PART, other, rtf])),
        ("folded", multipart([TEXT_PART, rtf], folded=True)),
        ("marker", multipart([TEXT_PART, htm], marker=True)),
        ("no-status", multipart([TEXT_PART, rtf], status=False)),
        ("case", multipart([TEXT_PART, gateway_part(b"rfb3.RTF")])),
        ("nothing-to-remove", multipart([TEXT_PART, other])),
        ("only-gateway", multipart([rtf, htm])),
        ("sjis", multipart([b"Content-Type: text/plain\n\n" + YAMADA + TARO + b"\n\n", rtf])),
        ("damaged", multipart([TEXT_PART, b"Content-Type: application/rtf;\n"])[:-40]),
        ("not-multipart", PLAIN),
    ]
    out = []
    for name, mail in rows:
        out += both(name, mail)
    out += [
        ("nul-1a", crlf(multipart([TEXT_PART + b"\0\x1a\n", rtf]))),
        ("lone-cr", crlf(multipart([TEXT_PART, rtf])).replace(b"report.\r\n", b"report.\r")),
        ("empty", b""),
    ]
    for n in LONG:
        out.append((f"boundary-{n}", crlf(multipart(
            [TEXT_PART, rtf], boundary=b"b" * (n - 42)))))
        if n not in EDGE:
            continue
        out.append((f"first-{n}", crlf(multipart(
            [TEXT_PART, long_line(b"Content-Type: ", n) + b"\n\tname=\"RFB1.rtf\"\n\nx\n"]))))
        out.append((f"second-{n}", crlf(multipart(
            [TEXT_PART, b"Content-Type: application/rtf;\n" +
             long_line(b"\tname=\"RFB1.rtf\"", n) + b"\n\nx\n"]))))
        out.append((f"dropped-{n}-lf", multipart(
            [TEXT_PART, rtf[:-2] + long_line(b"", n) + b"\n\n"])))
    return out


# ---- Priority marks -----------------------------------------------------------

def priority_mails():
    h = b"X-ALMail-Status: AAA\nFrom: taro@example.co.jp\nSubject: now\n"
    rows = [
        ("urgent", h + b"Priority: urgent\n"),
        ("private", h + b"Sensitivity: Private\n"),
        ("high", h + b"Importance: High\n"),
        ("all", h + b"Priority: urgent\nSensitivity: private\nImportance: high\n"),
        ("values-off", h + b"Priority: normal\nSensitivity: Personal\nImportance: low\n"),
        ("blanks", h + b"Priority:\t urgent\nImportance:High\n"),
        ("x-face", h + b"Priority: urgent\nX-Face: abc\n def\n"),
        ("marker", h + MARKER + b" Address  \nImportance: High\n"),
        ("no-status", b"From: a@b.jp\nSensitivity: Private\n"),
        ("short-status", b"X-ALMail-Status: A\nPriority: urgent\n"),
        ("not-first", b"From: a@b.jp\nX-ALMail-Status: AAA\nPriority: urgent\n"),
        ("in-body", h + b"\nPriority: urgent\n"),
        ("none", PLAIN),
    ]
    out = []
    for name, header in rows:
        mail = header if b"\n\n" in header else header_and_body(header)
        out += both(name, mail)
    out += [
        ("header-to-eof", crlf(h + MARKER + b" RTF\nPriority: urgent")),
        ("nul", crlf(h + b"Priority: urgent\0\n\nbody\0\n")),
        ("eof-1a", crlf(h + b"Importance: High\n\n") + b"a\x1ab\r\n"),
        ("lone-cr", b"X-ALMail-Status: AA\rB\r\nPriority: urgent\r\n\r\nx\ry\r\n"),
        ("empty", b""),
    ]
    for n in LONG:
        out.append((f"header-{n}", crlf(header_and_body(
            h + long_line(b"Priority: urgent ", n) + b"\nImportance: High\n"))))
        if n not in EDGE:
            continue
        out.append((f"marker-{n}", crlf(header_and_body(
            h + long_line(MARKER + b" ", n) + b"\n" +
            long_line(MARKER + b" ", n - 2, b" ") + b"\nSensitivity: Private\n"))))
        out.append((f"body-{n}-lf", header_and_body(
            h + b"Priority: urgent\n", long_line(b"", n) + b"\n")))
    out += across_first_block(b"X-ALMail-Status: AAA\nPriority: urgent\n")
    return out


# ---- Address rewriting --------------------------------------------------------

def address_mails():
    rows = [
        ("plain", PLAIN),
        ("book-names", b"From: taro@example.co.jp\nTo: yamada@example.co.jp, hanako@sales.example.com\n"
                       b"Cc: jiro@example.com\n"),
        ("local-part", b"From: ichiro_suzuki@unknown.example\nTo: hana-ko.sato@unknown.example\n"),
        ("named", b"From: \"" + YAMADA + b" " + TARO + b"\" <yamada@example.co.jp>\n"
                  b"To: (Sales) sales@example.com\nCc: " + SATO + b" <sato@sales.example.com>\n"),
        ("comments", b"From: taro@example.co.jp (Taro Yamada)\nTo: jiro@example.com (\\(J\\))\n"),
        ("list-folded", b"To: a@example.com,\n\tb@example.com,\n c@example.com\n"),
        ("incomplete-joined", b"From: Taro Yamada\n <taro@example.co.jp>\nTo: \"Jiro\n\" <jiro@example.com>\n"),
        ("incomplete-alone", b"To: undisclosed-recipients:;\nCc: Taro\n"),
        ("nerolan", b"From: desk@osaka.tokyo.nerolan.co.jp\nTo: ichiro.suzuki@nerolan.jp\n"),
        ("return-path", b"Return-Path: <>\nFrom: taro@example.co.jp\n"),
        ("return-path-at", b"Return-Path: <taro@example.co.jp>\nFrom: taro@example.co.jp\n"),
        ("marker", MARKER + b" Message-Id / Face\nFrom: taro@example.co.jp\n"),
        ("case", b"FROM: TARO@EXAMPLE.CO.JP\nto: Jiro@Example.Com\ncc: a\n"),
        ("group-list", b"To: Sales: hanako@sales.example.com, sato@sales.example.com;\n"),
        ("in-body", b"Subject: x\n\nFrom: taro@example.co.jp\n"),
        ("encoded-words", b"From: taro@example.co.jp\nTo: \"=?UTF-8?Q?Yamada,_Taro?=\" <t@x.example>,\n"
                          b" =?UTF-8?Q?a,_b?= <a@x.example>, =?UTF-8?B?5bGx55Sw?= <b@x.example>\n"
                          b"Cc: \"=?UTF-8?Q?a\\\"b?=\" <c@x.example>, =?UTF-8?Q?J._S?= <d@x.example>\n"),
        ("utf8-names", b"From: taro@example.co.jp\nTo: \"\xe5\x8a\xa0\xe8\x97\xa4\" <a@x.example>,\n"
                       b" \"\xe3\x81\x82 \xe3\x81\x84\" <b@x.example>, \xd5\xb7 <y@x.example>\n"
                       b"Cc: c@x.example (\xe3\x81\x82), \"Ta\x83 ro\" <d@x.example>, \"\\\xff\" <e@x.example>\n"),
        ("comment-places", b"From: taro@example.co.jp\nTo: \"Taro\" (Sales) <t@x.example>, \"T\"(c)<a@x.example>\n"
                           b"Cc: Taro \"Y\" (c) <b@x.example>, (c) c@x.example, d@x.example (D) (E)\n"),
        ("jis-escapes", b"From: \"\x1b(I6\x1b(B\" <a@x.example>\nTo: \"\x1b$(D;3\x1b(B\" <b@x.example>,\n"
                        b" \x1b(I6\x1b(B <c@x.example>, \"\x1b$B;3\" <d@x.example>\n"),
    ]
    out = []
    for name, header in rows:
        mail = header if b"\n\n" in header else header_and_body(header)
        out += both(name, mail)
    out += [
        ("nul", crlf(b"From: taro@\0example.co.jp\nTo: a\0b@c.jp\n\nbody\0\n")),
        ("eof-1a", crlf(b"From: taro@example.co.jp\n\n") + b"a\x1ab\r\n"),
        ("lone-cr", b"From: taro@example.co.jp\rTo: x@y.jp\r\nCc: a@b.jp\r\r\n\r\nx\ry\r\n"),
        ("header-to-eof", crlf(b"To: jiro@example.com,\n hanako@sales.example.com")),
        ("empty", b""),
    ]
    for n in LONG:
        out.append((f"from-{n}", crlf(header_and_body(
            long_line(b"From: ", n - 13, b"t") + b"@example.com\nTo: jiro@example.com\n"))))
        if n not in EDGE:
            continue
        out.append((f"name-{n}", crlf(header_and_body(
            b"To: \"" + long_line(b"", n - 26, b"N") + b"\" <jiro@example.com>\n"))))
        out.append((f"joined-{n}", crlf(header_and_body(
            b"From: Taro Yamada\n" + long_line(b" ", n, b"x") + b"\n <taro@example.co.jp>\n"))))
    out.append(("list-long-lf", header_and_body(
        b"Cc: " + b"a@example.com, " * 300 + b"b@example.com\n")))
    out.append(("body-4095", crlf(header_and_body(
        b"From: taro@example.co.jp\n", long_line(b"", 4095) + b"\n"))))
    out += across_first_block(b"From: taro@example.co.jp\n")
    return out


def with_flags(mails, flags):
    """Each mail after a settings byte, cycling through `flags`."""
    return [(name, bytes([flags[i % len(flags)]]) + mail)
            for i, (name, mail) in enumerate(mails)]


def pipeline_mails():
    group = b"V-OVAD-Azovivudo: velmoran.news.general\n"
    rows = [
        ("posting", b"X-ALMail-Status: AAA\n" + group + b"From: taro@example.co.jp\nSubject: news\n"),
        ("posting-late", b"A: " + b"a" * 5000 + b"\n" + group),
        ("posting-case", b"v-ovad-azovivudo: g\nFrom: a@b.jp\n"),
        ("posting-overlong", b"A: " + b"a" * 4092 + group),
    ]
    out = []
    for name, header in rows:
        for vovu in (0, 1):
            for n, mail in both(name, header_and_body(header)):
                out.append((f"{n}-vovu{vovu}", bytes([vovu | 0x0e]) + mail))
    everything = (b"X-ALMail-Status: AAA\nFrom: taro@example.co.jp\nTo: jiro@example.com\n"
                  b"Message-ID: <gw 1234>\nPriority: urgent\nImportance: High\n")
    out += with_flags(both("everything", multipart(
        [TEXT_PART, gateway_part(b"RFB1.rtf")], header=b"Message-ID: <a b>\nPriority: urgent\n"))
        + both("all-headers", header_and_body(everything)), [0, 1, 6, 15])
    pick = lambda mails, names: [m for m in mails if m[0] in names]
    out += with_flags(pick(message_id_mails(), {"no-at", "folded", "nul", "lone-cr", "id-4095"}), [1])
    out += with_flags(pick(attachment_mails(), {"one-left", "two-left-lf", "second-4096", "nul-1a"}), [1, 0])
    out += with_flags(pick(priority_mails(), {"all", "x-face-lf", "marker-4095", "header-to-eof"}), [0, 1])
    out += with_flags(pick(address_mails(), {"book-names", "nerolan-lf", "joined-4094", "eof-1a",
                                             "encoded-words", "utf8-names", "comment-places",
                                             "jis-escapes"}), [14, 15])
    return [(("pl-" + n) if not n.startswith("posting") else n, m) for n, m in out]


# ---- Domain alias table, address book, header helpers -----------------------------

def domain_alias_inputs():
    t = b"mhs.example,example.co.jp sales.mhs.example,sales.example.com\tx,y"
    rows = [
        ("first", t + b"\ntaro@mhs.example"),
        ("second", t + b"\nhanako@sales.mhs.example"),
        ("tab", t + b"\nq@x"),
        ("tail-only", t + b"\nq@example"),
        ("no-at", t + b"\nmhs.example"),
        ("empty-domain", b",to a,b\nq@"),
        ("empty-to", b"a.jp, b.jp,x\nq@a.jp"),
        ("no-blank-before", b"xmhs.example,y mhs.example,z\nq@mhs.example"),
        ("two-at", b"b@c,d\na@b@c"),
        ("sjis", b"\x8e\x52.jp," + YAMADA + b".jp\nq@\x8e\x52.jp"),
        ("long-to", b"a.jp," + b"d" * 4100 + b"\n" + b"q" * 10 + b"@a.jp"),
        ("long-address", b"a.jp,b.jp\n" + b"q" * 4093 + b"@a.jp"),
        ("fits-exactly", b"a.jp," + b"d" * 4000 + b"\n" + b"q" * 94 + b"@a.jp"),
        ("empty", b""),
    ]
    return rows


def address_book_inputs():
    book = (b"Taro Yamada: <taro@example.co.jp>\r\n"
            b"" + YAMADA + b" " + TARO + b": \"Yamada\" <yamada@example.co.jp>\r\n"
            b"Jiro: jiro@example.com (work)\r\n"
            b"Group Sales,Tokyo office\r\n"
            b"Hanako: <hanako@sales.example.com>\r\n"
            b"" + SATO + b": <sato@sales.example.com>\r\n"
            b"End group\r\n"
            b"Nerolan Desk: <desk@tokyo.nerolan.co.jp>\r\n"
            b"Ichiro Suzuki: ichiro.suzuki@nerolan.jp\n")
    rows = [
        ("book", book),
        ("book-lf", book.replace(b"\r\n", b"\n")),
        ("group-names", b"Group " + SALES + b"\r\nT: taro@example.co.jp\r\nEnd group\r\n"
                        b"Group Sales Team\r\nhanako@sales.example.com\r\nH: hanako@sales.example.com\r\n"),
        ("groupware", b"Groupware: gw@x.jp\r\nEnd Group\r\nTaro: taro@example.co.jp\r\n"),
        ("last-no-lf", b"Taro: taro@example.co.jp"),
        ("lone-cr", b"Taro: taro@example.co.jp\rX: y\r\nJ: <jiro@example.com\r\n"),
        ("variants", b"D: desk@nerolan.co.jp\r\nD2: DESK@osaka.nerolan.co.jp\r\nS: ichiro.suzuki@x.nerolan.jp>\r\n"),
        ("angles", b"A: >x< <taro@example.co.jp\r\nB: <>\r\nC:<\r\n:\r\n"),
        ("local-part", b"Name: <taro_yamada.-x@example.jp>\r\n"),
        ("nul-1a", b"Taro: taro@exa\0mple.co.jp\r\n\x1aJ: jiro@example.com\r\n"),
        ("empty", b""),
    ]
    for n in LONG:
        rows.append((f"name-{n}", long_line(b"", n, b"N") + b": <taro@example.co.jp>\r\n"))
        rows.append((f"group-{n}", long_line(b"Group ", n, b"G") + b"\r\nT: taro@example.co.jp\r\n"))
        rows.append((f"address-{n}", b"Long: <" + long_line(b"", n, b"l") + b"@nerolan.jp>\r\n"
                     b"Taro: taro@example.co.jp\r\n"))
    return [(name, bytes([i % 4]) + b) for i, (name, b) in enumerate(rows)]


def header_text_inputs():
    header = (b"Return-Path: <taro@example.co.jp>\r\nFrom: Taro <taro@example.co.jp>\r\n"
              b"Subject: a\r\n folded\r\n\tagain\r\nTo: jiro@example.com\r\n")
    rows = [
        ("subject", b"subject:\n" + header),
        ("from", b"FROM:\n" + header),
        ("first", b"return-path:\n" + header),
        ("last-no-end", b"To:\nSubject: s\r\nTo: x"),
        ("not-at-line-start", b"To:\nX-To: a\nCc: b\n"),
        ("lf-cr", b"A:\nA: 1\n\rB: 2\r\rC: 3\n\nD: 4\n"),
        ("empty-name", b"\n" + header),
        ("empty-text", b"From:\n"),
        ("angles", b"x\n  \t>a< b <c>"),
        ("blanks", b" \n \t  \t"),
        ("trailing", b"x\nabc \t\r\n \r\n"),
        ("sjis", b"\x8e\x52\n" + YAMADA + TARO + b"\r\n\x8e\x52: a\r\n"),
        ("repeat", b"aab\naaaab aab aaab"),
        ("prefix-tail", b"abc\nxxab"),
    ]
    rows.append(("long", b"Subject:\n" + long_line(b"Subject: ", 4095) + b"\r\n x\r\nTo: a\r\n"))
    return rows


# ---- Writing -----------------------------------------------------------------------

def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    names = set()
    for name, data in seeds:
        assert name not in names, (target, name)
        names.add(name)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    write("message_id", message_id_mails())
    write("attachments", attachment_mails())
    write("priority", priority_mails())
    write("rewrite", with_flags(address_mails(), list(range(8))))
    write("pipeline", pipeline_mails())
    write("domain_alias", domain_alias_inputs())
    write("address_book", address_book_inputs())
    write("header_text", header_text_inputs())


if __name__ == "__main__":
    main()
