#!/usr/bin/env python3
"""Writes directory data (for gateway.schema, suffix o=velmoran) with many
people, to standard output, for the benchmarks of mail with many addresses.

  make_people_ldif.py [COUNT] > people.ldif      (COUNT: default 400)
  make_people_ldif.py --no-suffix COUNT          the people alone, to follow
                                                 data that has the suffix
                                                 (with_directory.sh puts them
                                                 behind gateway.ldif)

Person i (from 1) has the address person%04d@velmoran.example.jp and the
name "Person %04d"; every third has a department too, before the name
(so that the plug-in reads it for a recipient's brackets). The address and the
name carry the same number, so a rewritten mail shows at a glance (and to
grep) which addresses got their own name.
"""

import sys

args = sys.argv[1:]
suffix = not (args and args[0] == "--no-suffix")
if not suffix:
    args = args[1:]
count = int(args[0]) if args else 400
out = ["dn: o=velmoran\nobjectClass: gatewayorganization\no: velmoran\n\n"] if suffix else []
for i in range(1, count + 1):
    mail = f"person{i:04d}@velmoran.example.jp"
    entry = f"dn: mail={mail},o=velmoran\nobjectClass: gatewayperson\nmail: {mail}\n"
    if i % 3 == 0:
        entry += f"nerolandepartmentname;lang-ja-jp: Team {i % 7}\n"
    entry += f"cn: Person {i:04d}\n"
    out.append(entry + "\n")
sys.stdout.write("".join(out))
