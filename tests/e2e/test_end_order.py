"""The order of the run's last entry and its alert, by the kind of end: a run that went through
its list (exit 0 or 3) and a failed login write their last entry before the alert, a stop writes
its reason after it. Each end is caught with its alert held by the recording proxy, so what the
log holds at that moment is read without timing luck."""

import pathlib
import signal
import threading
import time

from harness import CRITICAL, FINISHED, SUMMARY, Case, WatchedFolder, closed_port
from test_continue import READ_PICK_SAVE, write_cards

NOT_LOGGED_IN = "Пользователь не вошел в систему в отведенное время"
RECORDS_FAILED = "Завершение работы: не обработано записей: 1, они в файле "
NOT_SHOWN = "Не удалось показать сообщение в браузере"


def alert_requests(f):
    return [q for q in f.recorded_requests()
            if q["method"] == "POST" and q["path"].endswith("/execute/sync")
            and "alert(" in str((q["body"] or {}).get("script"))]


class EndOrder(Case):
    def held_at_the_alert(self, f):
        """Starts the run in `f` with every alert held; returns the run and what its log holds
        once its first alert has been asked for."""
        record = f.use_proxy()
        hold = pathlib.Path(str(record) + ".hold-alert")
        hold.write_text("")
        self.addCleanup(hold.unlink, missing_ok=True)
        run = f.start()
        deadline = time.monotonic() + 180
        while not alert_requests(f):
            self.assertIsNone(run.proc.poll(), run.log_messages())
            self.assertLess(time.monotonic(), deadline, "no alert was asked for")
            threading.Event().wait(0.05)
        return run, hold, run.log_messages()

    def folder_for(self, kind):
        f = WatchedFolder(self)
        if kind == "complete":
            f.config()
            f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")
        elif kind == "records failed":
            f.config(url=write_cards(f, ["1", "2"], no_button=("2",)), urltail=".html")
            f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
                "[Files]", "continueonerror = yes\n[Files]"))
            f.write("ids.txt", "1\n2\n")
            f.write("commands.txt", READ_PICK_SAVE)
        elif kind == "failed login":
            f.config(waitforlogin="yes", loginurl=f"http://127.0.0.1:{closed_port()}/login",
                     xpathsuccesslogin="//[")
        else:
            f.config()
            f.write("commands.txt", "жмемкнопку;//button[@id='save'];1\n")
        return f

    def test_the_last_entry_and_the_alert_come_in_the_order_of_the_end(self):
        cases = [
            # kind, exit status, the last entry, whether it is written before the alert, the alert
            ("complete", 0, ("INFO", FINISHED), True, FINISHED),
            ("records failed", 3, ("ERROR", RECORDS_FAILED), True, RECORDS_FAILED),
            ("failed login", 1, ("ERROR", NOT_LOGGED_IN + " "), True, NOT_LOGGED_IN),
            ("critical stop", 1, ("ERROR", "Ошибка поиска XPATH: //button[@id='save']"), False,
             CRITICAL),
        ]
        for kind, status, (level, last), entry_first, alert in cases:
            with self.subTest(kind):
                f = self.folder_for(kind)
                run, hold, logged = self.held_at_the_alert(f)
                if entry_first:
                    self.assertTrue(logged[-1].startswith(last), logged)
                else:
                    # The summary is in; the stop's reason waits for the alert.
                    self.assertTrue(logged[-1].startswith(SUMMARY), logged)
                    self.assertFalse(any(m.startswith(last) for m in logged), logged)
                hold.unlink()
                r = run.wait(timeout=120)
                self.assertEqual(r.returncode, status, r.log_text())
                self.assertEqual(r.entries()[-1][0], level, r.log_text())
                self.assertTrue(r.entries()[-1][1].startswith(last), r.log_text())
                # One alert a window, and nothing logged after the last entry.
                self.assertEqual(len(alert_requests(f)), 1)
                self.assertTrue(f.alert_text().startswith(alert), f.alert_text())

    def test_a_stop_at_once_while_the_final_alert_is_shown_still_tells_the_operator(self):
        cases = [
            # kind, exit status, the end's last entry, the alert
            ("complete", 0, FINISHED, FINISHED),
            ("critical stop", 1, "Ошибка поиска XPATH: //button[@id='save']", CRITICAL),
        ]
        for kind, status, last, alert in cases:
            with self.subTest(kind):
                f = self.folder_for(kind)
                run, hold, logged = self.held_at_the_alert(f)
                # The stop takes the end over: its own alert is held too, and not shown in its
                # time.
                run.proc.send_signal(signal.SIGTERM)
                r = run.wait(timeout=60)
                self.assertEqual(r.returncode, status, r.log_text())
                entries = r.entries()
                not_shown = [i for i, (_, m) in enumerate(entries) if m.startswith(NOT_SHOWN)]
                self.assertEqual(len(not_shown), 1, r.log_text())
                self.assertEqual(entries[not_shown[0]],
                                 ("ERROR", NOT_SHOWN + ": браузер не ответил за 1,5 с"))
                # In the end's own order: after the final entry of a run that went through its
                # list, before the reason of a stop.
                if status == 0:
                    self.assertEqual(entries[-2:], [("INFO", FINISHED), entries[not_shown[0]]])
                else:
                    self.assertEqual(not_shown[0], len(entries) - 2, r.log_text())
                    self.assertEqual(entries[-1], ("ERROR", last), r.log_text())
                self.assertEqual(r.stdout.splitlines().count(alert), 1, r.stdout)
                # The window that kept the run's own alert is asked once more, by the stop.
                self.assertEqual(len(alert_requests(f)), 2)

    def test_a_failed_login_whose_alert_cannot_be_shown_keeps_its_entry_last(self):
        # The login page holds a dialog of its own: the wait fails on it, and so does the alert.
        f = WatchedFolder(self)
        login = f.write("login.html", "<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
                                      "<body><script>confirm('Войти?')</script></body></html>")
        f.config(waitforlogin="yes", loginurl=login.as_uri(), xpathsuccesslogin="//a[@id='logout']")
        r = f.run(timeout=120)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.entries()[-1][0], "ERROR", r.log_text())
        self.assertTrue(r.entries()[-1][1].startswith(NOT_LOGGED_IN + " "), r.log_text())
        self.assertFalse(any(m.startswith(NOT_SHOWN) for m in r.messages()), r.log_text())
        # The console tells both why the window shows nothing and what it would have shown.
        lines = r.stdout.splitlines()
        self.assertIn(NOT_LOGGED_IN, lines)
        self.assertTrue(any(line.startswith(NOT_SHOWN) for line in lines), r.stdout)


if __name__ == "__main__":
    import unittest
    unittest.main()
