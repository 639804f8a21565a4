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
import pty
import re
import select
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
# Set by scripts/test-sanitize.sh. A sanitized build's memory is mostly the sanitizer's own
# (shadow memory, and a quarantine of freed blocks that grows as the run goes on), so its peak
# says nothing about the program's.
SANITIZED = os.environ.get("TARVIK_SANITIZED") == "1"
PAGES = HERE / "pages"
TARVIK = os.environ.get("TARVIK_EXE") or str(HERE.parents[1] / "build" / "tarvik")
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"

def running_as_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


# Chromium refuses to start as root with its sandbox on; anyone else keeps the sandbox.
CHROMIUM_FLAGS = ("--headless " + ("--no-sandbox " if running_as_root() else "") +
                  "--disable-gpu --disable-quic --no-first-run "
                  "--disable-background-networking --disable-component-update --disable-sync "
                  "--disable-dev-shm-usage")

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


_held_ports = []


def closed_port():
    """A loopback port where nothing listens: bound and never listening for as long as the tests
    run, so that connections are refused and no other program can take it meanwhile."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    _held_ports.append(s)
    return s.getsockname()[1]


def tagged_pids(tag):
    """The processes whose environment carries `tag`, this one left out."""
    needle = ("TARVIK_E2E_TAG=" + tag).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if needle in f.read().split(b"\0"):
                    yield int(pid)
        except OSError:
            pass


def kill_tagged(tag):
    """Ends every process whose environment carries `tag`."""
    for _ in range(3):
        found = False
        for pid in tagged_pids(tag):
            found = True
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if not found:
            return
        time.sleep(0.2)


def keep_outputs(folder):
    """With TARVIK_E2E_KEEP set, copies the run's logs, value files and resume files there, one
    folder per case, so that two builds' runs can be compared file by file."""
    keep = os.environ.get("TARVIK_E2E_KEEP")
    if not keep:
        return
    target = pathlib.Path(keep) / folder.case
    n = 0
    while (target.parent / f"{target.name}.{n}").exists():
        n += 1
    target = target.parent / f"{target.name}.{n}"
    for pattern in ("*.log", "*_getvalue.csv", "*_remaining.txt", "*_failed.txt"):
        for f in sorted(folder.path.glob(pattern)):
            target.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(f, target / f.name)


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

    def stop_record(self):
        """The INFO entries that a stop writes before its alert: the page saved, the IDs left."""
        return [m for m in self.messages("INFO") if m.startswith(STOP_RECORD)]

    def steps(self, level=None):
        """messages() without the stop record: what the run did until it stopped."""
        return [m for m in self.messages(level) if not m.startswith(STOP_RECORD)]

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
        self.case = testcase.id()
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
        for pid in tagged_pids(self.tag):
            try:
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
        keep_outputs(self)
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

    def environment(self):
        # TMPDIR in the folder: the profiles the driver makes for the browser go with the folder,
        # instead of piling up in /tmp from one run of the tests to the next.
        temp = self.path / "tmp"
        temp.mkdir(exist_ok=True)
        return dict(os.environ, TARVIK_E2E_TAG=self.tag, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                    TMPDIR=str(temp))

    def run(self, timeout=120, env=None, preexec_fn=None):
        environment = self.environment()
        environment.update(env or {})
        proc = subprocess.Popen([TARVIK], cwd=self.path, env=environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True,
                                preexec_fn=preexec_fn)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_tagged(self.tag)
            out, err = proc.communicate()
            raise AssertionError(f"tarvik did not end within {timeout} s: {out!r} {err!r}")
        return Result(self.path, proc.returncode, out.decode("utf-8", "replace"),
                      err.decode("utf-8", "replace"))

    def run_on_terminal(self, timeout=120):
        """Runs tarvik with a pseudo-terminal as its console; see TerminalResult."""
        return run_on_terminal(self, timeout)


TITLE = re.compile("\x1b\\]0;([^\x07]*)\x07")


class TerminalResult(Result):
    """A run on a terminal: `shown` is everything written to it, title sequences included;
    `stdout` the text with the title sequences taken out."""

    def __init__(self, folder, returncode, shown):
        super().__init__(folder, returncode, TITLE.sub("", shown), "")
        self.shown = shown

    def titles(self):
        return TITLE.findall(self.shown)


def run_on_terminal(folder, timeout=120):
    """Runs tarvik in `folder` with a pseudo-terminal as its input, output and error."""
    environment = dict(os.environ, TARVIK_E2E_TAG=folder.tag, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                       TERM="xterm")
    leader, follower = pty.openpty()
    proc = subprocess.Popen([TARVIK], cwd=folder.path, env=environment, stdin=follower,
                            stdout=follower, stderr=follower, start_new_session=True)
    os.close(follower)
    shown = b""
    deadline = time.monotonic() + timeout
    try:
        while True:
            if time.monotonic() > deadline:
                kill_tagged(folder.tag)
                raise AssertionError(f"tarvik did not end within {timeout} s: {shown!r}")
            ready, _, _ = select.select([leader], [], [], 1)
            if not ready:
                continue
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # EIO: the terminal has no holder left
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(leader)
    returncode = proc.wait(timeout=30)
    return TerminalResult(folder.path, returncode, shown.decode("utf-8", "replace"))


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


STOP_RECORD = ("Страница при остановке сохранена: ", "Оставшиеся ID сохранены в файл ")
BANNER = "Tarvik версия 1.7 от 15 июля 2024"
FINISHED = "Завершение работы: [без критических ошибок]"
CRITICAL = "Процесс прерван критической ошибкой! Детали в Log-файле"
# The summary entry before the final one begins so, with the count of pages opened.
SUMMARY = "Итог: открыто страниц: "


