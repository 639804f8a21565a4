"""датувкалендарь: a date written in the form a browser's date field takes, and a field that did
not take it is the command's failure."""

from harness import CRITICAL, FINISHED, Case, page_url

VALUE = "получитьзначениеатрибута;{};5\n"


class DateFields(Case):
    def test_a_date_field_takes_the_date_in_its_own_form(self):
        rows = [
            ("//input[@id='due']", "02.03.2025", "2025-03-02"),
            ("//input[@id='month']", "2.3.2025", "2025-03"),
            ("//input[@id='when']", "2025-03-02", "2025-03-02T00:00"),
            ("//input[@id='when']", "02.03.2025 14:30", "2025-03-02T14:30"),
            # A text already in the field's form goes in as it is.
            ("//input[@id='month']", "2025-04", "2025-04"),
            # An ordinary text field gets the text as written, as before.
            ("//input[@id='text']", "02.03.2025", "02.03.2025"),
        ]
        commands = "".join(f"датувкалендарь;{xpath};5;{text}\n" + VALUE.format(xpath)
                           for xpath, text, _ in rows)
        f, r = self.run_page("date-fields.html",
                             commands + "получитьзначение;//span[@id='changed'];5\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;" + "".join(v + ";" for _, _, v in rows) + "да;\n")
        infos = [m for m in r.messages("INFO") if m.startswith("датувкалендарь")]
        self.assertEqual(infos, [f"датувкалендарь: устанавливаем в {x} значение даты {t}"
                                 for x, t, _ in rows])
        self.assertEqual(f.alert_text(), FINISHED)

    def test_a_field_that_does_not_take_the_date_stops_the_run(self):
        cases = [
            ("a page that puts back its own date", "//input[@id='locked']", "02.03.2025",
             "датувкалендарь: поле //input[@id='locked'] не приняло дату «02.03.2025» "
             "(в поле «2020-01-01»)"),
            ("a page that empties the field", "//input[@id='wiped']", "02.03.2025",
             "датувкалендарь: поле //input[@id='wiped'] не приняло дату «02.03.2025» "
             "и осталось пустым"),
            ("no such day", "//input[@id='due']", "31.02.2025",
             "датувкалендарь: поле //input[@id='due'] не приняло дату «31.02.2025» "
             "и осталось пустым"),
            ("no date at all", "//input[@id='due']", "завтра",
             "датувкалендарь: поле //input[@id='due'] не приняло дату «завтра» "
             "и осталось пустым"),
            ("a time for a date field", "//input[@id='due']", "02.03.2025 14:30",
             "датувкалендарь: поле //input[@id='due'] не приняло дату «02.03.2025 14:30» "
             "и осталось пустым"),
        ]
        for name, xpath, text, error in cases:
            with self.subTest(name):
                f, r = self.run_page("date-fields.html",
                                     f"датувкалендарь;{xpath};5;{text}\n" + VALUE.format(xpath))
                self.assertEqual(r.returncode, 1, r.log_text())
                self.assertEqual(r.entries()[-1][0], "ERROR", r.log_text())
                self.assertIn(error, r.entries()[-1][1])
                self.assertFalse(any(m.startswith("датувкалендарь") for m in r.messages("INFO")),
                                 r.log_text())
                self.assertEqual(r.values(), "1;")
                self.assertEqual(f.alert_text(), CRITICAL)

    def test_with_continueonerror_the_refused_date_fails_only_its_record(self):
        f = self.folder()
        f.config(url=page_url("date-fields.html?id="))
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "idlistheader = yes\ncontinueonerror = yes\n[Files]"))
        f.write("ids.txt", "ID;Срок\n1;02.03.2025\n2;31.02.2025\n3;15.07.2024\n")
        f.write("commands.txt", "датувкалендарь;//input[@id='due'];5;{{Срок}}\n"
                                + VALUE.format("//input[@id='due']"))
        r = f.run()
        self.assertEqual(r.returncode, 3, r.log_text())
        self.assertEqual(sorted(r.values().split("\n")[:-1]), ["1;2025-03-02;", "3;2024-07-15;"])
        errors = r.messages("ERROR")
        self.assertTrue(any("датувкалендарь: поле //input[@id='due'] не приняло дату «31.02.2025» "
                            "и осталось пустым" in m for m in errors), r.log_text())
        self.assertEqual(sorted(f.path.glob("*_failed.txt"))[0].read_text(encoding="utf-8"),
                         "ID;Срок\n2;31.02.2025\n")
