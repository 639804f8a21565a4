"""Stands in for chromedriver on the Selenium server's node: starts chromedriver on a port of its
own and passes every request on to it, recording each one. A new-session request that names no
browser binary gets LAUNCHER as its binary, a script that starts Chromium headless.

    python3 grid_driver.py LAUNCHER RECORD_FILE QUIT_S --port=N [chromedriver options...]

The server passes the client's capabilities on as they came, and the client (tarvik) asks only for
the arguments of its profile; the server would add the binary from its own stereotype only to a
request that names the browser, which tarvik's does not. So the binary is put in here.
RECORD_FILE gets one JSON line per request as the server sent it, before the binary is put in:
{"method", "path", "body"}.
QUIT_S, when not 0, holds each request that ends a session that many seconds before passing it
on: a browser slow to quit, as one on a loaded machine is.
"""

import http.client
import http.server
import json
import signal
import socket
import subprocess
import sys
import threading
import time

CHROMEDRIVER = "/usr/bin/chromedriver"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_chromedriver(options):
    """Starts chromedriver on a free port; returns (process, port). A port taken between the check
    and chromedriver's bind makes chromedriver end: then another port is tried."""
    for _ in range(5):
        port = free_port()
        driver = subprocess.Popen([CHROMEDRIVER, f"--port={port}", *options],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and driver.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return driver, port
            except OSError:
                time.sleep(0.05)
        driver.kill()
        driver.wait()
    sys.exit("chromedriver did not start")


def with_binary(body, launcher):
    """The new-session request `body` with `launcher` as the browser binary where none is named."""
    caps = body.get("capabilities") if isinstance(body, dict) else None
    if not isinstance(caps, dict):
        return body
    always = caps.get("alwaysMatch") if isinstance(caps.get("alwaysMatch"), dict) else None
    matches = [m for m in caps.get("firstMatch") or [] if isinstance(m, dict)]
    targets = [m for m in matches + ([always] if always is not None else [])
               if "goog:chromeOptions" in m]
    if not targets:
        targets = [caps.setdefault("alwaysMatch", {})]
    for match in targets:
        options = match.get("goog:chromeOptions")
        if not isinstance(options, dict):
            options = match["goog:chromeOptions"] = {}
        options.setdefault("binary", launcher)
    return body


def main():
    launcher, record_path, quit_s = sys.argv[1], sys.argv[2], float(sys.argv[3])
    port = int(next(a for a in sys.argv[4:] if a.startswith("--port="))[7:])
    options = [a for a in sys.argv[4:] if not a.startswith("--port=")]
    # The server ends its driver with SIGTERM; chromedriver must go with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    driver, inner = start_chromedriver(options)
    lock = threading.Lock()
    record = open(record_path, "a", encoding="utf-8")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            try:
                parsed = json.loads(body.decode("utf-8")) if body else None
            except ValueError:
                parsed = None
            with lock:
                record.write(json.dumps({"method": self.command, "path": self.path,
                                         "body": parsed}, ensure_ascii=False) + "\n")
                record.flush()
            if self.command == "DELETE" and self.path.count("/") == 2:
                time.sleep(quit_s)
            if self.command == "POST" and self.path == "/session" and parsed is not None:
                body = json.dumps(with_binary(parsed, launcher)).encode("utf-8")
            conn = http.client.HTTPConnection("127.0.0.1", inner, timeout=600)
            headers = {"Content-Type": "application/json; charset=utf-8",
                       "Content-Length": str(len(body))}
            conn.request(self.command, self.path, body=body, headers=headers)
            reply = conn.getresponse()
            data = reply.read()
            conn.close()
            self.send_response(reply.status)
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        do_GET = do_POST = do_DELETE = handle_any

    http.server.ThreadingHTTPServer.daemon_threads = True
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        # A driver told to shut down over HTTP ends; its stand-in ends with it.
        threading.Thread(target=lambda: (driver.wait(), server.shutdown()), daemon=True).start()
        server.serve_forever()
    finally:
        driver.terminate()
        try:
            driver.wait(timeout=30)
        except subprocess.TimeoutExpired:
            driver.kill()


if __name__ == "__main__":
    main()
