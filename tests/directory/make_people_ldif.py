#!/usr/bin/env python3
"""Writes directory data (for gateway.schema, suffix o=velmoran) with many
people, to standard output, for the benchmarks of mail with many addresses.

  make_people_ldif.py [COUNT] > people.ldif      (COUNT: default 400)

Person i (from 1) has the address person%04d@velmoran.example.jp and the
name "Person %04d"; every third has a department too, before the name
(so that the plug-in reads it for a recipient's brackets). The address and the
name carry the same number, so a rewritten mail shows at a glance (and to
grep) which addresses got their own name.
"""

import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 400
out = ["dn: o=velmoran\nobjectClass: gatewayorganization\no: velmoran\n\n"]
for i in range(1, count + 1):
    mail = f"person{i:04d}@velmoran.example.jp"
    entry = f"dn: mail={mail},o=velmoran\nobjectClass: gatewayperson\nmail: {mail}\n"
    if i % 3 == 0:
        entry += f"nerolandepartmentname;lang-ja-jp: Team {i % 7}\n"
    entry += f"cn: Person {i:04d}\n"
    out.append(entry + "\n")
sys.stdout.write("".join(out))
