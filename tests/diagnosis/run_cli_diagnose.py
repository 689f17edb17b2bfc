#!/usr/bin/env python3
"""kavenor-cli diagnose through its real command line, byte for byte.
usage: run_cli_diagnose.py CLI MAKE_DB MAKE_RECORD DATA_DIR WORK_DIR"""
import hashlib
import json
import os
import subprocess
import sys

cli, make_db, make_record, data, work = sys.argv[1:6]
os.makedirs(work, exist_ok=True)
rules = os.path.join(work, "rules.ddb")
override = os.path.join(work, "override.ddb")
record = os.path.join(work, "aged.pwv")
young = os.path.join(work, "young.pwv")
subprocess.run([make_db, os.path.join(data, "cli_rules.json"), rules], check=True)
subprocess.run([make_db, os.path.join(data, "cli_override.json"), override], check=True)
contour = os.path.join(work, "contour.ddb")
subprocess.run([make_db, os.path.join(data, "cli_contour.json"), contour], check=True)
subprocess.run([make_record, record, "120", "75", "61", "170"], check=True)
subprocess.run([make_record, young, "120", "75", "сорок", "170"], check=True)
before = {p: hashlib.sha256(open(p, "rb").read()).hexdigest() for p in (record, young, rules)}
points = "0.10:0.1,0.25:0.9,0.40:0.45,0.55:0.6,0.95:0.1"

CR = "\r\n"
cases = [
    # (words, exit status, exact standard output or None, text in standard error or None)
    (["diagnose", record, "--db", rules], 0,
     "{Пульс 70-80} ЧСС в коридоре" + CR + "вторая строка" + CR + "{Старше 60} возраст" + CR, ""),
    # An age in words matches no age limit.
    (["diagnose", young, "--db", rules], 0, "{Пульс 70-80} ЧСС в коридоре" + CR + "вторая строка" + CR, ""),
    # Points give the pulse-wave indexes; the height comes from the record.
    (["diagnose", young, "--db", rules, "--points", points], 0,
     "{Пульс 70-80} ЧСС в коридоре" + CR + "вторая строка" + CR + "{Жёсткость} по точкам" + CR, ""),
    (["diagnose", young, "--db", rules, "--points", points, "--height", "0"], 0,
     "{Пульс 70-80} ЧСС в коридоре" + CR + "вторая строка" + CR, ""),
    # Later files replace entries of earlier ones wholly; new entries go last.
    (["diagnose", record, "--db", rules, "--db", override], 0,
     "{Старше 60} возраст" + CR + "{Новый} добавлен" + CR, ""),
    (["diagnose", record, "--db", override, "--from", "0", "--to", "5"], 0,
     "Автоматическая диагностика результатов не дала." + CR, ""),
    (["diagnose", record, "--db", os.path.join(work, "missing.ddb")], 1, "", "cannot read the database"),
    (["diagnose", os.path.join(work, "missing.pwv"), "--db", rules], 1, "", "cannot open"),
    (["diagnose", "--db", rules], 2, "", "give a RECORD or --list"),
    (["diagnose", record, "--list"], 2, "", "give a RECORD or --list"),
    (["diagnose", record, "--db", rules, "--points", "1:2,3:4"], 2, "", "--points wants five"),
    (["diagnose", record, "--from", "soon"], 2, "", "--from"),
    (["diagnose", "--help"], 0, None, ""),
    # The contour indexes exist only with --auto; the synthetic wave's c and d
    # merge, so the ageing index is missing and its limit does not hold.
    (["diagnose", record, "--db", contour, "--auto"], 0, "{Жёсткая средняя волна} " + CR, ""),
    (["diagnose", record, "--db", contour], 0, "Автоматическая диагностика результатов не дала." + CR, ""),
    (["diagnose", "--list", "--auto", "--db", contour], 2, "", "--auto"),
]
failures = []
for words, status, stdout, stderr in cases:
    r = subprocess.run([cli] + words, capture_output=True)
    out, err = r.stdout.decode("utf-8"), r.stderr.decode("utf-8")
    if r.returncode != status or (stdout is not None and out != stdout) or (stderr and stderr not in err) \
            or (stderr == "" and err != ""):
        failures.append(f"{words}: status {r.returncode}\n  stdout {out!r}\n  stderr {err!r}")

# --list: the merged entries with their limits, in database order.
r = subprocess.run([cli, "diagnose", "--list", "--db", rules, "--db", override], capture_output=True)
listed = json.loads(r.stdout) if r.returncode == 0 else None
expected = [
    (11, "Пульс заменён", [{"feature": "<ЧСС(HR)>, уд/мин", "min": None, "max": 10}]),
    (12, "Старше 60", [{"feature": "Возраст, лет", "min": 60, "max": None}]),
    (13, "Жёсткость", [{"feature": "ИЖ, м/с", "min": 1, "max": None}]),
    (14, "Никогда", [{"feature": "<ЧСС(HR)>, уд/мин", "min": None, "max": 10}]),
    (15, "Без пределов", []),
    (16, "Новый", [{"feature": "<ЧСС(HR)>, уд/мин", "min": 70.5, "max": None}]),
]
if listed is None or [(e["id"], e["name"], e["limits"]) for e in listed] != expected:
    failures.append(f"--list: {r.stdout!r} {r.stderr!r}")

# --json gives the text with the measurement it came from.
r = subprocess.run([cli, "diagnose", record, "--db", rules, "--json"], capture_output=True)
doc = json.loads(r.stdout) if r.returncode == 0 else {}
m = doc.get("measurements", {})
if m.get("Возраст, лет") != 61 or not 74 < m.get("<ЧСС(HR)>, уд/мин", 0) < 76 or "{Старше 60}" not in doc.get("text", ""):
    failures.append(f"--json: {r.stdout!r}")

# With --auto the contour indexes are under their ids; a missing one is null
# with the reason.
r = subprocess.run([cli, "diagnose", record, "--db", contour, "--auto", "--json"], capture_output=True)
doc = json.loads(r.stdout) if r.returncode == 0 else {}
m, why = doc.get("measurements", {}), doc.get("reasons", {})
if not 5 < (m.get("stiffness_si") or 0) < 12 or m.get("sdppg_ageing", 0) is not None \
        or "merged" not in why.get("sdppg_ageing", "") or not isinstance(m.get("sdppg_b_a"), (int, float)):
    failures.append(f"--auto --json: {r.stdout!r}")

for p, h in before.items():
    if hashlib.sha256(open(p, "rb").read()).hexdigest() != h:
        failures.append(f"{p} was changed")
if failures:
    print("\n".join(failures))
    sys.exit(1)
