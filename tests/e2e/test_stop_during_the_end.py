"""A stop at once that comes while the run writes its own end, or while a remote run is at work:
the record's files are written first whatever the browsers do, every ID ends in exactly one of
the value file, the failed file and the resume file, and a remote server's sessions are ended."""

import http.server
import json
import os
import signal
import threading
import time
import urllib.request

from grid import GridServer
from harness import Case, WatchedFolder
from test_continue import CARD, READ_PICK_SAVE
from test_idle_connections import start_remote_proxy
from test_sessions import driver_ports, get, write_pages
import test_stop_by_hand
from test_stop_by_hand import FIRST_REQUEST, NOW

BY_HAND = "Работа остановлена оператором"


class Cards:
    """Card pages on loopback; the card `held` is answered only once `release` is set, and has no
    button, so that its record fails."""

    def __init__(self, testcase, held):
        self.held = held
        self.asked = threading.Event()
        self.release = threading.Event()
        cards = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                card = self.path.rsplit("=", 1)[-1]
                if not self.path.startswith("/card?id="):
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if card == cards.held:
                    cards.asked.set()
                    cards.release.wait(300)
                button = "" if card == cards.held else '<button id="save">Сохранить</button>'
                data = CARD.format(id=card, twice=2 * int(card), option="<option>срочная</option>",
                                   button=button).encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        http.server.ThreadingHTTPServer.daemon_threads = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        testcase.addCleanup(self.server.server_close)
        testcase.addCleanup(self.server.shutdown)
        testcase.addCleanup(self.release.set)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/card?id="


def first_to_answer(ports):
    """The port of the driver whose session answers first: one that is busy with a page that is
    being held answers only after it, whatever the time."""
    answered = []
    done = threading.Event()
    lock = threading.Lock()

    def ask(port):
        session = get(port, "/sessions")["value"][0]["id"]
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/session/{session}/url",
                                    timeout=300) as r:
            json.load(r)
        with lock:
            answered.append(port)
        done.set()

    for port in ports:
        threading.Thread(target=ask, args=(port,), daemon=True).start()
    assert done.wait(120), "no driver answered"
    with lock:
        return answered[0]


