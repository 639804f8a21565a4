"""A lost browser replaced: with replacebrowser on, a browser, driver or Grid session that dies
mid-run is replaced by a new one set up as at start, and the record in hand is done again from a
fresh load of its page. Each case checks that every ID of the list is done exactly once (or, after
a stop, is in exactly one of the value file and the resume file) and that the value file is whole.
The faults strike in a pause of one chosen record, found by its log entry, never by the clock."""

import os
import signal
import time
from pathlib import Path

from grid import GridServer
from harness import CHROMIUM, CHROMIUM_FLAGS, FINISHED, SUMMARY, Case, WatchedFolder, page_url
from session_app import SessionApp
from test_sessions import by_session, write_pages

LOST = "Браузер потерян (сессия WebDriver "
REPLACED = "Браузер заменён за "
LOGGED_IN = "Пользователь успешно вошел в систему"
URL = page_url("page.html?id=")


def pause_on(*ids, seconds=10):
    """Commands that read the page's ID, then pause only on the pages of `ids`: the window in
    which a case strikes, long enough for a loaded machine to find the process and kill it. A
    click after the pause meets what the fault left, on the same record."""
    rows = ["получитьзначение;//p[@id='id'];5"]
    for card in ids:
        rows += [f"еслиесть;//p[@id='id' and .='{card}'];0", f"спим;{seconds}", "конецесли"]
    rows.append("жмемкнопку;//p[@id='id'];5")
    return "\n".join(rows) + "\n"


def paused(card):
    return f"еслиесть: элемент //p[@id='id' and .='{card}'] найден"


def wait_for_count(run, text, count, timeout=120):
    """Waits until `count` logged messages contain `text`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if sum(text in m for m in run.log_messages()) >= count:
            return
        if run.proc.poll() is not None:
            raise AssertionError(f"tarvik ended before {count} × {text!r}: {run.log_messages()}")
        time.sleep(0.05)
    raise AssertionError(f"no {count} × {text!r} within {timeout} s: {run.log_messages()}")


def group_of(pid):
    """The process group of `pid`, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().split(")")[-1].split()[2])
    except (OSError, IndexError, ValueError):
        return None


def live_in_group(folder, group):
    """The live (not zombie) processes of the folder's run in process group `group`."""
    return [pid for pid, _ in folder.tagged_processes() if group_of(pid) == group]


def with_settings(folder, **keys):
    """config.ini as the folder writes it, with `keys` added to [Settings]."""
    text = (folder.path / "config.ini").read_text(encoding="utf-8")
    added = "".join(f"{k} = {v}\n" for k, v in keys.items())
    folder.write("config.ini", text.replace("[Files]", added + "[Files]"))


