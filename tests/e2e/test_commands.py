from harness import CRITICAL, FINISHED, Case

SCROLL_ALERT = "прокрутимдоэлемента: Процесс прерван критической ошибкой! Детали в Log-файле"


class Commands(Case):
    def test_the_eight_element_commands_act_on_the_page(self):
        f, r = self.run_page("commands.html", 
            "выборизсписка;//select[@id='list'];5;1\n"
            "получитьзначениеатрибута;//select[@id='list'];5\n"
            "чекбоксклик;//input[@id='hidden-cb'];5\n"
            "получитьзначение;//span[@id='cb-state'];5\n"
            "заполнитьзначение;//input[@id='edit'];5;3\n"
            "получитьзначениеатрибута;//input[@id='edit'];5\n"
            "задатьзначение;//input[@id='edit'];5;Ёлка 3\n"
            "получитьзначениеатрибута;//input[@id='edit'];5\n"
            "датувкалендарь;//input[@id='date'];5;01'02\"2024\n"
            "получитьзначениеатрибута;//input[@id='date'];5\n"
            "жмемкнопку;//button[@id='press'];5\n"
            "получитьзначение;//span[@id='pressed'];5\n"
            "двойнойклик;//div[@id='dbl'];5\n"
            "получитьзначение;//div[@id='dbl'];5\n"
            "прокрутимдоэлемента;//div[@id='far'];5\n"
            "получитьзначение;//span[@id='scrolled-mark'];5\n"
            "жмемкнопку;//button[@id='late'];5\n"
            "получитьзначение;//span[@id='pressed'];5\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), '1;b;on;123;Ёлка 3;01\'02"2024;нажата;двойной;да;поздняя;\n')
        info = [m for m in r.messages("INFO") if not m.startswith("получить")]
        self.assertEqual(info[1:-2], [
            "выборизсписка: выбран из выпадающего списка пункт с индексом 1 из //select[@id='list']",
            "чекбоксклик: клик по чекбоксу //input[@id='hidden-cb']",
            "заполнитьзначение: заполнен //input[@id='edit'] значением 3",
            "задатьзначение: заполнен //input[@id='edit'] значением Ёлка 3",
            "датувкалендарь: устанавливаем в //input[@id='date'] значение даты 01'02\"2024",
            "жмемкнопку: клик по //button[@id='press']",
            "двойнойклик: c параметрами //div[@id='dbl']",
            "прокрутимдоэлемента: прокрутили до элемента //div[@id='far']",
            "жмемкнопку: клик по //button[@id='late']",
        ])
        self.assertEqual(f.alert_text(), FINISHED)

    def test_failures_stop_the_run_with_their_alert_and_error(self):
        cases = [
            ("option index 01 matches no option", "выборизсписка;//select;1;01\n", CRITICAL,
             "нет пункта с индексом 01"),
            ("disabled option", "выборизсписка;//select;1;3\n", CRITICAL, "недоступен"),
            ("not a select", "выборизсписка;//input[@id='edit'];1;0\n", CRITICAL, "не выпадающий список"),
            ("hidden element never clickable", "жмемкнопку;//input[@id='hidden-cb'];0.3\n", CRITICAL,
             "Ошибка поиска XPATH: //input[@id='hidden-cb']"),
            ("covered button passes the wait, fails the click", "жмемкнопку;//button[@id='covered'];2\n",
             CRITICAL, "element click intercepted"),
            ("missing element for scroll", "прокрутимдоэлемента;//nothing;0.2\n", SCROLL_ALERT,
             "Ошибка поиска XPATH: //nothing"),
            ("XPath the browser rejects", "двойнойклик;//div[;30\n", CRITICAL, "invalid selector"),
        ]
        for name, commands, alert, error in cases:
            with self.subTest(name):
                f, r = self.run_page("commands.html", "чекбоксклик;//input[@id='hidden-cb'];5\n" + commands +
                                         "получитьзначение;//h1;5\n", ids="1\n2\n")
                self.assertEqual(r.returncode, 1, r.log_text())
                self.assertEqual(r.entries()[-1][0], "ERROR")
                self.assertIn(error, r.entries()[-1][1])
                # The command before it ran and logged; nothing after it did but what the stop
                # leaves and the summary. The stop kept the page and the IDs left, from the first.
                infos = r.steps("INFO")
                self.assertEqual(len(infos), 3, r.log_text())
                self.assertTrue(infos[-1].startswith("Итог: открыто страниц: 1; "), infos[-1])
                self.assertEqual(len(r.stop_record()), 2, r.log_text())
                self.assertIn(": с ID 1 (строка 1 списка ID), всего ID: 2;", r.stop_record()[1])
                self.assertEqual(r.values(), "1;")
                self.assertEqual(f.alert_text(), alert)

    def test_rows_that_are_not_commands_are_skipped(self):
        f, r = self.run_page("commands.html", 
            "\ufeffжмемкнопку;//button[@id='press'];5\n"
            "#жмемкнопку;//nothing;0\n"
            "/жмемкнопку;//nothing;0\n"
            "//жмемкнопку;//nothing;0\n"
            "\n"
            ";//nothing;0\n"
            "жмемкнопку;//div[@id=\"dbl\"];5;шестое;ещё\n"
            "\"задатьзначение\";\"//input[@id=\"\"edit\"\"]\";5;\"a;b\"\n"
            "получитьзначениеатрибута;//input[@id='edit'];5\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.messages("INFO")[1:-3], [
            "жмемкнопку: клик по //button[@id='press']",
            "Файл команд «commands.txt», строка 5: пустая строка пропущена",
            "Файл команд «commands.txt», строка 6: пустое первое поле, строка пропущена",
            'жмемкнопку: клик по //div[@id="dbl"]',
            'задатьзначение: заполнен //input[@id="edit"] значением a;b',
        ])
        self.assertEqual(r.values(), '1;"a;b";\n')

    def test_malformed_rows_stop_the_run_before_the_browser_starts_naming_the_line(self):
        cases = [
            ("too few fields", "заполнитьзначение;//input;5\n", "строка 2", "заполнитьзначение"),
            ("pause not a whole number", "спим;1.5\n", "строка 2", "спим"),
            ("negative pause", "спим;-1\n", "строка 2", "отрицательна"),
            ("tab index not a number", "перейдемнавкладку;0;первая\n", "строка 2", "перейдемнавкладку"),
            ("first row number not a number", "значениястолбцовтаблицы;//tr[;]/td;0;x\n", "строка 2",
             "значениястолбцовтаблицы"),
            ("quote left open", '# fields split by ";".\nжмемкнопку;//a;1\n', "строка 2", "кавычка"),
            ("command file marked UTF-8, not UTF-8", "жмемкнопку;//кнопка;1\n".encode("cp1251"),
             "строка 2", "UTF-8"),
        ]
        for name, bad, line, word in cases:
            with self.subTest(name):
                head = "жмемкнопку;//button[@id='press'];5\n"
                # Bytes come marked as UTF-8: unmarked, a file that is not is read in the code page.
                text = b"\xef\xbb\xbf" + head.encode() + bad if isinstance(bad, bytes) else head + bad
                f, r = self.run_page("commands.html", text)
                self.assertEqual(r.returncode, 2, r.log_text())
                self.assertEqual(len(r.entries()), 1, r.entries())
                error = r.messages("ERROR")[-1]
                self.assertIn(line, error)
                self.assertIn(word, error)
                self.assertIn("commands.txt", error)
                self.assertFalse((f.path / "browser.pids").exists())

    def test_missing_command_file_stops_before_the_browser_starts(self):
        f = self.folder()
        f.config(commandfile="нет.txt")
        r = f.run()
        self.assertEqual(r.returncode, 2)
        self.assertIn("нет.txt", r.messages("ERROR")[-1])
        self.assertEqual(r.value_files(), [])
        self.assertFalse((f.path / "browser.pids").exists())
