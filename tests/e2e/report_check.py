"""Checks a run report "<stem>_report.html": what its markup holds, and what Chromium shows of it.

check_report() reads the file as an HTML parser does and fails the case on anything that would
make the page differ from a mail attachment to a network folder: a script, a stylesheet, font or
picture from elsewhere, an absolute or scheme-qualified link. render_report() opens it in headless
Chromium through a chromedriver of its own, keeps a screenshot and tells what the page shows.
"""

import base64
import html.parser
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import uuid

from grid import listening_sockets
from harness import CHROMEDRIVER, CHROMIUM, CHROMIUM_FLAGS, kill_tagged

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}
# Elements that would fetch or run something whatever their attributes say.
BANNED = {"script", "link", "iframe", "frame", "object", "embed", "base", "form", "video",
          "audio", "source", "track", "applet", "portal"}
# The only attributes that may name a file: a link's target and a thumbnail's picture.
REFERENCES = {("a", "href"), ("img", "src")}
URL_ATTRIBUTES = {"src", "href", "srcset", "action", "formaction", "data", "poster", "background",
                  "xlink:href", "ping", "manifest", "codebase", "cite", "longdesc"}
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
# The all-records table's rows that stand for a record (the row for a cut is "gap").
ROWS_SCRIPT = "return document.querySelectorAll('#records > tbody > tr:not(.gap)').length;"
# The words of the table's cells, the run's items, the tiles and the headings that the browser
# wrapped inside themselves ("гото" above "во"): a word whose letters lie on more than one line.
BROKEN_WORDS_SCRIPT = """
const broken = [];
for (const box of document.querySelectorAll('td, th, dt, dd, .figure, h1, h2, h3, .ending')) {
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode());) {
    for (const m of node.data.matchAll(/[^\\s\\u00a0]+/g)) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const lines = new Set([...range.getClientRects()].filter(r => r.width > 0)
                            .map(r => Math.round(r.top)));
      if (lines.size > 1) broken.push(m[0]);
    }
  }
}
return broken;
"""


class _Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.problems = []
        self.open = []
        self.declarations = []
        self.titles = []
        self.in_title = False
        self.in_style = False
        self.styles = []
        self.references = []
        self.meta_charset = []
        self.html_lang = None
        self.records_rows = 0
        self.in_records = 0  # depth of <table id="records"> being read; 0 outside it

    def _attributes(self, tag, attrs):
        for name, value in attrs:
            if name.startswith("on"):
                self.problems.append(f"<{tag}> has the event handler {name}")
            if name == "style" and value and re.search(r"url\s*\(|@import|expression", value, re.I):
                self.problems.append(f"<{tag}> style takes something from outside: {value!r}")
            if name in URL_ATTRIBUTES:
                if (tag, name) not in REFERENCES:
                    self.problems.append(f"<{tag}> has {name}={value!r}")
                    continue
                self.references.append(value or "")
                if (not value or SCHEME.match(value) or value.startswith(("/", "\\"))
                        or "//" in value or "\\" in value):
                    self.problems.append(f"<{tag} {name}={value!r}> is no relative file name")

    def handle_decl(self, decl):
        self.declarations.append(decl)

    def handle_starttag(self, tag, attrs):
        self._start(tag, attrs)
        if tag not in VOID:
            self.open.append(tag)

    def handle_startendtag(self, tag, attrs):
        # "<path .../>": SVG's own way to write an empty element.
        self._start(tag, attrs)

    def _start(self, tag, attrs):
        self._attributes(tag, attrs)
        values = dict(attrs)
        if tag in BANNED:
            self.problems.append(f"<{tag}> in the page")
        if tag == "meta" and "charset" in values:
            self.meta_charset.append(values["charset"])
        if tag == "html":
            self.html_lang = values.get("lang")
        if tag == "title":
            self.titles.append("")
            self.in_title = True
        if tag == "style":
            self.in_style = True
            self.styles.append("")
        if tag == "table" and (self.in_records or values.get("id") == "records"):
            self.in_records += 1
        if (tag == "tr" and self.in_records == 1 and self.open[-1:] == ["tbody"]
                and "gap" not in (values.get("class") or "").split()):
            self.records_rows += 1

    def handle_endtag(self, tag):
        if tag in VOID:
            self.problems.append(f"</{tag}> closes a void element")
            return
        if not self.open or self.open[-1] != tag:
            self.problems.append(f"</{tag}> where {self.open[-1:] or 'nothing'} is open "
                                 f"(line {self.getpos()[0]})")
            if tag in self.open:
                del self.open[len(self.open) - 1 - self.open[::-1].index(tag):]
            return
        self.open.pop()
        if tag == "title":
            self.in_title = False
        if tag == "style":
            self.in_style = False
        if tag == "table" and self.in_records:
            self.in_records -= 1

    def handle_data(self, data):
        if self.in_title:
            self.titles[-1] += data
        if self.in_style:
            self.styles[-1] += data


