"""Runs dist/tarvik.exe under Wine the way a Windows operator would: the exe copied into the
working folder beside geckodriver.exe and config.ini, the ANSI code page 1251.

Builds on ../e2e/harness.py: geckodriver.exe is a link to the Linux chromedriver (Wine starts a
Linux program handed to CreateProcess), and FireFox_Location is the Linux path of the script that
starts Chromium headless. The Wine prefix is the caller's (WINEPREFIX), made once per test run.
"""

import atexit
import os
import pathlib
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))

import harness  # noqa: E402
from harness import BANNER, CRITICAL, FINISHED, SUMMARY, closed_port, kill_tagged, page_url  # noqa: E402,F401

HEADLESS_DRIVER = HERE / "headless_driver.py"
STANDIN_DRIVER = HERE / "standin_driver.cpp"
TARVIK_EXE = pathlib.Path(os.environ.get("TARVIK_WIN_EXE") or HERE.parents[1] / "dist" / "tarvik.exe")
WINE = shutil.which("wine") or "/usr/bin/wine"
ANSI = "cp1251"
RUSSIAN = dict(LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8", WINEDEBUG="-all")
# The start of a command line as tarvik.exe gives it: the driver's path, in a folder of any name.
DRIVER_COMMAND = re.compile(r"^\S.*[\\/]geckodriver\.exe --port=\d+", re.I)
TIME_STAMP = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\|")


def shown_text(shown):
    """What a terminal shows of `shown` (bytes), without Wine's cursor controls and title
    sequences, and without blanks and line ends."""
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", "", shown.decode("utf-8", "replace"))
    return "".join(text.split())


class WineResult(harness.Result):
    """The outputs as bytes, checked to be cp1251 text with CRLF line ends."""

    def shown_before_enter(self):
        """`stdout` of a console run without the echo of the Enter pressed at its end, which Wine
        shows as "^M" when the key comes before its console has set the terminal's modes."""
        return self.stdout[:-2] if self.stdout.endswith("^M") else self.stdout

    def _file(self, pattern):
        files = sorted(self.folder.glob(pattern))
        assert len(files) == 1, f"expected one {pattern}, found {files}"
        return files[0].read_bytes()

    def log_bytes(self):
        return self._file("*.log")

    def value_bytes(self):
        return self._file("*_getvalue.csv")

    def entries(self):
        """[(level, message)]; every line must end in CRLF. A line without a time stamp goes on
        the message before it, joined by "\\n"."""
        data = self.log_bytes()
        if not data:
            return []
        assert data.endswith(b"\r\n"), data[-40:]
        assert b"\r" not in data.replace(b"\r\n", b"") and b"\n" not in data.replace(b"\r\n", b""), data
        out = []
        for line in data[:-2].split(b"\r\n"):
            if TIME_STAMP.match(line):
                _, level, message = line.decode(ANSI).split("|", 2)
                out.append((level, message))
            else:
                assert out, line
                out[-1] = (out[-1][0], out[-1][1] + "\n" + line.decode(ANSI))
        return out


# Wine starts a Linux executable handed to CreateProcess without a process handle, as tarvik.exe
# expects; for a "#!" script it reports a made-up process instead. So the test driver, a Python
# script, is started through a small executable of its own.
LAUNCHER_SOURCE = r"""
#include <unistd.h>
int main(int argc, char **argv) {
  char *args[argc + 2];
  args[0] = "python3";
  args[1] = SCRIPT;
  for (int i = 1; i < argc; ++i) args[i + 1] = argv[i];
  args[argc + 1] = 0;
  execv("/usr/bin/python3", args);
  return 127;
}
"""
_launcher = None


def headless_driver_program():
    """An executable that runs headless_driver.py with its own arguments; built once a run."""
    global _launcher
    if _launcher is None:
        folder = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-driver-"))
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        (folder / "launcher.c").write_text(LAUNCHER_SOURCE)
        script = '"' + str(HEADLESS_DRIVER).replace("\\", "\\\\").replace('"', '\\"') + '"'
        subprocess.run([shutil.which("cc") or "gcc", f"-DSCRIPT={script}", "-o",
                        str(folder / "driver"), str(folder / "launcher.c")], check=True)
        _launcher = folder / "driver"
    return _launcher


_standin = None


def standin_driver_program():
    """The Windows stand-in driver of standin_driver.cpp, built once a run."""
    global _standin
    if _standin is None:
        folder = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-standin-"))
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        compiler = shutil.which("x86_64-w64-mingw32-g++") or "x86_64-w64-mingw32-g++-posix"
        subprocess.run([compiler, "-std=c++17", "-O1", "-static", "-o", str(folder / "driver.exe"),
                        str(STANDIN_DRIVER), "-lws2_32"], check=True)
        _standin = folder / "driver.exe"
    return _standin


class WineFolder(harness.Folder):
    """A working folder (optionally with a name of its own, say Cyrillic) for one run of tarvik.exe."""

    def __init__(self, testcase, name=None):
        super().__init__(testcase)
        root = self.path
        if name:
            self.path = root / name
            self.path.mkdir()
            (root / "geckodriver").unlink()
            for f in ("ids.txt", "commands.txt"):
                (root / f).rename(self.path / f)
            self.browser.unlink()
            self.browser = self.path / "chromium.sh"
            self.browser.write_text(harness.BROWSER_SCRIPT.format(
                folder=self.path, chromium=harness.CHROMIUM, flags=harness.CHROMIUM_FLAGS))
            self.browser.chmod(0o755)
            self.settings["browser"] = self.browser
            testcase.addCleanup(lambda: (kill_tagged(self.tag), shutil.rmtree(root, ignore_errors=True)))
        else:
            (self.path / "geckodriver").unlink()
        (self.path / "geckodriver.exe").symlink_to(harness.CHROMEDRIVER)
        shutil.copy(TARVIK_EXE, self.path / "tarvik.exe")

    def unpack(self, archive):
        """Makes the folder what an operator has after unpacking `archive` and putting a driver
        beside: the archive's files in place of the harness's exe, ID list and command file, and
        the test driver as geckodriver.exe. Returns the names unpacked."""
        for name in ("tarvik.exe", "ids.txt", "commands.txt", "geckodriver.exe"):
            (self.path / name).unlink(missing_ok=True)
        with zipfile.ZipFile(archive) as z:
            names = z.namelist()
            z.extractall(self.path)
        shutil.copy(headless_driver_program(), self.path / "geckodriver.exe")
        return names

    def use_standin(self):
        """Puts the Windows stand-in driver of standin_driver.cpp in place of geckodriver.exe."""
        (self.path / "geckodriver.exe").unlink(missing_ok=True)
        shutil.copy(standin_driver_program(), self.path / "geckodriver.exe")

    def standin_requests(self):
        """[(port, method, path)] of the requests the stand-in drivers have answered so far."""
        record = self.path / "standin_requests.txt"
        if not record.exists():
            return []
        lines = record.read_text(encoding="ascii").split("\n")[:-1]  # the last may be mid-write
        return [(int(port), method, path) for port, method, path in (l.split(" ", 2) for l in lines)]

    def driver_processes(self):
        """[(pid, Windows command line)] of the live Windows processes of this folder's run whose
        program is geckodriver.exe: Wine shows a Windows program's command line as its own."""
        out = []
        for pid in harness.tagged_pids(self.tag):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    line = f.read().decode("utf-8", "replace").replace("\0", " ").strip()
            except OSError:
                continue
            if DRIVER_COMMAND.match(line) and harness.process_alive(pid):
                out.append((pid, line))
        return out

    def run_headless(self, timeout=180):
        """run() with the test driver of unpack(): it starts this folder's browser script."""
        return self.run(timeout, env={"TARVIK_TEST_BROWSER": str(self.browser)})

    def config(self, text=None, encoding=ANSI, **settings):
        super().config(text, encoding, **settings)

    def driver_port(self):
        # Under Wine the driver's argv[0] is the path it was started by, geckodriver.exe. The
        # driver is chromedriver itself, or the test driver of unpack(), which passes every
        # request on to a chromedriver of its own (that one was started on --port=0).
        needle = ("TARVIK_E2E_TAG=" + self.tag).encode()
        headless = str(HEADLESS_DRIVER).encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if needle not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    args = f.read().split(b"\0")
                if headless not in args[1:2] and (
                        os.path.realpath(f"/proc/{pid}/exe") != os.path.realpath(harness.CHROMEDRIVER)):
                    continue
            except OSError:
                continue
            for a in args:
                if a.startswith(b"--port=") and a != b"--port=0":
                    return int(a[7:])
        return None

    def windows_path(self):
        """The folder as the program sees it: on Wine's drive Z:, with backslashes."""
        return "Z:" + str(self.path).replace("/", "\\")

    def run_in_console(self, timeout=60, enter_after=None):
        """Runs tarvik.exe on a terminal, where Wine gives it a console. The result's stdout is
        the text shown, without Wine's cursor controls and without blanks and line ends; its
        `shown` everything written to the terminal. With `enter_after`, Enter is pressed once that
        text has been shown, and `alive_at_enter` tells whether tarvik.exe was still running then."""
        environment = dict(os.environ, TARVIK_E2E_TAG=self.tag, TERM="xterm", **RUSSIAN)
        leader, follower = pty.openpty()
        # Enter sends CR; the terminal would turn it into LF until Wine's console sets its modes,
        # and Wine reads an LF as Ctrl+J, not as Enter.
        modes = termios.tcgetattr(follower)
        modes[0] &= ~termios.ICRNL
        termios.tcsetattr(follower, termios.TCSANOW, modes)
        proc = subprocess.Popen([WINE, "tarvik.exe"], cwd=self.path, env=environment,
                                stdin=follower, stdout=follower, stderr=follower,
                                start_new_session=True)
        os.close(follower)
        shown = b""
        deadline = time.monotonic() + timeout
        alive_at_enter = None
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([leader], [], [], 0.2)
                if not ready:
                    # A driver left running for the operator may hold the terminal too: the end
                    # of tarvik.exe, with nothing left to read, is the end.
                    if proc.poll() is not None:
                        break
                    continue
                try:
                    chunk = os.read(leader, 65536)
                except OSError:  # EIO: every holder of the terminal has gone
                    break
                if not chunk:
                    break
                shown += chunk
                if enter_after and "".join(enter_after.split()) in shown_text(shown):
                    alive_at_enter = proc.poll() is None
                    os.write(leader, b"\r")
                    enter_after = None
            else:
                kill_tagged(self.tag)
                raise AssertionError(f"tarvik.exe did not end within {timeout} s: {shown!r}")
        finally:
            os.close(leader)
        returncode = proc.wait(timeout=30)
        result = WineResult(self.path, returncode, shown_text(shown), "")
        result.shown = shown.decode("utf-8", "replace")
        result.alive_at_enter = alive_at_enter
        return result

    def start(self, env=None):
        """Starts tarvik.exe and returns at once with its process: stdout a pipe, stderr a file
        (see run())."""
        environment = dict(os.environ, TARVIK_E2E_TAG=self.tag, **RUSSIAN)
        environment.update(env or {})
        err_file = tempfile.TemporaryFile()
        proc = subprocess.Popen([WINE, "tarvik.exe"], cwd=self.path, env=environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=err_file, start_new_session=True)
        err_file.close()
        return proc

    def run(self, timeout=180, env=None):
        environment = dict(os.environ, TARVIK_E2E_TAG=self.tag, **RUSSIAN)
        environment.update(env or {})
        # Wine hands its own standard error on to a Linux program it starts, so the driver, which
        # outlives the run, would hold a stderr pipe open; a file does not keep anyone waiting.
        with tempfile.TemporaryFile() as err_file:
            proc = subprocess.Popen([WINE, "tarvik.exe"], cwd=self.path, env=environment,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=err_file, start_new_session=True)
            try:
                out, _ = proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                kill_tagged(self.tag)
                out, _ = proc.communicate()
                raise AssertionError(f"tarvik.exe did not end within {timeout} s: {out!r}")
            err_file.seek(0)
            err = err_file.read().decode("utf-8", "replace")
        # stdout stays bytes: its encoding is part of what is tested.
        return WineResult(self.path, proc.returncode, out, err)


class Case(harness.Case):
    def folder(self, name=None):
        return WineFolder(self, name)
