"""A web application's session that expires mid-batch, with the login wait on: the expired page is
told by the address the browser ended on, the operator logs in again (here the login page does it
itself), and the same ID is opened once more."""

import os
import signal
import urllib.parse

from harness import FINISHED, SUMMARY, Case, WatchedFolder
from session_app import SessionApp

LOGGED_IN = "Пользователь успешно вошел в систему"
NOT_LOGGED_IN = "Пользователь не вошел в систему в отведенное время"
READ_ID = "получитьзначение;//p[@id='id'];5\n"


class ExpiredSession(Case):
    def run_batch(self, app, ids="1\n2\n3\n4\n5\n", url=None, loginurl=None):
        f = self.folder()
        f.config(url=url or app.url(app.card_path + "?id="), waitforlogin="yes",
                 loginurl=loginurl or app.url(app.login_path),
                 xpathsuccesslogin="//a[@id='logout']")
        f.write("ids.txt", ids)
        f.write("commands.txt", READ_ID)
        return f, f.run()

    def expected_page(self, app, card_id):
        return [f"Страница: {app.url('/card?id=')}{card_id} успешно открылась.",
                f"получитьзначение: получено значение: {card_id} из //p[@id='id']"]

    def test_session_that_expires_after_two_pages_is_renewed_and_the_third_id_retried(self):
        app = SessionApp(self, budgets=[2, None])
        f, r = self.run_batch(app)
        self.assertEqual(r.returncode, 0, r.log_text())
        login = app.url("/login?next=") + urllib.parse.quote("/card?id=3", safe="")
        messages = r.messages()
        # The summary, which names the renewed login, comes before the final entry.
        self.assertTrue(messages[-2].startswith(SUMMARY + "5; "), messages)
        self.assertIn("повторных входов: 1", messages[-2])
        self.assertEqual(messages[:-2] + messages[-1:], [
            LOGGED_IN,
            *self.expected_page(app, 1),
            *self.expected_page(app, 2),
            f"Сессия истекла: страница ID 3 открылась на странице входа {login}",
            LOGGED_IN,
            *self.expected_page(app, 3),
            *self.expected_page(app, 4),
            *self.expected_page(app, 5),
            "Повторных входов в систему после истечения сессии: 1",
            FINISHED,
        ])
        self.assertEqual(r.values(), "1;1;\n2;2;\n3;3;\n4;4;\n5;5;\n")
        # IDs 1 and 2 in the first session, the rest in one later session. (The login page the
        # third ID was sent to may already have logged itself in before the login wait opened
        # the page again; the application then counts two logins.)
        self.assertEqual([card for card, _ in app.served], ["1", "2", "3", "4", "5"])
        sessions = [session for _, session in app.served]
        self.assertEqual(sessions[:2], [1, 1])
        self.assertEqual(len(set(sessions[2:])), 1, sessions)
        self.assertGreater(sessions[2], 1)
        self.assertEqual(list(f.path.glob("*_remaining.txt")), [])
        self.assertEqual(f.alert_text(), FINISHED)

    def test_session_that_expires_again_at_once_ends_on_the_failed_login_path(self):
        app = SessionApp(self, budgets=[2, 0])
        f, r = self.run_batch(app)
        self.assertEqual(r.returncode, 1, r.log_text())
        login = app.url("/login?next=") + urllib.parse.quote("/card?id=3", safe="")
        messages = r.messages()
        self.assertEqual(messages[:7], [
            LOGGED_IN,
            *self.expected_page(app, 1),
            *self.expected_page(app, 2),
            f"Сессия истекла: страница ID 3 открылась на странице входа {login}",
            LOGGED_IN,
        ])
        self.assertEqual(r.messages("ERROR"), [
            f"{NOT_LOGGED_IN} страница ID 3 снова открылась на странице входа {login}"])
        # What the stop leaves: the login page as it was, the IDs left, the renewed login, the
        # summary; last, as on every stop, its reason.
        stem = r.log_files()[0].rsplit("/", 1)[1][:-len(".log")]
        self.assertEqual(messages[7:], [
            f"Страница при остановке сохранена: снимок {stem}_error.png, "
            f"код страницы {stem}_error.html",
            f"Оставшиеся ID сохранены в файл {stem}_remaining.txt: с ID 3 (строка 3 списка ID), "
            "всего ID: 3; чтобы продолжить, укажите этот файл в idlistfile",
            "Повторных входов в систему после истечения сессии: 1",
            messages[10],
            f"{NOT_LOGGED_IN} страница ID 3 снова открылась на странице входа {login}",
        ])
        self.assertTrue(messages[10].startswith(SUMMARY), messages)
        self.assertEqual(r.entries()[-1][0], "ERROR")
        self.assertIn("Вход в систему", (f.path / f"{stem}_error.html").read_text("utf-8-sig"))
        self.assertEqual((f.path / f"{stem}_remaining.txt").read_bytes(), b"3\n4\n5\n")
        self.assertEqual(r.values(), "1;1;\n2;2;\n")
        self.assertEqual(f.alert_text(), NOT_LOGGED_IN)

    def test_pages_that_only_share_a_prefix_of_the_login_pages_path_are_no_expiry(self):
        # (case, the application's paths, the ID pages' address)
        cases = [
            ("ID pages under the login page's path", dict(login_path="/crm", card_path="/crm/card"),
             "/crm/card?id="),
            ("ID pages moved under the login page's path",
             dict(login_path="/crm", card_path="/crm/card", moved_path="/go"), "/go?id="),
            ("the login page's path under the ID pages'",
             dict(login_path="/card/login", card_path="/card"), "/card?id="),
        ]
        for name, paths, pages in cases:
            with self.subTest(name):
                app = SessionApp(self, budgets=[None], **paths)
                f, r = self.run_batch(app, ids="1\n2\n", url=app.url(pages))
                self.assertEqual(r.returncode, 0, r.log_text())
                self.assertFalse([m for m in r.messages() if "Сессия" in m or "Повторных" in m],
                                 r.messages())
                self.assertEqual(r.messages().count(LOGGED_IN), 1)
                self.assertEqual(r.values(), "1;1;\n2;2;\n")
                self.assertEqual(app.served, [("1", 1), ("2", 1)])

    def test_a_login_page_told_by_its_query_on_a_script_that_serves_every_page(self):
        # As a wiki routes everything through doku.php: the login page is ?do=login, the ID pages
        # ?do=edit&id=N, one path for both.
        app = SessionApp(self, budgets=[2, None], login_path="/doku.php", card_path="/doku.php",
                         login_query="do=login")
        f, r = self.run_batch(app, url=app.url("/doku.php?do=edit&id="),
                              loginurl=app.url("/doku.php?do=login"))
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;1;\n2;2;\n3;3;\n4;4;\n5;5;\n")
        expired = [m for m in r.messages() if m.startswith("Сессия истекла: ")]
        self.assertEqual(len(expired), 1, r.messages())
        self.assertTrue(expired[0].startswith("Сессия истекла: страница ID 3 открылась на "
                                              f"странице входа {app.url('/doku.php?do=login&next=')}"),
                        expired)
        self.assertEqual([card for card, _ in app.served], ["1", "2", "3", "4", "5"])


    def test_a_login_page_with_a_query_of_its_own_reached_by_a_redirect_with_another(self):
        # loginurl = …/app/login?life=2&auto=always; an expired card is sent to
        # …/app/login?next=…, without loginurl's own query.
        app = SessionApp(self, budgets=[2, None], login_path="/app/login", card_path="/app/card",
                         login_query="life=2&auto=always", redirect_query="")
        f, r = self.run_batch(app, url=app.url("/app/card?id="),
                              loginurl=app.url("/app/login?life=2&auto=always"))
        self.assertEqual(r.returncode, 0, r.log_text())
        login = app.url("/app/login?next=") + urllib.parse.quote("/app/card?id=3", safe="")
        expired = [m for m in r.messages() if m.startswith("Сессия истекла: ")]
        self.assertEqual(expired, [f"Сессия истекла: страница ID 3 открылась на странице входа {login}"])
        self.assertEqual(r.values(), "1;1;\n2;2;\n3;3;\n4;4;\n5;5;\n")
        self.assertEqual([card for card, _ in app.served], ["1", "2", "3", "4", "5"])
        self.assertEqual(f.alert_text(), FINISHED)

    def test_pages_whose_path_begins_with_that_of_a_login_page_with_a_query_are_no_expiry(self):
        app = SessionApp(self, budgets=[None], login_path="/app/login", card_path="/app/login-log",
                         login_query="life=2&auto=always")
        f, r = self.run_batch(app, ids="1\n2\n", url=app.url("/app/login-log?id="),
                              loginurl=app.url("/app/login?life=2&auto=always"))
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertFalse([m for m in r.messages() if "Сессия" in m or "Повторных" in m],
                         r.messages())
        self.assertEqual(r.values(), "1;1;\n2;2;\n")
        self.assertEqual(app.served, [("1", 1), ("2", 1)])


