#!/usr/bin/env python3
"""The files kavenor-cli writes, end to end, against the real program:

- file names are bytes: names that are not UTF-8 come out of simulate, info,
  export, edf and report unchanged, and never land on another name;
- an export that fails (the disk fills up) or is killed (kill -9 at several
  points) leaves the previous file as it was, and the next command writing
  into that folder removes what the killed one left.

usage: run_cli_write_safety.py KAVENOR_CLI MAKE_PULSE_RECORD WORK_DIR
"""
import hashlib
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

CLI, MAKE_RECORD, WORK = (os.fsencode(a) for a in sys.argv[1:4])
MARKER = b".kavenor-tmp-"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(*args, limit=None):
    def limited():
        if limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return subprocess.run([CLI, *args], cwd=WORK, capture_output=True, preexec_fn=limited)


def digest(name):
    with open(os.path.join(WORK, name), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def temporaries():
    return [n for n in os.listdir(WORK) if MARKER in n]


def names_keep_their_bytes():
    # A file under the name a lossy conversion would make of the first one.
    with open(os.path.join(WORK, b"rec?.pwv"), "wb") as f:
        f.write(b"someone else's file")
    # The report command is there only in a build with the GUI libraries.
    writers = [(b"export", b".txt"), (b"edf", b".edf")]
    if run(b"report", b"--help").returncode == 0:
        writers.append((b"report", b".png"))
    for record in (b"rec\xff.pwv", "запись.pwv".encode(), b"\xcf\xf0\xe8\xe2\xe5\xf2.pwv", b"rec\xc3\x28.pwv"):
        r = run(b"simulate", b"-o", record, b"--seconds", b"8")
        check(r.returncode == 0, b"simulate -o %r: %r" % (record, r.stderr))
        check(os.path.isfile(os.path.join(WORK, record)), "simulate wrote %r under its own name" % record)
        r = run(b"info", record)
        check(r.returncode == 0 and b"length:" in r.stdout, b"info %r: %r" % (record, r.stderr))
        stem = record[:-4]
        for command, suffix in writers:
            out = stem + b"\xfe" + suffix
            extra = [b"--no-diagnosis"] if command == b"report" else []
            r = run(command, record, b"-o", out, *extra)
            check(r.returncode == 0, b"%s -o %r: %r" % (command, out, r.stderr))
            check(os.path.isfile(os.path.join(WORK, out)), "%s wrote %r under its own name" % (command, out))
    with open(os.path.join(WORK, b"rec?.pwv"), "rb") as f:
        check(f.read() == b"someone else's file", "rec?.pwv untouched")
    expected = {b"rec?.pwv"}
    for record in (b"rec\xff", "запись".encode(), b"\xcf\xf0\xe8\xe2\xe5\xf2", b"rec\xc3\x28"):
        expected |= {record + b".pwv"} | {record + b"\xfe" + suffix for _, suffix in writers}
    check(set(os.listdir(WORK)) == expected, "exactly the names asked for: %r" % sorted(os.listdir(WORK)))


def failed_export_keeps_the_previous_file():
    r = run(b"export", b"long.pwv", b"-o", b"long.txt", b"--to", b"60")
    check(r.returncode == 0, "a first export")
    before = digest(b"long.txt")
    r = run(b"export", b"long.pwv", b"-o", b"long.txt", b"--freq", b"2000", limit=1 << 20)
    check(r.returncode == 1, "a full disk fails the export (status %d)" % r.returncode)
    check(b"100%" not in r.stderr, "no 100%% before the failure: %r" % r.stderr[-200:])
    check(b"long.txt" in r.stderr, "the failure names the file: %r" % r.stderr[-200:])
    check(digest(b"long.txt") == before, "the previous export is intact after a full disk")
    check(temporaries() == [], "no temporary after a failed export: %r" % temporaries())


def killed_export_keeps_the_previous_file():
    before = digest(b"long.txt")
    # Points of the export: its temporary just made, a third and two thirds of
    # the way (a full export is about 63 MB).
    for share in (0.0, 0.33, 0.66):
        child = subprocess.Popen([CLI, b"export", b"long.pwv", b"-o", b"long.txt", b"--freq", b"2000",
                                  b"--no-intervals"], cwd=WORK, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        killed_at = None
        deadline = time.monotonic() + 120
        while child.poll() is None and time.monotonic() < deadline:
            names = temporaries()
            if names:
                try:
                    size = os.path.getsize(os.path.join(WORK, names[0]))
                except FileNotFoundError:
                    size = -1
                if size >= share * 63e6:
                    child.send_signal(signal.SIGKILL)
                    killed_at = size
                    break
            time.sleep(0.001)
        child.wait()
        check(killed_at is not None, "the export was killed at %d%%" % (share * 100))
        check(digest(b"long.txt") == before, "the previous export is intact after kill -9 at %d%%" % (share * 100))
        left = temporaries()
        check(len(left) == 1, "the killed export left its temporary: %r" % left)
        # The next command that writes into the folder sweeps it.
        r = run(b"export", b"long.pwv", b"-o", b"other.txt", b"--to", b"10")
        check(r.returncode == 0, "the next export")
        check(temporaries() == [], "the next export removed what the killed one left: %r" % temporaries())
        check(digest(b"long.txt") == before, "and left the previous export alone")


def main():
    global WORK
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, b"names"))
    base = WORK
    WORK = os.path.join(base, b"names")
    names_keep_their_bytes()
    WORK = base
    subprocess.run([MAKE_RECORD, os.path.join(WORK, b"long.pwv"), b"7200", b"70", b"170"], check=True)
    failed_export_keeps_the_previous_file()
    killed_export_keeps_the_previous_file()
    if failures:
        sys.exit("%d checks failed" % len(failures))
    print("all checks passed")


if __name__ == "__main__":
    main()
