from harness import CRITICAL, FINISHED, Case

CONFIRM = "Сохранить запись?"


def unanswered(text):
    return ("Страница показала диалог, на который файл команд не отвечает: «" + text + "». "
            "Ответить на него можно командой подтвердимдиалог (OK) или отклонимдиалог (Отмена) "
            "сразу после команды, которая его открыла")


class Dialogs(Case):
    def test_a_confirm_is_accepted_or_dismissed_as_the_row_says(self):
        for keyword, answer, entry in [
            ("подтвердимдиалог", "OK", "подтвердимдиалог: подтвердили диалог с текстом " + CONFIRM),
            ("отклонимдиалог", "Отмена", "отклонимдиалог: отклонили диалог с текстом " + CONFIRM),
        ]:
            with self.subTest(keyword):
                f, r = self.run_page("dialogs.html",
                                     "жмемкнопку;//button[@id='save'];5\n"
                                     f"{keyword};5\n"
                                     "получитьзначение;//span[@id='answer'];5\n")
                self.assertEqual(r.returncode, 0, r.log_text())
                # The page's own handler saw the answer.
                self.assertEqual(r.values(), f"1;{answer};\n")
                self.assertEqual(r.messages("INFO")[2], entry)
                self.assertEqual(f.alert_text(), FINISHED)

    def test_an_alert_that_comes_after_a_save_is_answered_and_the_next_commands_work(self):
        f, r = self.run_page("dialogs.html",
                             "жмемкнопку;//button[@id='save-later'];5\n"
                             "подтвердимдиалог;5\n"
                             "получитьзначение;//span[@id='saved'];5\n"
                             "жмемкнопку;//button[@id='save'];5\n"
                             "отклонимдиалог;5\n"
                             "получитьзначение;//span[@id='answer'];5\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;сохранено;Отмена;\n")
        self.assertIn("подтвердимдиалог: подтвердили диалог с текстом Запись сохранена", r.messages("INFO"))
        self.assertEqual(r.messages("ERROR"), [])

    def test_a_dialog_the_page_opens_as_it_loads_is_left_for_the_first_row(self):
        f, r = self.run_page("dialogs.html", "подтвердимдиалог;5\nполучитьзначение;//span[@id='saved'];5\n",
                             ids="greet\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.messages("INFO")[1], "подтвердимдиалог: подтвердили диалог с текстом Добро пожаловать")
        self.assertEqual(r.values(), "greet;нет;\n")

    def test_a_dialog_that_does_not_come_stops_the_run(self):
        for name, row, error in [
            ("time-out", "подтвердимдиалог;0.5", "подтвердимдиалог: диалог страницы не появился за 0.5 с"),
            ("time-out of 0", "отклонимдиалог;0", "отклонимдиалог: диалог страницы не появился за 0 с"),
        ]:
            with self.subTest(name):
                f, r = self.run_page("dialogs.html", row + "\nполучитьзначение;//span[@id='answer'];5\n")
                self.assertEqual(r.returncode, 1, r.log_text())
                self.assertEqual(r.entries()[-1], ("ERROR", error))
                self.assertEqual(r.values(), "1;")
                self.assertEqual(f.alert_text(), CRITICAL)

    def test_a_time_out_that_is_no_number_is_found_before_the_browser_starts(self):
        for row in ["отклонимдиалог;пять", "перейдемвофрейм;//iframe;5с"]:
            with self.subTest(row):
                f, r = self.run_page("dialogs.html", row + "\n")
                self.assertEqual(r.returncode, 2, r.stdout)
                errors = r.messages("ERROR")
                self.assertEqual(len(errors), 1, r.messages())
                self.assertIn("строка 1", errors[0])
                self.assertIn("должно быть числом секунд", errors[0])
                self.assertFalse((f.path / "browser.pids").exists())

    def test_a_dialog_no_row_answers_stops_the_run_naming_its_text(self):
        for name, after, ids, values in [
            ("a read", "получитьзначение;//span[@id='answer'];5\n", "1\n", "1;"),
            ("a column read", "значениястолбцовтаблицы;//tr[;]/td;1;1\n", "1\n", "1;"),
            ("a click", "жмемкнопку;//button[@id='save-later'];5\n", "1\n", "1;"),
            # Switching tabs is not held up by a dialog; the end of the run meets it.
            ("the end of the run", "перейдемнавкладку;0;0\n", "1\n", "1;\n"),
            ("the next page", "", "1\n2\n", "1;\n"),
        ]:
            with self.subTest(name):
                f, r = self.run_page("dialogs.html", "жмемкнопку;//button[@id='save'];5\n" + after, ids=ids)
                self.assertEqual(r.returncode, 1, r.log_text())
                self.assertEqual(r.entries()[-1], ("ERROR", unanswered(CONFIRM)))
                self.assertEqual(r.values(), values)
                self.assertNotIn("не найден в процедуре getvalue", r.log_text())
                self.assertFalse(any(m.endswith("?id=2 успешно открылась.") for m in r.messages("INFO")))
                # Nothing answered the page's dialog: it is still open for the operator, and so the
                # stop's own alert went to the console.
                self.assertEqual(f.alert_text(), CONFIRM)
                self.assertIn(CRITICAL, r.stdout)
                self.assertEqual(f.page_script("return document.getElementById('answer').textContent"),
                                 "Отмена")


class Frames(Case):
    def test_commands_act_inside_a_frame_until_back_and_every_page_starts_at_the_top(self):
        f, r = self.run_page("frames.html",
                             "получитьзначение;//p[@id='where'];5\n"
                             "перейдемвофрейм;//iframe[@id='inner'];5\n"
                             "получитьзначение;//p[@id='where'];5\n"
                             "жмемкнопку;//button[@id='press'];5\n"
                             "получитьзначение;//span[@id='pressed'];5\n"
                             "вернемсяизфрейма\n"
                             "получитьзначение;//span[@id='pressed'];5\n"
                             "жмемкнопку;//button[@id='press'];5\n"
                             "получитьзначение;//span[@id='pressed'];5\n"
                             # Each page ends inside the frame; the next one opens at the top.
                             "перейдемвофрейм;//iframe[@id='inner'];5\n",
                             ids="1\n2\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        line = ";верх;фрейм;фрейм нажата;нет;верх нажата;\n"
        self.assertEqual(r.values(), "1" + line + "2" + line)
        info = r.messages("INFO")
        self.assertIn("перейдемвофрейм: перешли во фрейм //iframe[@id='inner']", info)
        self.assertIn("вернемсяизфрейма: вернулись из фрейма в документ страницы", info)
        self.assertEqual(f.alert_text(), FINISHED)

    def test_a_frame_that_cannot_be_entered_stops_the_run(self):
        for name, row, error in [
            ("no such element", "перейдемвофрейм;//iframe[@id='нет'];0.3",
             "Ошибка поиска XPATH: //iframe[@id='нет']"),
            ("not a frame", "перейдемвофрейм;//p[@id='where'];5",
             "перейдемвофрейм: не удалось перейти во фрейм //p[@id='where']: no such frame"),
        ]:
            with self.subTest(name):
                f, r = self.run_page("frames.html", row + "\nполучитьзначение;//p[@id='where'];5\n")
                self.assertEqual(r.returncode, 1, r.log_text())
                self.assertTrue(r.entries()[-1][1].startswith(error), r.entries())
                self.assertEqual(r.values(), "1;")
                self.assertEqual(f.alert_text(), CRITICAL)


class LateOptions(Case):
    def test_an_option_the_page_adds_late_is_waited_for_within_the_time_out(self):
        f, r = self.run_page("late-options.html",
                             "жмемкнопку;//button[@id='load'];5\n"
                             "выборизсписка;//select[@id='late'];5;1\n"
                             "получитьзначениеатрибута;//select[@id='late'];5\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;b;\n")

    def test_an_option_that_comes_after_the_time_out_stops_the_run(self):
        f, r = self.run_page("late-options.html",
                             "жмемкнопку;//button[@id='load'];5\n"
                             "выборизсписка;//select[@id='late'];0.5;1\n"
                             "получитьзначениеатрибута;//select[@id='late'];5\n")
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.entries()[-1], (
            "ERROR", "выборизсписка: в списке //select[@id='late'] нет пункта с индексом 1 (пунктов: 0)"))
        self.assertEqual(r.values(), "1;")
        self.assertEqual(f.alert_text(), CRITICAL)


class BoundDate(Case):
    def test_the_date_reaches_a_model_that_ignores_plain_assignment(self):
        f, r = self.run_page("bound-date.html",
                             "датувкалендарь;//input[@id='visit'];5;15.07.2024\n"
                             "получитьзначение;//span[@id='model'];5\n"
                             "получитьзначение;//span[@id='changed'];5\n"
                             "получитьзначениеатрибута;//input[@id='visit'];5\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;15.07.2024;да;15.07.2024;\n")
