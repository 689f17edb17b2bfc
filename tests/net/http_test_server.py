#!/usr/bin/env python3
"""Loopback HTTP server for the network tests.

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts
connections. It ends when its standard input closes (so it never outlives the
test that started it) or on SIGTERM.

Routes (GET only):
  /hello           200, Content-Length 5, "hello" (HTTP/1.1, keep-alive)
  /echo?body=X     200, Content-Length, the percent-decoded bytes of X
  /conn            200, "connection <c> request <r>" (which connection served it)
  /close           200 without length, body ended by closing the connection
  /404             404 with a body
  /split           Content-Length 5, body sent as "hel" and "lo" apart
  /chunked         chunked "hello"
  /chunked-split   chunked "hello world", framing split over several sends
  /silent          reads the request and never answers
  /drop            closes without answering
  /short           Content-Length 10, sends 5 bytes and closes
  /surplus         Content-Length 5 "hello" followed by stray bytes
  /badlength       Content-Length "abc"
  /bighead         a header that never ends
  /bigbody         Content-Length 100,000,000, streamed until the client gives up
  /endless         no length, streamed until the client gives up
  /trickle         Content-Length 1,000,000, one byte every 50 ms
"""

import http.server
import itertools
import os
import sys
import threading
import time
import urllib.parse

STOP = threading.Event()
CONNECTIONS = itertools.count(1)
# Pause between the parts of a split answer, long enough for the client to
# read the first part on its own.
SPLIT_PAUSE = 0.2


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.connection_no = next(CONNECTIONS)
        self.request_no = 0

    def log_message(self, *args):
        pass

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def answer(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.raw(body)

    def do_GET(self):
        self.request_no += 1
        url = urllib.parse.urlsplit(self.path)
        route = ROUTES.get(url.path)
        try:
            if route is None:
                self.answer(404, b"no such route")
            else:
                route(self, url)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def r_hello(self, url):
        self.answer(200, b"hello")

    def r_echo(self, url):
        body = b""
        for part in url.query.split("&"):
            if part.startswith("body="):
                body = urllib.parse.unquote_to_bytes(part[5:])
        self.answer(200, body)

    def r_conn(self, url):
        self.answer(200, ("connection %d request %d" % (self.connection_no, self.request_no)).encode())

    def r_close(self, url):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.raw(b"closed body")
        self.close_connection = True

    def r_404(self, url):
        self.answer(404, b"<h1>Not Found</h1>")

    def r_split(self, url):
        self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel")
        time.sleep(SPLIT_PAUSE)
        self.raw(b"lo")

    def r_chunked(self, url):
        self.raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")

    def r_chunked_split(self, url):
        parts = [b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
                 b"lo\r\n6\r\n world\r",
                 b"\n0\r\n",
                 b"\r\n"]
        for i, part in enumerate(parts):
            if i:
                time.sleep(SPLIT_PAUSE)
            self.raw(part)

    def r_silent(self, url):
        STOP.wait()
        self.close_connection = True

    def r_drop(self, url):
        self.close_connection = True

    def r_short(self, url):
        self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello")
        self.close_connection = True

    def r_surplus(self, url):
        self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA")

    def r_badlength(self, url):
        self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nhello")

    def r_bighead(self, url):
        self.raw(b"HTTP/1.1 200 OK\r\nX-Filler: ")
        while not STOP.is_set():
            self.raw(b"a" * 16384)

    def r_bigbody(self, url):
        self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")
        block = b"z" * 65536
        while not STOP.is_set():
            self.raw(block)

    def r_endless(self, url):
        self.raw(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
        block = b"e" * 65536
        while not STOP.is_set():
            self.raw(block)
        self.close_connection = True

    def r_trickle(self, url):
        self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")
        while not STOP.wait(0.05):
            self.raw(b"t")


ROUTES = {
    "/hello": Handler.r_hello,
    "/echo": Handler.r_echo,
    "/conn": Handler.r_conn,
    "/close": Handler.r_close,
    "/404": Handler.r_404,
    "/split": Handler.r_split,
    "/chunked": Handler.r_chunked,
    "/chunked-split": Handler.r_chunked_split,
    "/silent": Handler.r_silent,
    "/drop": Handler.r_drop,
    "/short": Handler.r_short,
    "/surplus": Handler.r_surplus,
    "/badlength": Handler.r_badlength,
    "/bighead": Handler.r_bighead,
    "/bigbody": Handler.r_bigbody,
    "/endless": Handler.r_endless,
    "/trickle": Handler.r_trickle,
}


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        sys.stdin.buffer.read()
    except KeyboardInterrupt:
        pass
    STOP.set()
    os._exit(0)


if __name__ == "__main__":
    main()
