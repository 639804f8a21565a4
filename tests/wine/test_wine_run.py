from wine_harness import ANSI, BANNER, CRITICAL, FINISHED, Case, closed_port, page_url

CYRILLIC_FOLDER = "Рабочая папка №1"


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
        self.assertEqual(r.entries(), [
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
