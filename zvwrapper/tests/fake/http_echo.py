#!/usr/bin/python3
"""A plain HTTP server on loopback (python3 http.server) for the wrapper's HTTP client:
every GET or POST is answered with status 200 and the JSON {"method", "path", "body"}
of what arrived; /missing answers 404. Prints "PORT <n>" once it listens.
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode("latin-1") if n else ""
        status = 404 if self.path == "/missing" else 200
        out = json.dumps({"method": self.command, "path": self.path, "body": body}).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)

    do_GET = answer
    do_POST = answer


def main():
    host = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
    if not (host.startswith("127.") or host == "::1"):
        raise SystemExit("loopback only")
    srv = ThreadingHTTPServer((host, 0), Handler)
    srv.daemon_threads = True
    print("PORT %d" % srv.server_address[1], flush=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    time.sleep(120)


if __name__ == "__main__":
    main()
