#!/usr/bin/env python3
"""The conventions every command of kavenor-cli keeps, as one table over the
commands, against the real program:

- --help exits 0 with the help on standard output;
- an unknown option exits 2 with the usage on standard error;
- a file that is not a record (garbage, an empty file) and a missing file
  exit 1 with a message naming the file, and write nothing;
- JSON on standard output parses and is one line (indented only with --pretty);
- nothing on standard error when it is not a terminal (no progress), and
  -q/--quiet where a command prints notes;
- "-" reads standard input where a command takes it, and "-o -" writes the
  exports to standard output, the same bytes as a named file.

usage: run_cli_conventions.py KAVENOR_CLI MAKE_PULSE_RECORD WORK_DIR
"""
import json
import os
import shutil
import subprocess
import sys

CLI, MAKE_RECORD, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


# Copies of standard input go to the work folder, where what is left shows.
ENV = dict(os.environ, TMPDIR=WORK)


def run(words, stdin=subprocess.DEVNULL):
    return subprocess.run([CLI, *words], cwd=WORK, stdin=stdin, capture_output=True, timeout=300, env=ENV)


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
REC = os.path.join(WORK, "steady.pwv")
subprocess.run([MAKE_RECORD, REC, "60", "75", "180"], check=True, capture_output=True)
GARBAGE = os.path.join(WORK, "garbage.pwv")
with open(GARBAGE, "wb") as f:
    f.write(bytes(range(256)) * 64)
EMPTY = os.path.join(WORK, "empty.pwv")
open(EMPTY, "wb").close()
MISSING = os.path.join(WORK, "missing.pwv")
TEXT = os.path.join(WORK, "samples.txt")
with open(TEXT, "w") as f:
    f.writelines(f"{512 + int(200 * ((i % 80) / 80.0))}\n" for i in range(3000))
OUT = os.path.join(WORK, "out")

has_report = run(["report", "--help"]).returncode == 0

# name: the words of a run (IN is the file read, OUT the file written), whether
# IN must be a record, the output file's suffix, what standard output holds
# ("json", "text" or None for nothing after --quiet), and whether it takes
# --quiet. Commands that ask the network are only parsed.
COMMANDS = {
    "info": (["IN"], True, None, "text", True),
    "info --json": (["IN", "--json"], True, None, "json", True),
    "hrv": (["IN"], True, None, "text", True),
    "hrv --json": (["IN", "--json"], True, None, "json", True),
    "hrv --csv": (["--csv", "IN"], True, None, "text", True),
    "beats --json": (["IN", "--json"], True, None, "json", True),
    "diagnose --json": (["IN", "--json"], True, None, "json", True),
    "pulse --auto --json": (["IN", "--auto", "--json"], True, None, "json", True),
    "pulse --points": (["IN", "--points", "0.1:0.1,0.2:0.5,0.3:0.4,0.4:0.45,0.6:0.2"], True, None, "text", True),
    "export": (["IN", "-o", "OUT"], True, ".txt", None, True),
    "edf": (["IN", "-o", "OUT"], True, ".edf", "json", True),
    "import": (["IN", "-o", "OUT", "--rate", "100"], False, ".pwv", "text", True),
    "simulate": (["-o", "OUT", "--seconds", "5"], None, ".pwv", "text", True),
}
if has_report:
    COMMANDS["report"] = (["IN", "-o", "OUT"], True, ".png", "json", True)
# Where a command does not keep a convention yet: (command, convention), such
# as ("edf", "pretty").
NOT_YET = set()
ONLY_PARSED = ["update-check", "version"]


def words_of(key, source, output):
    words, *_ = COMMANDS[key]
    name = key.split()[0]
    return [name] + [source if w == "IN" else output if w == "OUT" else w for w in words]


def one_line_json(text, what):
    lines = text.splitlines()
    check(len(lines) == 1, f"{what}: JSON on {len(lines)} lines")
    try:
        return json.loads(text)
    except ValueError as e:
        check(False, f"{what}: JSON does not parse ({e}): {text[:200]!r}")
        return None


