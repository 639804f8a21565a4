"""A Selenium server (a one-machine Grid) on loopback, for cases that run tarvik against a remote
WebDriver server.

The server runs in a temporary folder of its own, which is its home, temporary folder and working
folder, so it leaves nothing behind. Its node starts grid_driver.py in place of chromedriver, which
makes every browser it opens headless. Every process it causes carries the case's tag, so the
cleanup ends all of them, as harness.Folder does for a run of tarvik.

The jar is put in place by scripts/install-deps.sh.
"""

import ipaddress
import json
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import uuid

from harness import BROWSER_SCRIPT, CHROMIUM, CHROMIUM_FLAGS, HERE, PYTHON, kill_tagged, tagged_pids

SELENIUM_VERSION = "4.48.0"
JAR = pathlib.Path(os.environ.get("TARVIK_SELENIUM_JAR") or HERE.parents[1] / ".cache" / "selenium"
                   / f"selenium-server-{SELENIUM_VERSION}.jar")
JAVA = shutil.which("java") or "/usr/bin/java"
DRIVER = HERE / "grid_driver.py"

DRIVER_SCRIPT = """#!/bin/sh
exec {python} {driver} "{launcher}" "{record}" {quit_s} "$@"
"""

# The server refuses a new-session request sent as bare application/json.
JSON = "application/json; charset=utf-8"