class Case(unittest.TestCase):
    def folder(self):
        return Folder(self)

    def run_page(self, page, commands, ids="1\n", **settings):
        """Runs `commands` on the fixture `page` once per ID; returns the folder and the result."""
        f = self.folder()
        f.config(url=page_url(page + "?id="), **settings)
        f.write("ids.txt", ids)
        f.write("commands.txt", commands)
        return f, f.run()


# ---- For cases that act on a run while it goes on: faults, soak, the recording proxy. ----

PROXY = HERE / "driver_proxy.py"
PYTHON = shutil.which("python3") or "/usr/bin/python3"


def peak_rss_kb(pid):
    """VmHWM of `pid` in kB, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


class Running:
    """A run of tarvik in progress. Its peak resident memory is polled while it runs."""

    def __init__(self, folder, proc):
        self.folder = folder
        self.proc = proc
        self.peak_kb = 0
        self._done = threading.Event()
        self._poller = threading.Thread(target=self._poll, daemon=True)
        self._poller.start()

    def _poll(self):
        while not self._done.is_set():
            kb = peak_rss_kb(self.proc.pid)
            if kb is not None:
                self.peak_kb = max(self.peak_kb, kb)
            time.sleep(0.02)

    def log_messages(self):
        """The messages logged so far; the log may be mid-write."""
        files = glob.glob(str(self.folder.path / "*.log"))
        if not files:
            return []
        return Result(self.folder.path, None, "", "").messages() if len(files) == 1 else []

    def wait_for_message(self, text, timeout=60):
        """Waits until a logged message contains `text`; fails the case after `timeout` s."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in m for m in self.log_messages()):
                return
            if self.proc.poll() is not None:
                raise AssertionError(f"tarvik ended before logging {text!r}: {self.log_messages()}")
            time.sleep(0.05)
        raise AssertionError(f"no entry with {text!r} within {timeout} s: {self.log_messages()}")

    def wait(self, timeout=120):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_tagged(self.folder.tag)
            out, err = self.proc.communicate()
            raise AssertionError(f"tarvik did not end within {timeout} s: {out!r} {err!r}")
        finally:
            self._done.set()
            self._poller.join()
        return Result(self.folder.path, self.proc.returncode, (out or b"").decode("utf-8", "replace"),
                      (err or b"").decode("utf-8", "replace"))


class WatchedFolder(Folder):
    """A Folder whose run can be watched and acted on while it goes on."""

    def start(self, env=None, closed_stdout=False):
        """Starts tarvik in the folder and returns at once with its Running. With `closed_stdout`
        its standard output is a pipe whose reader has already gone."""
        environment = self.environment()
        environment.update(env or {})
        stdout, gone = subprocess.PIPE, None
        if closed_stdout:
            reader, gone = os.pipe()
            os.close(reader)
            stdout = gone
        proc = subprocess.Popen([TARVIK], cwd=self.path, env=environment,
                                stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.PIPE, start_new_session=True)
        if gone is not None:
            os.close(gone)
        return Running(self, proc)

    def tagged_processes(self):
        """[(pid, argv)] of the live processes this folder's run caused."""
        needle = ("TARVIK_E2E_TAG=" + self.tag).encode()
        out = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or int(pid) == os.getpid():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if needle not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
            except OSError:
                continue
            if process_alive(int(pid)):
                out.append((int(pid), argv))
        return out

    def driver_pid(self):
        for pid, argv in self.tagged_processes():
            if argv and argv[0].endswith("geckodriver"):
                return pid
        return None

    def browser_pid(self):
        """The main browser process (the launcher script execs it)."""
        p = self.path / "browser.pids"
        if not p.exists():
            return None
        pids = [int(x) for x in p.read_text().split()]
        return pids[-1] if pids else None

    def driver_script(self, text, mode=0o755):
        """Puts a script (or any file) in place of the geckodriver link."""
        driver = self.path / "geckodriver"
        driver.unlink(missing_ok=True)
        driver.write_text(text)
        driver.chmod(mode)
        return driver

    def use_proxy(self, page_load_ms=0, idle_close_s=0):
        """Puts the recording proxy in place of the driver; returns the record file's path."""
        record = self.path / "driver-requests.jsonl"
        self.driver_script(f'#!/bin/sh\nexec {PYTHON} {PROXY} "{record}" {page_load_ms} '
                           f'{idle_close_s} "$@"\n')
        return record

    def recorded_requests(self):
        record = self.path / "driver-requests.jsonl"
        if not record.exists():
            return []
        lines = record.read_text(encoding="utf-8").splitlines()
        return [json.loads(line) for line in lines if line]

    def proxy_pid(self):
        """With use_proxy, the proxy's process: the driver program the run itself started."""
        for pid, argv in self.tagged_processes():
            if str(PROXY) in argv:
                return pid
        return None

    def recorded_session(self):
        """The id of the session the run made, as its requests through the proxy name it, or None
        before its first request in the session. While a run goes on this is the sound way to
        learn it: chromedriver's list (/sessions) asks each session behind the command it has in
        hand and after 10 s answers without those that have not replied, so a session busy with a
        wait inside the page (up to 10 s a turn) can be missing from it."""
        for q in self.recorded_requests():
            parts = q["path"].split("/")
            if len(parts) > 3 and parts[1] == "session" and parts[2]:
                return parts[2]
        return None
