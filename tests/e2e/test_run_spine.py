import datetime

from harness import BANNER, FINISHED, SUMMARY, Case, closed_port, page_url

RUN_TIMEOUT = 120


class GoodRun(Case):
    def test_several_ids_open_in_order_and_fill_the_value_file(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", "1\n22;ignored\nтри\n")
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout, BANNER + "\n")
        url = page_url("page.html?id=")
        messages = r.messages()
        self.assertEqual(messages[:-2], [
            f"Страница: {url}1 успешно открылась.",
            f"получитьзначение: получено значение: 1 из //p[@id='id']",
            f"Страница: {url}22 успешно открылась.",
            f"получитьзначение: получено значение: 22 из //p[@id='id']",
            f"Страница: {url}три успешно открылась.",
            f"получитьзначение: получено значение: три из //p[@id='id']",
        ])
        self.assertTrue(messages[-2].startswith(SUMMARY + "3; не найдено значений: 0; "), messages)
        self.assertEqual(messages[-1], FINISHED)
        self.assertEqual(r.values(), "1;1;\n22;22;\nтри;три;\n")
        self.assertEqual(f.alert_text(), FINISHED)


class Spine(Case):
    def test_empty_id_list_opens_no_page_and_leaves_an_empty_value_file(self):
        f = self.folder()
        f.config(commandfile="missing-commands.txt")
        f.write("ids.txt", "")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        messages = r.messages()
        self.assertRegex(messages[0], "^" + SUMMARY + r"0; не найдено значений: 0; время работы: [0-9:]+$")
        self.assertEqual(messages[1:], [FINISHED])
        self.assertEqual(r.values(), "")
        self.assertEqual(f.alert_text(), FINISHED)

    def test_page_that_does_not_open_after_good_ones_stops_the_run(self):
        f = self.folder()
        bad = f"http://127.0.0.1:{closed_port()}/x"
        f.config(url="", urltail="")
        f.write("ids.txt", f"{page_url('page.html?id=1')}\n{page_url('page.html?id=2')}\n{bad}\n"
                           f"{page_url('page.html?id=4')}\n")
        f.write("commands.txt", "получитьзначение;//p;5\n")
        r = f.run()
        self.assertEqual(r.returncode, 1)
        errors = r.messages("ERROR")
        self.assertEqual(len(errors), 1)
        self.assertTrue(errors[0].startswith(f"Url не найден: {bad}: "), errors[0])
        self.assertIn("ERR_CONNECTION_REFUSED", errors[0])
        self.assertEqual(r.entries()[-1][0], "ERROR")
        self.assertEqual(r.values(), f"{page_url('page.html?id=1')};1;\n{page_url('page.html?id=2')};2;\n")
        self.assertEqual(f.alert_text(), f"Страница: {bad} не отвечает.")

    def test_value_file_off_writes_only_the_log(self):
        f = self.folder()
        f.config(getvaluetofile="off")
        f.write("ids.txt", "7\n")
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")
        r = f.run()
        self.assertEqual(r.returncode, 0)
        self.assertIn("получитьзначение: получено значение: 7 из //p[@id='id']", r.messages())
        self.assertEqual(r.value_files(), [])

    def test_id_rows_keep_their_text_and_blank_rows_are_skipped(self):
        f = self.folder()
        f.config()
        # A byte-order mark is skipped; blanks are part of the ID; only field 0 is used.
        f.write("ids.txt", "\ufeffID;header\n\n a b ;x\n\"c;d\"\n")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.log_text())
        url = page_url("page.html?id=")
        messages = r.messages()
        self.assertEqual(messages[:-2], [
            f"Страница: {url}ID успешно открылась.",
            "Список ID: пустая строка 2 пропущена",
            f"Страница: {url} a b  успешно открылась.",
            f"Страница: {url}c;d успешно открылась.",
        ])
        self.assertTrue(messages[-2].startswith(SUMMARY + "3; "), messages)
        self.assertEqual(messages[-1], FINISHED)
        self.assertEqual(r.values(), 'ID;\n a b ;\n"c;d";\n')

    def test_id_list_marked_utf8_that_is_not_stops_before_the_first_page(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", b"\xef\xbb\xbf" + ("1\n" + "Иванов\n").encode("cp1251"))
        r = f.run()
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.messages("INFO"), [])
        self.assertIn("строка 2", r.messages("ERROR")[0])
        self.assertEqual(r.value_files(), [])
        self.assertFalse((f.path / "browser.pids").exists())

    def test_missing_id_list_is_reported(self):
        f = self.folder()
        f.config(idlistfile="nowhere.txt")
        r = f.run()
        self.assertEqual(r.returncode, 2)
        self.assertIn("nowhere.txt", r.stdout)
        self.assertIn("nowhere.txt", r.messages("ERROR")[0])
        self.assertFalse((f.path / "browser.pids").exists())

    def test_a_second_run_in_the_same_second_keeps_the_first_runs_files(self):
        f = self.folder()
        f.config()
        # Files named after this second and the next ones stand in for an earlier run: every second
        # until the run's time-out, so that the program meets them however long its browser takes.
        now = datetime.datetime.now()
        for s in range(0, RUN_TIMEOUT + 2):
            name = (now + datetime.timedelta(seconds=s)).strftime("%Y_%m_%d_%H_%M_%S")
            f.write(name + ".log", "earlier run")
            f.write(name + "_getvalue.csv", "earlier values")
        r = f.run(timeout=RUN_TIMEOUT)
        self.assertEqual(r.returncode, 0)
        ours = [p for p in r.folder.glob("*") if p.name.endswith(("_1.log", "_1_getvalue.csv"))]
        self.assertEqual(sorted(p.suffix for p in ours), [".csv", ".log"], ours)
        for p in r.folder.glob("*"):
            if p.suffix in (".log", ".csv") and p not in ours:
                self.assertIn(p.read_text(), ("earlier run", "earlier values"), p)