names = sorted({k.split()[0] for k in COMMANDS} | set(ONLY_PARSED))
for name in names:
    r = run([name, "--help"])
    check(r.returncode == 0 and b"sage: kavenor-cli " + name.encode() in r.stdout,
          f"{name} --help: {r.returncode} {r.stdout[:120]!r}")
    check(r.stderr == b"", f"{name} --help wrote on standard error: {r.stderr[:200]!r}")
    r = run([name, "--no-such-option"])
    check(r.returncode == 2 and r.stderr != b"", f"{name} --no-such-option: {r.returncode}")
    check((name, "usage") in NOT_YET or b"usage: kavenor-cli " + name.encode() in r.stderr,
          f"{name} --no-such-option: no usage line in {r.stderr[:300]!r}")
    check(r.stdout == b"", f"{name} --no-such-option wrote on standard output: {r.stdout[:200]!r}")

suffix_counter = 0
for key, (words, needs_record, suffix, stdout_kind, quiet) in COMMANDS.items():
    name = key.split()[0]
    suffix_counter += 1
    output = f"{OUT}{suffix_counter}{suffix or ''}"
    source = TEXT if needs_record is False else REC

    # A run on good input: JSON on one line, nothing on standard error.
    r = run(words_of(key, source, output))
    check(r.returncode == 0, f"{key}: {r.returncode} {r.stderr[:300]!r}")
    if (name, "progress") not in NOT_YET:
        check(r.stderr == b"", f"{key}: standard error not empty when it is no terminal: {r.stderr[:300]!r}")
    if stdout_kind == "json":
        doc = one_line_json(r.stdout.decode("utf-8", "replace"), key)
        pretty = run(words_of(key, source, output) + ["--pretty"]) if (name, "pretty") not in NOT_YET else None
        if pretty is not None:
            check(pretty.returncode == 0 and pretty.stdout.count(b"\n") > 1,
                  f"{key} --pretty: {pretty.returncode} {pretty.stdout[:120]!r}")
            try:
                same = json.loads(pretty.stdout) == doc
            except ValueError:
                same = False
            check(same, f"{key} --pretty: not the same JSON")
    if quiet:
        r = run(words_of(key, source, output) + ["--quiet"])
        check(r.returncode == 0 and r.stderr == b"", f"{key} --quiet: {r.returncode} {r.stderr[:300]!r}")
        if stdout_kind is None or name in ("simulate", "import"):
            check(r.stdout == b"", f"{key} --quiet printed {r.stdout[:200]!r}")

    if needs_record is None:
        continue
    # A file that is not a record, an empty one and one that is not there.
    bad = [(MISSING, b"cannot ")]
    if needs_record:
        bad += [(GARBAGE, b"is not a record"), (EMPTY, b"is not a record")]
    for path, message in bad:
        target = f"{OUT}{suffix_counter}bad{suffix or ''}"
        r = run(words_of(key, path, target))
        check(r.returncode == 1, f"{key} on {os.path.basename(path)}: status {r.returncode}")
        check(message in r.stderr and os.path.basename(path).encode() in r.stderr,
              f"{key} on {os.path.basename(path)}: {r.stderr[:300]!r}")
        check(not os.path.exists(target), f"{key} on {os.path.basename(path)} wrote {target}")
        if stdout_kind == "json":
            check(r.stdout == b"", f"{key} on {os.path.basename(path)} printed {r.stdout[:200]!r}")

# Several records at once: one that is not a record fails the run (status 1)
# and is named; the others still get their rows.
r = run(["hrv", "--csv", REC, GARBAGE, REC])
rows = r.stdout.splitlines()
check(r.returncode == 1 and len(rows) == 3 and b"garbage.pwv is not a record" in r.stderr,
      f"hrv --csv with a non-record among them: {r.returncode} {len(rows)} rows {r.stderr!r}")

