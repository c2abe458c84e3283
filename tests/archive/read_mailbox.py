#!/usr/bin/python3
# Reads a Maildir or an mbox file with Python's mailbox module, as a mail
# reader would, and writes every message it finds into OUT as 0.eml, 1.eml...
# (mbox: the mboxrd quoting undone). Prints the number of messages.
# Usage: read_mailbox.py maildir|mbox PATH OUT
import mailbox
import os
import re
import sys

kind, path, out = sys.argv[1:4]
box = mailbox.Maildir(path, factory=None, create=False) if kind == "maildir" else mailbox.mbox(path, create=False)
quoted = re.compile(rb"^>(>*From )", re.M)
count = 0
for key in box.keys():
    data = box.get_bytes(key)
    if kind == "mbox":
        data = quoted.sub(rb"\1", data)
    with open(os.path.join(out, "%d.eml" % count), "wb") as f:
        f.write(data)
    count += 1
print(count)
