from wine_harness import ANSI, BANNER, CRITICAL, FINISHED, SUMMARY, Case, closed_port, page_url

CYRILLIC_FOLDER = "Рабочая папка №1"
PRESS_ENTER = "Нажмите Enter, чтобы закрыть это окно."


class CompleteRun(Case):
    def test_cp1251_settings_and_outputs_in_a_cyrillic_folder(self):
        f = self.folder(CYRILLIC_FOLDER)
        # Cyrillic in two values: the tail of every address, and the browser script's own path.
        f.config(urltail="&город=Москва")
        f.write("ids.txt", "1\nдва\n")
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n"
                                "получитьзначение;//p[@id='нет'];1\n")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout.decode(ANSI, "replace") + r.stderr)
        # No console under the test: the banner comes in the ANSI code page.
        self.assertEqual(r.stdout, (BANNER + "\r\n").encode(ANSI))
        url = page_url("page.html?id=")
        missing = "Объект //p[@id='нет'] не найден в процедуре getvalue!"
        got = f"получитьзначение: получено значение: {missing} из //p[@id='нет']"
        entries = r.entries()
        self.assertEqual(entries[-2][0], "INFO")
        self.assertRegex(entries[-2][1], "^" + SUMMARY + r"2; не найдено значений: 2 \(на страницах: 2\); "
                         r"время работы: [0-9:]+; в среднем на страницу: \d+,\d с$")
        self.assertEqual(entries[:-2] + entries[-1:], [
            ("INFO", f"Страница: {url}1&город=Москва успешно открылась."),
            ("INFO", "получитьзначение: получено значение: 1 из //p[@id='id']"),
            ("ERROR", "Ошибка поиска XPATH: //p[@id='нет']"),
            ("INFO", got),
            ("INFO", f"Страница: {url}два&город=Москва успешно открылась."),
            ("INFO", "получитьзначение: получено значение: два из //p[@id='id']"),
            ("ERROR", "Ошибка поиска XPATH: //p[@id='нет']"),
            ("INFO", got),
            ("INFO", FINISHED),
        ])
        self.assertEqual(r.value_bytes(), f"1;1;{missing};\r\nдва;два;{missing};\r\n".encode(ANSI))
        self.assertEqual(f.alert_text(), FINISHED)


class DialogsAndFrames(Case):
    def test_a_dialog_raised_inside_a_frame_is_accepted_and_the_top_document_read_again(self):
        f = self.folder(CYRILLIC_FOLDER)
        f.config(url=page_url("frames.html?id="))
        f.write("ids.txt", "1\n")
        f.write("commands.txt", "перейдемвофрейм;//iframe[@id='inner'];5\n"
                                "жмемкнопку;//button[@id='ask'];5\n"
                                "подтвердимдиалог;5\n"
                                "получитьзначение;//span[@id='answer'];5\n"
                                "вернемсяизфрейма\n"
                                "получитьзначение;//p[@id='where'];5\n")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout.decode(ANSI, "replace") + r.stderr)
        # Between the page's entry and the final one: the commands, then the summary.
        self.assertTrue(r.entries()[-2][1].startswith(SUMMARY + "1; "), r.entries())
        self.assertEqual(r.entries()[1:-2], [
            ("INFO", "перейдемвофрейм: перешли во фрейм //iframe[@id='inner']"),
            ("INFO", "жмемкнопку: клик по //button[@id='ask']"),
            ("INFO", "подтвердимдиалог: подтвердили диалог с текстом Записать в карточку?"),
            ("INFO", "получитьзначение: получено значение: OK из //span[@id='answer']"),
            ("INFO", "вернемсяизфрейма: вернулись из фрейма в документ страницы"),
            ("INFO", "получитьзначение: получено значение: верх из //p[@id='where']"),
        ])
        self.assertEqual(r.value_bytes(), "1;OK;верх;\r\n".encode(ANSI))
        self.assertEqual(f.alert_text(), FINISHED)


class StoppedRun(Case):
    def test_a_page_that_does_not_open_stops_the_run_with_status_1(self):
        f = self.folder(CYRILLIC_FOLDER)
        url = f"http://127.0.0.1:{closed_port()}/карточка?id="
        f.config(url=url)
        f.write("ids.txt", "7\n8\n")
        r = f.run()
        self.assertEqual(r.returncode, 1, r.stdout.decode(ANSI, "replace") + r.stderr)
        self.assertEqual(r.stdout, (BANNER + "\r\n").encode(ANSI))
        entries = r.entries()
        # The browser's error page and the IDs left are kept, then the summary, before the stop's
        # own entry.
        self.assertEqual([l for (l, _) in entries], ["INFO", "INFO", "INFO", "ERROR"], entries)
        self.assertTrue(entries[0][1].startswith("Страница при остановке сохранена: "), entries)
        self.assertIn(": с ID 7 (строка 1 списка ID), всего ID: 2;", entries[1][1])
        self.assertTrue(entries[2][1].startswith(SUMMARY + "0; "), entries)
        self.assertTrue(entries[3][1].startswith(f"Url не найден: {url}7: "), entries)
        # The record of a page that did not open is never begun.
        self.assertEqual(r.value_bytes(), b"")
        self.assertEqual(f.alert_text(), f"Страница: {url}7 не отвечает.")


