#!/usr/bin/env python3
"""End-to-end check of "kavenor-cli update-check" against the loopback test server.

usage: run_cli_update_check.py KAVENOR_CLI CASE
Starts http_test_server.py, runs the command for CASE, compares exit status and
output, stops the server. Exit status 0 when the case passes.
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

ENTRY_134 = "Kavenor%3B134%3Bhttp%3A%2F%2Fexample.org%2Fk.zip%3B"

# case: (path on the server or None for a refused port, extra arguments,
#        expected exit status, expected standard output or None for any)
CASES = {
    "newer": ("/echo?body=" + ENTRY_134, [], 0,
              "version: 134\nlink: http://example.org/k.zip\nnewer: yes\n"),
    "same": ("/echo?body=" + ENTRY_134, ["--build", "134"], 0,
             "version: 134\nlink: http://example.org/k.zip\nnewer: no\n"),
    "missing": ("/echo?body=Other%3B500%3Bhttp%3A%2F%2Fo%2F%3B", [], 1, ""),
    "empty_list": ("/echo?body=", [], 1, ""),
    "error_page": ("/404", [], 1, ""),
    "refused": (None, [], 1, ""),
    "silent": ("/silent", [], 1, ""),
    "usage": ("/hello", ["--build", "x"], 2, ""),
    # A hostile list cannot put terminal control sequences on the screen.
    "control": ("/echo?body=Kavenor%3B140%3Bhttp%3A%2F%2Fe%2F%1B%5B2J%07%3B", [], 0,
                "version: 140\nlink: http://e/?[2J?\nnewer: yes\n"),
}


# What standard error must say: the three failures are told apart.
STDERR = {
    "missing": "update-check: no entry for Kavenor\n",
    "empty_list": "update-check: no entry for Kavenor\n",
    "error_page": "update-check: no entry for Kavenor\n",
    "refused": "update-check: cannot connect to http://127.0.0.1:",
    "silent": "update-check: no complete answer from http://127.0.0.1:",
    "usage": "kavenor-cli update-check: --build wants a whole number\n",
}


def free_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    cli, case = sys.argv[1], sys.argv[2]
    path, extra, want_status, want_out = CASES[case]
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "http_test_server.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = server.stdout.readline().decode()
        if not line.startswith("PORT "):
            print("test server did not start")
            return 1
        port = int(line.split()[1])
        if path is None:
            url = "http://127.0.0.1:%d/appupdates.txt" % free_port()
        else:
            url = "http://127.0.0.1:%d%s" % (port, path)
        env = dict(os.environ)
        env.pop("KAVENOR_UPDATE_URL", None)
        start = time.monotonic()
        run = subprocess.run([cli, "update-check", "--url", url] + extra, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        took = time.monotonic() - start
        out = run.stdout.decode()
        err = run.stderr.decode()
        ok = run.returncode == want_status and (want_out is None or out == want_out)
        ok = ok and err.startswith(STDERR.get(case, ""))
        # The check at close is bounded: a silent server is given up within its
        # few seconds, never waited for without end.
        if case == "silent" and took > 20:
            ok = False
        if not ok:
            print("status %d (want %d), %.1f s\nstdout: %r\nwant:   %r\nstderr: %r"
                  % (run.returncode, want_status, took, out, want_out, err))
            return 1
        return 0
    finally:
        server.stdin.close()
        server.terminate()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
