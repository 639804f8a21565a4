import time

from harness import CRITICAL, FINISHED, Case, page_url


class Values(Case):
    def test_single_reads_give_text_and_current_value(self):
        f, r = self.run_page("values.html", 
            "получитьзначение;//h1;5\n"
            "задатьзначение;//input[@id='edit'];5;набрано\n"
            "получитьзначениеатрибута;//input[@id='edit'];5\n"
            "получитьзначениеатрибута;//li[@id='item'];5\n"
            "получитьзначениеатрибута;//div[@id='attr-only'];5\n"
            "получитьзначение;//span[@id='empty'];5\n"
            "получитьзначение;//span[@id='tricky'];5\n"
            "получитьзначение;//span[@id='quoted'];5\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(),
                         '1;Итог: 1 250,00 ₽;набрано;7;атрибут;;"a;b\nc";"""в кавычках""";\n')
        self.assertIn("получитьзначение: получено значение: Итог: 1 250,00 ₽ из //h1", r.messages())
        self.assertIn("получитьзначениеатрибута: получено значение: набрано из //input[@id='edit']",
                      r.messages())
        self.assertIn("получитьзначение: получено значение:  из //span[@id='empty']", r.messages())

    def test_failed_reads_record_the_not_found_text_and_the_run_goes_on(self):
        f, r = self.run_page("values.html", 
            "получитьзначение;//nothing;0.2\n"
            "получитьзначениеатрибута;//div[@id='novalue'];1\n"
            "получитьзначение;//h1;5\n", ids="1\n2\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        nf1 = "Объект //nothing не найден в процедуре getvalue!"
        nf2 = "Объект //div[@id='novalue'] не найден в процедуре getvalue!"
        line = f"{nf1};{nf2};Итог: 1 250,00 ₽;\n"
        self.assertEqual(r.values(), "1;" + line + "2;" + line)
        entries = r.entries()[1:6]
        self.assertEqual(entries, [
            ("ERROR", "Ошибка поиска XPATH: //nothing"),
            ("INFO", f"получитьзначение: получено значение: {nf1} из //nothing"),
            ("ERROR", "получитьзначениеатрибута: у элемента //div[@id='novalue'] нет значения (value)"),
            ("INFO", f"получитьзначениеатрибута: получено значение: {nf2} из //div[@id='novalue']"),
            ("INFO", "получитьзначение: получено значение: Итог: 1 250,00 ₽ из //h1"),
        ])
        self.assertEqual(f.alert_text(), FINISHED)

    def test_column_read_from_each_first_row(self):
        for first, values, count in [("1", "ряд 1;ряд 2;ряд 3;", 3), ("2", "ряд 2;ряд 3;", 2),
                                     ("0", "", 0)]:
            with self.subTest(first=first):
                started = time.monotonic()
                f, r = self.run_page("values.html", 
                    f"значениястолбцовтаблицы;//table[@id='t']//tr[;]/td[1];0.5;{first}\n"
                    "получитьзначение;//h1;5\n")
                self.assertEqual(r.returncode, 0, r.log_text())
                self.assertEqual(r.values(), f"1;{values}Итог: 1 250,00 ₽;\n")
                self.assertEqual(r.messages()[1],
                                 "значениястолбцовтаблицы: Из таблицы //table[@id='t']//tr[N..NN]/td[1]"
                                 f" получено {count} значени(я/й)")
                # The end of the column is one full time-out.
                self.assertGreater(time.monotonic() - started, 0.5)

    def test_value_file_off_logs_values_and_column_counts_only(self):
        f, r = self.run_page("values.html", 
            "получитьзначение;//h1;5\n"
            "значениястолбцовтаблицы;//table[@id='t']//tr[;]/td[2];0.3;1\n", getvaluetofile="no")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.value_files(), [])
        self.assertEqual(r.messages()[1:3], [
            "получитьзначение: получено значение: Итог: 1 250,00 ₽ из //h1",
            "значениястолбцовтаблицы: Из таблицы //table[@id='t']//tr[N..NN]/td[2] получено 3 значени(я/й)",
        ])

    def test_stop_on_the_third_page_keeps_two_lines_and_a_cut_third(self):
        f = self.folder()
        f.config(url="", urltail="")
        f.write("ids.txt", "\n".join([page_url("values.html?id=1"), page_url("values.html?id=2"),
                                      page_url("commands.html?id=3"), page_url("values.html?id=4")]))
        f.write("commands.txt", "получитьзначение;//h1;5\nжмемкнопку;//table;1\n")
        r = f.run()
        self.assertEqual(r.returncode, 1)
        lines = r.values().split("\n")
        self.assertEqual(lines[0], page_url("values.html?id=1") + ";Итог: 1 250,00 ₽;")
        self.assertEqual(lines[1], page_url("values.html?id=2") + ";Итог: 1 250,00 ₽;")
        self.assertEqual(lines[2], page_url("commands.html?id=3") +
                         ";Объект //h1 не найден в процедуре getvalue!;")
        self.assertEqual(len(lines), 3)
        self.assertEqual(f.alert_text(), CRITICAL)
