#!/usr/bin/python3
"""Reads wizard QR texts as the mobile application does, one per input line:
"1;1;1;" (camera) or "2;1;1;" (recorder and the rest), login, ";", password, ";",
twelve hexadecimal digits of the MAC address. Prints one JSON object per line."""
import json
import re
import sys

KINDS = {"1;1;1;": "camera", "2;1;1;": "recorder"}

for line in sys.stdin:
    text = line.rstrip("\n")
    kind = KINDS.get(text[:6])
    rest = text[6:]
    login, sep1, tail = rest.partition(";")
    password, sep2, mac = tail.rpartition(";")
    ok = kind is not None and sep1 and sep2 and re.fullmatch(r"[0-9A-Fa-f]{12}", mac)
    if not ok:
        print(json.dumps({"error": "not a wizard code"}))
        continue
    pairs = ":".join(mac[i:i + 2] for i in range(0, 12, 2)).upper()
    print(json.dumps({"kind": kind, "login": login, "password": password, "mac": pairs}))
