#!/usr/bin/python3
"""A real D-Bus client of Kavenor's automation objects, driven by a test.

Reads one JSON request per line from stdin:
  {"path": "/CoRecord", "iface": "org.quorin.Kavenor.ICoRecord",
   "method": "ReadSamples", "args": [10], "signature": "i"}
("signature" may be left out for methods without arguments) and writes one
JSON answer per line to stdout:
  {"ok": true, "value": ..., "ms": 0.4}
  {"ok": false, "error": "org.quorin.Kavenor.Error.Fail", "message": "...", "ms": 0.3}
"ms" is the round trip of the call as the client saw it.
"""
import json
import sys
import time

import dbus

SERVICE = "org.quorin.Kavenor"


def plain(value):
    if isinstance(value, (list, tuple, dbus.Array, dbus.Struct)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (int, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.Byte)):
        return int(value)
    if isinstance(value, (float, dbus.Double)):
        return float(value)
    if value is None:
        return None
    return str(value)


def main():
    bus = dbus.SessionBus()
    for line in sys.stdin:
        if not line.strip():
            continue
        request = json.loads(line)
        args = [float(a) if isinstance(a, str) and a in ("nan", "inf", "-inf") else a
                for a in request.get("args", [])]
        start = time.perf_counter()
        try:
            value = bus.call_blocking(SERVICE, request["path"], request["iface"], request["method"],
                                      request.get("signature"), args, timeout=30)
            answer = {"ok": True, "value": plain(value)}
        except dbus.exceptions.DBusException as error:
            answer = {"ok": False, "error": error.get_dbus_name(), "message": error.get_dbus_message()}
        except (TypeError, ValueError, OverflowError) as error:
            answer = {"ok": False, "error": "client:" + type(error).__name__, "message": str(error)}
        answer["ms"] = (time.perf_counter() - start) * 1000.0
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