SAVE_CARD = ("получитьзначение;//p[@id='id'];5\n"
             "жмемкнопку;//button[@id='save'];5\n"
             "получитьзначение;//p[@id='done'];5\n")


class LoginLostDuringARecord(Case):
    """The session ends after the card opened and before its save: the save goes to the login
    page. The record is done again after the renewed login, and its line written once."""

    def run_batch(self, app, commands=SAVE_CARD):
        f = self.folder()
        f.config(url=app.url("/card?id="), waitforlogin="yes", loginurl=app.url("/login"),
                 xpathsuccesslogin="//a[@id='logout']")
        f.write("ids.txt", "1\n2\n3\n")
        f.write("commands.txt", commands)
        return f, f.run()

    def card(self, app, card_id, saved=True):
        return [f"Страница: {app.url('/card?id=')}{card_id} успешно открылась.",
                f"получитьзначение: получено значение: {card_id} из //p[@id='id']",
                "жмемкнопку: клик по //button[@id='save']",
                *(["получитьзначение: получено значение: ok из //p[@id='done']"] if saved else [])]

    def lost(self, app, card_id):
        return (app.url("/login?next=") + urllib.parse.quote(f"/save?id={card_id}", safe="") +
                " после команды «жмемкнопку» (строка 2 файла команд)")

    def test_a_save_sent_to_the_login_page_is_done_again_after_the_login(self):
        # The first login's session serves two cards; the second card's save finds it ended.
        app = SessionApp(self, budgets=[2, None])
        f, r = self.run_batch(app)
        self.assertEqual(r.returncode, 0, r.log_text())
        messages = r.messages()
        self.assertTrue(messages[-2].startswith(SUMMARY + "3; "), messages)
        self.assertIn("повторных входов: 1", messages[-2])
        self.assertIn("не найдено значений: 0;", messages[-2])
        self.assertEqual(messages[:-2] + messages[-1:], [
            LOGGED_IN,
            *self.card(app, 1),
            *self.card(app, 2, saved=False),
            f"Сессия истекла: запись ID 2 оказалась на странице входа {self.lost(app, 2)}; "
            "запись будет обработана заново",
            LOGGED_IN,
            *self.card(app, 2),
            *self.card(app, 3),
            "Повторных входов в систему после истечения сессии: 1",
            FINISHED,
        ])
        # The value file holds the second card's line once, the second try's.
        self.assertEqual(r.values(), "1;1;ok;\n2;2;ok;\n3;3;ok;\n")
        self.assertEqual([card for card, _ in app.saved], ["1", "2", "3"])
        self.assertEqual([card for card, _ in app.served], ["1", "2", "2", "3"])
        self.assertEqual(list(f.path.glob("*_remaining.txt")), [])
        self.assertEqual(list(f.path.glob("*_failed.txt")), [])
        self.assertEqual(f.alert_text(), FINISHED)

    def test_a_record_that_loses_its_renewed_login_too_stops_the_run_as_a_failed_login(self):
        # Every later session serves one card, whose save then finds the session ended again.
        app = SessionApp(self, budgets=[2, 1])
        f, r = self.run_batch(app)
        self.assertEqual(r.returncode, 1, r.log_text())
        reason = f"{NOT_LOGGED_IN} запись ID 2 снова оказалась на странице входа {self.lost(app, 2)}"
        self.assertEqual(r.messages("ERROR"), [reason])
        self.assertEqual(r.entries()[-1], ("ERROR", reason))
        self.assertEqual(r.messages()[:len(self.card(app, 1)) + 1], [LOGGED_IN, *self.card(app, 1)])
        # Nothing of the first try; the second try's fields as read, its line left for the
        # resumed run.
        self.assertEqual(r.values(), "1;1;ok;\n2;2;")
        left = list(f.path.glob("*_remaining.txt"))
        self.assertEqual(len(left), 1, r.log_text())
        self.assertEqual(left[0].read_bytes(), b"2\n3\n")
        self.assertEqual([card for card, _ in app.saved], ["1"])
        self.assertEqual(f.alert_text(), NOT_LOGGED_IN)


