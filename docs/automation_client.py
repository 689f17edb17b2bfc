#!/usr/bin/python3
"""Reads Kavenor's live values and a record through its automation objects.

    docs/automation_client.py RECORD.pwv

Connects the sensor, reads the raw samples and the heart rate every second for
ten seconds, then opens RECORD.pwv and prints its length and first samples.
Kavenor must be running on this session bus, or installed (cmake --install),
in which case the first call starts it. Needs Debian's python3-dbus.
"""
import os
import sys
import time

import dbus

SERVICE = "org.quorin.Kavenor"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    record_path = os.path.abspath(sys.argv[1])  # Kavenor takes absolute names only

    bus = dbus.SessionBus()
    device = dbus.Interface(bus.get_object(SERVICE, "/CoDevice"), "org.quorin.Kavenor.ICoDevice")
    record = dbus.Interface(bus.get_object(SERVICE, "/CoRecord"), "org.quorin.Kavenor.ICoRecord")

    if device.Connect(timeout=60) != 1:
        print("no sensor unit found")
        return 1
    device.GetRawData()  # start afresh
    for second in range(1, 11):
        time.sleep(1.0)
        raw = device.GetRawData()
        print("%2d s: %3d raw values (last %s), heart rate %.1f /min, DC=%d, HF=%d, LF=%d"
              % (second, len(raw), raw[-1] if raw else "-", device.GetHeartRate(),
                 device.GetDcOffset(), device.GetHfAmp(), device.GetLfAmp()))

    try:
        ok = record.OpenFile(record_path)
    except dbus.exceptions.DBusException as error:
        print("cannot open %s: %s" % (record_path, error.get_dbus_name()))
        return 1
    print("%s: %s, length %.2f s" % (record_path, "a record" if ok else "no record", record.GetLength()))
    if ok:
        record.GoToPos(0.0)
        samples = record.ReadSamples(10)
        print("first samples (x 1/1000):", [int(s) for s in samples])
        # The heart rate comes from the status entries passed while reading.
        middle = record.GoToPos(record.GetLength() / 2)
        record.ReadSamples(100)
        print("heart rate at %.2f s: %.1f /min" % (middle, record.GetHeartRate()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
