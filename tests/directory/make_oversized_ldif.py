#!/usr/bin/env python3
"""Writes directory data (for gateway.schema, suffix o=velmoran) whose
entries are too big for a header line, to standard output, for the fault
test of the mail pipeline.

  make_oversized_ldif.py > oversized.ldif

The two persons of the gateway data, taro.yamada and hanako.sato, stand in
five subtrees of their own; a search based at one finds that subtree's:

  o=hugename  each name (cn) is 1 MB long
  o=longname  each name is 4096 bytes: just too long for any header line,
              so mail rewritten from here must look as from o=hugename
  o=hugeline  taro's telephone number and hanako's department are 1 MB
              long, the other values as in gateway.ldif
  o=noline    as o=hugeline without those two values, which is what mail
              rewritten from o=hugeline must look like
  o=many      as in gateway.ldif, but each person has a thousand attributes
              of no interest before the real ones
"""

import base64
import sys

MEGABYTE = 1024 * 1024

TARO = "taro.yamada@velmoran.example.jp"
HANAKO = "hanako.sato@velmoran.example.jp"
# The values of gateway.ldif.
TARO_NAME = "山田 太郎"
HANAKO_NAME = "佐藤 花子"
DEPARTMENT = "営業部"
TITLE = "課長"
TELEPHONE = "03-1234-5678"


def line(name, value):
    """One attribute line; values that are not plain ASCII go as base64."""
    if value.isascii() and not value.startswith((" ", ":", "<")):
        return f"{name}: {value}\n"
    return f"{name}:: {base64.b64encode(value.encode('utf-8')).decode()}\n"


def entry(dn, attributes):
    return f"dn: {dn}\n" + "".join(line(n, v) for n, v in attributes) + "\n"


def subtree(name, taro, hanako):
    base = f"o={name},o=velmoran"
    return (entry(base, [("objectClass", "gatewayorganization"), ("o", name)]) +
            entry(f"mail={TARO},{base}",
                  [("objectClass", "gatewayperson"), ("mail", TARO)] + taro) +
            entry(f"mail={HANAKO},{base}",
                  [("objectClass", "gatewayperson"), ("mail", HANAKO)] + hanako))


def taro(name=TARO_NAME, telephone=TELEPHONE):
    values = [("nerolandepartmentname;lang-ja-jp", DEPARTMENT), ("cn", name),
              ("title;lang-ja-jp", TITLE)]
    if telephone is not None:
        values.append(("telephonenumber", telephone))
    return values


def hanako(name=HANAKO_NAME, department=None):
    values = [("cn", name)]
    if department is not None:
        values.append(("nerolandepartmentname;lang-ja-jp", department))
    return values


# A thousand attribute descriptions the plug-in does not look at: titles in
# made-up languages.
THOUSAND = [(f"title;lang-x{i:04d}", f"title {i}") for i in range(1000)]

out = [entry("o=velmoran", [("objectClass", "gatewayorganization"),
                            ("o", "velmoran")])]
out.append(subtree("hugename", taro(name="N" * MEGABYTE),
                   hanako(name="N" * MEGABYTE)))
out.append(subtree("longname", taro(name="N" * 4096), hanako(name="N" * 4096)))
out.append(subtree("hugeline", taro(telephone="0" * MEGABYTE),
                   hanako(department="D" * MEGABYTE)))
out.append(subtree("noline", taro(telephone=None), hanako()))
out.append(subtree("many", THOUSAND + taro(), THOUSAND + hanako()))
sys.stdout.write("".join(out))
