#!/usr/bin/python3
"""Stands in for geckodriver.exe where the settings cannot name the test browser: starts
chromedriver on a port of its own and passes every request on to it, but makes the new session
use the browser script named by TARVIK_TEST_BROWSER (Chromium headless), whatever the settings
asked for. The release's example config.ini leaves the browser to the driver, and a driver left to
choose would start a Chromium with a window, which the test machine cannot show.

    headless_driver.py --port=N        (the way tarvik.exe starts its driver)

In the working folder it is geckodriver.exe as the small launcher of wine_harness.py, a Linux
executable that Wine starts as such.
"""

import http.client
import http.server
import json
import os
import re
import subprocess
import sys
import threading

CHROMEDRIVER = "/usr/bin/chromedriver"
STARTED = re.compile(rb"was started successfully on port (\d+)")


def start_chromedriver():
    """Starts chromedriver on a port it takes itself; returns the process and the port once it
    says that it listens there. A port looked up free and handed over could be taken by another
    program in between, and a fixed wait would guess at how long chromedriver takes to start."""
    driver = subprocess.Popen([CHROMEDRIVER, "--port=0"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    for line in driver.stdout:
        found = STARTED.search(line)
        if found:
            # What it writes later must not fill a pipe nobody reads.
            threading.Thread(target=driver.stdout.read, daemon=True).start()
            return driver, int(found.group(1))
    driver.wait()
    sys.exit(f"chromedriver ended before it listened (status {driver.returncode})")


def with_test_browser(body, browser):
    """The new-session request with every set of Chromium options pointed at `browser`."""
    request = json.loads(body.decode("utf-8"))
    capabilities = request.get("capabilities", {})
    for caps in [capabilities.get("alwaysMatch") or {}] + list(capabilities.get("firstMatch") or []):
        if "goog:chromeOptions" in caps:
            caps["goog:chromeOptions"]["binary"] = browser
    return json.dumps(request).encode("utf-8")


def main():
    port = int(next(a for a in sys.argv[1:] if a.startswith("--port="))[7:])
    browser = os.environ["TARVIK_TEST_BROWSER"]
    # Listening before anything else, so that tarvik's first look finds the port open (under
    # Wine, tarvik.exe was seen never to connect to a driver whose port opened late): the
    # connection waits in the backlog until chromedriver is up and the requests are served.
    http.server.ThreadingHTTPServer.daemon_threads = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), http.server.BaseHTTPRequestHandler)
    driver, inner = start_chromedriver()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"  # tarvik keeps its connection alive

        def log_message(self, *args):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            if self.command == "POST" and self.path == "/session":
                body = with_test_browser(body, browser)
            conn = http.client.HTTPConnection("127.0.0.1", inner, timeout=600)
            conn.request(self.command, self.path, body=body,
                         headers={"Content-Type": "application/json",
                                  "Content-Length": str(len(body))})
            reply = conn.getresponse()
            data = reply.read()
            conn.close()
            self.send_response(reply.status)
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        do_GET = do_POST = do_DELETE = handle_any

    server.RequestHandlerClass = Handler
    try:
        server.serve_forever()
    finally:
        driver.kill()


if __name__ == "__main__":
    main()
