#!/usr/bin/env python3
"""The README's batch section, run as it stands on a folder of simulated
records: every indented block of the section in order, with kavenor-cli on the
PATH. GNU parallel's blocks run only where it is installed. The Slurm job
script is written to its file, and `sbatch` is a stand-in that runs the
script once for every index of --array, as the array's tasks would.

usage: run_batch_readme.py README KAVENOR_CLI WORK_DIR
"""
import json
import os
import shutil
import subprocess
import sys

README, CLI, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
SECTION = "## Batch work: many records"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def blocks():
    with open(README, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index(SECTION)
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("## "))
    found, current = [], []
    for line in lines[start + 1:end]:
        if line.startswith("    "):
            current.append(line[4:])
        elif current:
            found.append("\n".join(current) + "\n")
            current = []
    if current:
        found.append("\n".join(current) + "\n")
    return found


# Runs the script named after --array=FIRST-LAST[%LIMIT] for every index, in
# the folder it was called from, with the log the script's --output names.
FAKE_SBATCH = r'''#!/bin/sh
set -eu
range=${1#--array=}; range=${range%%\%*}; script=$2
first=${range%-*}; last=${range#*-}
log=$(sed -n 's/^#SBATCH --output=//p' "$script")
i=$first
while [ "$i" -le "$last" ]; do
  out=$(printf '%s' "$log" | sed "s/%A/1/; s/%a/$i/")
  SLURM_ARRAY_TASK_ID=$i SLURM_ARRAY_JOB_ID=1 sh "$script" > "$out" 2>&1 || echo "task $i failed" >&2
  i=$((i + 1))
done
'''

shutil.rmtree(WORK, ignore_errors=True)
bin_dir = os.path.join(WORK, "bin")
os.makedirs(bin_dir)
os.symlink(CLI, os.path.join(bin_dir, "kavenor-cli"))
with open(os.path.join(bin_dir, "sbatch"), "w") as f:
    f.write(FAKE_SBATCH)
os.chmod(os.path.join(bin_dir, "sbatch"), 0o755)
env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
has_parallel = shutil.which("parallel") is not None

section = blocks()
scripts = [b for b in section if b.startswith("#!/bin/sh")]
check(len(scripts) == 1, f"{len(scripts)} job scripts in the section")
for script in scripts:
    with open(os.path.join(WORK, "hrv-array.sh"), "w") as f:
        f.write(script)
ran_parallel = False
for block in section:
    if block.startswith("#!/bin/sh"):
        continue
    if "parallel " in block and not has_parallel:
        print("GNU parallel is not installed: left out\n" + block)
        continue
    ran_parallel = ran_parallel or "parallel " in block
    r = subprocess.run(["sh", "-eu", "-c", block], cwd=WORK, env=env, capture_output=True, timeout=600,
                       stdin=subprocess.DEVNULL)
    check(r.returncode == 0, f"status {r.returncode} of\n{block}{r.stderr.decode(errors='replace')}")
    # No progress and no notes: standard error is no terminal here.
    check(r.stderr == b"", f"standard error of\n{block}{r.stderr.decode(errors='replace')}")

records = sorted(n for n in os.listdir(os.path.join(WORK, "records")) if n.endswith(".pwv"))
check(len(records) == 8, f"records: {records}")
results = os.path.join(WORK, "results")
with open(os.path.join(results, "hrv.csv")) as f:
    rows = f.read().splitlines()
check(len(rows) == 1 + len(records), f"hrv.csv has {len(rows)} lines")
rates = []
for record in records:
    stem = record[:-4]
    for kind in ("hrv", "beats"):
        path = os.path.join(results, f"{stem}.{kind}.json")
        check(os.path.exists(path), f"no {path}")
        if not os.path.exists(path):
            continue
        with open(path) as f:
            text = f.read()
        check(text.count("\n") == 1, f"{path}: {text.count(chr(10))} lines")
        doc = json.loads(text)
        if kind == "hrv":
            mean_hr = next(i["value"] for i in doc["standard"]["indexes"] if i["id"] == "mean_hr")
            rates.append((int(stem[1:]), mean_hr))
    log = os.path.join(WORK, "logs", f"1_{records.index(record)}.log")
    check(os.path.exists(log) and os.path.getsize(log) == 0, f"the task log {log} is missing or not empty")
    if ran_parallel:
        check(os.path.getsize(os.path.join(results, f"{stem}.png")) > 10000, f"no report of {record}")
# Each record was simulated at its own rate: the figures are each record's own.
for number, mean_hr in rates:
    check(abs(mean_hr - (56 + 6 * number)) < 5, f"r{number}: mean heart rate {mean_hr}")
if ran_parallel:
    with open(os.path.join(results, "hrv.jsonl")) as f:
        check(len(f.read().splitlines()) == len(records), "hrv.jsonl is not a line a record")
    with open(os.path.join(results, "jobs.log")) as f:
        statuses = [line.split("\t")[6] for line in f.read().splitlines()[1:]]
    check(statuses == ["0"] * len(records), f"parallel's job log: {statuses}")

if failures:
    print(f"{len(failures)} failures", file=sys.stderr)
    sys.exit(1)
print("the batch section runs as written" + ("" if has_parallel else " (without GNU parallel)"))
