#!/usr/bin/python3
# Reads a POP3 mailbox's overview the plain way, for comparison: Python's
# poplib, UIDL and LIST, then one TOP n 0 at a time, each waiting for its
# reply, then QUIT.
# Usage: poplib_overview.py HOST PORT USER   (the password is the first line of standard input)
import poplib
import sys


def main():
    host, port, user = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    password = sys.stdin.readline().rstrip("\r\n")
    pop = poplib.POP3(host, port, timeout=120)
    pop.user(user)
    pop.pass_(password)
    count, _size = pop.stat()
    pop.uidl()
    pop.list()
    for number in range(1, count + 1):
        pop.top(number, 0)
    pop.quit()
    print(count)


main()
