"""нажатьклавишу: a key pressed in a field, as a person presses it."""

from harness import FINISHED, Case, WatchedFolder, page_url


class Keys(Case):
    def folder(self):
        return WatchedFolder(self)

    def test_a_search_box_starts_on_enter(self):
        f, r = self.run_page("search.html", "заполнитьзначение;//input[@id='q'];5;кошки\n"
                                            "нажатьклавишу;//input[@id='q'];5;Enter\n"
                                            "получитьзначение;//span[@id='found'];0\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;кошки;\n")
        self.assertIn("нажатьклавишу: нажата клавиша Enter в //input[@id='q']", r.messages("INFO"))
        self.assertEqual(f.alert_text(), FINISHED)

    def test_held_keys_and_names_in_any_case(self):
        # Ctrl+A selects what the field holds, Delete takes it away: only the new text is searched.
        f, r = self.run_page("search.html", "заполнитьзначение;//input[@id='q'];5;старое\n"
                                            "нажатьклавишу;//input[@id='q'];5;ctrl+a\n"
                                            "нажатьклавишу;//input[@id='q'];5;DELETE\n"
                                            "заполнитьзначение;//input[@id='q'];5;собаки\n"
                                            "нажатьклавишу;//input[@id='q'];5;enter\n"
                                            "получитьзначение;//span[@id='found'];0\n"
                                            "нажатьклавишу;//input[@id='q'];5;Shift+Tab\n"
                                            "нажатьклавишу;//input[@id='q'];5;Tab\n"
                                            "получитьзначение;//span[@id='focus'];0\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;собаки;next;\n")
        self.assertIn("нажатьклавишу: нажата клавиша ctrl+a в //input[@id='q']", r.messages("INFO"))

    def test_a_key_from_a_column_is_checked_before_the_browser_starts(self):
        f = self.folder()
        f.config(url=page_url("search.html?id="))
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "idlistheader = yes\n[Files]"))
        f.write("ids.txt", "ID;Клавиша\n1;Enter\n2;Entr\n")
        f.write("commands.txt", "нажатьклавишу;//input[@id='q'];5;{{Клавиша}}\n")
        r = f.run()
        self.assertEqual(r.returncode, 2, r.stdout)
        entries = r.entries()
        self.assertEqual(len(entries), 1, entries)
        self.assertEqual(entries[0][0], "ERROR")
        self.assertTrue(entries[0][1].startswith("строка 3 списка ID: Файл команд «commands.txt», "
                                                 "строка 1: в команде «нажатьклавишу» поле 3"),
                        entries[0][1])
        self.assertIn("неизвестная клавиша «Entr»; может быть, имелась в виду «Enter»?", entries[0][1])
        self.assertEqual(f.tagged_processes(), [])
