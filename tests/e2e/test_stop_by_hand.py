"""Stopping a batch by hand: the first Ctrl+C (SIGINT) lets the page in hand finish, the second one
or SIGTERM stops at once; either way the run ends as a stop with its record, and the driver and
the browser stay for the operator. The signal goes to the program alone or, as a terminal sends
it, to the program's process group, which the driver is not in."""

import os
import pathlib
import re
import select
import signal
import threading
import time

from harness import Case, WatchedFolder, process_alive
from session_app import SessionApp
from test_sessions import PAGE

BY_HAND = "Работа остановлена оператором"
# A card that its save button marks as saved.
SAVE_CARD = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Карточка {id}</title></head>
<body><p id="id">{id}</p>
<button id="save" onclick="document.getElementById('done').textContent = 'ok'">Сохранить</button>
<p id="done"></p></body></html>"""
# Save, see it saved, then a command that fails the record (the run goes on past failed records).
SAVE_READ_FAIL = ("жмемкнопку;//button[@id='save'];5\n"
                  "получитьзначение;//p[@id='done'][.='ok'];5\n"
                  "жмемкнопку;//button[@id='missing'];0\n")
# How long a case gives the sessions to do what they must not do once stopped: what a session
# does next follows its reply within milliseconds, a failed record's saved page within a second or
# two on a loaded machine.
NOTHING_MORE_S = 5
NOW = "Работа прервана оператором"
FIRST_REQUEST = "Остановка после текущей страницы. Чтобы прервать сразу, нажмите Ctrl+C ещё раз."


class StopByHand(Case):
    def batch(self, count, commands, sessions=1):
        f = WatchedFolder(self)
        ids = [str(n) for n in range(1, count + 1)]
        pages = f.path / "cards"
        pages.mkdir()
        for card in ids:
            (pages / f"{card}.html").write_text(PAGE.format(id=card, twice=2 * int(card)),
                                                encoding="utf-8")
        f.config(url=pages.as_uri() + "/", urltail=".html")
        if sessions > 1:
            f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
                "[Files]", f"sessions = {sessions}\n[Files]"))
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", commands)
        return f, ids

    def wait_for_output(self, proc, text, timeout):
        """Reads the program's standard output until `text` shows; what was read is not kept."""
        seen = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], 0.2)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                seen += chunk
                if text.encode("utf-8") in seen:
                    return
        self.fail(f"no {text!r} on the console within {timeout} s: {seen!r}")

    def remaining(self, r):
        files = list(r.folder.glob("*_remaining.txt"))
        self.assertEqual(len(files), 1, files)
        return files[0].read_text(encoding="utf-8").split("\n")[:-1]

    def assert_driver_and_browser_alive(self, f, driver, browser):
        self.assertIsNotNone(driver)
        self.assertIsNotNone(browser)
        self.assertTrue(process_alive(driver), "the driver was ended with the program")
        self.assertTrue(process_alive(browser), "the browser was ended with the program")

    def test_a_first_interrupt_lets_the_page_finish_and_opens_no_further_id(self):
        for to_group in (False, True):
            with self.subTest(to_group=to_group):
                # The first page waits for a button that comes only once the request is sent:
                # the request lands while that page is in hand, however slow the machine.
                f, ids = self.batch(5, "получитьзначение;//p[@id='twice'];5\n"
                                       "жмемкнопку;//button[@id='go'];120\n"
                                       "спим;3\n")
                # The session is learnt from the program's own requests: while the button is
                # waited for, the driver's list of sessions may leave it out.
                f.use_proxy()
                run = f.start()
                run.wait_for_message("1.html успешно открылась.", timeout=120)
                # A terminal sends Ctrl+C to its whole foreground group.
                if to_group:
                    os.killpg(run.proc.pid, signal.SIGINT)
                else:
                    os.kill(run.proc.pid, signal.SIGINT)
                self.wait_for_output(run.proc, FIRST_REQUEST, timeout=60)
                driver, browser, proxy = f.driver_pid(), f.browser_pid(), f.proxy_pid()
                session = f.recorded_session()
                self.assertIsNotNone(session, f.recorded_requests())
                f.driver_post(f"/session/{session}/execute/sync", {
                    "script": "document.body.insertAdjacentHTML('beforeend', "
                              "'<button id=\"go\">Дальше</button>');", "args": []})
                r = run.wait(timeout=120)
                self.assertEqual(r.returncode, 1, r.log_text())
                self.assertEqual(r.values(), "1;2;\n")
                opened = [m for m in r.messages() if m.endswith("успешно открылась.")]
                self.assertEqual(len(opened), 1, opened)
                self.assertIn("спим: поспали 3", r.messages())
                self.assertEqual(self.remaining(r), ids[1:])
                self.assertEqual(r.entries()[-1],
                                 ("ERROR", f"{BY_HAND} после ID 1 (строка 1 списка ID)"))
                self.assertEqual(list(f.path.glob("*_error.png")), [])
                self.assert_driver_and_browser_alive(f, driver, browser)
                self.assertIsNotNone(proxy)
                self.assertTrue(process_alive(proxy), "the driver was ended with the program")
                self.assertEqual(f.alert_text(), BY_HAND)
                f.cleanup()

    def test_a_second_interrupt_or_sigterm_stops_at_once(self):
        for signals in ((signal.SIGINT, signal.SIGINT), (signal.SIGTERM,)):
            with self.subTest(signals=[s.name for s in signals]):
                f, ids = self.batch(4, "получитьзначение;//p[@id='twice'];5\nспим;60\n")
                run = f.start()
                run.wait_for_message("получитьзначение: получено значение: 2", timeout=120)
                driver, browser = f.driver_pid(), f.browser_pid()
                for s in signals[:-1]:
                    os.kill(run.proc.pid, s)
                    # Two requests, not one that the system merged: the second goes once the
                    # program has told the first.
                    self.wait_for_output(run.proc, FIRST_REQUEST, timeout=60)
                sent = time.monotonic()
                os.kill(run.proc.pid, signals[-1])
                r = run.wait(timeout=30)
                # Far sooner than the page's 60 s pause would allow: nothing in flight was waited
                # for. (The program's own bound, about 3 s, is its alerts' 1.5 s and the files.)
                took = time.monotonic() - sent
                print(f"\nended {took:.2f} s after the last signal")
                self.assertLess(took, 20)
                self.assertEqual(r.returncode, 1, r.log_text())
                # The abandoned page's fields stay as read, without a line end.
                self.assertEqual(r.values(), "1;2;")
                self.assertEqual(self.remaining(r), ids)
                self.assertEqual(r.entries()[-1],
                                 ("ERROR", f"{NOW}: брошены страницы ID 1 (строка 1 списка ID)"))
                self.assertTrue(any(m.startswith("Итог: открыто страниц: 1;") for m in r.messages()))
                for line in r.log_text().split("\n")[:-1]:
                    self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\|(INFO|ERROR)\|")
                self.assert_driver_and_browser_alive(f, driver, browser)
                f.cleanup()

    def test_a_stop_at_once_sends_no_further_request_and_counts_the_pages_in_hand_once(self):
        f = WatchedFolder(self)
        ids = ["1", "2", "3", "4"]
        pages = f.path / "cards"
        pages.mkdir()
        for card in ids:
            (pages / f"{card}.html").write_text(SAVE_CARD.format(id=card), encoding="utf-8")
        # No value file: its lock, which the stop holds, would keep a failing record from being
        # set aside at all.
        f.config(url=pages.as_uri() + "/", urltail=".html", getvaluetofile="no")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "sessions = 2\ncontinueonerror = yes\nreport = yes\n[Files]"))
        listed = f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", SAVE_READ_FAIL)
        record = f.use_proxy()
        hold = pathlib.Path(str(record) + ".hold-click")
        hold.write_text("")
        run = f.start()
        # Both sessions' clicks are sent, and held on their way to the driver.
        deadline = time.monotonic() + 120
        while sum(q["path"].endswith("/click") for q in f.recorded_requests()) < 2:
            self.assertLess(time.monotonic(), deadline, f.recorded_requests())
            self.assertIsNone(run.proc.poll(), "tarvik ended early")
            time.sleep(0.05)
        # From here the list's path leads to a pipe: the stop copies its resume file from the
        # list, and so waits for the case, which feeds it the list once the sessions have had
        # their chance to go on.
        whole_list = listed.read_bytes()
        listed.rename(f.path / "ids-read.txt")
        os.mkfifo(listed)
        os.kill(run.proc.pid, signal.SIGTERM)
        deadline = time.monotonic() + 60
        while True:
            try:
                pipe = os.open(listed, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:  # no reader yet
                self.assertLess(time.monotonic(), deadline, "the stop never read the list")
                time.sleep(0.05)
        # The stop has taken the pages in hand. The clicks, sent before it, go on to the driver;
        # a session that went on would read, fail its record and save the page.
        before = len(f.recorded_requests())
        hold.unlink()
        deadline = time.monotonic() + NOTHING_MORE_S
        while time.monotonic() < deadline and not list(f.path.glob("*_error*")):
            time.sleep(0.05)
        os.set_blocking(pipe, True)
        os.write(pipe, whole_list)
        os.close(pipe)
        r = run.wait(timeout=60)
        self.assertEqual(r.returncode, 1, r.log_text())
        # Nothing but the stop's own alerts after the clicks: no further command was begun.
        after = f.recorded_requests()[before:]
        self.assertEqual([q["path"] for q in after if not
                          (q["path"].endswith("/execute/sync") and
                           q["body"]["script"] == "alert(arguments[0]);")], [], after)
        # Each record whose click was sent is named at that command.
        cut = sorted(m for m in r.messages("ERROR") if "прервана на команде" in m)
        self.assertEqual(len(cut), 2, r.log_text())
        named = set()
        for entry in cut:
            match = re.fullmatch(r"\[([12])\] Запись ID ([12]) \(строка \2 списка ID\) прервана на "
                                 r"команде жмемкнопку;//button\[@id='save'\];5 \(строка 1 файла "
                                 r"команд\): её запрос уже отправлен в браузер; запись остаётся в "
                                 r"файле оставшихся ID", entry)
            self.assertIsNotNone(match, entry)
            named.add(match.groups())
        self.assertEqual({card for _, card in named}, {"1", "2"}, cut)
        self.assertEqual({session for session, _ in named}, {"1", "2"}, cut)
        self.assertEqual(r.entries()[-1], ("ERROR", f"{NOW}: брошены страницы ID 1 (строка 1 "
                                                    "списка ID), ID 2 (строка 2 списка ID)"))
        # Counted once, as abandoned, in every file that counts them.
        self.assertEqual(self.remaining(r), ids)
        self.assertEqual(list(f.path.glob("*_failed.txt")), [])
        self.assertEqual([p.name for p in f.path.glob("*_error*")], [])
        summary = [m for m in r.messages() if m.startswith("Итог: ")]
        self.assertEqual(len(summary), 1, r.log_text())
        self.assertNotIn("не обработано записей", summary[0])
        reports = list(r.folder.glob("*_report.html"))
        self.assertEqual(len(reports), 1, r.log_text())
        page = reports[0].read_text(encoding="utf-8")
        self.assertEqual(page.count("прервано"), 2, page)
        self.assertIn("<b>0</b><span>записей с ошибкой</span>", page)
        f.cleanup()

    def test_a_page_abandoned_by_a_stop_at_once_is_in_the_report_as_such(self):
        f, ids = self.batch(3, "получитьзначение;//p[@id='twice'];5\nспим;60\n")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "report = yes\n[Files]"))
        run = f.start()
        run.wait_for_message("получитьзначение: получено значение: 2", timeout=120)
        os.kill(run.proc.pid, signal.SIGTERM)
        r = run.wait(timeout=30)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(self.remaining(r), ids)
        reports = list(r.folder.glob("*_report.html"))
        self.assertEqual(len(reports), 1, r.log_text())
        page = reports[0].read_text(encoding="utf-8")
        # Its one row: begun, and left by the stop; not a failure, not a record done.
        self.assertEqual(page.count("прервано"), 1, page)
        self.assertNotIn(">готово<", page)
        f.cleanup()

    def test_an_interrupt_during_the_login_wait_stops_at_once(self):
        login_asked = threading.Event()
        app = SessionApp(self, self_logins=0, on_login_page=login_asked.set)
        f = WatchedFolder(self)
        f.config(url=app.url("/card?id="), waitforlogin="yes", loginurl=app.url("/login"),
                 xpathsuccesslogin="//a[@id='logout']")
        f.write("ids.txt", "1\n2\n")
        f.write("commands.txt", "")
        run = f.start()
        self.assertTrue(login_asked.wait(120), "the login page was never asked for")
        os.kill(run.proc.pid, signal.SIGINT)
        r = run.wait(timeout=30)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.entries()[-1], ("ERROR", f"{NOW} до первой записи"))
        self.assertEqual(list(f.path.glob("*_remaining.txt")), [])
        self.assertEqual(app.served, [])

    def test_three_sessions_each_finish_their_page(self):
        f, ids = self.batch(30, "получитьзначение;//p[@id='twice'];5\nспим;2\n", sessions=3)
        run = f.start()
        run.wait_for_message("успешно открылась.", timeout=120)
        time.sleep(0.5)
        os.kill(run.proc.pid, signal.SIGINT)
        r = run.wait(timeout=180)
        self.assertEqual(r.returncode, 1, r.log_text())
        lines = r.values().split("\n")
        self.assertEqual(lines[-1], "")
        done = []
        for line in lines[:-1]:
            card, value, end = line.split(";")
            self.assertEqual((value, end), (str(2 * int(card)), ""), line)
            done.append(card)
        opened = [m for m in r.messages() if m.endswith("успешно открылась.")]
        self.assertEqual(len(opened), len(done))
        left = self.remaining(r)
        self.assertEqual(left, [i for i in ids if i not in done])
        # The operator stopped the run, not a session: no session's mark; and the record named
        # is the one done last, whose line the value file got last.
        last = lines[-2].split(";")[0]
        self.assertEqual(r.entries()[-1],
                         ("ERROR", f"{BY_HAND} после ID {last} (строка {last} списка ID)"))


if __name__ == "__main__":
    import unittest
    unittest.main()
