"""Runs the built tarvik in a temporary working folder against headless Chromium.

A `geckodriver` link to chromedriver sits in the folder, and FireFox_Location names a small script
that starts Chromium headless. Every process a case causes carries a tag in its environment, so the
case can end all of them, whatever became of their parents.
"""

import glob
import json
import http.server
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import uuid

HERE = pathlib.Path(__file__).resolve().parent
PAGES = HERE / "pages"
TARVIK = os.environ.get("TARVIK_EXE") or str(HERE.parents[1] / "build" / "tarvik")
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"

CHROMIUM_FLAGS = ("--headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                  "--disable-background-networking --disable-component-update --disable-sync")

BROWSER_SCRIPT = """#!/bin/sh
echo $$ >> "{folder}/browser.pids"
exec {chromium} {flags} "$@"
"""

CONFIG = """[FireFox_Capabilities]
FireFox_Location = {browser}
FireFox_Profile = {profile}
[Settings]
url = {url}
urltail = {urltail}
getvaluetofile = {getvaluetofile}
waitforlogin = {waitforlogin}
loginurl = {loginurl}
XPATHsuccesslogin = {xpathsuccesslogin}
[Files]
idlistfile = {idlistfile}
commandfile = {commandfile}
"""


def page_url(name=""):
    """file:// address of a fixture page; whatever follows "?" is kept as written."""
    path, mark, query = name.partition("?")
    return (PAGES / path).as_uri() + ("" if path else "/") + mark + query


def closed_port():
    """A loopback port where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def kill_tagged(tag):
    """Ends every process whose environment carries `tag`."""
    needle = ("TARVIK_E2E_TAG=" + tag).encode()
    for _ in range(3):
        found = False
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or int(pid) == os.getpid():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if needle in f.read().split(b"\0"):
                        found = True
                        os.kill(int(pid), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass
        if not found:
            return
        time.sleep(0.2)


class Result:
    def __init__(self, folder, returncode, stdout, stderr):
        self.folder = pathlib.Path(folder)
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def log_files(self):
        return sorted(glob.glob(str(self.folder / "*.log")))

    def log_text(self):
        files = self.log_files()
        assert len(files) == 1, f"expected one run log, found {files}"
        return pathlib.Path(files[0]).read_bytes().decode("utf-8")

    def entries(self):
        """[(level, message)] of the run log; a message with line breaks is rejoined."""
        out = []
        for line in self.log_text().split("\n"):
            parts = line.split("|", 2)
            if len(parts) == 3 and len(parts[0]) == 23 and parts[0][4] == "-":
                out.append((parts[1], parts[2]))
            elif out and line:
                out[-1] = (out[-1][0], out[-1][1] + "\n" + line)
        return out

    def messages(self, level=None):
        return [m for (l, m) in self.entries() if level is None or l == level]

    def value_files(self):
        return sorted(glob.glob(str(self.folder / "*_getvalue.csv")))

    def values(self):
        files = self.value_files()
        assert len(files) == 1, f"expected one value file, found {files}"
        return pathlib.Path(files[0]).read_bytes().decode("utf-8")


class Folder:
    """A working folder for one run of tarvik."""

    def __init__(self, testcase):
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-e2e-"))
        self.tag = uuid.uuid4().hex
        testcase.addCleanup(self.cleanup)
        self.browser = self.path / "chromium.sh"
        self.browser.write_text(BROWSER_SCRIPT.format(folder=self.path, chromium=CHROMIUM,
                                                      flags=CHROMIUM_FLAGS))
        self.browser.chmod(0o755)
        (self.path / "geckodriver").symlink_to(CHROMEDRIVER)
        self.settings = dict(browser=self.browser, profile="", url=page_url("page.html?id="),
                             urltail="", getvaluetofile="yes", waitforlogin="no",
                             loginurl="about:blank", xpathsuccesslogin="//body",
                             idlistfile="ids.txt", commandfile="commands.txt")
        self.write("ids.txt", "1\n")
        self.write("commands.txt", "")

    def driver_port(self):
        """The port of the driver that this folder's run left running, or None."""
        needle = ("TARVIK_E2E_TAG=" + self.tag).encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if needle not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    args = f.read().split(b"\0")
            except OSError:
                continue
            if args and args[0].endswith(b"geckodriver"):
                for a in args:
                    if a.startswith(b"--port="):
                        return int(a[7:])
        return None

    def driver_get(self, path):
        port = self.driver_port()
        if port is None:
            return None
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as r:
                return json.load(r)
        except urllib.error.HTTPError as e:
            return json.load(e)

    def alert_text(self):
        """The text of the alert open in the browser the run left, or None."""
        sessions = self.driver_get("/sessions")
        if not sessions or not sessions.get("value"):
            return None
        reply = self.driver_get(f"/session/{sessions['value'][0]['id']}/alert/text")
        value = reply.get("value")
        return value if isinstance(value, str) else None

    def driver_post(self, path, body):
        port = self.driver_port()
        request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method="POST",
                                         data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=30) as r:
                return json.load(r)
        except urllib.error.HTTPError as e:
            return json.load(e)

    def page_script(self, script):
        """Runs `script` in the page the run left, after dismissing its alert; returns its value."""
        sid = self.driver_get("/sessions")["value"][0]["id"]
        self.driver_post(f"/session/{sid}/alert/dismiss", {})
        return self.driver_post(f"/session/{sid}/execute/sync", {"script": script, "args": []})["value"]

    def cleanup(self):
        kill_tagged(self.tag)
        shutil.rmtree(self.path, ignore_errors=True)

    def write(self, name, text, encoding="utf-8"):
        p = self.path / name
        p.write_bytes(text.encode(encoding) if isinstance(text, str) else text)
        return p

    def config(self, text=None, encoding="utf-8", **settings):
        """Writes config.ini: `text` as it stands, or the defaults with `settings` changed."""
        if text is None:
            values = dict(self.settings, **settings)
            text = CONFIG.format(**values)
        self.write("config.ini", text, encoding)

    def run(self, timeout=120, env=None):
        environment = dict(os.environ, TARVIK_E2E_TAG=self.tag, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        environment.update(env or {})
        proc = subprocess.Popen([TARVIK], cwd=self.path, env=environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_tagged(self.tag)
            out, err = proc.communicate()
            raise AssertionError(f"tarvik did not end within {timeout} s: {out!r} {err!r}")
        return Result(self.path, proc.returncode, out.decode("utf-8", "replace"),
                      err.decode("utf-8", "replace"))


class Server:
    """A local HTTP server for the fixture pages, for cases that need http:// rather than file://."""

    def __init__(self, testcase, root=PAGES):
        handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=str(root), **k)
        http.server.ThreadingHTTPServer.daemon_threads = True
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.RequestHandlerClass.log_message = lambda *a: None
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        testcase.addCleanup(self.httpd.shutdown)

    def url(self, name=""):
        return f"http://127.0.0.1:{self.port}/{name}"


BANNER = "Tarvik версия 1.7 от 15 июля 2024"
FINISHED = "Завершение работы: [без критических ошибок]"
CRITICAL = "Процесс прерван критической ошибкой! Детали в Log-файле"


class Case(unittest.TestCase):
    def folder(self):
        return Folder(self)