def free_port():
    """A loopback port that nothing holds at the time of asking."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _address(hex_address):
    """An address of /proc/net/tcp* ("0100007F:1F90") as (ipaddress, port)."""
    host, port = hex_address.split(":")
    raw = bytes.fromhex(host)
    # The kernel writes each 32-bit word of the address in its own byte order.
    raw = b"".join(raw[i:i + 4][::-1] for i in range(0, len(raw), 4))
    return ipaddress.ip_address(raw), int(port, 16)


def listening_sockets(pid):
    """[(address, port)] of the TCP sockets that `pid` listens on and the UDP sockets it has bound;
    an IPv4 address mapped into IPv6 is given as the IPv4 one."""
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        return []
    out = []
    for table, listening in (("tcp", "0A"), ("tcp6", "0A"), ("udp", "07"), ("udp6", "07")):
        try:
            with open(f"/proc/{pid}/net/{table}") as f:
                lines = f.readlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if fields[3] == listening and fields[9] in inodes:
                address, port = _address(fields[1])
                if getattr(address, "ipv4_mapped", None):
                    address = address.ipv4_mapped
                out.append((address, port))
    return out


class GridServer:
    """A Selenium server in standalone mode with one Chromium slot per session allowed. With
    `quit_s` its driver holds each session's end that many seconds, as a slow browser would."""

    def __init__(self, testcase, max_sessions=2, options=(), quit_s=0):
        if not JAR.is_file():
            raise AssertionError(f"no Selenium server at {JAR}: run scripts/install-deps.sh")
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-grid-"))
        self.tag = uuid.uuid4().hex
        self.proc = None
        testcase.addCleanup(self.cleanup)
        self.max_sessions = max_sessions
        (self.path / "tmp").mkdir()
        launcher = self.path / "chromium.sh"
        launcher.write_text(BROWSER_SCRIPT.format(folder=self.path, chromium=CHROMIUM,
                                                  flags=CHROMIUM_FLAGS))
        launcher.chmod(0o755)
        self.driver = self.path / "chromedriver.sh"
        self.driver.write_text(DRIVER_SCRIPT.format(python=PYTHON, driver=DRIVER, launcher=launcher,
                                                    record=self.path / "driver-requests.jsonl",
                                                    quit_s=quit_s))
        self.driver.chmod(0o755)
        self.started_s = self._start(list(options))

    def _command(self, port, options):
        # No performance data file: the JVM would put it in /tmp whatever the temporary folder.
        return [JAVA, f"-Djava.io.tmpdir={self.path / 'tmp'}", "-XX:-UsePerfData",
                "-jar", str(JAR), "standalone",
                "--host", "127.0.0.1", "--port", str(port), "--bind-host", "true",
                "--selenium-manager", "false", "--detect-drivers", "false", "--tracing", "false",
                "--max-sessions", str(self.max_sessions), "--override-max-sessions", "true",
                "--driver-configuration", "display-name=chromium",
                f"max-sessions={self.max_sessions}", f"webdriver-executable={self.driver}",
                'stereotype={"browserName":"chrome"}', *options]

    def _start(self, options, timeout=120):
        """Starts the server and waits until it is ready; returns the seconds that took. A port
        taken between the check and the server's bind makes the server end: then another port is
        tried."""
        environment = dict(os.environ, TARVIK_E2E_TAG=self.tag, HOME=str(self.path),
                           TMPDIR=str(self.path / "tmp"), LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for _ in range(5):
            self.port = free_port()
            logged = len(self.log())
            began = time.monotonic()
            with open(self.path / "grid.log", "ab") as log:
                self.proc = subprocess.Popen(self._command(self.port, options), cwd=self.path,
                                             env=environment, stdin=subprocess.DEVNULL,
                                             stdout=log, stderr=subprocess.STDOUT,
                                             start_new_session=True)
            deadline = began + timeout
            while time.monotonic() < deadline and self.proc.poll() is None:
                if self._ready():
                    return time.monotonic() - began
                time.sleep(0.1)
            if self.proc.poll() is None:
                raise AssertionError(f"the Selenium server was not ready within {timeout} s:\n"
                                     + self.log()[-4000:])
            said = self.log()[logged:]
            if "BindException" not in said and "Address already in use" not in said:
                raise AssertionError(f"the Selenium server ended with {self.proc.returncode}:\n"
                                     + self.log()[-4000:])
        raise AssertionError("the Selenium server found no free port:\n" + self.log()[-4000:])

    def _ready(self):
        # The port must be this server's own: another program that took it could answer too.
        if not any(port == self.port for _, port in listening_sockets(self.proc.pid)):
            return False
        try:
            return self.status().get("ready") is True
        except (OSError, ValueError):
            return False

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def log(self):
        path = self.path / "grid.log"
        return path.read_bytes().decode("utf-8", "replace") if path.exists() else ""

    def request(self, method, path, body=None, content_type=JSON, timeout=300):
        """(HTTP status, parsed JSON reply) of a request to the server."""
        data = None if body is None else json.dumps(body).encode("utf-8")
        request = urllib.request.Request(self.url + path, method=method, data=data,
                                         headers={"Content-Type": content_type} if data else {})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return reply.status, json.load(reply)
        except urllib.error.HTTPError as e:
            return e.code, json.load(e)

    def status(self):
        return self.request("GET", "/status", timeout=10)[1]["value"]

    def sessions(self):
        """The IDs of the sessions open on the server."""
        return [slot["session"]["sessionId"]
                for node in self.status().get("nodes", [])
                for slot in node.get("slots", []) if slot.get("session")]

    def wait_for_sessions(self, expected, timeout=60):
        """Waits until the sessions open on the server are `expected`: the server frees a slot a
        little after it answers the session's end."""
        deadline = time.monotonic() + timeout
        while True:
            seen = self.sessions()
            if sorted(seen) == sorted(expected):
                return
            if time.monotonic() > deadline:
                # A session whose end the server dropped, its client gone before the answer,
                # leaves the interrupted request in the log.
                dropped = [line for line in self.log().splitlines()
                           if "Unable to execute request" in line or "InterruptedException" in line]
                raise AssertionError(f"sessions {seen} open after {timeout} s, not {expected}; "
                                     f"the server's log says: {dropped}")
            time.sleep(0.1)

    def driver_requests(self):
        """The requests that the server's node sent to its drivers: {"method", "path", "body"}."""
        record = self.path / "driver-requests.jsonl"
        if not record.exists():
            return []
        lines = record.read_text(encoding="utf-8").splitlines()
        return [json.loads(line) for line in lines if line]

    def browser_pids(self):
        """The main browser process of each browser the server has started."""
        p = self.path / "browser.pids"
        return [int(x) for x in p.read_text().split()] if p.exists() else []

    def processes(self):
        """The live processes that the server caused, itself included."""
        return list(tagged_pids(self.tag))

    def stop(self):
        """Ends the server and every process it caused."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        kill_tagged(self.tag)
        if self.proc is not None:
            self.proc.wait()

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.path, ignore_errors=True)
