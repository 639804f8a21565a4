"""Tarvik against a hand-written Selenium 4 script and against the protocol floor.

Run through bench/run.sh, which installs and builds what is missing. All three contenders drive the
same chromedriver binary, the same headless Chromium script and the same local fixture page, in turn,
round after round, so that drift in the machine's load spreads over all of them.

Per-page wall time and client CPU come from the fixture server: when the browser asks for a page,
the server notes the time and the contender process's CPU time (/proc/PID/task/*/schedstat). A
warm-up ID comes first and a sentinel ID last, so the figures cover whole page cycles of the
measured IDs and none of the start-up.
"""

import argparse
import datetime
import http.server
import json
import os
import pathlib
import platform
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import uuid

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from harness import CHROMIUM_FLAGS, kill_tagged, peak_rss_kb, tagged_pids  # noqa: E402
from grid import SELENIUM_VERSION, GridServer  # noqa: E402

PYTHON = "/usr/bin/python3"  # Debian's, which has python3-selenium
CHROMEDRIVER = shutil.which("chromedriver", path="/usr/bin") or "/usr/bin/chromedriver"
CHROMIUM = "/usr/bin/chromium"
COLUMN_TIMEOUT = 0.5  # the column read's time-out in commands.txt: a wait the script demands
EXPECTED_VALUES = ["12345", "первый", "второй", "третий"]
# The reaction pages: a button appears 100–900 ms after the page starts, drawn from the ID.
LATE_TAIL = "&late=1"
# The record card: the server holds its page and its save as a business application's does.
CARD_PAGE_DELAY = 0.7
CARD_SAVE_DELAY = 0.4


# ---------------------------------------------------------------------------------------------
# Processes and their resources

def cpu_seconds(pid):
    """CPU time of all live threads of `pid`, in ns precision (schedstat, not 10 ms ticks)."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
    except OSError:
        return None
    return total / 1e9


class Watched:
    """A contender process: its peak resident memory is polled while it lives."""

    def __init__(self, argv, cwd, tag, env=None):
        environment = dict(os.environ, TARVIK_E2E_TAG=tag, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        environment.update(env or {})
        self.tag = tag
        self.proc = subprocess.Popen(argv, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True)
        self.pid = self.proc.pid
        self.peak_kb = 0
        self.thread = threading.Thread(target=self._poll, daemon=True)
        self.thread.start()

    def _poll(self):
        while self.proc.poll() is None:
            v = peak_rss_kb(self.pid)
            if v:
                self.peak_kb = max(self.peak_kb, v)
            time.sleep(0.02)

    def wait(self, timeout):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_tagged(self.tag)
            out, err = self.proc.communicate()
            raise RuntimeError(f"{self.proc.args[0]} did not end within {timeout} s: {err[-2000:]!r}")
        finally:
            kill_tagged(self.tag)
        self.thread.join()
        return self.proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_driver(port, seconds=30, proc=None):
    """Returns once the driver on `port` is ready; raises if it is not within `seconds` or its
    process `proc` has ended (another program took the port first)."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"chromedriver on port {port} ended (exit {proc.returncode})")
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=2) as r:
                if json.load(r)["value"].get("ready"):
                    return
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(0.05)
    raise RuntimeError(f"chromedriver on port {port} did not answer")


# ---------------------------------------------------------------------------------------------
# The fixture server: pages, page-request times, and what each page reported as it went

