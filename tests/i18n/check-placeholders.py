#!/usr/bin/python3
"""Fails when a translation's placeholders ({0}, {1}...) are not those of its English text.

    check-placeholders.py CATALOGUE.po

A translation that drops one loses what it stands for (a name, a number); one with a number the English text does
not have makes the program fall back to English. Reads the catalogue as msgcat writes it (one line per string).
"""
import re
import subprocess
import sys


def unquote(text):
    return text[1:-1].encode("latin-1", "backslashreplace").decode("unicode_escape")


def entries(path):
    flat = subprocess.run(["msgcat", "--no-wrap", "--no-location", path], check=True, capture_output=True,
                          text=True).stdout
    for block in flat.split("\n\n"):
        fields = {}
        for line in block.splitlines():
            match = re.match(r'^(msgid|msgid_plural|msgstr(?:\[\d+\])?) (".*")$', line)
            if match:
                fields[match.group(1)] = unquote(match.group(2))
        if fields.get("msgid"):
            yield fields


def placeholders(text):
    return set(re.findall(r"(?<!\{)\{(\d+)\}", text))


faults = 0
for fields in entries(sys.argv[1]):
    english = placeholders(fields["msgid"]) | placeholders(fields.get("msgid_plural", ""))
    for key, value in fields.items():
        if key.startswith("msgstr") and value and placeholders(value) != english:
            print(f"{key} of {fields['msgid']!r}: {sorted(placeholders(value))}, the English text has {sorted(english)}")
            faults += 1
sys.exit(1 if faults else 0)