class RunThatCannotStart(Case):
    def test_without_config_ini_the_console_says_why_and_the_status_is_2(self):
        f = self.folder(CYRILLIC_FOLDER)
        r = f.run()
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(r.stdout.decode(ANSI).split("\r\n")[0].split(": ")[:2],
                         ["Не удалось прочитать файл настроек", "не удалось открыть файл «config.ini»"])
        self.assertTrue(r.stdout.endswith(b"\r\n"), r.stdout)
        self.assertEqual(r.log_bytes(), b"")
        self.assertEqual(list(f.path.glob("*_getvalue.csv")), [])

    def test_a_setting_that_is_wrong_is_quoted_back_in_cp1251(self):
        f = self.folder()
        f.config(getvaluetofile="да")
        r = f.run()
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(r.stdout, (
            "Ошибка в файле настроек config.ini: значение ключа getvaluetofile в секции [Settings] "
            "должно быть 1, yes, true, on или 0, no, false, off, а указано «да»\r\n").encode(ANSI))

    def test_without_the_driver_the_banner_and_the_reason_reach_a_real_console(self):
        f = self.folder(CYRILLIC_FOLDER)
        f.config()
        (f.path / "geckodriver.exe").unlink()
        # Alone on the console Wine gives it, the program asks for Enter before the window goes.
        r = f.run_in_console(enter_after=PRESS_ENTER)
        self.assertEqual(r.returncode, 2, r.stdout)
        reason = ("Не удалось запустить драйвер браузера: не найдена программа драйвера "
                  f"«{f.windows_path()}/geckodriver.exe»")
        # What the terminal shows, without Wine's cursor controls and blanks.
        self.assertEqual(r.shown_before_enter(), "".join((BANNER + reason + PRESS_ENTER).split()))
        self.assertEqual(r.entries(), [("ERROR", reason)])


class StopLeftovers(Case):
    def test_a_stop_leaves_the_page_and_the_ids_left_in_a_cyrillic_folder(self):
        f = self.folder(CYRILLIC_FOLDER)
        f.config()
        ids = '1\r\nдва\r\n"три;3"\r\nчетыре\r\n'.encode("utf-8")
        f.write("ids.txt", ids)
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n"
                                "жмемкнопку;//p[@id='id'][. != 'два'];1\n")
        r = f.run()
        self.assertEqual(r.returncode, 1, r.stdout.decode(ANSI, "replace") + r.stderr)
        stem = sorted(f.path.glob("*.log"))[0].name[:-len(".log")]
        url = page_url("page.html?id=")
        xpath = "//p[@id='id'][. != 'два']"
        self.assertEqual(r.entries(), [
            ("INFO", f"Страница: {url}1 успешно открылась."),
            ("INFO", "получитьзначение: получено значение: 1 из //p[@id='id']"),
            ("INFO", f"жмемкнопку: клик по {xpath}"),
            ("INFO", f"Страница: {url}два успешно открылась."),
            ("INFO", "получитьзначение: получено значение: два из //p[@id='id']"),
            ("INFO", f"Страница при остановке сохранена: снимок {stem}_error.png, "
                     f"код страницы {stem}_error.html"),
            ("INFO", f"Оставшиеся ID сохранены в файл {stem}_remaining.txt: с ID два (строка 2 "
                     "списка ID), всего ID: 3; чтобы продолжить, укажите этот файл в idlistfile"),
            ("INFO", r.entries()[7][1]),
            ("ERROR", f"Ошибка поиска XPATH: {xpath}"),
        ])
        self.assertTrue(r.entries()[7][1].startswith(SUMMARY + "2; "), r.entries())
        self.assertEqual((f.path / f"{stem}_error.png").read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        source = (f.path / f"{stem}_error.html").read_bytes()
        self.assertTrue(source.startswith(b"\xef\xbb\xbf"), source[:20])
        self.assertIn('<p id="id">два</p>', source.decode("utf-8"))
        # The list's own bytes, UTF-8 and CRLF, from the stopped row on.
        self.assertEqual((f.path / f"{stem}_remaining.txt").read_bytes(), ids[len(b"1\r\n"):])
        self.assertEqual(r.value_bytes(), "1;1;\r\nдва;два;".encode(ANSI))
        self.assertEqual(f.alert_text(), CRITICAL)


class SeveralSessions(Case):
    def test_three_sessions_in_a_cyrillic_folder_write_whole_cp1251_lines_once_each(self):
        f = self.folder(CYRILLIC_FOLDER)
        f.config()
        f.write("config.ini", (f.path / "config.ini").read_bytes().replace(
            b"[Files]", b"sessions = 3\n[Files]"))
        ids = [str(n) for n in range(1, 9)] + ["девять"]
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout.decode(ANSI, "replace") + r.stderr)
        lines = r.value_bytes().decode(ANSI).split("\r\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(sorted(lines[:-1]), sorted(f"{i};{i};" for i in ids))
        url = page_url("page.html?id=")
        opened = [m for level, m in r.entries() if m.endswith(" успешно открылась.")]
        self.assertEqual(len(opened), len(ids))
        for m in opened:
            self.assertRegex(m, r"^\[[123]\] Страница: ")
        self.assertEqual(sorted(m.split("] ", 1)[1] for m in opened),
                         sorted(f"Страница: {url}{i} успешно открылась." for i in ids))
        self.assertEqual(r.entries()[-1], ("INFO", FINISHED))