class Fixture:
    def __init__(self):
        self.lock = threading.Lock()
        self.current = None  # {"pid": ..., "gets": {id: (t, cpu)}, "records": {id: {...}}}
        fixture = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **k):
                super().__init__(*a, directory=str(HERE / "pages"), **k)

            def log_message(self, *a):
                pass

            def do_GET(self):
                if self.path.startswith("/form.html?id="):
                    t = time.perf_counter()
                    with fixture.lock:
                        cur = fixture.current
                    if cur is not None:
                        query = urllib.parse.parse_qs(self.path.split("?", 1)[1])
                        id_ = query["id"][0]
                        cur["gets"].setdefault(id_, (t, cpu_seconds(cur["pid"]) if cur["pid"] else None))
                elif self.path.startswith("/card.html?"):
                    time.sleep(CARD_PAGE_DELAY)
                super().do_GET()

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                if self.path == "/save":
                    return self.save(body)
                self.send_response(204)
                self.end_headers()
                try:
                    rec = json.loads(body)
                except ValueError:
                    return
                with fixture.lock:
                    if fixture.current is not None:
                        fixture.current["records"].setdefault(rec.get("id"), rec)

            def save(self, body):
                time.sleep(CARD_SAVE_DELAY)
                try:
                    rec = json.loads(body)
                except ValueError:
                    rec = {}
                with fixture.lock:
                    if fixture.current is not None:
                        fixture.current["saves"].setdefault(rec.get("id"), rec)
                reply = json.dumps({"id": rec.get("id")}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

        http.server.ThreadingHTTPServer.daemon_threads = True
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.port}/form.html?id="
        self.card_url = f"http://127.0.0.1:{self.port}/card.html?id="
        self.big_url = f"http://127.0.0.1:{self.port}/big.html?id="

    def begin(self):
        with self.lock:
            self.current = {"pid": None, "gets": {}, "records": {}, "saves": {}}
        return self.current

    def end(self, reports=()):
        """Ends the run's record once every page in `reports` has sent its report, or after a
        generous bound: the last pages' beacons may still be on their way when the run ends, for
        as long as the machine takes, and a report that comes late is no step left undone."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with self.lock:
                if all(i in self.current["records"] for i in reports):
                    break
            time.sleep(0.05)
        with self.lock:
            cur, self.current = self.current, None
        return cur


# ---------------------------------------------------------------------------------------------
# The contenders

BROWSER_SCRIPT = "#!/bin/sh\nexec {chromium} {flags} \"$@\"\n"
CONFIG = """[FireFox_Capabilities]
FireFox_Location = {browser}
FireFox_Profile =
[Settings]
url = {url}
urltail = {urltail}
getvaluetofile = yes
waitforlogin = no
loginurl = about:blank
XPATHsuccesslogin = //body
[Files]
idlistfile = ids.txt
commandfile = commands.txt
"""
# Tarvik starts ./geckodriver --port=N; for the recording that name starts chromedriver behind the
# recording proxy, which takes port N. chromedriver binds a port the system gives it (--port=0)
# and says which: a port picked beforehand and let go could be taken by another program meanwhile.
RECORDING_DRIVER = """#!/bin/sh
port=${{1#--port=}}
{chromedriver} --port=0 >upstream-driver.out 2>&1 &
upstream=""
while [ -z "$upstream" ]; do
  kill -0 $! 2>/dev/null || {{ echo "chromedriver ended: $(cat upstream-driver.out)" >&2; exit 1; }}
  sleep 0.05
  upstream=$(sed -n 's/.*started successfully on port \\([0-9]*\\).*/\\1/p' upstream-driver.out)
done
exec {python} {proxy} "$port" "$upstream" {out}
"""


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-bench-"))
        self.browser = self.work / "chromium.sh"
        self.browser.write_text(BROWSER_SCRIPT.format(chromium=CHROMIUM, flags=CHROMIUM_FLAGS))
        self.browser.chmod(0o755)
        self.fixture = Fixture()
        self.tarvik = str(args.tarvik)
        self.runs = 0

    def folder(self, name):
        self.runs += 1
        f = self.work / f"{self.runs:03d}-{name}"
        f.mkdir()
        return f

    def write_ids(self, folder, ids):
        (folder / "ids.txt").write_text("".join(i + "\n" for i in ids), encoding="utf-8")

    def measure(self, cur, ids, watched):
        """Per-page wall and CPU from the page requests of measured IDs ids[1:-1]."""
        gets = cur["gets"]
        missing = [i for i in ids if i not in gets]
        if missing:
            raise RuntimeError(f"pages never requested: {missing[:5]}")
        first, sentinel = gets[ids[1]], gets[ids[-1]]
        n = len(ids) - 2
        wall = (sentinel[0] - first[0]) / n
        cpu = (sentinel[1] - first[1]) / n if first[1] is not None and sentinel[1] is not None else None
        reactions, incomplete = [], []
        for i in ids[1:-1]:
            rec = cur["records"].get(i)
            problems = check_record(rec)
            # A step that did not take (say, two clicks too far apart on a loaded machine to
            # make a double click) is reported, not fatal: one flaky page should not lose a run.
            if problems:
                incomplete.append(f"{i}: {problems}")
                print(f"  page {i} incomplete: {problems}", flush=True)
            elif rec["late"]:
                reactions.append(rec["clicked"] - rec["appeared"])
        return {"wall": wall, "cpu": cpu, "peak_kb": watched.peak_kb, "reactions": reactions,
                "incomplete": incomplete}

    def run_tarvik(self, ids, record_to=None, timeout=None, late=False, exe=None, report=False,
                   columns=False):
        f = self.folder("tarvik" + ("-late" if late else "") + ("-report" if report else "") +
                        ("-columns" if columns else "") if record_to is None else "record")
        tag = uuid.uuid4().hex
        config = CONFIG.format(browser=self.browser, url=self.fixture.url,
                               urltail=LATE_TAIL if late else "")
        if report:
            config = config.replace("[Files]", "report = yes\n[Files]")
        if columns:
            config = config.replace("[Files]", "idlistheader = yes\n[Files]")
        (f / "config.ini").write_text(config, encoding="utf-8")
        commands = "commands-late.txt" if late else "commands-columns.txt" if columns else "commands.txt"
        shutil.copy(HERE / commands, f / "commands.txt")
        if columns:
            # The same texts as commands.txt writes, each record's own columns.
            (f / "ids.txt").write_text(
                "ID;Таймаут;Пункт;Имя;Телефон;Дата;Пауза\n" +
                "".join(f"{i};5;2;Иванов;12345;2024-07-15;0\n" for i in ids), encoding="utf-8")
        else:
            self.write_ids(f, ids)
        if record_to is None:
            (f / "geckodriver").symlink_to(CHROMEDRIVER)
        else:
            script = f / "geckodriver"
            script.write_text(RECORDING_DRIVER.format(chromedriver=CHROMEDRIVER,
                                                      python=PYTHON, proxy=HERE / "proxy.py",
                                                      out=record_to))
            script.chmod(0o755)
        cur = self.fixture.begin()
        w = Watched([str(exe or self.tarvik)], f, tag)
        cur["pid"] = w.pid
        rc, out, err = w.wait(timeout or 60 + 10 * len(ids))
        cur = self.fixture.end(ids[1:-1])
        logs = list(f.glob("*.log"))
        log = logs[0].read_text(encoding="utf-8") if logs else ""
        if rc != 0 or "Завершение работы: [без критических ошибок]" not in log:
            raise RuntimeError(f"tarvik failed (exit {rc}): {out} {err}\n{log[-3000:]}")
        values = next(f.glob("*_getvalue.csv")).read_text(encoding="utf-8").splitlines()
        for i, line in zip(ids, values):
            expect = (i if late else ";".join([i, i] + EXPECTED_VALUES)) + ";"
            if line != expect:
                raise RuntimeError(f"tarvik value file: {line!r}, expected {expect!r}")
        if record_to is not None:
            return cur if late else None
        m = self.measure(cur, ids, w)
        if len(ids) > 100:
            m["drift"] = drift(page_intervals(log))
        if report:
            m["report_kb"] = next(f.glob("*_report.html")).stat().st_size / 1024
        return m

    def run_big_values(self, ids, report):
        """Tarvik over `ids` on pages of three 2 MiB reads, the run report on or off: its peak
        resident memory, and the value file checked whole."""
        f = self.folder("tarvik-big" + ("-report" if report else ""))
        config = CONFIG.format(browser=self.browser, url=self.fixture.big_url, urltail="")
        if report:
            config = config.replace("[Files]", "report = yes\n[Files]")
        (f / "config.ini").write_text(config, encoding="utf-8")
        shutil.copy(HERE / "commands-big.txt", f / "commands.txt")
        self.write_ids(f, ids)
        (f / "geckodriver").symlink_to(CHROMEDRIVER)
        self.fixture.begin()
        w = Watched([self.tarvik], f, uuid.uuid4().hex)
        rc, out, err = w.wait(120 + 60 * len(ids))
        self.fixture.end()
        log = next(f.glob("*.log")).read_text(encoding="utf-8")
        if rc != 0 or "Завершение работы: [без критических ошибок]" not in log:
            raise RuntimeError(f"tarvik failed (exit {rc}): {out} {err}\n{log[-3000:]}")
        size = 2 * 1024 * 1024
        lines = next(f.glob("*_getvalue.csv")).read_bytes().split(b"\n")
        for i, line in zip(ids, lines):
            fields = line.rstrip(b"\r").split(b";")
            if (fields[0] != i.encode() or [len(v) for v in fields[1:4]] != [size] * 3
                    or [v[len(i):len(i) + 1] for v in fields[1:4]] != [b"a", b"b", b"c"]):
                raise RuntimeError(f"tarvik value file: {line[:60]!r}… for {i}")
        m = {"peak_kb": w.peak_kb, "ids": len(ids)}
        if report:
            m["report_kb"] = next(f.glob("*_report.html")).stat().st_size / 1024
        return m

    def run_selenium(self, ids, late=False):
        f = self.folder("selenium" + ("-late" if late else ""))
        tag = uuid.uuid4().hex
        self.write_ids(f, ids)
        cur = self.fixture.begin()
        w = Watched([PYTHON, str(HERE / "selenium_steps.py"), CHROMEDRIVER, str(self.browser),
                     self.fixture.url, LATE_TAIL if late else "", "ids.txt", "values.csv",
                     "stats.json"] + (["late"] if late else []), f, tag)
        cur["pid"] = w.pid
        rc, out, err = w.wait(120 + 10 * len(ids))
        cur = self.fixture.end(ids[1:-1] if rc == 0 else ())
        if rc != 0:
            raise RuntimeError(f"selenium script failed (exit {rc}): {err[-3000:]}")
        rows = (f / "values.csv").read_text(encoding="utf-8").splitlines()
        for i, line in zip(ids, rows):
            expect = i if late else ";".join([i, i] + EXPECTED_VALUES)
            if line != expect:
                raise RuntimeError(f"selenium values: {line!r}, expected {expect!r}")
        m = self.measure(cur, ids, w)
        stats = json.loads((f / "stats.json").read_text())
        m["requests"] = statistics.median(stats["requests_per_page"][1:-1])
        return m

    def run_floor(self, ids, recording, clicks):
        f = self.folder("floor")
        tag = uuid.uuid4().hex
        self.write_ids(f, ids)
        env = dict(os.environ, TARVIK_E2E_TAG=tag)
        # The port is free when picked, not held: a program that takes it meanwhile ends the
        # driver at once, and the driver starts again on another one.
        for attempt in range(5):
            port = free_port()
            driver = subprocess.Popen([CHROMEDRIVER, f"--port={port}"], env=env, cwd=f,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
            if attempt == 4:
                break
            try:
                wait_for_driver(port, proc=driver)
                break
            except RuntimeError:
                driver.kill()
                driver.wait()
        try:
            wait_for_driver(port, proc=driver)
            cur = self.fixture.begin()
            w = Watched([PYTHON, str(HERE / "floor.py"), str(port), str(recording), self.fixture.url,
                         "ids.txt", "stats.json", str(clicks)], f, tag)
            cur["pid"] = w.pid
            rc, out, err = w.wait(120 + 10 * len(ids))
            cur = self.fixture.end(ids[1:-1] if rc == 0 else ())
        finally:
            kill_tagged(tag)
            driver.wait()
        if rc != 0:
            raise RuntimeError(f"floor replay failed (exit {rc}): {err[-3000:]}")
        m = self.measure(cur, ids, w)
        stats = json.loads((f / "stats.json").read_text())
        m["requests"] = statistics.median(stats["requests_per_page"][1:-1])
        m["click_latency"] = stats["click_latency_ms"]
        m["click_round_trip"] = stats["click_round_trip_ms"]
        m["steps"] = stats["steps"]
        return m

    def cleanup(self):
        self.fixture.httpd.shutdown()
        if not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# Several sessions over one ID list

LOCAL_SESSIONS = (1, 2, 4)
GRID_SESSIONS = 2
OPENED = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3})\|INFO\|(?:\[(\d+)\] )?Страница: "
                    r".*[?&]id=(\S+) успешно открылась\.$")


def process_cpu_seconds(pid):
    """User + system seconds of `pid` itself, ended threads included and children left out
    (/proc/PID/stat utime + stime, in clock ticks)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def machine_busy():
    """(busy, total) jiffies of all CPUs of the machine, whoever used them."""
    with open("/proc/stat") as f:
        times = [int(x) for x in f.readline().split()[1:]]
    return sum(times) - times[3] - times[4], sum(times)


# The CPUs this bench may run on (`taskset -c 6,7 bench/run.sh` gives two of the machine's).
BENCH_CPUS = sorted(os.sched_getaffinity(0))


def cpus_busy(cpus):
    """(busy, total) jiffies of the CPUs `cpus`, whoever used them."""
    busy = total = 0
    with open("/proc/stat") as f:
        for line in f:
            name = line.split(" ", 1)[0]
            if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in cpus:
                times = [int(x) for x in line.split()[1:]]
                busy += sum(times) - times[3] - times[4]
                total += sum(times)
    return busy, total


def task_schedstats(pid):
    """{tid: (ns on a CPU, ns waiting on the run queue)} of every live thread of `pid`."""
    out = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                run, wait = f.read().split()[:2]
            out[int(task)] = (int(run), int(wait))
        except OSError:
            pass
    return out


def program_name(pid):
    """chromedriver, chromium, or what else the process runs (the Selenium server's java)."""
    with open(f"/proc/{pid}/comm") as f:
        comm = f.read().strip()
    return comm if comm in ("chromedriver", "chromium", "java", "python3") else "other"


class Reaped:
    """A tarvik run whose own CPU time is read in the moment it has ended and is not yet reaped.
    wait4's figure would not do: it adds the drivers tarvik reaped, and the browsers they reaped.
    Its threads (one a session) have ended by then, so the per-thread schedstat figure would miss
    them; /proc/PID/stat of the zombie still counts them."""

    def __init__(self, argv, cwd, tag, server_tag=None):
        environment = dict(os.environ, TARVIK_E2E_TAG=tag, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.tag, self.cwd = tag, pathlib.Path(cwd)
        # The driver side: what tarvik starts, and the Selenium server with all it starts.
        self.tags = [tag] + ([server_tag] if server_tag else [])
        self.seen, self.samples, self.kinds, self.own_tasks, self.side_wait = {}, [], {}, {}, {}
        self._sample()
        # Files, not pipes: nothing may reap the process before its figures are read.
        with open(self.cwd / "stdout.txt", "wb") as out, open(self.cwd / "stderr.txt", "wb") as err:
            self.proc = subprocess.Popen(argv, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, start_new_session=True)
        self.started = time.monotonic()
        self.started_wall = time.time()

    def _sample(self):
        """Own CPU seconds of every live process of the driver side, keeping the last figure of
        those that have gone (a browser's renderers come and go: each loses at most one poll).
        Every fifth sample (once a second) also reads each thread's run-queue wait: of tarvik's
        threads, and of the driver side's; and the CPU by program, drivers apart from browsers."""
        own = getattr(getattr(self, "proc", None), "pid", None)
        deep = len(self.samples) % 5 == 0
        for t in self.tags:
            for pid in tagged_pids(t):
                if pid != own:
                    try:
                        self.seen[pid] = max(self.seen.get(pid, 0), process_cpu_seconds(pid))
                        if pid not in self.kinds:
                            self.kinds[pid] = program_name(pid)
                        if deep:
                            for tid, (_, wait) in task_schedstats(pid).items():
                                self.side_wait[tid] = max(self.side_wait.get(tid, 0), wait)
                    except (OSError, IndexError, ValueError):
                        pass
        if own is not None and deep:
            for tid, figures in task_schedstats(own).items():
                self.own_tasks[tid] = figures
        by_kind = {}
        for pid, cpu in self.seen.items():
            by_kind[self.kinds.get(pid, "?")] = by_kind.get(self.kinds.get(pid, "?"), 0) + cpu
        extra = {"by_kind": by_kind} if not deep else {
            "by_kind": by_kind,
            "own_wait": sum(w for _, w in self.own_tasks.values()) / 1e9,
            "own_run": sum(r for r, _ in self.own_tasks.values()) / 1e9,
            "side_wait": sum(self.side_wait.values()) / 1e9}
        self.samples.append((time.time(), sum(self.seen.values()), machine_busy(),
                             cpus_busy(BENCH_CPUS), extra))

    def between(self, start, end):
        """Driver side CPU seconds and the machine's busy share from `start` to `end` (wall clock
        seconds), from the samples nearest inside."""
        inside = [s for s in self.samples if start <= s[0] <= end] or self.samples
        a, b = inside[0], inside[-1]
        busy = (b[2][0] - a[2][0]) / max(1, b[2][1] - a[2][1])
        return (b[1] - a[1]) * (end - start) / max(1e-9, b[0] - a[0]), busy

    def window(self, start, end):
        """What changed from `start` to `end` (wall clock seconds): driver side CPU by program
        and in all, run-queue waits, busy share of the bench's CPUs and of the whole machine,
        from the samples nearest inside, scaled to the window."""
        def bracket(samples):
            """The last sample at or before `start` and the first at or after `end`."""
            a = ([s for s in samples if s[0] <= start] or samples[:1])[-1]
            b = ([s for s in samples if s[0] >= end] or samples[-1:])[0]
            return a, b, (end - start) / max(1e-9, b[0] - a[0])

        out = {}
        a, b, scale = bracket([s for s in self.samples if "own_wait" in s[4]])
        for k in ("own_wait", "own_run", "side_wait"):
            out[k] = (b[4][k] - a[4][k]) * scale
        a, b, scale = bracket(self.samples)
        out["by_kind"] = {n: (b[4]["by_kind"].get(n, 0) - a[4]["by_kind"].get(n, 0)) * scale
                          for n in b[4]["by_kind"]}
        out["driver_cpu"] = (b[1] - a[1]) * scale
        out["busy"] = (b[2][0] - a[2][0]) / max(1, b[2][1] - a[2][1])
        out["bench_busy"] = (b[3][0] - a[3][0]) / max(1, b[3][1] - a[3][1])
        return out

    def wait(self, timeout):
        """(exit status, own CPU seconds, VmHWM kB, seconds it ran)."""
        pid, peak, polls = self.proc.pid, 0, 0
        try:
            while os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
                peak = max(peak, peak_rss_kb(pid) or 0)
                if time.monotonic() - self.started > timeout:
                    raise RuntimeError(f"tarvik did not end within {timeout} s")
                polls += 1
                if polls % 10 == 0:
                    self._sample()
                time.sleep(0.02)
            ran = time.monotonic() - self.started
            cpu = process_cpu_seconds(pid)
            self._sample()
            return self.proc.wait(), cpu, peak, ran
        finally:
            kill_tagged(self.tag)
            self.proc.wait()

    def output(self):
        return " ".join((self.cwd / n).read_text(encoding="utf-8", errors="replace")[-2000:]
                        for n in ("stdout.txt", "stderr.txt"))


class GridCase:
    """What the Selenium server fixture asks of a test case: a place for its cleanup."""

    def __init__(self):
        self.cleanups = []

    def addCleanup(self, function, *args):
        self.cleanups.append((function, args))

    def close(self):
        while self.cleanups:
            function, args = self.cleanups.pop()
            function(*args)


def run_sessions(bench, sessions, ids, grid=None):
    """One run of tarvik with `sessions` sessions, locally or through the WebDriver server at
    `remote`: its rate, CPU and memory, and the pages that missed a step."""
    remote = grid.url if grid else None
    f = bench.folder(f"sessions{sessions}" + ("-grid" if remote else ""))
    tag = uuid.uuid4().hex
    extra = f"sessions = {sessions}\n" + (f"remoteurl = {remote}\n" if remote else "")
    config = CONFIG.format(browser="" if remote else bench.browser, url=bench.fixture.url,
                           urltail="")
    (f / "config.ini").write_text(config.replace("[Files]", extra + "[Files]"), encoding="utf-8")
    shutil.copy(HERE / "commands.txt", f / "commands.txt")
    bench.write_ids(f, ids)
    if not remote:
        (f / "geckodriver").symlink_to(CHROMEDRIVER)
    bench.fixture.begin()
    run = Reaped([bench.tarvik], f, tag, grid.tag if grid else None)
    rc, cpu, peak_kb, ran = run.wait(120 + 10 * len(ids))
    logs = list(f.glob("*.log"))
    log = logs[0].read_text(encoding="utf-8") if logs else ""
    if rc != 0 or "Завершение работы: [без критических ошибок]" not in log:
        raise RuntimeError(f"tarvik with {sessions} sessions failed (exit {rc}): {run.output()}\n"
                           f"{log[-3000:]}")
    # The sessions write their lines in the order they finish their pages.
    values = sorted(next(f.glob("*_getvalue.csv")).read_text(encoding="utf-8").splitlines())
    expected = sorted(";".join([i, i] + EXPECTED_VALUES) + ";" for i in ids)
    if values != expected:
        raise RuntimeError(f"tarvik with {sessions} sessions, value file: "
                           f"{sorted(set(values) ^ set(expected))[:5]}")
    opened = session_openings(log)
    if sorted(i for pages in opened.values() for _, i in pages) != sorted(ids) or \
            len(opened) != sessions:
        raise RuntimeError(f"tarvik with {sessions} sessions: pages opened by session "
                           f"{ {k: len(v) for k, v in opened.items()} }")
    # A session's last page is never left, so it sends no report; its value line was checked.
    last = {pages[-1][1] for pages in opened.values()}
    cur = bench.fixture.end([i for i in ids if i not in last])
    incomplete = []
    for i in ids:
        problems = None if i in last else check_record(cur["records"].get(i))
        if problems:
            incomplete.append(f"{sessions} sessions, {i}: {problems}")
            print(f"  page {i} incomplete: {problems}", flush=True)
    rate, within, start, end = steady_rate({k: [t for t, _ in pages] for k, pages in opened.items()})
    driver_cpu, busy = run.between(start, end)
    return {"sessions": sessions, "rate": rate, "within": within, "whole": len(ids) / ran * 60,
            "cpu": cpu, "peak_kb": peak_kb, "incomplete": incomplete,
            "driver_cpu": driver_cpu * 60 / rate / (end - start), "busy": busy}


def session_openings(log_text):
    """{session number: [(time stamp, ID) of its pages' opening entries]}; one session has no
    mark."""
    opened = {}
    for line in log_text.splitlines():
        found = OPENED.match(line)
        if found:
            stamp = datetime.datetime.strptime(found.group(1), "%Y-%m-%d %H:%M:%S,%f").timestamp()
            opened.setdefault(int(found.group(2) or 1), []).append(
                (stamp, urllib.parse.unquote(found.group(3))))
    return opened


def steady_rate(opened):
    """Pages a minute while every session was at work: from the moment the last session opened
    its first page to the moment the first session opened its last, the pages opened in between
    (the first moment's own page left out). With one session, first page to last. Also the median
    time from one page to the next within a session, in seconds."""
    start = max(times[0] for times in opened.values())
    end = min(times[-1] for times in opened.values())
    inside = sum(1 for times in opened.values() for t in times if start < t <= end)
    if end <= start or inside == 0:  # a session that opened a single page: whole span instead
        every = sorted(t for times in opened.values() for t in times)
        start, end, inside = every[0], every[-1], len(every) - 1
    within = [b - a for times in opened.values() for a, b in zip(times, times[1:])]
    return inside / (end - start) * 60, statistics.median(within) if within else None, start, end


def page_intervals(log_text):
    """Seconds from each page's opening to the next one's, from the run log's time stamps."""
    times = []
    for line in log_text.splitlines():
        if line.endswith("успешно открылась.") and "|INFO|Страница: " in line:
            stamp = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S,%f")
            times.append(stamp.timestamp())
    return [b - a for a, b in zip(times, times[1:])]


def drift(intervals, block=100):
    """Median page time of each block of pages, and of the first and last ten, in ms."""
    blocks = [statistics.median(intervals[i:i + block]) * 1000
              for i in range(0, len(intervals) - block + 1, block)]
    return {"blocks": blocks, "first10": statistics.median(intervals[:10]) * 1000,
            "last10": statistics.median(intervals[-10:]) * 1000}


def check_record(rec):
    """What the page reported as it was left; each contender must have done all the steps."""
    if rec is None:
        return "no report from the page"
    if rec.get("late"):
        return {} if rec.get("clicked") is not None else {"late button": "not clicked"}
    want = {"city": 2, "agree": True, "name": "Иванов", "phone": "12345", "date": "2024-07-15",
            "scrolled": True}
    bad = {k: rec.get(k) for k, v in want.items() if rec.get(k) != v}
    if not rec.get("presentClicks"):
        bad["present button"] = "not clicked"
    if not rec.get("dblclicks"):
        bad["dblclicks"] = 0
    return bad


def recorded_pages(path):
    rec = [json.loads(line) for line in open(path, encoding="utf-8") if line.strip()]
    pages, current = [], None
    for r in rec:
        if r["method"] == "POST" and r["path"].endswith("/url"):
            current = []
            pages.append(current)
        elif current is not None:
            current.append(r)
    return [[None] + p for p in pages]  # the navigation itself counts


def detection(cur, recording):
    """Per late page: from the button appearing to Tarvik's click request reaching the proxy, and
    from there to the page's click handler (the driver's share), in ms, both on the wall clock."""
    rec = [json.loads(line) for line in open(recording, encoding="utf-8") if line.strip()]
    clicks = [r["t0"] * 1000 for r in rec if r["method"] == "POST" and r["path"].endswith("/click")]
    found, driver = [], []
    for page in cur["records"].values():
        if not page.get("late") or page.get("clicked") is None:
            continue
        sent = [t for t in clicks if page["appeared"] - 50 <= t <= page["clicked"]]
        if sent:
            found.append(sent[-1] - page["appeared"])
            driver.append(page["clicked"] - sent[-1])
    return found, driver


def request_summary(recording):
    """Requests per page, the wait polls among them that found nothing, and a count by endpoint."""
    pages = recorded_pages(recording)[:-1]  # the last page ends with the closing alert
    page = pages[1]
    polls = sum(1 for r in page[1:] if r["status"] == 404 and "no such element" in r["reply"])
    histogram = {}
    for r in page[1:]:
        histogram[endpoint_name(r)] = histogram.get(endpoint_name(r), 0) + 1
    return statistics.median(len(p) for p in pages), polls, histogram


def endpoint_name(r):
    parts = r["path"].split("/")[3:]
    name = "/".join("{id}" if i == 1 and parts[0] == "element" else p for i, p in enumerate(parts))
    return f"{r['method']} {name}"


# ---------------------------------------------------------------------------------------------
# The record card in several sessions: Tarvik against N hand-written Selenium threads

CARD_SESSIONS = (1, 2, 4)
# Every session's driver logs each command as it comes and each reply as it goes, with the time
# to the millisecond: that is where a session's page time inside its requests is read from.
LOGGING_DRIVER = """#!/bin/sh
exec {chromedriver} "$@" --log-path={folder}/driver-$$.log
"""
DRIVER_ENTRY = re.compile(r"^\[(\d+\.\d+)\]\[INFO\]: \[\w+\] (COMMAND|RESPONSE) (\w+)")


def logging_driver(folder, name):
    script = folder / name
    script.write_text(LOGGING_DRIVER.format(chromedriver=CHROMEDRIVER, folder=folder))
    script.chmod(0o755)
    return script


def driver_requests(folder):
    """[(start, end, command name)] of every session's requests, from the drivers' logs."""
    out = []
    for log in folder.glob("driver-*.log"):
        pending = None
        for line in log.read_text(encoding="utf-8", errors="replace").splitlines():
            found = DRIVER_ENTRY.match(line)
            if not found:
                continue
            t, kind, name = float(found.group(1)), found.group(2), found.group(3)
            if kind == "COMMAND":
                pending = (t, name)
            elif pending and pending[1] == name:
                out.append((pending[0], t, name))
                pending = None
    return out


def card_check(cur, ids):
    """The pages whose save did not carry what the script typed and picked."""
    bad = []
    for i in ids:
        rec = cur["saves"].get(i)
        if rec is None:
            bad.append(f"{i}: never saved")
        elif (rec.get("surname"), rec.get("phone"), rec.get("status")) != ("Иванов", "12345", 2):
            bad.append(f"{i}: saved {rec}")
    return bad


def run_card(bench, contender, sessions, ids, strace=False):
    """One run over the record card: tarvik with `sessions` sessions, or selenium_card.py with
    as many threads. Its steady rate, whole-run rate, start-up, CPU and where the time went."""
    f = bench.folder(f"card-{contender}{sessions}" + ("-strace" if strace else ""))
    tag = uuid.uuid4().hex
    bench.write_ids(f, ids)
    if contender == "tarvik":
        config = CONFIG.format(browser=bench.browser, url=bench.fixture.card_url, urltail="")
        (f / "config.ini").write_text(config.replace("[Files]", f"sessions = {sessions}\n[Files]"),
                                      encoding="utf-8")
        shutil.copy(HERE / "commands-card.txt", f / "commands.txt")
        logging_driver(f, "geckodriver")
        argv = [bench.tarvik]
    else:
        driver = logging_driver(f, "chromedriver")
        argv = [PYTHON, str(HERE / "selenium_card.py"), str(driver), str(bench.browser),
                bench.fixture.card_url, "ids.txt", "values.csv", "stats.json", str(sessions)]
    load = float(open("/proc/loadavg").read().split()[0])
    cur = bench.fixture.begin()
    run = Reaped(argv, f, tag)
    tracer = threading.Thread(target=attach_strace, args=(run, f, tag), daemon=True)
    if strace:
        tracer.start()
    rc, cpu, peak_kb, ran = run.wait(120 + 10 * len(ids))
    cur = bench.fixture.end()
    if strace:
        tracer.join()
    if contender == "tarvik":
        logs = list(f.glob("*.log"))
        log = next((l for l in logs if not l.name.startswith("driver-")), None)
        log = log.read_text(encoding="utf-8") if log else ""
        if rc != 0 or "Завершение работы: [без критических ошибок]" not in log:
            raise RuntimeError(f"tarvik card, {sessions} sessions, failed (exit {rc}): "
                               f"{run.output()}\n{log[-3000:]}")
        values = sorted(next(f.glob("*_getvalue.csv")).read_text(encoding="utf-8").splitlines())
        expected = sorted(f"{i};сохранено {i};" for i in ids)
        opened = {k: [t for t, _ in v] for k, v in session_openings(log).items()}
        started = run.started_wall
    else:
        if rc != 0:
            raise RuntimeError(f"selenium card, {sessions} threads, failed (exit {rc}): "
                               f"{run.output()}")
        values = sorted((f / "values.csv").read_text(encoding="utf-8").splitlines())
        expected = sorted(f"{i};сохранено {i}" for i in ids)
        stats = json.loads((f / "stats.json").read_text())
        opened = {int(k): [t for t, _ in v] for k, v in stats["opened"].items() if v}
        started = run.started_wall
    if values != expected:
        raise RuntimeError(f"{contender} card, {sessions} sessions, values: "
                           f"{sorted(set(values) ^ set(expected))[:5]}")
    rate, within, start, end = steady_rate(opened)
    pages = rate * (end - start) / 60
    w = run.window(start, end)
    by_command = {}
    for a, b, name in driver_requests(f):
        # Clipped to the window: a request that straddles its edge counts only its part inside.
        if b > start and a < end:
            by_command[name] = by_command.get(name, 0) + min(b, end) - max(a, start)
    m = {"contender": contender, "sessions": sessions, "rate": rate, "within": within,
         "whole": len(ids) / ran * 60, "cpu": cpu, "peak_kb": peak_kb,
         "startup": max(times[0] for times in opened.values()) - started,
         "pages": pages, "window": end - start,
         "driver_cpu": w["driver_cpu"] / pages, "busy": w["busy"], "bench_busy": w["bench_busy"],
         "by_kind": {k: v / pages for k, v in w["by_kind"].items()},
         "own_wait": w["own_wait"] / pages, "own_run": w["own_run"] / pages,
         "side_wait": w["side_wait"] / pages,
         "in_requests": sum(by_command.values()) / pages,
         "by_command": {k: v / pages for k, v in by_command.items()},
         "page_time": sessions * 60 / rate, "load": load,
         "incomplete": [f"{contender} card {sessions}: {p}" for p in card_check(cur, ids)]}
    if strace:
        m["futex"] = futex_waits(f / "futex.txt", run.proc.pid, start, end, pages)
    return m


def attach_strace(run, folder, tag):
    """Once the first page has opened (the drivers and browsers are started by then, so none of
    them is traced), strace joins every thread of tarvik and notes each futex call with its
    duration: a lock or a condition that had to wait shows as a FUTEX_WAIT."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and run.proc.poll() is None:
        logs = [l for l in folder.glob("*.log") if not l.name.startswith("driver-")]
        if logs and "успешно открылась" in logs[0].read_text(encoding="utf-8", errors="replace"):
            break
        time.sleep(0.05)
    subprocess.run(["strace", "-f", "-e", "trace=futex", "-T", "-tt", "-o",
                    str(folder / "futex.txt"), "-p", str(run.proc.pid)],
                   env=dict(os.environ, TARVIK_E2E_TAG=tag), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


FUTEX_LINE = re.compile(r"^(\d+)\s+(\d\d):(\d\d):(\d\d\.\d+) futex\(\S+, (FUTEX_\w+).*<(\d+\.\d+)>$")


def futex_waits(path, main_pid, start, end, pages):
    """Seconds a page that the session threads spent in FUTEX_WAIT (a lock or a condition that
    had to wait), and how many such waits, within the window; tarvik's main thread, which only
    waits for the sessions to end, left out, and so is any thread that waited through most of
    the window (the stop-request watcher, whose wait for a Ctrl+C is a timed FUTEX_WAIT): a
    session held up by a lock still sends its page's requests. Resumed calls (strace's
    "<... resumed>") carry the duration on their own line, which is the one read."""
    day = datetime.datetime.fromtimestamp(start).replace(hour=0, minute=0, second=0, microsecond=0)
    total, count, by_tid = 0.0, 0, {}
    resumed = re.compile(r"^(\d+)\s+(\d\d):(\d\d):(\d\d\.\d+) <\.\.\. futex resumed>.*<(\d+\.\d+)>$")
    calls = {}
    for line in open(path, encoding="utf-8", errors="replace"):
        found = FUTEX_LINE.match(line)
        if found:
            tid, op, took = int(found.group(1)), found.group(5), float(found.group(6))
        else:
            found = resumed.match(line)
            if not found:
                u = re.match(r"^(\d+)\s+\S+ futex\(\S+, (FUTEX_\w+)", line)
                if u:
                    calls[int(u.group(1))] = u.group(2)
                continue
            tid, took = int(found.group(1)), float(found.group(5))
            op = calls.pop(tid, "?")
        t = (day + datetime.timedelta(hours=int(found.group(2)), minutes=int(found.group(3)),
                                      seconds=float(found.group(4)))).timestamp()
        if tid == main_pid or "WAIT" not in op or not start <= t <= end:
            continue
        waits = by_tid.setdefault(tid, [0.0, 0])
        waits[0] += took
        waits[1] += 1
    waiters = {tid for tid, (took, _) in by_tid.items() if took > 0.8 * (end - start)}
    for tid, (took, n) in by_tid.items():
        if tid not in waiters:
            total += took
            count += n
    return {"seconds": total / pages, "count": count / pages, "threads": len(by_tid) - len(waiters),
            "waiters": len(waiters)}


def card_part(args, b):
    """Tarvik and hand-written Selenium threads over the record card, at 1, 2 and 4 sessions,
    round after round, the six runs taking turns; then, unless in smoke mode, one 4-session
    run of Tarvik under strace for its lock waits (its rate is not counted)."""
    counts = [2] if args.smoke else args.card_sessions
    runs = {(c, n): [] for n in counts for c in ("tarvik", "selenium")}
    for rnd in range(args.card_rounds):
        for n in counts:
            for contender in ("tarvik", "selenium"):
                ids = [f"C{rnd + 1}{contender[0]}{n}-{k:03d}" for k in range(args.card_ids)]
                m = run_card(b, contender, n, ids)
                runs[(contender, n)].append(m)
                print(f"round {rnd + 1}/{args.card_rounds} card {contender:8s} {n}: "
                      f"{m['rate']:5.1f} pages/min (whole run {m['whole']:5.1f}, start-up "
                      f"{m['startup']:.1f} s), driver side {m['driver_cpu'] * 1000:.0f} ms/page, "
                      f"bench CPUs busy {m['bench_busy'] * 100:.0f} %, machine "
                      f"{m['busy'] * 100:.0f} %", flush=True)
    traced = None
    if not args.smoke and shutil.which("strace"):
        ids = [f"CT-{k:03d}" for k in range(args.card_ids)]
        traced = run_card(b, "tarvik", max(counts), ids, strace=True)
        print(f"card tarvik {max(counts)} under strace: futex waits "
              f"{traced['futex']['seconds'] * 1000:.1f} ms/page", flush=True)
    return {"runs": runs, "traced": traced}


def card_figures(args, card):
    runs, traced = card["runs"], card["traced"]
    cores = len(BENCH_CPUS)

    def med(contender, n, key, scale=1.0, fmt="{:.1f}"):
        return median_range([m[key] for m in runs[(contender, n)]], scale, fmt)

    def value(contender, n, key):
        return statistics.median(m[key] for m in runs[(contender, n)])

    def ratios(contender, n):
        ones = runs[(contender, 1)]
        return [m["rate"] / ones[i]["rate"] for i, m in enumerate(runs[(contender, n)])
                if i < len(ones)]

    lines = [
        "", "## The record card in several sessions", "",
        f"- pages/card.html: the server holds the page {CARD_PAGE_DELAY * 1000:.0f} ms and the "
        f"save {CARD_SAVE_DELAY * 1000:.0f} ms; bench/commands-card.txt types into two fields, "
        "picks a list item, clicks save and reads the saved mark (a wait of up to 10 s); "
        f"bench/selenium_card.py does the same with Selenium 4 in N threads over one queue. "
        f"{args.card_ids} IDs a run, {args.card_rounds} rounds, the runs taking turns; median "
        "(min–max).",
        f"- The bench ran on {cores} CPU(s) ({','.join(map(str, BENCH_CPUS))}); \"bench CPUs "
        "busy\" is their busy share over the steady window, whoever used them; \"machine\" is "
        "all CPUs'.",
        "- Pages/min as in the part above (every session at work); whole run: IDs over the "
        "time from start to end; start-up: from start to the last session's first page.",
        "- Driver side CPU: chromedriver and chromium processes, from /proc, per page. CPU "
        f"ceiling: {cores} CPUs × 60 s / driver side CPU per page.",
        "",
        "| Contender | Sessions | Pages/min | × one session | Whole run, pages/min | Start-up, s "
        "| Driver side CPU per page, ms (chromedriver / chromium) | CPU ceiling, pages/min | "
        "Client CPU per page, ms | Bench CPUs busy, % | Machine busy, % | Load average at start |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for (contender, n), ms in runs.items():
        if not ms:
            continue
        kinds = lambda k: median_range([m["by_kind"].get(k, 0) for m in ms], 1000)  # noqa: E731
        ceilings = [cores * 60 / m["driver_cpu"] for m in ms]
        lines.append(
            f"| {contender} | {n} | {med(contender, n, 'rate')} | "
            f"{median_range(ratios(contender, n), 1, '{:.2f}') if (contender, 1) in runs else '–'} | "
            f"{med(contender, n, 'whole')} | {med(contender, n, 'startup')} | "
            f"{med(contender, n, 'driver_cpu', 1000, '{:.0f}')} ({kinds('chromedriver')} / "
            f"{kinds('chromium')}) | {median_range(ceilings, 1, '{:.0f}')} | "
            f"{median_range([m['cpu'] / args.card_ids for m in ms], 1000, '{:.1f}')} | "
            f"{med(contender, n, 'bench_busy', 100, '{:.0f}')} | "
            f"{med(contender, n, 'busy', 100, '{:.0f}')} | {med(contender, n, 'load')} |")
    lines += [
        "", "Where a session's page time goes (per page, ms; steady window; medians over rounds). "
        "In requests: the time between the driver logging a command and its reply, summed over "
        "the session's requests; the load and the wait for the saved mark are inside it. Client "
        "run-queue wait: the client's threads ready but not on a CPU (schedstat). Driver side "
        "run-queue wait: all driver and browser threads' together, which overlap one another.",
        "",
        "| Contender | Sessions | Page time | In requests | of which navigate | of which waits "
        "(async script) | Other requests | Outside requests | Client run-queue wait | Client on "
        "CPU | Driver side run-queue wait |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for (contender, n), ms in runs.items():
        if not ms:
            continue
        nav = [m["by_command"].get("Navigate", 0) + m["by_command"].get("Get", 0) for m in ms]
        waits = [m["by_command"].get("ExecuteAsyncScript", 0) for m in ms]
        other = [m["in_requests"] - a - b for m, a, b in zip(ms, nav, waits)]
        lines.append(
            f"| {contender} | {n} | {med(contender, n, 'page_time', 1000, '{:.0f}')} | "
            f"{med(contender, n, 'in_requests', 1000, '{:.0f}')} | {median_range(nav, 1000)} | "
            f"{median_range(waits, 1000)} | {median_range(other, 1000)} | "
            f"{median_range([m['page_time'] - m['in_requests'] for m in ms], 1000)} | "
            f"{med(contender, n, 'own_wait', 1000, '{:.1f}')} | "
            f"{med(contender, n, 'own_run', 1000, '{:.1f}')} | "
            f"{med(contender, n, 'side_wait', 1000, '{:.0f}')} |")
    if traced:
        fx = traced["futex"]
        lines += ["", f"Lock waits: one {traced['sessions']}-session run of Tarvik under "
                  "`strace -f -e trace=futex -T -p` (attached once the first page opened; its rate, "
                  f"{traced['rate']:.1f} pages/min, not counted above): the session threads spent "
                  f"{fx['seconds'] * 1000:.2f} ms a page in FUTEX_WAIT ({fx['count']:.1f} waits a "
                  f"page, {fx['threads']} threads; {fx.get('waiters', 0)} thread(s) that waited "
                  "through the whole window, the stop-request watcher among them, left out)."]
    if all(runs.get((c, n)) for c in ("tarvik", "selenium") for n in (1, 4)):
        one, four = value("tarvik", 1, "rate"), value("tarvik", 4, "rate")
        ceiling = statistics.median(cores * 60 / m["driver_cpu"] for m in runs[("tarvik", 4)])
        goal = 0.9 * min(4 * one, ceiling)
        sel = value("selenium", 4, "rate")
        bad = [p for ms in runs.values() for m in ms for p in m["incomplete"]]
        lines += ["", "Goals (reported, never asserted):", "",
                  f"- [{'met' if four >= goal else 'MISSED'}] 4 sessions ≥ 0.9 × min(4 × one "
                  f"session, CPU ceiling) = 0.9 × min({4 * one:.1f}, {ceiling:.1f}) = "
                  f"{goal:.1f}: {four:.1f} pages/min",
                  f"- [{'met' if four >= 1.2 * sel else 'MISSED'}] 4 sessions ≥ 1.2 × 4 "
                  f"Selenium threads = {1.2 * sel:.1f}: {four:.1f} pages/min",
                  f"- [{'met' if not bad else 'MISSED'}] every page's work right (each save "
                  "carried the typed and picked values, each value line its saved mark)" +
                  (f": {'; '.join(bad[:3])}" if bad else "")]
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------------------------
# Figures

def median_range(values, scale=1.0, fmt="{:.0f}"):
    values = [v * scale for v in values if v is not None]
    if not values:
        return "–"
    med = statistics.median(values)
    if len(values) == 1:
        return fmt.format(med)
    return f"{fmt.format(med)} ({fmt.format(min(values))}–{fmt.format(max(values))})"


def p95(values):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(0.95 * (len(s) - 1))))]


def versions():
    def out(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True, timeout=30).stdout.strip()
        except OSError:
            return "?"
    cpu = "?"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    return {
        "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "nproc": os.cpu_count(),
        "cpu": cpu,
        "load": " ".join(open("/proc/loadavg").read().split()[:3]),
        "chromium": out([CHROMIUM, "--version"]),
        "chromedriver": out([CHROMEDRIVER, "--version"]).split(" (")[0],
        "selenium": out([PYTHON, "-c", "import selenium; print(selenium.__version__)"]),
        "python": out([PYTHON, "--version"]),
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--ids", type=int, default=10, help="measured IDs per run (default 10)")
    ap.add_argument("--rounds", type=int, default=5, help="rounds of all three (default 5)")
    ap.add_argument("--clicks", type=int, default=30, help="Element Click latency samples")
    ap.add_argument("--long", action="store_true", help="also run Tarvik over 1,000 IDs (~20 min)")
    ap.add_argument("--long-ids", type=int, default=1000, help=argparse.SUPPRESS)
    ap.add_argument("--session-ids", type=int, default=40,
                    help="IDs per run of the sessions part (default 40)")
    ap.add_argument("--session-rounds", type=int, default=2,
                    help="rounds of the sessions part: 1, 2, 4 sessions and 2 through a Selenium "
                         "server (default 2)")
    ap.add_argument("--card-ids", type=int, default=24,
                    help="IDs per run of the record card part (default 24)")
    ap.add_argument("--card-rounds", type=int, default=3,
                    help="rounds of the record card part: Tarvik and Selenium threads at 1, 2, 4 "
                         "sessions (default 3)")
    ap.add_argument("--card-sessions", default=list(CARD_SESSIONS),
                    type=lambda v: [int(x) for x in v.split(",")],
                    help="session counts of the record card part (default 1,2,4)")
    ap.add_argument("--card-only", action="store_true",
                    help="run only the record card part and print its section (written only to "
                         "an --out given)")
    ap.add_argument("--big-ids", type=int, default=40,
                    help="pages of three 2 MiB reads in the long runs' memory part (default 40)")
    ap.add_argument("--big-only", action="store_true",
                    help="run only the long runs' part of three 2 MiB reads a page, report off "
                         "and on, and print its row (written only to an --out given)")
    ap.add_argument("--columns-ids", type=int, default=20,
                    help="IDs per run of the command file's columns part (default 20)")
    ap.add_argument("--columns-rounds", type=int, default=6,
                    help="rounds of the columns part: fixed texts and columns in turn (default 6)")
    ap.add_argument("--columns-only", action="store_true",
                    help="run only the command file's columns part and print its section "
                         "(written only to an --out given)")
    ap.add_argument("--smoke", action="store_true",
                    help="2 IDs, 1 round: checks that everything still works; times nothing")
    ap.add_argument("--tarvik", type=pathlib.Path, default=REPO / "build" / "tarvik")
    ap.add_argument("--out", type=pathlib.Path)
    ap.add_argument("--compare", type=pathlib.Path,
                    help="another Tarvik build (e.g. before a change) to run in every round too")
    ap.add_argument("--keep", action="store_true", help="keep the working folders")
    args = ap.parse_args()
    if args.smoke:
        args.ids, args.rounds, args.clicks, args.long = 2, 1, 3, False
        args.session_ids, args.session_rounds = 6, 1
        args.card_ids, args.card_rounds = 2, 1
        args.columns_ids, args.columns_rounds = 2, 1
    if not os.access(args.tarvik, os.X_OK):
        sys.exit(f"no tarvik program at {args.tarvik}")
    if args.card_only:
        return card_only(args)
    if args.big_only:
        return big_values_only(args)
    if args.columns_only:
        return columns_only(args)
    args.out = args.out or HERE / "RESULTS.md"

    b = Bench(args)
    try:
        print(f"recording Tarvik's requests ({b.work})", flush=True)
        recording = b.work / "recording.jsonl"
        b.run_tarvik(["r0", "r1", "r2", "r3"], record_to=recording)
        tarvik_requests, polls, histogram = request_summary(recording)
        late_probe = [f"p{k:02d}L" for k in range(args.ids + 2)]
        detect = {"tarvik": detection(b.run_tarvik(late_probe, record_to=b.work / "late.jsonl",
                                                   late=True), b.work / "late.jsonl")}
        if args.compare:
            detect["compare"] = detection(
                b.run_tarvik(late_probe, record_to=b.work / "late-compare.jsonl", late=True,
                             exe=args.compare), b.work / "late-compare.jsonl")
        if args.compare:
            b.run_tarvik(["r0", "r1", "r2", "r3"], record_to=b.work / "recording-compare.jsonl",
                         exe=args.compare)
            compare_requests = request_summary(b.work / "recording-compare.jsonl")

        results = {"tarvik": [], "selenium": [], "floor": [], "tarvik-late": [], "selenium-late": [],
                   "compare": [], "compare-late": []}
        for rnd in range(args.rounds):
            ids = [f"{rnd + 1}w"] + [f"{rnd + 1}{k:03d}" for k in range(args.ids)] + [f"{rnd + 1}end"]
            late_ids = [i + "L" for i in ids]
            order = [("tarvik", lambda: b.run_tarvik(ids)),
                     ("selenium", lambda: b.run_selenium(ids)),
                     ("floor", lambda: b.run_floor(ids, recording, args.clicks)),
                     ("tarvik-late", lambda: b.run_tarvik(late_ids, late=True)),
                     ("selenium-late", lambda: b.run_selenium(late_ids, late=True))]
            if args.compare:
                order += [("compare", lambda: b.run_tarvik(ids, exe=args.compare)),
                          ("compare-late", lambda: b.run_tarvik(late_ids, late=True, exe=args.compare))]
            for name, run in order:
                m = run()
                results[name].append(m)
                if name.endswith("-late"):
                    print(f"round {rnd + 1}/{args.rounds} {name:13s} reaction median "
                          f"{statistics.median(m['reactions']):5.0f} ms", flush=True)
                    continue
                print(f"round {rnd + 1}/{args.rounds} {name:13s} {m['wall'] * 1000:7.0f} ms/page  "
                      f"cpu {m['cpu'] * 1000 if m['cpu'] is not None else float('nan'):6.1f} ms/page  "
                      f"peak {m['peak_kb'] / 1024:5.1f} MB", flush=True)
        long_run = None
        if args.long:
            ids = ["Lw"] + [f"L{k:04d}" for k in range(args.long_ids)] + ["Lend"]
            print(f"Tarvik over {args.long_ids} IDs", flush=True)
            long_run = b.run_tarvik(ids, timeout=60 + 5 * len(ids))
            # The same list with the run report on: what keeping every record costs.
            print(f"Tarvik over {args.long_ids} IDs with the run report on", flush=True)
            long_run["with_report"] = b.run_tarvik(ids, timeout=60 + 5 * len(ids), report=True)
            long_run["big"] = big_values_part(args, b)
        sessions = sessions_part(args, b)
        card = card_part(args, b)
    finally:
        b.cleanup()

    incomplete = {k: [p for m in v for p in m["incomplete"]] for k, v in results.items()}
    if long_run:
        incomplete["tarvik-long"] = long_run["incomplete"]
    incomplete["sessions"] = [p for runs in sessions["runs"].values() for m in runs
                              for p in m["incomplete"]]
    incomplete["card"] = [p for runs in card["runs"].values() for m in runs for p in m["incomplete"]]
    report = figures(args, results, long_run, tarvik_requests, polls, histogram)
    report += ("\nTarvik's reaction split at its click request, through the recording proxy "
               "(one run of late pages per build):\n\n| Build | Button appears → click request "
               "reaches the driver, median / p95 ms | Click request → page handler, median ms |\n"
               "|---|---|---|\n")
    for k, (found, driver) in detect.items():
        label = {"tarvik": "this build", "compare": f"`{args.compare}`"}[k]
        report += (f"| {label} | {statistics.median(found):.0f} / {p95(found):.0f} | "
                   f"{statistics.median(driver):.0f} |\n")
    flaky = [f"- {k}: {len(v)} page(s): {'; '.join(v[:3])}" for k, v in incomplete.items() if v]
    report += ("\nPages where a step did not take (left out of the reaction figures):\n\n" +
               "\n".join(flaky) + "\n") if flaky else "\nEvery page of every contender did every step.\n"
    if args.compare:
        report += comparison(args, results, (tarvik_requests, polls), compare_requests)
    if not args.smoke:
        report += sessions_figures(args, sessions)
        report += card_figures(args, card)
    print(report)
    if not args.smoke:
        args.out.write_text(report, encoding="utf-8")
        print(f"written to {args.out}")
    else:
        # Tarvik and the floor must do every step; Selenium's double click may miss on a loaded
        # machine, so it fails the smoke only when it never does its steps.
        broken = [k for k, v in incomplete.items() if v and not k.startswith("selenium")]
        broken += [k for k in ("selenium", "selenium-late")
                   if len(incomplete[k]) >= sum(args.ids for _ in results[k])]
        if broken:
            sys.exit(f"smoke: steps missing in {broken}")
        print("smoke: all three contenders, two sessions of Tarvik and the record card ran and "
              "did their steps (no timing is judged)")


def big_values_part(args, b):
    """Tarvik over --big-ids pages of three 2 MiB reads, without the report and with it."""
    ids = [f"B{k:03d}" for k in range(args.big_ids)]
    out = {}
    for report in (False, True):
        print(f"Tarvik over {len(ids)} pages of three 2 MiB reads, report "
              f"{'on' if report else 'off'}", flush=True)
        out["with_report" if report else "plain"] = b.run_big_values(ids, report)
    return out


def big_values_row(big):
    r, plain = big["with_report"], big["plain"]
    return (f"| Tarvik at {r['ids']} pages of three 2 MiB reads | peak {r['peak_kb'] / 1024:.1f} MB "
            f"with `report = yes` (without: {plain['peak_kb'] / 1024:.1f} MB); report "
            f"{r['report_kb']:.0f} kB | | |")


def big_values_only(args):
    b = Bench(args)
    try:
        big = big_values_part(args, b)
    finally:
        b.cleanup()
    v = versions()
    report = (f"Machine: {v['cpu']}, {v['nproc']} CPUs, load {v['load']} at the end; "
              f"{v['chromium']}, {v['chromedriver']}; {v['date']}.\n\n"
              "| | Tarvik | | |\n|---|---|---|---|\n" + big_values_row(big) + "\n")
    print(report)
    if args.out:
        args.out.write_text(report, encoding="utf-8")
        print(f"written to {args.out}")


def columns_part(args, b):
    """The same page and steps with fixed texts and with each record's columns, taking turns."""
    runs = {"fixed": [], "columns": []}
    for rnd in range(args.columns_rounds):
        ids = [f"c{rnd + 1}w"] + [f"c{rnd + 1}{k:03d}" for k in range(args.columns_ids)] + [f"c{rnd + 1}end"]
        for name in (("fixed", "columns") if rnd % 2 == 0 else ("columns", "fixed")):
            print(f"columns round {rnd + 1}: {name}", flush=True)
            runs[name].append(b.run_tarvik(ids, columns=name == "columns"))
    walls = {k: sorted(m["wall"] for m in v) for k, v in runs.items()}
    median = {k: statistics.median(v) for k, v in walls.items()}
    ratio = median["columns"] / median["fixed"]
    text = ("## The command file's columns\n\n"
            f"The fixture page's twelve steps, {args.columns_ids} IDs a run, {args.columns_rounds} "
            "rounds taking turns: `commands.txt` with fixed texts, and `commands-columns.txt` with "
            "the same texts taken from each record's columns (`idlistheader = yes`; time-outs, the "
            "list item, typed texts, the date and the pause from columns, the ID's paragraph found "
            "through a quoted placeholder).\n\n"
            "| commands | ms per page, median (min–max) |\n|---|---|\n" +
            "".join(f"| {k} | {median[k] * 1000:.0f} ({walls[k][0] * 1000:.0f}–"
                    f"{walls[k][-1] * 1000:.0f}) |\n" for k in ("fixed", "columns")) +
            f"\ncolumns / fixed: {ratio:.3f} (target: within 1.02)\n")
    return {"runs": runs, "ratio": ratio, "text": text}


def columns_only(args):
    b = Bench(args)
    try:
        part = columns_part(args, b)
    finally:
        b.cleanup()
    if args.smoke:
        print("smoke: the command file's columns ran with every step")
        return
    v = versions()
    report = (f"Machine: {v['cpu']}, {v['nproc']} CPUs, load {v['load']} at the end; "
              f"{v['chromium']}, {v['chromedriver']}; {v['date']}.\n\n" + part["text"])
    print(report)
    if args.out:
        args.out.write_text(report, encoding="utf-8")
        print(f"written to {args.out}")


def card_only(args):
    b = Bench(args)
    try:
        card = card_part(args, b)
    finally:
        b.cleanup()
    bad = [p for runs in card["runs"].values() for m in runs for p in m["incomplete"]]
    if args.smoke:
        if bad:
            sys.exit(f"smoke: steps missing on the record card: {bad[:3]}")
        print("smoke: the record card ran in Tarvik and Selenium and did its steps")
        return
    v = versions()
    report = (f"Machine: {v['cpu']}, {v['nproc']} CPUs, load {v['load']} at the end; "
              f"{v['chromium']}, {v['chromedriver']}, Selenium {v['selenium']}; {v['date']}.\n" +
              card_figures(args, card))
    print(report)
    if args.out:
        args.out.write_text(report, encoding="utf-8")
        print(f"written to {args.out}")


def sessions_part(args, b):
    """Tarvik at 1, 2 and 4 local sessions and at 2 through a Selenium server, round after round;
    in smoke mode 2 local sessions once, only to see that they do every step."""
    counts = [(2, False)] if args.smoke else [(n, False) for n in LOCAL_SESSIONS] + [(GRID_SESSIONS, True)]
    runs = {key: [] for key in counts}
    grid, holder, grid_problem = None, GridCase(), None
    try:
        if not args.smoke:
            try:
                grid = GridServer(holder, max_sessions=GRID_SESSIONS)
                print(f"Selenium server ready after {grid.started_s:.1f} s", flush=True)
            except AssertionError as e:  # no jar, or a server that will not start: the rest runs
                grid_problem = str(e).splitlines()[0]
                print(f"no Selenium server: {grid_problem}", flush=True)
        for rnd in range(args.session_rounds):
            for n, remote in counts:
                if remote and grid is None:
                    continue
                ids = [f"S{rnd + 1}n{n}{'g' if remote else ''}-{k:03d}" for k in range(args.session_ids)]
                m = run_sessions(b, n, ids, grid if remote else None)
                runs[(n, remote)].append(m)
                print(f"round {rnd + 1}/{args.session_rounds} {n} session(s)"
                      f"{' via Selenium server' if remote else ''}: {m['rate']:5.1f} pages/min "
                      f"(whole run {m['whole']:5.1f}), cpu {m['cpu']:.2f} s, peak "
                      f"{m['peak_kb'] / 1024:.1f} MB, driver side cpu "
                      f"{m['driver_cpu'] * 1000:.0f} ms/page, machine busy {m['busy'] * 100:.0f} %", flush=True)
            if grid is not None:
                grid.wait_for_sessions([])
    finally:
        holder.close()
    return {"runs": runs, "grid_problem": grid_problem}


def sessions_figures(args, sessions):
    runs = sessions["runs"]
    one = {i: m["rate"] for i, m in enumerate(runs[(1, False)])}

    def ratios(key):
        return [m["rate"] / one[i] for i, m in enumerate(runs[key]) if i in one]

    def ratio_to_two(key):
        two = runs[(2, False)]
        return [m["rate"] / two[i]["rate"] for i, m in enumerate(runs[key]) if i < len(two)]

    r2 = statistics.median(ratios((2, False)))
    r4 = statistics.median(ratio_to_two((4, False)))
    targets = {(2, False): f"≥ 1.70 × one session: {r2:.2f} [{'met' if r2 >= 1.7 else 'MISSED'}]",
               (4, False): f"≥ 2 sessions: {r4:.2f} × [{'met' if r4 >= 1 else 'MISSED'}]"}
    lines = [
        "", "## Several sessions", "",
        f"- {args.session_ids} IDs per run, {args.session_rounds} rounds, the runs taking turns "
        f"(1, 2, 4 local sessions, then 2 through the Selenium server); bench/commands.txt on "
        f"pages/form.html, value file on; median over rounds (min–max).",
        "- Pages a minute: from the moment the last session opened its first page to the moment "
        "the first session opened its last (the run log's \"успешно открылась\" entries), the "
        "pages opened in between; start-up and the drain at the end are left out. \"Whole run\": "
        "IDs over the time from starting tarvik to its end.",
        "- Client CPU: user + system seconds of the tarvik process itself (its drivers and "
        "browsers not counted); peak memory: its VmHWM. \"Per session\" divides by the session "
        "count. Driver side: the CPU of the drivers and browsers (through the Selenium server: "
        "of the server, its relays, drivers and browsers), sampled every 0.2 s; it and machine "
        "busy (all CPUs of the machine, every user's load included) cover the same window as the "
        "pages a minute.",
        "- Through the Selenium server: tests/e2e/grid.py's server (Selenium "
        f"{SELENIUM_VERSION}, max-sessions {GRID_SESSIONS}) on loopback; "
        "behind it each request also passes the fixture's recording relay before chromedriver.",
        "",
        "| Sessions | Pages/min | × one session | Target | Page to page within a session, ms | "
        "Pages/min, whole run | Client CPU, s total / per session | CPU per page, ms | "
        "Peak memory, MB total / per session | Driver side CPU per page, ms | Machine busy, % |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for (n, remote), ms in runs.items():
        if not ms:
            continue
        label = f"{n}" + (" via Selenium server" if remote else " local")
        rates = [m["rate"] for m in ms]
        cpu = [m["cpu"] for m in ms]
        peak = [m["peak_kb"] / 1024 for m in ms]
        lines.append(
            f"| {label} | {median_range(rates, 1, '{:.1f}')} | "
            f"{median_range(ratios((n, remote)), 1, '{:.2f}')} | {targets.get((n, remote), '')} | "
            f"{median_range([m['within'] for m in ms], 1000)} | "
            f"{median_range([m['whole'] for m in ms], 1, '{:.1f}')} | "
            f"{median_range(cpu, 1, '{:.2f}')} / {median_range(cpu, 1 / n, '{:.2f}')} | "
            f"{median_range(cpu, 1000 / args.session_ids, '{:.1f}')} | "
            f"{median_range(peak, 1, '{:.1f}')} / {median_range(peak, 1 / n, '{:.1f}')} | "
            f"{median_range([m['driver_cpu'] for m in ms], 1000)} | "
            f"{median_range([m['busy'] for m in ms], 100)} |")
    if sessions["grid_problem"]:
        lines.append(f"| {GRID_SESSIONS} via Selenium server | not run: {sessions['grid_problem']} "
                     "| | | | | | | | | |")
    lines += ["", "Targets (reported, never asserted):", "",
              f"- [{'met' if r2 >= 1.7 else 'MISSED'}] 2 sessions ≥ 1.7 × the one-session rate: "
              f"{r2:.2f}",
              f"- [{'met' if r4 >= 1 else 'MISSED'}] 4 sessions no less than 2: {r4:.2f} × the "
              "2-session rate", ""]
    return "\n".join(lines)


def figures(args, results, long_run, tarvik_requests, polls, histogram):
    v = versions()
    T, S, F = results["tarvik"], results["selenium"], results["floor"]
    walls = {k: [m["wall"] for m in results[k]] for k in results}
    floor_plus = [w + COLUMN_TIMEOUT for w in walls["floor"]]
    ratio_s = [t / s for t, s in zip(walls["tarvik"], walls["selenium"])]
    ratio_f = [t / f for t, f in zip(walls["tarvik"], floor_plus)]
    react = {k: [x for m in results[k + "-late"] for x in m["reactions"]] for k in ("tarvik", "selenium")}
    clicks = [x for m in F for x in m["click_latency"]]
    click_rt = [x for m in F for x in m["click_round_trip"]]
    cpu = {k: [m["cpu"] for m in results[k]] for k in results}
    peak = {k: [m["peak_kb"] / 1024 for m in results[k]] for k in results}
    walls = {k: walls[k] for k in ("tarvik", "selenium", "floor")}
    cpu.pop("compare", None), peak.pop("compare", None)
    click_med = statistics.median(clicks)
    t_wall = statistics.median(walls["tarvik"])

    lines = [
        "# Benchmark: Tarvik, hand-written Selenium 4, protocol floor",
        "",
        f"- Date: {v['date']}; machine: {v['nproc']} CPUs, {v['cpu']}; load average at the end: {v['load']}",
        f"- {v['chromium']}; chromedriver {v['chromedriver'].replace('ChromeDriver ', '')}; "
        f"Selenium {v['selenium']} ({v['python']})",
        f"- Headless Chromium flags: `{CHROMIUM_FLAGS}`",
        f"- {args.ids} measured IDs per run (plus a warm-up and a closing ID), {args.rounds} rounds; "
        f"figures are the median over rounds (min–max in brackets); wait reaction and click latency "
        f"pool every sample.",
        f"- Command file: bench/commands.txt (12 commands; the column read has a {COLUMN_TIMEOUT} s "
        f"time-out, which every contender must sit out once a page).",
        "- Wait reaction: separate runs over pages (`&late=1`) whose only step waits for a button "
        "that appears 100–900 ms after the page starts (the delay is drawn from the ID, so both "
        "contenders meet the same delays) and clicks it; the page records both moments. Tarvik "
        "runs bench/commands-late.txt (`жмемкнопку`), Selenium `element_to_be_clickable` + `click()`.",
        "- Element Click latency: the floor client clicks a button present from the start; from "
        "the request leaving the client to the page's click handler (both on the wall clock).",
        "",
        "| Figure | Tarvik | Selenium | Floor |",
        "|---|---|---|---|",
        f"| Wall time per page, ms | {median_range(walls['tarvik'], 1000)} | "
        f"{median_range(walls['selenium'], 1000)} | {median_range(walls['floor'], 1000)} "
        f"(+{COLUMN_TIMEOUT * 1000:.0f} demanded = {median_range(floor_plus, 1000)}) |",
        f"| Tarvik / Selenium | {median_range(ratio_s, 1, '{:.2f}')} | | |",
        f"| Tarvik / (floor + demanded wait) | {median_range(ratio_f, 1, '{:.2f}')} | | |",
        f"| Wait reaction, median ms | {statistics.median(react['tarvik']):.0f} | "
        f"{statistics.median(react['selenium']):.0f} | |",
        f"| Wait reaction, p95 ms | {p95(react['tarvik']):.0f} | {p95(react['selenium']):.0f} | |",
        f"| Driver's Element Click, request to page handler, ms | | | median {click_med:.1f}, "
        f"p95 {p95(clicks):.1f} (full round trip {statistics.median(click_rt):.1f}) |",
        f"| Client CPU per page, ms | {median_range(cpu['tarvik'], 1000, '{:.1f}')} | "
        f"{median_range(cpu['selenium'], 1000, '{:.1f}')} | {median_range(cpu['floor'], 1000, '{:.1f}')} |",
        f"| Peak resident memory (VmHWM), MB | {median_range(peak['tarvik'], 1, '{:.1f}')} | "
        f"{median_range(peak['selenium'], 1, '{:.1f}')} | {median_range(peak['floor'], 1, '{:.1f}')} |",
        f"| Requests per page | {tarvik_requests:.0f} (of them {polls} wait polls that found nothing) | "
        f"{statistics.median(m['requests'] for m in S):.0f} | "
        f"{statistics.median(m['requests'] for m in F):.0f} |",
        f"| Tarvik per page at {args.ids} IDs, ms | {t_wall * 1000:.0f} | | |",
    ]
    if long_run:
        d = long_run["drift"]
        lines.append(f"| Tarvik per page at {args.long_ids} IDs, ms | {long_run['wall'] * 1000:.0f} "
                     f"(cpu {long_run['cpu'] * 1000:.1f}, peak {long_run['peak_kb'] / 1024:.1f} MB; "
                     f"median page of the first 10: {d['first10']:.0f}, of the last 10: "
                     f"{d['last10']:.0f}; per 100 pages: {', '.join(f'{b:.0f}' for b in d['blocks'])}) | | |")
        r = long_run["with_report"]
        lines.append(f"| Tarvik at {args.long_ids} IDs with `report = yes` | peak {r['peak_kb'] / 1024:.1f} MB "
                     f"(without: {long_run['peak_kb'] / 1024:.1f} MB); report {r['report_kb']:.0f} kB | | |")
        lines.append(big_values_row(long_run["big"]))
    else:
        lines.append(f"| Tarvik per page at 1,000 IDs | not run (opt-in: `bench/run.sh --long`) | | |")
    lines += ["", "Targets (reported, never asserted):", ""]

    def target(ok, text):
        lines.append(f"- [{'met' if ok else 'MISSED'}] {text}")
    rs, rf = statistics.median(ratio_s), statistics.median(ratio_f)
    target(rs <= 0.5, f"wall time ≤ 0.5 × Selenium: {rs:.2f}")
    target(rf <= 1.10, f"wall time ≤ 1.10 × (floor + demanded wait): {rf:.2f}")
    tr = statistics.median(react["tarvik"])
    target(tr <= click_med + 30, f"wait reaction median ≤ Element Click latency + 30 ms: "
                                 f"{tr:.0f} ms against {click_med:.0f} + 30 ms")
    tp = statistics.median(peak["tarvik"])
    target(tp <= 10, f"peak resident memory ≤ 10 MB: {tp:.1f} MB")
    tc = statistics.median(cpu["tarvik"]) * 1000
    target(tc <= 10, f"client CPU ≤ 10 ms a page: {tc:.1f} ms")
    if long_run:
        target(long_run["wall"] <= 1.05 * t_wall,
               f"per page at {args.long_ids} IDs ≤ 1.05 × at {args.ids} IDs: "
               f"{long_run['wall'] / t_wall:.2f}")
    lines += ["", "Tarvik's requests on one page, by endpoint:", "",
              "| Requests | Endpoint |", "|---|---|"]
    lines += [f"| {n} | `{e}` |" for e, n in sorted(histogram.items(), key=lambda kv: -kv[1])]
    lines.append("")
    return "\n".join(lines)


def comparison(args, results, after_requests, before_requests):
    """The two Tarvik builds side by side, run in the same rounds."""
    def row(label, key, scale, fmt):
        return (f"| {label} | {median_range([m[key] for m in results['compare']], scale, fmt)} | "
                f"{median_range([m[key] for m in results['tarvik']], scale, fmt)} |")
    rb = [x for m in results["compare-late"] for x in m["reactions"]]
    ra = [x for m in results["tarvik-late"] for x in m["reactions"]]
    lines = ["", f"Before and after, in the same rounds: `{args.compare}` against `{args.tarvik}`", "",
             "| Figure | Before | After |", "|---|---|---|",
             row("Wall time per page, ms", "wall", 1000, "{:.0f}"),
             row("Client CPU per page, ms", "cpu", 1000, "{:.1f}"),
             row("Peak resident memory, MB", "peak_kb", 1 / 1024, "{:.1f}"),
             f"| Wait reaction median / p95, ms | {statistics.median(rb):.0f} / {p95(rb):.0f} | "
             f"{statistics.median(ra):.0f} / {p95(ra):.0f} |",
             f"| Requests per page (wait polls that found nothing) | {before_requests[0]:.0f} "
             f"({before_requests[1]}) | {after_requests[0]:.0f} ({after_requests[1]}) |", ""]
    return "\n".join(lines)


if __name__ == "__main__":
    main()
