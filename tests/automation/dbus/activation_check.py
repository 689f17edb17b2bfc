#!/usr/bin/python3
"""D-Bus activation of the real program, on a private bus whose service file
starts it with the simulated sensor unit:

  activation_check.py KAVENOR

A call to org.quorin.Kavenor starts Kavenor; the device connects and delivers
raw data; a second Kavenor started by hand hands over to the first one and
ends; one started as the bus would start it (--automation) keeps running
without the name and says so; the first one keeps the name. The programs are
ended at the end.
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

import dbus

SERVICE = "org.quorin.Kavenor"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def owner_pid(bus):
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    return int(daemon.GetConnectionUnixProcessID(SERVICE, dbus_interface="org.freedesktop.DBus"))


def wait_for_line(process, text, seconds):
    end = time.monotonic() + seconds
    seen = b""
    while time.monotonic() < end:
        ready, _, _ = select.select([process.stderr], [], [], 0.2)
        if ready:
            chunk = os.read(process.stderr.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
            if text.encode() in seen:
                return True
    sys.stderr.write(seen.decode(errors="replace"))
    return False


def main():
    kavenor = sys.argv[1]
    bus = dbus.SessionBus()
    if bus.name_has_owner(SERVICE):
        fail("the service is running before the first call")

    # The first call starts the program (start-up under the sanitizers is slow).
    device = bus.get_object(SERVICE, "/CoDevice")
    connected = int(device.Connect(dbus_interface="org.quorin.Kavenor.ICoDevice", timeout=120))
    first = owner_pid(bus)
    try:
        if connected != 1:
            fail("Connect answered %d" % connected)
        samples = []
        for _ in range(30):
            time.sleep(0.1)
            samples += device.GetRawData(dbus_interface="org.quorin.Kavenor.ICoDevice")
        if not samples or any(not 0 <= v <= 1023 for v in samples):
            fail("raw data: %d values" % len(samples))

        with tempfile.TemporaryDirectory() as data:
            env = dict(os.environ, XDG_DATA_HOME=data)
            # By hand: one program per session, the second one only brings
            # the first one to the front.
            handed = subprocess.run([kavenor, "--simulated-sensor"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=120)
            if handed.returncode != 0:
                sys.stderr.write(handed.stderr.decode(errors="replace"))
                fail("the second start did not hand over (%d)" % handed.returncode)
            if owner_pid(bus) != first:
                fail("the name moved to the second start")
            second = subprocess.Popen([kavenor, "--automation", "--simulated-sensor"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                if not wait_for_line(second, "another instance serves automation", 120):
                    fail("the second program did not say that another one serves automation")
                time.sleep(0.5)
                if second.poll() is not None:
                    fail("the second program ended (%s)" % second.returncode)
                if owner_pid(bus) != first:
                    fail("the name moved to the second program")
            finally:
                second.send_signal(signal.SIGTERM)
                second.wait(30)
        print("activated pid %d served %d raw values; a second start handed over, an automation start ran "
              "without the name" % (first, len(samples)))
    finally:
        os.kill(first, signal.SIGTERM)


if __name__ == "__main__":
    main()