# A record of a few seconds holds one time mark: its samples make it a record.
short = os.path.join(WORK, "short.pwv")
check(run(["simulate", "-o", short, "--seconds", "3", "--quiet"]).returncode == 0, "simulate 3 s")
for words in (["hrv", short], ["beats", short, "--json"], ["export", short, "-o", short + ".txt"]):
    r = run(words)
    check(r.returncode == 0, f"{' '.join(words[:1])} on a record of 3 s: {r.returncode} {r.stderr[:200]!r}")

# diagnose --list is JSON too.
r = run(["diagnose", "--list"])
if r.returncode == 0:
    one_line_json(r.stdout.decode("utf-8", "replace"), "diagnose --list")

# "-": standard input.
with open(REC, "rb") as f:
    r = run(["info", "-", "--json"], stdin=f)
direct = run(["info", REC, "--json"])
check(r.returncode == 0 and r.stdout == direct.stdout, f"info - : {r.returncode} {r.stdout[:200]!r} {r.stderr!r}")
with open(GARBAGE, "rb") as f:
    r = run(["info", "-"], stdin=f)
check(r.returncode == 1 and b"standard input is not a record" in r.stderr, f"info - on garbage: {r.stderr!r}")
piped = os.path.join(WORK, "piped.pwv")
with open(TEXT, "rb") as f:
    r = run(["import", "-", "-o", piped, "--rate", "100"], stdin=f)
from_file = os.path.join(WORK, "from_file.pwv")
named = run(["import", TEXT, "-o", from_file, "--rate", "100"])
check(r.returncode == 0 and r.stdout == named.stdout, f"import - : {r.returncode} {r.stdout!r} {r.stderr!r}")
samples = [run(["info", p, "--json"]).stdout for p in (piped, from_file)]
parsed = [json.loads(s)["samples"] if s else None for s in samples]
check(parsed[0] is not None and parsed[0] == parsed[1], f"import - wrote other samples: {parsed}")
r = run(["import", "-", "-o", os.path.join(WORK, "none.pwv"), "--rate", "100"], stdin=subprocess.DEVNULL)
check(r.returncode == 1 and b"standard input" in r.stderr and not os.path.exists(os.path.join(WORK, "none.pwv")),
      f"import - from nothing: {r.returncode} {r.stderr!r}")
leftover = [n for n in os.listdir(WORK) if n.startswith("kavenor-stdin-")]
check(not leftover, f"copies of standard input left: {leftover}")

# "-o -": the bytes a named file gets, on standard output and nothing else
# there; edf's summary goes to standard error instead, naming "-".
for name, suffix in (("export", ".txt"), ("edf", ".edf")):
    named = os.path.join(WORK, "named" + suffix)
    to_file = run([name, REC, "-o", named])
    piped = run([name, REC, "-o", "-"])
    with open(named, "rb") as f:
        expected = f.read()
    check(to_file.returncode == 0 and piped.returncode == 0 and len(expected) > 0 and piped.stdout == expected,
          f"{name} -o -: {piped.returncode} {len(piped.stdout)} bytes, the file {len(expected)}: {piped.stderr[:200]!r}")
    if name == "edf":
        try:
            summary, from_file = json.loads(piped.stderr), json.loads(to_file.stdout)
        except ValueError:
            summary, from_file = None, None
        check(summary is not None and summary.pop("file") == "-" and from_file.pop("file") == named
              and summary == from_file, f"edf -o -: the summary on standard error {piped.stderr[:300]!r}")
    else:
        check(piped.stderr == b"", f"export -o -: standard error {piped.stderr[:200]!r}")
    r = run([name, GARBAGE, "-o", "-"])
    check(r.returncode == 1 and r.stdout == b"", f"{name} -o - on garbage: {r.returncode} {r.stdout[:100]!r}")
leftover = [n for n in os.listdir(WORK) if n.startswith("kavenor-stdout-")]
check(not leftover, f"temporary files for standard output left: {leftover}")

if failures:
    print(f"{len(failures)} failures", file=sys.stderr)
    sys.exit(1)
print("all conventions kept")
