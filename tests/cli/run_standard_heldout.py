#!/usr/bin/env python3
# Held-out check of the standard figures: takes the intervals that
# `kavenor-cli beats --json` lists for a record (the beats with an interval),
# recomputes the figures with the independent reference of
# tests/analysis/standard_hrv_reference.py, and compares them with the
# "standard" object of `kavenor-cli hrv --json` for each preset and spectrum.
# Usage: run_standard_heldout.py KAVENOR_CLI RECORD
# Exit 0 when every figure agrees (the command reads the intervals as 32-bit
# reals, the beat list prints microseconds: within 0.1 %, band powers and
# entropies within 1 %, peak frequencies within 0.002 Hz), 77 without numpy or
# scipy, 1 otherwise.
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis"))
try:
    import numpy as np
    import standard_hrv_reference as ref
except ImportError:
    sys.exit(77)


# Within 1 %: band powers and what is made of them (a small band of a few ms^2
# moves by a fraction of a percent with the last digits of the intervals), and
# the entropies (a pair of templates just at the distance r matches or not).
LOOSE = {"vlf", "lf", "hf", "tp", "vlf_pct", "lf_pct", "hf_pct", "lf_nu", "hf_nu", "lf_hf", "sampen", "apen"}


def run(*args):
    return json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


def main():
    cli, record = sys.argv[1], sys.argv[2]
    listed = run(cli, "beats", record, "--json")["beats"]
    beats = [b for b in listed if b["interval"] is not None]
    t = np.array([b["time"] for b in beats])
    rr = np.array([b["interval"] for b in beats])
    # Two intervals are successive when no beat of the list lies between their
    # beats: a beat left out, or one that starts a stretch (no interval), breaks
    # the series.
    position = [i for i, b in enumerate(listed) if b["interval"] is not None]
    successive = np.diff(np.array(position)) == 1
    failures = 0
    for preset, spectrum in (("taskforce", "welch"), ("taskforce", "lomb"), ("taskforce", "ar"),
                             ("classic", "classic")):
        want = ref.figures(t, rr, preset, spectrum, successive)
        got = run(cli, "hrv", record, "--json", "--preset", preset, "--spectrum", spectrum)["standard"]
        if got["intervals"] != len(rr):
            print(f"{preset}/{spectrum}: {got['intervals']} intervals, the beat list has {len(rr)}")
            failures += 1
        compared = 0
        for index in got["indexes"]:
            w = want.get(index["id"])
            v = index["value"]
            if w is None or v is None:
                if (w is None) != (v is None):
                    print(f"{preset}/{spectrum} {index['id']}: {v} ({index['reason']}), reference {w}")
                    failures += 1
                continue
            compared += 1
            if index["id"].endswith("_peak"):
                # A flat band's peak can move by a few grid steps.
                tolerance = 0.002
            elif index["id"] in LOOSE:
                tolerance = 1e-2 * abs(w) + 1e-6
            else:
                tolerance = 1e-3 * abs(w) + 1e-6
            if abs(v - w) > tolerance:
                print(f"{preset}/{spectrum} {index['id']}: {v}, reference {w}")
                failures += 1
        print(f"{preset}/{spectrum}: {compared} figures compared")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
