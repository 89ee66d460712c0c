#!/usr/bin/env python3
"""Writes the many persons of the gateway's directory to standard output,
for with_directory.sh to add behind gateway.ldif: a mail with more
addresses than one search holds.

  person.N@velmoran.example.jp   cn "Person N", for every even N below 200
"""

import sys

for n in range(0, 200, 2):
    sys.stdout.write(f"dn: mail=person.{n}@velmoran.example.jp,o=velmoran\n"
                     "objectClass: gatewayperson\n"
                     f"mail: person.{n}@velmoran.example.jp\n"
                     f"cn: Person {n}\n\n")