class Login(Case):
    def test_login_wait_that_succeeds_opens_the_login_page_first(self):
        f = self.folder()
        f.config(waitforlogin="yes", loginurl=page_url("page.html?id=login"),
                 xpathsuccesslogin="//h1[@id='title']")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.messages()[0], "Пользователь успешно вошел в систему")

    def test_login_wait_that_fails_stops_before_any_page(self):
        f = self.folder()
        bad = f"http://127.0.0.1:{closed_port()}/login"
        f.config(waitforlogin="1", loginurl=bad, xpathsuccesslogin="//[")
        r = f.run()
        self.assertEqual(r.returncode, 1)
        # The reason is the last entry, as on every stop.
        self.assertEqual([l for l, _ in r.entries()], ["INFO", "INFO", "ERROR"], r.log_text())
        self.assertTrue(r.messages("INFO")[1].startswith(SUMMARY + "0; "), r.log_text())
        self.assertTrue(r.messages("ERROR")[0].startswith(
            "Пользователь не вошел в систему в отведенное время "), r.log_text())
        # The browser's error page is kept; the ID list was not opened, so no IDs are left.
        self.assertTrue(r.messages("INFO")[0].startswith("Страница при остановке сохранена: "))
        self.assertEqual(len(list(r.folder.glob("*_error.png"))), 1)
        self.assertEqual(list(r.folder.glob("*_remaining.txt")), [])
        self.assertEqual(r.values(), "")
        self.assertEqual(f.alert_text(), "Пользователь не вошел в систему в отведенное время")

    def test_login_element_the_browser_rejects_fails_at_once(self):
        f = self.folder()
        f.config(waitforlogin="true", loginurl=page_url("page.html"), xpathsuccesslogin="//[")
        r = f.run(timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn("invalid selector", r.messages("ERROR")[0])


class StartFailures(Case):
    def test_bad_settings_end_before_the_banner_with_an_empty_log(self):
        for name, text in [
            ("missing file", None),
            ("byte-order mark", "\ufeff[FireFox_Capabilities]\n"),
            ("bad boolean", None),
        ]:
            with self.subTest(name):
                f = self.folder()
                if name == "bad boolean":
                    f.config(getvaluetofile="y")
                elif text is not None:
                    f.write("config.ini", text)
                r = f.run()
                self.assertEqual(r.returncode, 2)
                self.assertNotIn("Tarvik", r.stdout)
                self.assertIn("config.ini", r.stdout)
                self.assertEqual(r.log_text(), "")
                self.assertEqual(r.value_files(), [])
                if name == "byte-order mark":
                    self.assertIn("ANSI", r.stdout)
                if name == "bad boolean":
                    self.assertIn("getvaluetofile", r.stdout)

    def test_missing_driver_is_reported(self):
        f = self.folder()
        f.config()
        (f.path / "geckodriver").unlink()
        r = f.run()
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stdout.startswith("Tarvik"), r.stdout)
        self.assertIn("geckodriver", r.stdout)
        self.assertIn("geckodriver", r.messages("ERROR")[0])
        self.assertEqual(r.value_files(), [])

    def test_browser_that_cannot_start_is_reported(self):
        f = self.folder()
        f.config(browser=f.path / "no-such-browser")
        r = f.run()
        self.assertEqual(r.returncode, 2)
        self.assertIn("сессию браузера", r.stdout)
        self.assertEqual(f.driver_port(), None)
