#!/usr/bin/env python3
"""Runs a program with its standard error on a pseudo-terminal, as a person at
a terminal sees it, and passes what it wrote there on to this script's own
standard error (line ends back to LF); standard input and output are this
script's. Exits with the program's status.

usage: stderr_on_terminal.py PROGRAM [ARGS...]
"""
import os
import pty
import subprocess
import sys
import termios

master, slave = pty.openpty()
# No CR added before each LF: the text arrives as the program wrote it.
attrs = termios.tcgetattr(slave)
attrs[1] &= ~termios.OPOST
termios.tcsetattr(slave, termios.TCSANOW, attrs)
child = subprocess.Popen(sys.argv[1:], stderr=slave)
os.close(slave)
written = bytearray()
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:  # EIO: the program closed its end
        break
    if not chunk:
        break
    written += chunk
os.close(master)
status = child.wait()
sys.stderr.buffer.write(bytes(written))
sys.stderr.flush()
sys.exit(status if status >= 0 else 128 - status)