def check_report(testcase, path, *, rows=None, title_part=None):
    """Fails `testcase` unless the report at `path` is well-formed enough and self-contained;
    `rows`: the all-records table's record rows, `title_part`: text the title holds. Returns the
    reader, whose `titles`, `references` and `records_rows` the case may look at further."""
    raw = pathlib.Path(path).read_bytes()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        testcase.fail(f"{path} is not UTF-8: {e}")
    testcase.assertTrue(text.startswith("<!DOCTYPE html>"), text[:40])
    reader = _Reader()
    reader.feed(text)
    reader.close()
    testcase.assertEqual(reader.problems, [])
    testcase.assertEqual(reader.open, [], "elements left open")
    testcase.assertEqual(reader.declarations, ["DOCTYPE html"])
    testcase.assertEqual(reader.html_lang, "ru")
    testcase.assertEqual([c.lower() for c in reader.meta_charset], ["utf-8"])
    testcase.assertEqual(len(reader.titles), 1, reader.titles)
    testcase.assertEqual(len(reader.styles), 1, "one inline <style>")
    testcase.assertNotRegex(reader.styles[0], r"(?i)url\s*\(|@import|@font-face")
    if title_part is not None:
        testcase.assertIn(title_part, reader.titles[0])
    if rows is not None:
        testcase.assertEqual(reader.records_rows, rows)
    return reader


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _request(port, method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as r:
            return json.load(r)
    except urllib.error.HTTPError as e:
        reply = json.load(e)
        raise AssertionError(f"{method} {path}: {reply}") from None


def _listens(pid, port):
    """Whether the process `pid` itself listens on `port`: another program could hold it."""
    return any(p == port for _, p in listening_sockets(pid))


def _start_driver(folder, tag, timeout=60):
    """Starts chromedriver on a free port and waits until it answers; returns (process, port).
    A port taken between the check and chromedriver's bind makes it end: then another is tried."""
    environment = dict(os.environ, TARVIK_E2E_TAG=tag, TMPDIR=str(folder), HOME=str(folder),
                       LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for _ in range(5):
        port = _free_port()
        proc = subprocess.Popen([CHROMEDRIVER, f"--port={port}"], cwd=folder, env=environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and proc.poll() is None:
            if _listens(proc.pid, port):
                try:
                    if _request(port, "GET", "/status", timeout=10)["value"].get("ready"):
                        return proc, port
                except (OSError, ValueError, AssertionError):
                    pass
            time.sleep(0.05)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
            raise AssertionError(f"chromedriver did not answer within {timeout} s")
        proc.wait()
    raise AssertionError("chromedriver found no free port")


def render_report(testcase, path, screenshot_path, width=1280):
    """Opens the report at `path` in headless Chromium `width` pixels wide, saves a PNG of the
    whole page at `screenshot_path`, and returns (document.title, record rows of the all-records
    table). Fails the case if a picture in the window does not load (a thumbnail's relative link
    is broken) or if a word of a cell, a tile or a heading is wrapped inside itself.
    Every process it starts is ended before it returns, and by the case's cleanup in any event."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-report-"))
    tag = uuid.uuid4().hex
    started = []

    def clean():
        kill_tagged(tag)
        for proc in started:
            proc.wait(timeout=30)
        started.clear()
        shutil.rmtree(folder, ignore_errors=True)

    testcase.addCleanup(clean)
    try:
        driver, port = _start_driver(folder, tag)
        started.append(driver)
        args = CHROMIUM_FLAGS.split() + [f"--window-size={width},900",
                                         f"--user-data-dir={folder / 'profile'}"]
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": CHROMIUM, "args": args}}}}
        session = _request(port, "POST", "/session", caps, timeout=120)["value"]["sessionId"]
        base = f"/session/{session}"
        _request(port, "POST", f"{base}/url",
                 {"url": pathlib.Path(path).resolve().as_uri()}, timeout=120)
        # The window as tall as the page, so that one screenshot holds all of it; capped, as a
        # page of two thousand rows would make a picture no one looks at whole.
        height = _request(port, "POST", f"{base}/execute/sync", {
            "script": "return document.documentElement.scrollHeight;", "args": []})["value"]
        _request(port, "POST", f"{base}/window/rect",
                 {"width": width, "height": min(int(height) + 120, 6000)})
        # Thumbnails load lazily: wait until each one in the window has loaded or failed.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            pending = _request(port, "POST", f"{base}/execute/sync", {
                "script": "return [...document.images].filter(i => !i.complete && "
                          "i.getBoundingClientRect().top < innerHeight).length;",
                "args": []})["value"]
            if pending == 0:
                break
            time.sleep(0.1)
        broken = _request(port, "POST", f"{base}/execute/sync", {
            "script": "return [...document.images].filter(i => i.complete && !i.naturalWidth && "
                      "i.getBoundingClientRect().top < innerHeight).map(i => i.src);",
            "args": []})["value"]
        testcase.assertEqual(broken, [], "pictures that did not load")
        broken_words = _request(port, "POST", f"{base}/execute/sync",
                                {"script": BROKEN_WORDS_SCRIPT, "args": []})["value"]
        testcase.assertEqual(broken_words[:20], [], f"words wrapped inside at {width} px")
        title = _request(port, "POST", f"{base}/execute/sync",
                         {"script": "return document.title;", "args": []})["value"]
        rows = _request(port, "POST", f"{base}/execute/sync",
                        {"script": ROWS_SCRIPT, "args": []})["value"]
        shot = _request(port, "GET", f"{base}/screenshot", timeout=120)["value"]
        pathlib.Path(screenshot_path).write_bytes(base64.b64decode(shot))
        try:
            _request(port, "DELETE", base, timeout=60)
        except (OSError, AssertionError):
            pass
        return title, rows
    finally:
        clean()
