#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the update tests.

    feed_server.py DIR PORTFILE LOGFILE [HOST]

Binds a free port on HOST (a loopback address, 127.0.0.1 when not given) only and writes its
number to PORTFILE once it listens. Every
request is logged to LOGFILE as one JSON line: {"method", "path", "headers": {lower-case name: value}}.
Answers by path (a query is ignored):
    /files/NAME            200 with DIR/NAME and its length
    /nolength/NAME         200 with DIR/NAME, no length, the end marked by closing the connection
    /padded/SIZE/NAME      200 with DIR/NAME padded with blanks to exactly SIZE bytes
    /status/CODE           that status with a short text body
    /empty                 200 with an empty body
    /slow/SECONDS/NAME     waits, then answers like /files/NAME
    /stall/NAME            sends the headers and the first half of DIR/NAME, then waits for a minute
    /stallnolength/NAME    the same without a length
    /redirect/N/NAME       302 to /redirect/N-1/NAME while N > 0, then answers like /files/NAME
    /redirectto/ADDRESS    302 to ADDRESS (percent-escaped in the path, taken as it is)
"""
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

root, port_file, log_file = sys.argv[1], sys.argv[2], sys.argv[3]
host = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def read_file(self, name):
        path = os.path.join(root, os.path.basename(urllib.parse.unquote(name)))
        with open(path, "rb") as f:
            return f.read()

    def answer(self, status, body, length=True, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        headers = {k.lower(): v for k, v in self.headers.items()}
        with log_lock:
            with open(log_file, "a") as f:
                f.write(json.dumps({"method": "GET", "path": self.path, "headers": headers}) + "\n")

        if self.path.startswith("/redirectto/"):
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(self.path[len("/redirectto/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        parts = self.path.split("?")[0].strip("/").split("/")
        kind = parts[0]
        try:
            if kind == "files":
                self.answer(200, self.read_file(parts[1]))
            elif kind == "nolength":
                self.answer(200, self.read_file(parts[1]), length=False)
            elif kind == "padded":
                body = self.read_file(parts[2])
                self.answer(200, body + b" " * (int(parts[1]) - len(body)))
            elif kind == "status":
                self.answer(int(parts[1]), b"status page", content_type="text/plain")
            elif kind == "empty":
                self.answer(200, b"")
            elif kind == "slow":
                time.sleep(float(parts[1]))
                self.answer(200, self.read_file(parts[2]))
            elif kind == "stall" or kind == "stallnolength":
                body = self.read_file(parts[1])
                self.send_response(200)
                if kind == "stall":
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                time.sleep(60)
            elif kind == "redirect":
                n = int(parts[1])
                if n > 0:
                    self.send_response(302)
                    self.send_header("Location", "/redirect/%d/%s" % (n - 1, parts[2]))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                else:
                    self.answer(200, self.read_file(parts[2]))
            else:
                self.answer(404, b"not here", content_type="text/plain")
        except (BrokenPipeError, ConnectionResetError):
            pass


server = ThreadingHTTPServer((host, 0), Handler)
server.daemon_threads = True
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".part", port_file)
server.serve_forever()
