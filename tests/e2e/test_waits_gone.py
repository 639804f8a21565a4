"""ждатьисчезновения: a row that waits for a spinner or a banner to go before the next one runs."""

from harness import CRITICAL, FINISHED, Case, page_url


def with_continue(f):
    f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
        "[Files]", "continueonerror = yes\n[Files]"))


class WaitGone(Case):
    def test_the_next_row_runs_once_the_spinner_and_the_banner_are_gone(self):
        # The page takes them away after 1 s; a wait of 30 s leaves no room for timing luck.
        f, r = self.run_page("spinner.html", "ждатьисчезновения;//div[@class='spin'];30\n"
                                             "получитьзначение;//span[@id='state'];0\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;готово;\n")
        self.assertIn("ждатьисчезновения: дождались исчезновения //div[@class='spin']",
                      r.messages("INFO"))
        self.assertEqual(f.alert_text(), FINISHED)

    def test_zero_looks_once_and_an_element_not_shown_counts_as_gone(self):
        f, r = self.run_page("spinner.html", "ждатьисчезновения;//div[@id='note'];0\n"
                                             "ждатьисчезновения;//div[@id='nothing'];0\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual([m for m in r.messages("INFO") if m.startswith("ждатьисчезновения")], [
            "ждатьисчезновения: дождались исчезновения //div[@id='note']",
            "ждатьисчезновения: дождались исчезновения //div[@id='nothing']",
        ])

    def test_a_spinner_that_never_goes_stops_the_run_or_fails_the_record(self):
        stuck = "Ошибка поиска XPATH: //div[@id='stuck']: элемент не исчез за 1 с"
        with self.subTest("stops the run"):
            f, r = self.run_page("spinner.html", "ждатьисчезновения;//div[@id='stuck'];1\n"
                                                 "получитьзначение;//span[@id='state'];0\n")
            self.assertEqual(r.returncode, 1, r.log_text())
            self.assertEqual(r.messages("ERROR"), [stuck])
            self.assertFalse(any(m.startswith("ждатьисчезновения") for m in r.messages("INFO")))
            self.assertEqual(r.values(), "1;")
            self.assertEqual(f.alert_text(), CRITICAL)
        with self.subTest("fails the record"):
            f = self.folder()
            f.config(url=page_url("spinner.html?id="))
            with_continue(f)
            f.write("ids.txt", "1\n")
            f.write("commands.txt", "ждатьисчезновения;//div[@id='stuck'];1\n")
            r = f.run()
            self.assertEqual(r.returncode, 3, r.log_text())
            self.assertEqual(r.messages("ERROR")[0],
                             "Запись ID 1 (строка 1 списка ID) не обработана: " + stuck)
            self.assertEqual(sorted(r.folder.glob("*_failed.txt"))[0].read_text(encoding="utf-8"),
                             "1\n")

    def test_zero_on_a_spinner_still_shown_fails_after_one_look(self):
        f, r = self.run_page("spinner.html", "ждатьисчезновения;//div[@id='stuck'];0\n")
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.messages("ERROR"),
                         ["Ошибка поиска XPATH: //div[@id='stuck']: элемент не исчез за 0 с"])

    def test_an_xpath_the_browser_rejects_stops_the_run_at_once(self):
        f, r = self.run_page("spinner.html", "ждатьисчезновения;//div[;30\n")
        self.assertEqual(r.returncode, 1, r.log_text())
        errors = r.messages("ERROR")
        self.assertEqual(len(errors), 1, r.messages())
        self.assertTrue(errors[0].startswith("Ошибка поиска XPATH: //div[: "), errors)