class ReplaceBrowser(Case):
    def folder(self):
        return WatchedFolder(self)

    def assert_each_id_once(self, r, ids, values):
        """Every ID is in exactly one of the value file and the resume file; the value file holds
        whole lines only, each the one expected for its ID."""
        lines = r.values().split("\n")
        self.assertEqual(lines[-1], "", "the value file ends in the middle of a line")
        done = [line.split(";")[0] for line in lines[:-1]]
        for line in lines[:-1]:
            self.assertEqual(line, values[line.split(";")[0]])
        remaining = []
        for p in r.folder.glob("*_remaining.txt"):
            remaining += p.read_text(encoding="utf-8").split()
        self.assertEqual(sorted(done + remaining, key=int), sorted(ids, key=int))

    def kill(self, f, victim):
        pid = f.driver_pid() if victim == "driver" else f.browser_pid()
        self.assertIsNotNone(pid)
        os.kill(pid, signal.SIGKILL)

    def local_batch(self, commands, ids=("1", "2", "3"), replace=True, **keys):
        f = self.folder()
        f.config()
        if replace:
            with_settings(f, replacebrowser="on", **keys)
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", commands)
        return f

    def assert_replaced_once(self, r, lost_text):
        self.assertEqual(r.returncode, 0, r.log_text())
        errors = r.messages("ERROR")
        self.assertEqual(len(errors), 1, errors)
        self.assertTrue(errors[0].startswith(LOST), errors)
        self.assertIn(") на записи ID 2 (строка 2 списка ID): " + lost_text, errors[0])
        replaced = [m for m in r.messages("INFO") if m.startswith(REPLACED)]
        self.assertEqual(len(replaced), 1, r.messages())
        self.assertTrue(replaced[0].endswith(" с; запись ID 2 (строка 2 списка ID) обрабатывается "
                                             "заново"), replaced)
        messages = r.messages()
        # The record in hand is done again from a fresh load of its page, after the replacement.
        at = messages.index(replaced[0])
        self.assertEqual(messages[at + 1], "Страница: " + URL + "2 успешно открылась.")
        self.assertEqual(messages[-1], FINISHED)
        # The report's entry, when there is one, comes between the summary and the last entry.
        summary = [m for m in messages[-3:] if m.startswith(SUMMARY)]
        self.assertEqual(len(summary), 1, messages)
        self.assertTrue(summary[0].startswith(SUMMARY + "4; "), messages)
        self.assertIn("; заменено браузеров: 1;", summary[0])
        self.assert_each_id_once(r, ["1", "2", "3"], {i: f"{i};{i};" for i in "123"})
        self.assertEqual(list(r.folder.glob("*_remaining.txt")), [])

    def test_browser_killed_mid_record_is_replaced_on_the_same_driver(self):
        f = self.local_batch(pause_on("2"), report="yes")
        run = f.start()
        run.wait_for_message(paused("2"))
        driver = f.driver_pid()
        self.kill(f, "browser")
        r = run.wait(timeout=300)
        self.assert_replaced_once(r, "окно браузера закрыто или браузер завершён (")
        # The driver that answered was reused: still the one driver, and a new browser.
        self.assertEqual(f.driver_pid(), driver)
        self.assertEqual(len((f.path / "browser.pids").read_text().split()), 2)
        self.assertEqual(f.alert_text(), FINISHED)
        # The report counts the replacement, and the record done again as one record done.
        [report] = r.folder.glob("*_report.html")
        page = report.read_text(encoding="utf-8")
        self.assertIn('<div class="figure alarm"><b>1</b><span>браузер заменён</span></div>', page)
        self.assertIn('<div class="figure"><b>3</b><span>записи выполнены</span></div>', page)

    def test_driver_killed_mid_record_is_started_again_on_a_new_port(self):
        f = self.local_batch(pause_on("2"))
        run = f.start()
        run.wait_for_message(paused("2"))
        old_port = f.driver_port()
        # The browser the driver started is in the driver's process group, and outlives it.
        driver = f.driver_pid()
        old_browser = f.browser_pid()
        self.assertEqual(group_of(driver), driver)
        self.assertIn(old_browser, live_in_group(f, driver))
        self.kill(f, "driver")
        r = run.wait(timeout=300)
        self.assert_replaced_once(r, "драйвер браузера не отвечает: нет связи с драйвером на ")
        self.assertIn("Драйвер браузера не отвечает; он запускается заново", r.messages("INFO"))
        self.assertNotEqual(f.driver_port(), old_port)
        # The dead driver's browser was ended with its whole group: a night batch of lost
        # drivers does not pile up browsers. SIGKILL takes its moment to land.
        deadline = time.monotonic() + 30
        while live_in_group(f, driver) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(live_in_group(f, driver), [])
        new_browser = f.browser_pid()
        self.assertNotEqual(new_browser, old_browser)
        self.assertIn(new_browser, [pid for pid, _ in f.tagged_processes()])

    def test_driver_killed_with_a_profile_the_lost_browser_still_holds_gets_a_new_copy(self):
        f = self.folder()
        profile = f.path / "profile"
        profile.mkdir()
        f.config(profile=profile)
        with_settings(f, replacebrowser="on")
        f.write("ids.txt", "1\n2\n3\n")
        f.write("commands.txt", pause_on("2"))
        # A browser that leaves the driver's process group (as one may leave the driver's job on
        # Windows) is not ended with it: it outlives its driver, and keeps the profile locked.
        f.browser.write_text(f'#!/bin/sh\necho $$ >> "{f.path}/browser.pids"\n'
                             f'exec setsid {CHROMIUM} {CHROMIUM_FLAGS} "$@"\n')
        run = f.start()
        run.wait_for_message(paused("2"))
        self.kill(f, "driver")
        r = run.wait(timeout=300)
        self.assert_replaced_once(r, "драйвер браузера не отвечает: нет связи с драйвером на ")
        infos = r.messages("INFO")
        self.assertTrue([m for m in infos if m.startswith(
            f"Новый браузер не открылся в профиле {profile} (")], infos)
        copies = [m for m in infos if m.startswith(
            f"Новый браузер работает в новой копии профиля браузера {profile}: ")]
        self.assertEqual(len(copies), 1, infos)

    def test_reads_not_found_count_as_the_value_file_holds_them(self):
        # The lost try's read that found nothing went with its fields: the summary and the report
        # count the reads of the lines the value file holds, the record done again once.
        missing = "получитьзначение;//p[@id='missing'];0\n"
        f = self.local_batch(missing + pause_on("2"), report="yes")
        run = f.start()
        run.wait_for_message(paused("2"))
        self.kill(f, "browser")
        r = run.wait(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(len([m for m in r.messages("INFO") if m.startswith(REPLACED)]), 1)
        not_found = "Объект //p[@id='missing'] не найден в процедуре getvalue!"
        self.assert_each_id_once(r, ["1", "2", "3"], {i: f"{i};{not_found};{i};" for i in "123"})
        # Four reads found nothing, the lost try's among them; three lines hold theirs.
        self.assertEqual(sum(m.startswith("Ошибка поиска XPATH: //p[@id='missing']")
                             for m in r.messages("ERROR")), 4, r.messages("ERROR"))
        summary = [m for m in r.messages() if m.startswith(SUMMARY)]
        self.assertEqual(len(summary), 1, r.messages())
        self.assertIn("; не найдено значений: 3 (на страницах: 3);", summary[0])
        [report] = r.folder.glob("*_report.html")
        self.assertIn('<div class="figure"><b>3</b><span>чтения без результата</span></div>',
                      report.read_text(encoding="utf-8"))

    def test_off_by_default_a_killed_browser_stops_the_run_as_before(self):
        f = self.local_batch(pause_on("2"), replace=False)
        run = f.start()
        run.wait_for_message(paused("2"))
        self.kill(f, "browser")
        r = run.wait(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertTrue(r.messages()[-1].startswith(
            "окно браузера закрыто или браузер завершён (invalid session id"), r.messages())
        self.assertFalse([m for m in r.messages() if m.startswith(LOST) or m.startswith(REPLACED)])
        self.assertNotIn("заменено браузеров", r.log_text())
        # One session without the key: the stopped page's partial line stays, as always.
        self.assertEqual(r.values(), "1;1;\n2;2;")
        self.assertEqual(len((f.path / "browser.pids").read_text().split()), 1)

    def test_browser_lost_twice_on_one_record_stops_the_run(self):
        f = self.local_batch(pause_on("2"))
        run = f.start()
        run.wait_for_message(paused("2"))
        self.kill(f, "browser")
        # The record is done again in the new browser; it is lost again in the same pause.
        wait_for_count(run, paused("2"), 2)
        self.kill(f, "browser")
        r = run.wait(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        last = r.messages()[-1]
        self.assertTrue(last.startswith(LOST), last)
        self.assertIn("на записи ID 2 (строка 2 списка ID)", last)
        self.assertTrue(last.endswith("; браузер, заменённый для этой записи, потерян снова, не "
                                      "закончив её"), last)
        self.assertEqual(len([m for m in r.messages() if m.startswith(REPLACED)]), 1)
        self.assert_each_id_once(r, ["1", "2", "3"], {i: f"{i};{i};" for i in "123"})
        self.assertEqual(r.values(), "1;1;\n")

    def test_more_replacements_than_allowed_stop_the_run(self):
        f = self.local_batch(pause_on("2", "3"), ids=("1", "2", "3", "4"),
                             maxbrowserreplacements=1)
        run = f.start()
        run.wait_for_message(paused("2"))
        self.kill(f, "browser")
        run.wait_for_message(paused("3"))
        self.kill(f, "browser")
        r = run.wait(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        last = r.messages()[-1]
        self.assertTrue(last.startswith(LOST), last)
        self.assertIn("на записи ID 3 (строка 3 списка ID)", last)
        self.assertTrue(last.endswith("; браузеров уже заменено 1 (maxbrowserreplacements = 1), "
                                      "больше не заменяется"), last)
        self.assertIn("заменено браузеров: 1", r.log_text())
        self.assert_each_id_once(r, ["1", "2", "3", "4"], {i: f"{i};{i};" for i in "1234"})
        self.assertEqual(r.values(), "1;1;\n2;2;\n")

    def test_stop_by_hand_before_the_replacement_leaves_the_record_to_resume(self):
        f = self.local_batch(pause_on("2"))
        run = f.start()
        run.wait_for_message(paused("2"))
        # Both within the pause: the loss is met after it, with the stop already asked for.
        self.kill(f, "browser")
        os.kill(run.proc.pid, signal.SIGINT)
        r = run.wait(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertIn("Замена браузера прекращена: работа останавливается; запись ID 2 (строка 2 "
                      "списка ID) остаётся в файле оставшихся ID", r.messages("INFO"))
        self.assertFalse([m for m in r.messages() if m.startswith(REPLACED)])
        self.assertEqual(r.messages()[-1],
                         "Работа остановлена оператором после ID 1 (строка 1 списка ID)")
        self.assert_each_id_once(r, ["1", "2", "3"], {i: f"{i};{i};" for i in "123"})
        self.assertEqual(r.values(), "1;1;\n")
        self.assertEqual(len((f.path / "browser.pids").read_text().split()), 1)

    def test_stop_by_hand_while_the_new_browser_is_awaited_stops_without_it(self):
        # The driver holds the new-session request, as a Grid with no free node does: a stop by
        # hand, first Ctrl+C or at once, gives it up, and the run ends without waiting for a
        # browser it no longer wants.
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                f = self.local_batch(pause_on("2"))
                record = f.use_proxy()
                hold = Path(str(record) + ".hold")
                run = f.start()
                run.wait_for_message(paused("2"))
                hold.write_text("")
                self.addCleanup(hold.unlink, missing_ok=True)
                self.kill(f, "browser")
                deadline = time.monotonic() + 120
                while sum(q["method"] == "POST" and q["path"] == "/session"
                          for q in f.recorded_requests()) < 2:
                    self.assertLess(time.monotonic(), deadline, f.recorded_requests())
                    self.assertIsNone(run.proc.poll(), run.log_messages())
                    time.sleep(0.05)
                os.kill(run.proc.pid, sig)
                r = run.wait(timeout=120)
                self.assertEqual(r.returncode, 1, r.log_text())
                self.assertFalse([m for m in r.messages() if m.startswith(REPLACED)])
                self.assert_each_id_once(r, ["1", "2", "3"], {i: f"{i};{i};" for i in "123"})
                self.assertEqual(r.values(), "1;1;\n")
                if sig == signal.SIGINT:
                    self.assertIn("Замена браузера прекращена: работа останавливается; запись ID 2 "
                                  "(строка 2 списка ID) остаётся в файле оставшихся ID",
                                  r.messages("INFO"))
                    self.assertEqual(r.messages()[-1],
                                     "Работа остановлена оператором после ID 1 (строка 1 списка ID)")
                else:
                    self.assertTrue(r.messages()[-1].endswith(
                        ": брошены страницы ID 2 (строка 2 списка ID)"), r.messages())
                # No browser was replaced: the summary counts none.
                summary = [m for m in r.messages() if m.startswith(SUMMARY)]
                self.assertEqual(len(summary), 1, r.messages())
                self.assertNotIn("заменено браузеров", summary[0])
                f.cleanup()

class ReplaceBrowserLogin(Case):
    """The operator's login in the replaced browser: its cookies are put back, and where they no
    longer serve, the new window waits on the login page as after an expired session."""

    def folder(self):
        return WatchedFolder(self)

    def batch(self, app):
        f = self.folder()
        f.config(url=app.url(app.card_path + "?id="), waitforlogin="yes",
                 loginurl=app.url(app.login_path), xpathsuccesslogin="//a[@id='logout']")
        with_settings(f, replacebrowser="yes")
        f.write("ids.txt", "1\n2\n3\n")
        f.write("commands.txt", pause_on("2"))
        return f

    def run_with_kill(self, app):
        f = self.batch(app)
        run = f.start()
        run.wait_for_message(paused("2"))
        os.kill(f.browser_pid(), signal.SIGKILL)
        return f, run.wait(timeout=300)

    def test_login_cookies_put_back_serve_the_new_browser(self):
        # One login only: the new window's visit to the login page cannot log in by itself, so
        # the first login's cookies alone let it in.
        app = SessionApp(self, budgets=[None], self_logins=1)
        f, r = self.run_with_kill(app)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.messages().count(LOGGED_IN), 1, r.messages())
        self.assertIn("Cookie входа возвращены в новый браузер: 1 из 1", r.messages("INFO"))
        self.assertEqual(r.values(), "1;1;\n2;2;\n3;3;\n")
        # The second record's page twice (the lost try and the new one), in the one login.
        self.assertEqual([card for card, _ in app.served], ["1", "2", "2", "3"])
        self.assertEqual({session for _, session in app.served}, {1})

    def test_new_window_on_the_login_page_waits_for_a_login(self):
        # The login serves two ID pages: the record done again is the third, sent to log in. The
        # login page logs itself in at the start, and again only once the record done again was
        # sent to it (the third time it is asked for; the second is the new window's visit to
        # put the cookies back, which must not log in by itself).
        asked = []

        def login_page_asked():
            asked.append(True)
            if len(asked) == 3:
                app.self_logins = None

        app = SessionApp(self, budgets=[2, None], self_logins=1, on_login_page=login_page_asked)
        f, r = self.run_with_kill(app)
        self.assertEqual(r.returncode, 0, r.log_text())
        messages = r.messages()
        replaced = next(m for m in messages if m.startswith(REPLACED))
        after = messages[messages.index(replaced) + 1:]
        self.assertTrue(after[0].startswith("Сессия истекла: страница ID 2 открылась на странице "
                                            "входа "), after)
        self.assertEqual(after[1], LOGGED_IN)
        self.assertEqual(r.values(), "1;1;\n2;2;\n3;3;\n")
        self.assertEqual(list(f.path.glob("*_remaining.txt")), [])


class ReplaceRemoteBrowser(Case):
    def test_session_deleted_on_the_grid_is_replaced_and_the_other_session_goes_on(self):
        grid = GridServer(self, max_sessions=3)
        f = WatchedFolder(self)
        (f.path / "geckodriver").unlink()
        ids = [str(n) for n in range(1, 9)]
        f.config(url=write_pages(f, ids), urltail=".html", browser="")
        with_settings(f, sessions=2, remoteurl=grid.url, replacebrowser="on")
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", pause_on("3"))
        run = f.start()
        run.wait_for_message(paused("3"))
        # The session whose browser opened ID 3's page, as the Grid's node was asked.
        navigations = [q for q in grid.driver_requests()
                       if q["method"] == "POST" and q["path"].endswith("/url")
                       and (q.get("body") or {}).get("url", "").endswith("/3.html")]
        self.assertEqual(len(navigations), 1, navigations)
        lost = navigations[0]["path"].split("/")[2]
        self.assertIn(lost, grid.sessions())
        other = [s for s in grid.sessions() if s != lost]
        self.assertEqual(len(other), 1)
        status, _ = grid.request("DELETE", f"/session/{lost}")
        self.assertEqual(status, 200)
        r = run.wait(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text() + grid.log()[-3000:])
        marked, unmarked = by_session(r.messages())
        losers = [n for n, m in marked.items() if any(e.startswith(LOST + lost) for e in m)]
        self.assertEqual(len(losers), 1, marked)
        loser = marked[losers[0]]
        self.assertTrue(any(m.startswith(REPLACED) and "ID 3 (строка 3 списка ID)" in m
                            for m in loser), loser)
        # The other session saw nothing of it.
        untouched = marked[3 - losers[0]]
        self.assertFalse([m for m in untouched if m.startswith(LOST) or m.startswith(REPLACED)])
        self.assertEqual(unmarked[-1], FINISHED)
        self.assertIn("; заменено браузеров: 1;", unmarked[-2])
        rows = sorted(r.values().split("\n")[:-1], key=lambda line: int(line.split(";")[0]))
        self.assertEqual(rows, [f"{i};{i};" for i in ids])
        # The run ended its sessions, the new one among them: the Grid's slots are free again.
        grid.wait_for_sessions([])
        self.assertIn(FINISHED, r.stdout)


if __name__ == "__main__":
    import unittest
    unittest.main()
