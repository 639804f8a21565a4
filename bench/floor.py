"""The protocol floor: Tarvik's recorded requests for one page, replayed as fast as one keep-alive
connection allows, then the driver's own Element Click latency.

Usage: floor.py DRIVER_PORT RECORDING_JSONL URL IDS_FILE STATS_JSON CLICKS

Session and element ids of the recording are replaced by those the driver hands out now. A run of
finds that failed and then succeeded (waiting for an element) is sent again at once until it
succeeds; a run that never succeeded (the end of the table column) is sent once, and its time-out
is added by the caller, since the script demands that wait; so is an in-page wait that ran out.
"""

import json
import re
import socket
import sys
import time

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
ELEMENT_RE = re.compile(r'"' + ELEMENT_KEY + r'"\s*:\s*"([^"]+)"')


class Client:
    """HTTP/1.1 over one socket, no library: as little client as a request can have."""

    def __init__(self, port):
        self.host = f"127.0.0.1:{port}".encode()
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""
        self.sent = 0

    def request(self, method, path, body=""):
        data = body.encode() if method == "POST" else b""
        head = (f"{method} {path} HTTP/1.1\r\nHost: ".encode() + self.host +
                b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(data)).encode() +
                b"\r\n\r\n")
        self.sock.sendall(head + data)
        self.sent += 1
        while b"\r\n\r\n" not in self.buf:
            self.buf += self.recv()
        header, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = header.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        fields = {k.strip().lower(): v.strip() for k, v in (l.split(":", 1) for l in lines[1:])}
        if fields.get("transfer-encoding", "").lower() == "chunked":
            out = b""
            while True:
                while b"\r\n" not in self.buf:
                    self.buf += self.recv()
                size_line, self.buf = self.buf.split(b"\r\n", 1)
                size = int(size_line.split(b";")[0], 16)
                while len(self.buf) < size + 2:
                    self.buf += self.recv()
                out, self.buf = out + self.buf[:size], self.buf[size + 2:]
                if size == 0:
                    return status, out.decode()
        length = int(fields.get("content-length", "0"))
        while len(self.buf) < length:
            self.buf += self.recv()
        reply, self.buf = self.buf[:length], self.buf[length:]
        return status, reply.decode()

    def recv(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("driver closed the connection")
        return chunk


def load(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def split_recording(rec):
    """(session request, setup requests, [page request lists]) of a Tarvik recording."""
    start = next(i for i, r in enumerate(rec) if r["method"] == "POST" and r["path"] == "/session")
    session_id = json.loads(rec[start]["reply"])["value"]["sessionId"]
    pages, setup, current = [], [], None
    for r in rec[start + 1:]:
        if r["method"] == "POST" and r["path"].endswith("/url"):
            current = []
            pages.append(current)
        (setup if current is None else current).append(r)
    return rec[start], session_id, setup, pages


def failed_find(r):
    return r["status"] == 404 and "no such element" in r["reply"] and "/element" in r["path"]


def steps_of(page):
    """The page's requests as steps: ("once", r), ("until_found", r) or ("once_failing", r)."""
    steps, i = [], 0
    while i < len(page):
        r = page[i]
        # Tarvik's in-page wait that ran out (null): the time-out the script demands, which the
        # caller adds; a client with no waiting of its own would have sat it out all the same.
        if r["path"].endswith("/execute/async") and json.loads(r["reply"]).get("value") is None:
            i += 1
            continue
        if failed_find(r):
            j = i
            same = lambda a: (a["method"], a["path"], a["body"]) == (r["method"], r["path"], r["body"])
            while j < len(page) and same(page[j]) and failed_find(page[j]):
                j += 1
            if j < len(page) and same(page[j]):
                steps.append(("until_found", page[j]))
                i = j + 1
            else:
                steps.append(("once_failing", r))
                i = j
            continue
        # A find that succeeded only after waiting in one run may need to wait in another.
        kind = "until_found" if "/element" in r["path"] and r["path"].endswith(("/element", "/elements")) else "once"
        steps.append((kind, r))
        i += 1
    return steps


class Replayer:
    def __init__(self, client, old_session, new_session):
        self.c = client
        self.ids = {old_session: new_session}

    # Whole ids only: one element id may be the prefix of another.
    def sub_path(self, path):
        return "/".join(self.ids.get(part, part) for part in path.split("/"))

    def sub_body(self, body):
        return ELEMENT_RE.sub(lambda m: m.group(0)[:m.start(1) - m.start(0)] +
                              self.ids.get(m.group(1), m.group(1)) + '"', body)

    def send(self, r, body=None):
        return self.c.request(r["method"], self.sub_path(r["path"]),
                              self.sub_body(r["body"]) if body is None else body)

    def learn(self, recorded, reply):
        for old, new in zip(ELEMENT_RE.findall(recorded["reply"]), ELEMENT_RE.findall(reply)):
            self.ids[old] = new

    def step(self, kind, r, body=None):
        while True:
            status, reply = self.send(r, body)
            if kind == "until_found" and status == 404 and "no such element" in reply:
                continue
            if kind != "once_failing" and status >= 300:
                raise RuntimeError(f"{r['method']} {r['path']}: {status} {reply[:300]}")
            self.learn(r, reply)
            return


def main():
    port, rec_path, url, ids_file, stats_path, clicks = sys.argv[1:7]
    rec = load(rec_path)
    session_req, old_session, setup, pages = split_recording(rec)
    # The second page: the first may carry one-off costs of a fresh browser.
    page = pages[1] if len(pages) > 2 else pages[0]
    steps = steps_of(page)

    c = Client(int(port))
    status, reply = c.request("POST", "/session", session_req["body"])
    new_session = json.loads(reply)["value"]["sessionId"]
    rp = Replayer(c, old_session, new_session)
    for r in setup:
        rp.step("once", r)

    with open(ids_file, encoding="utf-8") as f:
        ids = [line.strip() for line in f if line.strip()]
    per_page_requests, per_page_seconds = [], []
    for id_ in ids:
        before, t0 = c.sent, time.perf_counter()
        for n, (kind, r) in enumerate(steps):
            body = json.dumps({"url": url + id_}) if n == 0 else None
            rp.step(kind, r, body)
        per_page_requests.append(c.sent - before)
        per_page_seconds.append(time.perf_counter() - t0)

    # The driver's own Element Click latency: from the request to the page's click handler, on a
    # button that is there from the start.
    rp.c.request("POST", f"/session/{new_session}/url", json.dumps({"url": url + "clickbench"}))
    _, reply = c.request("POST", f"/session/{new_session}/element",
                         json.dumps({"using": "xpath", "value": "//button[@id='present']"}))
    button = json.loads(reply)["value"][ELEMENT_KEY]
    sent, round_trips = [], []
    for _ in range(int(clicks) + 1):
        t0 = time.time()
        c.request("POST", f"/session/{new_session}/element/{button}/click", "{}")
        round_trips.append((time.time() - t0) * 1000)
        sent.append(t0 * 1000)
    _, reply = c.request("POST", f"/session/{new_session}/execute/sync",
                         json.dumps({"script": "return window.benchRecord.presentClicks;", "args": []}))
    handled = json.loads(reply)["value"]
    # The first click is a warm-up.
    latencies = [h - s for s, h in zip(sent[1:], handled[1:])]

    with open(stats_path, "w") as f:
        json.dump({"requests_per_page": per_page_requests, "seconds_per_page": per_page_seconds,
                   "steps": [[k, r["method"], r["path"]] for k, r in steps],
                   "click_latency_ms": latencies, "click_round_trip_ms": round_trips[1:]}, f)


main()
