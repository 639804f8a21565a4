"""Faults from outside the program: a driver or browser that dies mid-run, a driver program that is
missing or broken, a page that never loads. Each run must end in order (exit 1 or 2), say what
happened, keep every line written before, and leave no process of its own behind."""

import os
import signal
import socket
import threading

from harness import CRITICAL, PYTHON, SUMMARY, Case, WatchedFolder, page_url

ALERT_FAILED = "Не удалось показать сообщение в браузере: "
URL = page_url("page.html?id=")


class Fault(Case):
    def folder(self):
        return WatchedFolder(self)

    def assert_no_process_left(self, f, keep=()):
        """Only the processes in `keep` (driver or browser left for the operator) may live on."""
        left = [argv for pid, argv in f.tagged_processes()
                if not any(k in " ".join(argv) for k in keep)]
        self.assertEqual(left, [])


class ProcessDiesMidRun(Fault):
    """The two ID pages: the first opens and reads its value, then the fault strikes in its pause,
    which is long enough for a loaded machine to find the process and kill it."""

    COMMANDS = ("получитьзначение;//p[@id='id'];5\n"
                "спим;10\n"
                "жмемкнопку;//h1;2\n")

    def run_and_kill(self, victim):
        f = self.folder()
        f.config()
        f.write("ids.txt", "1\n2\n")
        f.write("commands.txt", self.COMMANDS)
        run = f.start()
        run.wait_for_message("получитьзначение: получено значение: 1")
        pid = f.driver_pid() if victim == "driver" else f.browser_pid()
        self.assertIsNotNone(pid)
        os.kill(pid, signal.SIGKILL)
        return f, run.wait(timeout=120)

    def assert_stopped_in_order(self, r, stop):
        self.assertEqual(r.returncode, 1, r.stdout)
        messages = r.messages()
        # Everything before the fault is in the log, in order.
        self.assertEqual(messages[:3], [
            "Страница: " + URL + "1 успешно открылась.",
            "получитьзначение: получено значение: 1 из //p[@id='id']",
            "спим: поспали 10",
        ])
        # Nothing of the page could be captured, each said so; the IDs left were saved; the
        # summary of the one page; the stop's alert could not be shown: said so, then the stop's
        # own ERROR entry.
        self.assertEqual([l for l, _ in r.entries()[3:]],
                         ["ERROR", "ERROR", "INFO", "INFO", "ERROR", "ERROR"], messages)
        self.assertTrue(messages[3].startswith("Не удалось сохранить снимок страницы: "), messages)
        self.assertTrue(messages[4].startswith("Не удалось сохранить код страницы: "), messages)
        self.assertTrue(messages[5].startswith("Оставшиеся ID сохранены в файл "), messages)
        self.assertIn(": с ID 1 (строка 1 списка ID), всего ID: 2;", messages[5])
        self.assertTrue(messages[6].startswith(SUMMARY + "1; "), messages)
        self.assertTrue(messages[7].startswith(ALERT_FAILED), messages)
        # The stop says the browser is gone, not that the XPath failed.
        self.assertTrue(messages[8].startswith(stop), messages)
        self.assertNotIn("Ошибка поиска XPATH", "\n".join(messages))
        self.assertEqual(list(r.folder.glob("*_error.*")), [])
        # The alert's text reaches the operator on the console instead.
        self.assertIn(CRITICAL, r.stdout)
        # The value file keeps the first page's fields; its record was cut off.
        self.assertEqual(r.values(), "1;1;")
        self.assertNotIn("2 успешно", "\n".join(messages))

    def test_driver_killed_during_a_pause(self):
        f, r = self.run_and_kill("driver")
        self.assert_stopped_in_order(r, "драйвер браузера не отвечает: нет связи с драйвером на ")
        self.assertIn("нет связи с драйвером", r.messages("ERROR")[1])
        # The browser outlives its driver; nothing of the run's own is left but it.
        self.assert_no_process_left(f, keep=("chromium",))

    def test_browser_killed_before_a_critical_stops_alert(self):
        f, r = self.run_and_kill("browser")
        self.assert_stopped_in_order(r, "окно браузера закрыто или браузер завершён (invalid session id")
        # The driver stays for the operator, as after every run.
        self.assertIsNotNone(f.driver_pid())

    def test_browser_killed_before_the_final_alert(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", "1\n")
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\nспим;10\n")
        run = f.start()
        run.wait_for_message("получитьзначение: получено значение: 1")
        os.kill(f.browser_pid(), signal.SIGKILL)
        r = run.wait(timeout=120)
        # Every ID went through: 0, though the end could not be told in the page.
        self.assertEqual(r.returncode, 0, r.stdout)
        messages = r.messages()
        self.assertEqual(messages[:3], [
            "Страница: " + URL + "1 успешно открылась.",
            "получитьзначение: получено значение: 1 из //p[@id='id']",
            "спим: поспали 10",
        ])
        self.assertTrue(messages[3].startswith(SUMMARY + "1; "), messages)
        # The last entry says how the run ended; after the alert only the entry that says it
        # could not be shown.
        self.assertEqual(len(messages), 6, messages)
        self.assertEqual(messages[4], "Завершение работы: [без критических ошибок]")
        self.assertTrue(messages[5].startswith(ALERT_FAILED), messages)
        self.assertIn("Завершение работы: [без критических ошибок]", r.stdout)
        self.assertEqual(r.values(), "1;1;\n")
        self.assertEqual(list(r.folder.glob("*_remaining.txt")), [])


class BrokenDriverProgram(Fault):
    """The driver program cannot serve: the run does not start (2), and says why on the console
    and in the log, with no browser started and no driver left running."""

    # (case, how the driver file is made, what the message must hold)
    CASES = [
        ("missing", None, "не найдена программа драйвера"),
        ("not executable", ("#!/bin/sh\nexec /usr/bin/chromedriver \"$@\"\n", 0o644),
         "не является исполняемым файлом"),
        ("a folder", "folder", "не является исполняемым файлом"),
        ("text without a #! line, marked executable", ("just some notes\n", 0o755),
         "не удалось запустить"),
        ("exits at once", ("#!/bin/sh\nexit 3\n", 0o755), "завершилась сразу после запуска"),
        ("exits at once without a word of HTTP", ("#!/bin/sh\necho started\nexit 0\n", 0o755),
         "завершилась сразу после запуска"),
    ]

    # Listens on the port it was given, takes every connection and never answers.
    SILENT = ("#!/bin/sh\nexec {python} -c '\n"
              "import socket, sys, time\n"
              "port = int(sys.argv[1].split(\"=\")[1])\n"
              "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
              "s.bind((\"127.0.0.1\", port)); s.listen(50); held = []\n"
              "while True: held.append(s.accept())\n"
              "' \"$@\"\n")

    def assert_not_started(self, f, r, text):
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn("Не удалось запустить драйвер браузера: ", r.stdout)
        self.assertIn(text, r.stdout)
        errors = r.messages("ERROR")
        self.assertEqual(len(errors), 1, r.messages())
        self.assertIn(text, errors[0])
        self.assertIn("geckodriver", errors[0])
        self.assertEqual(r.value_files(), [])
        self.assertFalse((f.path / "browser.pids").exists())
        self.assert_no_process_left(f)

    def test_driver_program_that_cannot_serve(self):
        for name, make, text in self.CASES:
            with self.subTest(name):
                f = self.folder()
                f.config()
                if make is None:
                    (f.path / "geckodriver").unlink()
                elif make == "folder":
                    (f.path / "geckodriver").unlink()
                    (f.path / "geckodriver").mkdir()
                else:
                    f.driver_script(*make)
                self.assert_not_started(f, f.run(timeout=60), text)

    def test_driver_that_never_answers_status(self):
        f = self.folder()
        f.config()
        f.driver_script(self.SILENT.format(python=PYTHON))
        # The start-up wait is bounded at about 30 s; the case's bound leaves room for a slow host.
        r = f.run(timeout=90)
        self.assert_not_started(f, r, "не ответила за 30 с")


class PageThatNeverLoads(Fault):
    """A server that takes the connection and never answers. The driver's page-load time-out
    (shortened for the test by the recording proxy, as chromedriver's own is 300 s) fails the
    navigation; that is a page that did not open, and the next ID is not tried."""

    def setUp(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(50)
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()
        self.addCleanup(self.close)

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(conn)
            conn.settimeout(5)
            try:
                self.requests.append(conn.recv(65536).decode("latin-1").split("\r\n")[0])
            except OSError:
                pass

    def close(self):
        self.listener.close()
        for c in self.held:
            c.close()

    def test_page_load_timeout_stops_before_the_next_id(self):
        f = self.folder()
        f.use_proxy(page_load_ms=3000)
        f.config(url=f"http://127.0.0.1:{self.port}/card?id=")
        f.write("ids.txt", "hang\nnext\n")
        f.write("commands.txt", "спим;0\n")
        r = f.run(timeout=120)
        self.assertEqual(r.returncode, 1, r.stdout)
        address = f"http://127.0.0.1:{self.port}/card?id=hang"
        errors = r.messages("ERROR")
        self.assertTrue(errors, r.messages())
        self.assertTrue(errors[-1].startswith("Url не найден: " + address + ": timeout"), errors)
        self.assertNotIn(f"Страница: {address} успешно открылась.", r.messages())
        self.assertEqual(r.values(), "")
        self.assertFalse(any("id=next" in line for line in self.requests), self.requests)
        navigations = [q["body"]["url"] for q in f.recorded_requests()
                       if q["path"].endswith("/url") and q["method"] == "POST"]
        self.assertEqual(navigations, [address])
        self.assertEqual(f.alert_text(), f"Страница: {address} не отвечает.")


def ignores_sigpipe(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("SigIgn:"):
                return bool(int(line.split()[1], 16) & (1 << (signal.SIGPIPE - 1)))
    return False


class ConsoleGone(Fault):
    """A launcher that stopped reading the program's output (a closed pipe): the console lines
    are lost, but the run is not; the log and alert still tell how it ended."""

    def test_complete_run_with_no_one_reading_the_console(self):
        f = self.folder()
        f.config()
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")
        r = f.start(closed_stdout=True).wait(timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.messages()[-1], "Завершение работы: [без критических ошибок]")
        self.assertEqual(r.values(), "1;1;\n")
        self.assertEqual(f.alert_text(), "Завершение работы: [без критических ошибок]")
        # What the program does about its console is not passed on to the driver it starts.
        self.assertFalse(ignores_sigpipe(f.driver_pid()))

    def test_start_up_failure_with_no_one_reading_the_console(self):
        f = self.folder()
        f.config()
        (f.path / "geckodriver").unlink()
        r = f.start(closed_stdout=True).wait(timeout=60)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(len(r.messages("ERROR")), 1)
        self.assertIn("не найдена программа драйвера", r.messages("ERROR")[0])


class IdleConnectionClosed(Fault):
    """The driver closes a keep-alive connection that has been idle (here after 1 s, by the
    proxy): the command after a longer pause must still reach it, over a new connection."""

    def test_command_after_a_long_pause_reconnects(self):
        f = self.folder()
        f.use_proxy(idle_close_s=1)
        f.config()
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n"
                                "спим;10\n"
                                "получитьзначение;//h1;5\n")
        r = f.run(timeout=120)
        self.assertEqual(r.returncode, 0, r.messages())
        self.assertEqual(r.messages("ERROR"), [])
        self.assertEqual(r.values(), "1;1;Карточка;\n")
        self.assertEqual(f.alert_text(), "Завершение работы: [без критических ошибок]")
        requests = f.recorded_requests()

        def peer_of(xpath):
            return next(q["peer"] for q in requests if q["path"].endswith("/element")
                        and q["body"]["value"] == xpath)
        # Without the idle close both reads go over the run's one connection.
        self.assertNotEqual(peer_of("//p[@id='id']"), peer_of("//h1"))
