"""A failure is told as what it is: a read that meets a gone driver or a refused XPath is not a value
that was not found, a window closed mid-run is not an XPath that failed, a column cut short by a failure says so, a value file that cannot be written is
not a page that does not answer, and a port search that fails ends the run in order."""

import os
import pathlib
import resource
import shutil
import signal
import subprocess
import tempfile
import urllib.request

from harness import CHROMEDRIVER, CHROMIUM, CRITICAL, FINISHED, Case, WatchedFolder, page_url

NOT_FOUND = "не найден в процедуре getvalue!"


class ReadsMeetAGoneDriver(Case):
    """The first page reads its value; the driver is killed in the pause (long enough for a loaded
    machine to find and kill it); then a read comes."""

    def test_each_read_stops_the_run_and_writes_no_not_found_value(self):
        for read in ["получитьзначение;//p[@id='id'];2",
                     "получитьзначениеатрибута;//p[@id='id'];2"]:
            with self.subTest(read=read.split(";")[0]):
                f = WatchedFolder(self)
                f.config()
                f.write("ids.txt", "1\n2\n")
                f.write("commands.txt", "получитьзначение;//p[@id='id'];5\nспим;10\n" + read + "\n")
                run = f.start()
                run.wait_for_message("получитьзначение: получено значение: 1")
                os.kill(f.driver_pid(), signal.SIGKILL)
                r = run.wait(timeout=120)
                self.assertEqual(r.returncode, 1, r.log_text())
                # The page's line keeps what was read and holds no value that was never read.
                self.assertEqual(r.values(), "1;1;")
                log = r.log_text()
                self.assertNotIn(NOT_FOUND, log)
                self.assertIn("нет связи с драйвером", r.messages("ERROR")[-1])
                self.assertNotIn("2 успешно", log)
                self.assertIn(CRITICAL, r.stdout)

    def test_a_column_read_that_meets_a_gone_driver_stops_the_run(self):
        f = WatchedFolder(self)
        f.config(url=page_url("values.html?id="))
        f.write("ids.txt", "1\n2\n")
        f.write("commands.txt", "получитьзначение;//h1;5\nспим;10\n"
                "значениястолбцовтаблицы;//table[@id='t']//tr[;]/td[1];1;1\n")
        run = f.start()
        run.wait_for_message("получитьзначение: получено значение: Итог")
        os.kill(f.driver_pid(), signal.SIGKILL)
        r = run.wait(timeout=120)
        # No row can be read, nor anything else: the column read stops the run, told as a gone
        # driver rather than as a column cut short.
        self.assertEqual(r.returncode, 1, r.log_text())
        messages = r.messages()
        cut = [m for m in r.messages("ERROR") if m.startswith("значениястолбцовтаблицы: ")]
        self.assertEqual(cut, [], messages)
        self.assertTrue(messages[-1].startswith("драйвер браузера не отвечает: "), messages)
        self.assertIn("нет связи с драйвером", messages[-1])
        self.assertNotIn("2 успешно", "\n".join(messages))


class BrowserWindowClosedMidRun(Case):
    """The operator closes the browser's window in a pause (long enough for a loaded machine to
    close it): the next command's stop says the browser is gone, not that its XPath failed."""

    def test_the_stop_tells_the_window_closed_and_blames_no_xpath(self):
        f = WatchedFolder(self)
        f.config()
        f.write("ids.txt", "1\n2\n")
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\nспим;10\nжмемкнопку;//h1;5\n")
        run = f.start()
        run.wait_for_message("получитьзначение: получено значение: 1")
        sid = f.driver_get("/sessions")["value"][0]["id"]
        port = f.driver_port()
        # Closing the last window ends the browser, as the operator's click on its cross does.
        close = urllib.request.Request(f"http://127.0.0.1:{port}/session/{sid}/window",
                                       method="DELETE")
        with urllib.request.urlopen(close, timeout=60) as reply:
            reply.read()
        r = run.wait(timeout=180)
        self.assertEqual(r.returncode, 1, r.log_text())
        messages = r.messages()
        self.assertTrue(messages[-1].startswith("окно браузера закрыто или браузер завершён ("),
                        messages)
        self.assertNotIn("Ошибка поиска XPATH", "\n".join(messages))
        self.assertNotIn("2 успешно", "\n".join(messages))
        self.assertEqual(r.values(), "1;1;")


