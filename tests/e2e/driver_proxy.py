"""Stands in for the driver program: starts chromedriver on a port of its own and passes every
request from tarvik on to it, recording each one.

    python3 driver_proxy.py RECORD_FILE PAGE_LOAD_MS IDLE_CLOSE_S --port=N

RECORD_FILE gets one JSON line per request: {"method", "path", "body", "raw", "peer"} (body
parsed when JSON; peer is the client's port, one per connection).
PAGE_LOAD_MS, when not 0, is put into the new-session request as the session's page-load
time-out: chromedriver's own default is 300 s, too long to wait for in a test, and the operator's
settings have no such value to set.
IDLE_CLOSE_S, when not 0, closes a keep-alive connection idle that long, as some drivers do.
While a file RECORD_FILE.hold exists, a new-session request is recorded and then held, its
answer not sent until the file is gone: a Grid with no free node, or a browser slow to start.
While a file RECORD_FILE.hold-alert exists, a script that opens an alert is held the same way:
the run's end caught while it shows its alert.
The same with RECORD_FILE.hold-click for an element click, which is passed on to the driver only
once the file is gone: a click whose page takes its time, caught in flight.
With --port=0 it listens on a port the system hands out, and prints "port N" once it does: so
it serves as a remote WebDriver server too, started by a test rather than by tarvik.
"""

import http.client
import http.server
import json
import os
import socket
import subprocess
import sys
import threading
import time

from grid import listening_sockets

CHROMEDRIVER = "/usr/bin/chromedriver"


# The requests that a file beside the record holds while it exists: (suffix, which requests).
HOLDS = (
    (".hold", lambda method, path, body: method == "POST" and path == "/session"),
    (".hold-alert", lambda method, path, body: method == "POST" and path.endswith("/execute/sync")
     and isinstance(body, dict) and "alert(" in str(body.get("script"))),
    (".hold-click", lambda method, path, body: method == "POST" and path.endswith("/click")),
)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_inner_driver():
    """Starts chromedriver on a port of its own; returns (process, port). The port is free when
    picked, not held: another program may take it before the driver binds it, and then answer
    in its place. So the driver counts as started once it listens there itself (its socket in
    /proc), and it is started again on another port if it ends first."""
    for _ in range(5):
        inner = free_port()
        # argv[0] ends in "geckodriver", so the harness finds the real driver's port to read alerts.
        driver = subprocess.Popen([os.path.join(os.getcwd(), "inner-geckodriver"),
                                   f"--port={inner}"], executable=CHROMEDRIVER,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while driver.poll() is None and time.monotonic() < deadline:
            if any(port == inner for _, port in listening_sockets(driver.pid)):
                return driver, inner
            time.sleep(0.05)
        driver.kill()
        driver.wait()
    sys.exit("driver_proxy: chromedriver never listened on a port of its own")


def main():
    record_path, page_load_ms, idle_close_s = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    port = int(next(a for a in sys.argv[4:] if a.startswith("--port="))[7:])
    driver, inner = start_inner_driver()
    lock = threading.Lock()
    record = open(record_path, "a", encoding="utf-8")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        timeout = idle_close_s or None  # an idle read that times out ends the connection

        def log_message(self, *args):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            try:
                parsed = json.loads(body.decode("utf-8")) if body else None
            except ValueError:
                parsed = body.decode("utf-8", "replace")
            if (self.command == "POST" and self.path == "/session" and page_load_ms
                    and isinstance(parsed, dict)):
                caps = parsed.setdefault("capabilities", {})
                caps.setdefault("alwaysMatch", {})["timeouts"] = {"pageLoad": page_load_ms}
                body = json.dumps(parsed).encode("utf-8")
            with lock:
                record.write(json.dumps({"method": self.command, "path": self.path,
                                         "body": parsed, "raw": body.decode("utf-8", "replace"),
                                         "peer": self.client_address[1]},
                                        ensure_ascii=False) + "\n")
                record.flush()
            for suffix, held in HOLDS:
                if held(self.command, self.path, parsed):
                    while os.path.exists(record_path + suffix):
                        time.sleep(0.05)
            conn = http.client.HTTPConnection("127.0.0.1", inner, timeout=600)
            headers = {"Content-Type": "application/json", "Content-Length": str(len(body))}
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
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    if port == 0:
        print(f"port {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    finally:
        driver.kill()


if __name__ == "__main__":
    main()