class StopDuringALoginWait(Case):
    def test_a_first_ctrl_c_while_a_window_waits_for_a_renewed_login_stops_the_run(self):
        # The session ends after two pages, and nobody logs in again: the window waits.
        app = SessionApp(self, budgets=[2], self_logins=1)
        f = WatchedFolder(self)
        f.config(url=app.url("/card?id="), waitforlogin="yes", loginurl=app.url("/login"),
                 xpathsuccesslogin="//a[@id='logout']")
        f.write("ids.txt", "1\n2\n3\n4\n5\n")
        f.write("commands.txt", READ_ID)
        run = f.start()
        run.wait_for_message("Сессия истекла: страница ID 3", timeout=120)
        os.kill(run.proc.pid, signal.SIGINT)
        # Well inside the login wait's 1000 s: the window has no page to finish.
        r = run.wait(timeout=120)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.values(), "1;1;\n2;2;\n")
        left = list(f.path.glob("*_remaining.txt"))
        self.assertEqual(len(left), 1, r.log_text())
        self.assertEqual(left[0].read_bytes(), b"3\n4\n5\n")
        self.assertIn("Ожидание входа прервано: работа останавливается", r.messages("INFO"))
        self.assertEqual(r.entries()[-1],
                         ("ERROR", "Работа остановлена оператором после ID 2 (строка 2 списка ID)"))
        self.assertEqual(f.alert_text(), "Работа остановлена оператором")


