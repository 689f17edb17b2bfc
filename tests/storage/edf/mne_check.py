#!/usr/bin/env python3
"""Reads an EDF+ file with MNE and compares it with the expected values.

usage: mne_check.py FILE.edf EXPECTED.json
Exit 0 when they agree, 1 when not, 77 when MNE is not installed.
"""
import json
import sys

try:
    import mne
    import numpy as np
except ImportError:
    sys.exit(77)


def main():
    edf, expected_path = sys.argv[1], sys.argv[2]
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    raw = mne.io.read_raw_edf(edf, preload=True, verbose="error")
    problems = []
    if raw.info["sfreq"] != expected["rate"]:
        problems.append(f"rate {raw.info['sfreq']}")
    if raw.ch_names[:2] != ["Pleth", "HR"]:
        problems.append(f"channels {raw.ch_names}")
    start = raw.info["meas_date"].strftime("%Y-%m-%d %H:%M:%S")
    if start != expected["start"]:
        problems.append(f"start {start}, expected {expected['start']}")
    pleth = raw.get_data(picks=["Pleth"])[0]
    want = np.array(expected["samples"])
    # MNE reads the data records one after another, whatever their onsets: the
    # expected samples stand at their true times, pauses filled, and only the
    # last data record is padded.
    if len(pleth) != expected["records"] * 100:
        problems.append(f"{len(pleth)} samples, expected {expected['records']} data records")
    if len(pleth) < len(want) or not np.allclose(pleth[: len(want)], want, atol=1e-9, rtol=0):
        problems.append("samples differ")
    got_notes = [(round(o, 4), round(d, 4), t) for o, d, t in
                 zip(raw.annotations.onset, raw.annotations.duration, raw.annotations.description)]
    # MNE keeps annotations within the data it sees (the data records one after
    # another) and shortens those that reach past its end.
    end = len(pleth) / raw.info["sfreq"]
    want_notes = [(round(o, 4), round(min(d, end - o), 4), t) for o, d, t in expected["annotations"] if o <= end]
    if sorted(got_notes) != sorted(want_notes):
        problems.append(f"annotations {got_notes} != {want_notes}")
    for p in problems:
        print("mne_check:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
