#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails unless backend.h's table shows every difference behaviours.json declares, and only those.

A difference shows in backend.h as `[difference: <key>]`, in the column of its backend.
Usage: differences_check.py <behaviours.json> <backend.h>"""
import json
import re
import sys

table = json.load(open(sys.argv[1], encoding="utf-8"))
header = open(sys.argv[2], encoding="utf-8").read()

declared = {}
for row in table["behaviours"]:
    for difference in row.get("differences", []):
        for field in ("backend", "key", "expect", "reason"):
            if not difference.get(field):
                sys.exit("%s: a difference without its %s" % (row["name"], field))
        declared.setdefault(difference["key"], []).append(row["name"])

shown = set(re.findall(r"\[difference: ([a-z_]+)\]", header))
failures = ["declared by %s but not in backend.h: %s" % (", ".join(rows), key)
            for key, rows in sorted(declared.items()) if key not in shown]
failures += ["in backend.h but declared by no behaviour: %s" % key
             for key in sorted(shown - set(declared))]
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