class NoLoginWait(Case):
    def folder(self):
        return WatchedFolder(self)

    def test_the_address_is_asked_for_only_with_the_login_wait_on(self):
        # The page's own address comes with the error page's check; with the login wait on, one
        # request a record after its commands, or after each that may have left the page when
        # it is the last.
        app = SessionApp(self, budgets=[None])
        # A click the address is looked at after; the title is there logged in or not.
        click = "жмемкнопку;//h1;5\n"
        cases = [("no", READ_ID, 0), ("yes", READ_ID, 2), ("no", click, 0), ("yes", click, 2),
                 ("yes", SAVE_CARD, 4)]
        for wait, commands, urls in cases:
            with self.subTest(waitforlogin=wait, commands=commands):
                f = self.folder()
                f.use_proxy()
                f.config(url=app.url("/card?id="), waitforlogin=wait, loginurl=app.url("/login"),
                         xpathsuccesslogin="//a[@id='logout']")
                f.write("ids.txt", "1\n2\n")
                f.write("commands.txt", commands)
                r = f.run()
                self.assertEqual(r.returncode, 0, r.log_text())
                asked = [q for q in f.recorded_requests()
                         if q["method"] == "GET" and q["path"].endswith("/url")]
                self.assertEqual(len(asked), urls, asked)
