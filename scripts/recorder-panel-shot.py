#!/usr/bin/env python3
"""Takes docs/recorder-panel.png: the card page of the e2e fixtures with the recorder's panel, in
headless Chromium, with the recorder script exactly as the program puts it into the page."""

import base64
import json
import pathlib
import re
import socket
import subprocess
import time
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parents[1]
SCRIPT = re.search(r'R"js\((.*)\)js"', (ROOT / "src/recorder/recorder_script.cpp").read_text(),
                   re.S).group(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(port, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method=method, data=data,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as r:
        return json.load(r)["value"]


def main():
    port = free_port()
    driver = subprocess.Popen(["chromedriver", f"--port={port}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                call(port, "GET", "/status")
                break
            except OSError:
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"goog:chromeOptions": {"args": [
            "--headless", "--no-sandbox", "--disable-gpu", "--window-size=760,420",
            "--lang=ru"]}}}}
        sid = call(port, "POST", "/session", caps)["sessionId"]
        page = (ROOT / "tests/e2e/pages/recorder/card.html").as_uri() + "?id=1001"
        call(port, "POST", f"/session/{sid}/url", {"url": page})
        call(port, "POST", f"/session/{sid}/execute/sync", {"script": SCRIPT, "args": [7, False, "shot", False]})
        png = call(port, "GET", f"/session/{sid}/screenshot")
        (ROOT / "docs/recorder-panel.png").write_bytes(base64.b64decode(png))
        call(port, "DELETE", f"/session/{sid}")
    finally:
        driver.terminate()
        driver.wait()


if __name__ == "__main__":
    main()