class StopDuringTheEnd(Case):
    wait_for_output = test_stop_by_hand.StopByHand.wait_for_output

    def test_a_stop_at_once_while_a_browser_hangs_at_the_end_keeps_every_record(self):
        cards = Cards(self, held="3")
        f = WatchedFolder(self)
        f.config(url=cards.url)
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "continueonerror = yes\nsessions = 2\n[Files]"))
        f.write("ids.txt", "1\n2\n3\n")
        f.write("commands.txt", READ_PICK_SAVE)
        run = f.start()
        self.assertTrue(cards.asked.wait(120), "the third card was never asked for")
        # Both records before it are done (their lines are in the file): the session that is not
        # on the held card has no page left and asks its driver nothing more of its own.
        while True:
            files = list(f.path.glob("*_getvalue.csv"))
            lines = set(files[0].read_text(encoding="utf-8").split("\n")) if files else set()
            if {"1;2;", "2;4;"} <= lines:
                break
            self.assertIsNone(run.proc.poll(), "tarvik ended early")
            threading.Event().wait(0.05)
        idle = first_to_answer(driver_ports(f))
        frozen = [pid for pid, argv in f.tagged_processes()
                  if argv and argv[0].endswith("geckodriver") and f"--port={idle}" in argv]
        self.assertEqual(len(frozen), 1)
        os.kill(frozen[0], signal.SIGSTOP)
        self.addCleanup(lambda: os.path.exists(f"/proc/{frozen[0]}") and
                        os.kill(frozen[0], signal.SIGCONT))
        # The first request comes while the third card is held: its session finishes it, and the
        # run writes its own end as a stop by hand.
        os.kill(run.proc.pid, signal.SIGINT)
        self.wait_for_output(run.proc, FIRST_REQUEST, timeout=60)
        cards.release.set()
        # The second comes once the end is under way (its summary is in the log, its files
        # written), while the frozen driver holds up the alerts. Sent on the failed record's own
        # entry instead, it could find the session still setting the record aside, and abandon it.
        run.wait_for_message("Итог: ", timeout=120)
        os.kill(run.proc.pid, signal.SIGINT)
        r = run.wait(timeout=60)
        self.assertEqual(r.returncode, 1, r.log_text())
        done = sorted(r.values().split("\n")[:-1])
        self.assertEqual(done, ["1;2;", "2;4;"])
        failed = list(f.path.glob("*_failed.txt"))
        self.assertEqual(len(failed), 1, r.log_text())
        self.assertEqual(failed[0].read_text(encoding="utf-8"), "3\n")
        # Every ID in exactly one file: nothing is left to resume.
        self.assertEqual(list(f.path.glob("*_remaining.txt")), [])
        self.assertTrue(any(m.startswith("Итог: ") for m in r.messages()), r.log_text())
        last = r.entries()[-1]
        self.assertEqual(last[0], "ERROR")
        self.assertTrue(last[1].startswith(NOW) or last[1].startswith(BY_HAND), last)

    def test_a_stop_at_once_of_a_remote_run_ends_its_sessions_and_tells_the_console(self):
        # Each browser takes 3 s to quit, longer than the alerts' deadline: a Grid answers a
        # session's end only then, and drops it when its client is gone before the answer.
        grid = GridServer(self, max_sessions=2, quit_s=3)
        f = WatchedFolder(self)
        (f.path / "geckodriver").unlink()
        ids = ["1", "2", "3", "4"]
        f.config(url=write_pages(f, ids), urltail=".html", browser="")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", f"sessions = 2\nremoteurl = {grid.url}/\n[Files]"))
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", "получитьзначение;//p[@id='twice'];5\nспим;60\n")
        run = f.start()
        run.wait_for_message("получитьзначение: получено значение", timeout=180)
        os.kill(run.proc.pid, signal.SIGTERM)
        r = run.wait(timeout=60)
        self.assertEqual(r.returncode, 1, r.log_text())
        # Each window's alert reaches the console, as at any other end of a remote run.
        self.assertEqual(r.stdout.splitlines().count(BY_HAND), 2, r.stdout)
        self.assertTrue(r.entries()[-1][1].startswith(NOW), r.entries()[-1])
        opened = [q for q in grid.driver_requests()
                  if q["method"] == "POST" and q["path"] == "/session"]
        ended = [q["path"] for q in grid.driver_requests()
                 if q["method"] == "DELETE" and q["path"].count("/") == 2]
        self.assertEqual(len(opened), 2)
        self.assertEqual(len(ended), 2, grid.driver_requests())
        # The server frees a slot a little after it answers the session's end.
        grid.wait_for_sessions([], timeout=60)

    def test_a_stop_at_once_ends_the_remote_sessions_over_connections_of_its_own(self):
        # The recording proxy as the remote server tells the connections apart; a session's own
        # connection may be in the middle of a request when the stop comes.
        f = WatchedFolder(self)
        (f.path / "geckodriver").unlink()
        ids = ["1", "2", "3", "4"]
        f.config(url=write_pages(f, ids), urltail=".html")
        remote = start_remote_proxy(self, f, idle_close_s=0)
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", f"sessions = 2\nremoteurl = {remote}/\n[Files]"))
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", "получитьзначение;//p[@id='twice'];5\nспим;60\n")
        run = f.start()
        run.wait_for_message("получитьзначение: получено значение", timeout=180)
        os.kill(run.proc.pid, signal.SIGTERM)
        r = run.wait(timeout=60)
        self.assertEqual(r.returncode, 1, r.log_text())
        requests = f.recorded_requests()
        ended = {q["path"].split("/")[2]: q["peer"] for q in requests
                 if q["method"] == "DELETE" and q["path"].count("/") == 2}
        opened = [q for q in requests if q["method"] == "POST" and q["path"] == "/session"]
        self.assertEqual(len(ended), len(opened), requests)
        for session, peer in ended.items():
            own = {q["peer"] for q in requests
                   if q["path"].startswith(f"/session/{session}/")}
            self.assertTrue(own, requests)
            self.assertNotIn(peer, own, session)


if __name__ == "__main__":
    import unittest
    unittest.main()