class ReadsWithAnXPathTheBrowserRefuses(Case):
    def test_a_single_read_stops_the_run(self):
        f, r = self.run_page("values.html", "получитьзначение;//h1[[;1\nполучитьзначение;//h1;5\n")
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.values(), "1;")
        self.assertNotIn(NOT_FOUND, r.log_text())
        errors = r.messages("ERROR")
        self.assertEqual(len(errors), 1, r.messages())
        self.assertTrue(errors[0].startswith("Ошибка поиска XPATH: //h1[[: "), errors)
        self.assertEqual(f.alert_text(), CRITICAL)

    def test_a_column_read_logs_the_reason_and_the_run_goes_on(self):
        f, r = self.run_page("values.html",
                             "значениястолбцовтаблицы;//table[@id='t']//tr[;]/td[[1;1;1\n"
                             "получитьзначение;//h1;5\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;Итог: 1 250,00 ₽;\n")
        self.assertEqual(r.entries()[1:4], [
            ("ERROR", r.messages("ERROR")[0]),
            ("INFO", "значениястолбцовтаблицы: Из таблицы //table[@id='t']//tr[N..NN]/td[[1"
                     " получено 0 значени(я/й)"),
            ("INFO", "получитьзначение: получено значение: Итог: 1 250,00 ₽ из //h1"),
        ])
        error = r.messages("ERROR")[0]
        self.assertTrue(error.startswith("значениястолбцовтаблицы: чтение столбца прервано на строке 1: "
                                         "Ошибка поиска XPATH: //table[@id='t']//tr[1]/td[[1: "), error)
        self.assertEqual(f.alert_text(), FINISHED)


class ValueFileThatCannotBeWritten(Case):
    def test_the_ids_write_is_told_as_a_write_failure_not_as_a_page_that_does_not_answer(self):
        # A file-size limit of 4 KiB for tarvik alone (the driver and the browser lift it), and an
        # ID longer than that: the page opens, and the ID's write into the value file fails.
        f = self.folder()
        f.driver = f.path / "geckodriver"
        f.driver.unlink()
        f.driver.write_text(f'#!/bin/sh\nulimit -f unlimited\nexec {CHROMEDRIVER} "$@"\n')
        f.driver.chmod(0o755)
        script = f.browser.read_text().replace("exec ", "ulimit -f unlimited\nexec ", 1)
        f.browser.write_text(script)
        f.config()
        long_id = "7" * 5000
        f.write("ids.txt", long_id + "\n")
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a failed write, not a killed process
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))

        r = f.run(preexec_fn=limit_file_size)
        self.assertEqual(r.returncode, 1, r.stdout)
        log = r.log_text()
        self.assertFalse("Url не найден" in log or "не отвечает" in log, r.messages("ERROR"))
        errors = r.messages("ERROR")
        # The stop's own record meets the same full disk: each file says so, the stop goes on.
        self.assertEqual([e.split(": ")[0] for e in errors[:3]], [
            "Не удалось сохранить снимок страницы", "Не удалось сохранить код страницы",
            "Не удалось сохранить список оставшихся ID"], errors)
        self.assertTrue(all("(диск заполнен?)" in e for e in errors[:3]), errors)
        self.assertEqual(len(errors), 4, r.messages())
        self.assertTrue(errors[3].startswith("не удалось записать в файл значений «"), errors)


class PortSearchThatFails(Case):
    def test_no_port_to_be_had_is_a_start_up_failure_with_its_reason(self):
        # A system that gives no loopback port: every bind fails as it does without a loopback
        # address.
        cc = shutil.which("cc") or shutil.which("gcc")
        self.assertIsNotNone(cc, "a C compiler builds the stand-in for a system without ports")
        build = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-nobind-"))
        self.addCleanup(shutil.rmtree, build, True)
        (build / "nobind.c").write_text(
            "#include <errno.h>\n#include <sys/socket.h>\n"
            "int bind(int fd, const struct sockaddr* a, socklen_t n) {\n"
            "  (void)fd; (void)a; (void)n; errno = EADDRNOTAVAIL; return -1;\n}\n")
        subprocess.run([cc, "-shared", "-fPIC", "-o", str(build / "nobind.so"),
                        str(build / "nobind.c")], check=True)
        f = self.folder()
        f.config()
        # A sanitized build's runtime wants to be loaded first; the stand-in must come before it.
        asan = os.environ.get("ASAN_OPTIONS", "")
        r = f.run(env={"LD_PRELOAD": str(build / "nobind.so"),
                       "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"})
        self.assertEqual(r.returncode, 2, (r.stdout, r.stderr))
        message = r.stdout.splitlines()[-1]
        self.assertTrue(message.startswith("Не удалось запустить драйвер браузера: не удалось найти "
                                           "свободный порт на 127.0.0.1: "), r.stdout)
        self.assertEqual(r.messages("ERROR"), [message])
        self.assertFalse((f.path / "browser.pids").exists())
