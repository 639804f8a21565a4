"""Bad input in the three files an operator writes: every way each can be wrong, as one table,
each ending in order with a message that names the file and the line or key. Then the texts that
are not wrong but hard: very long fields, lone CR line ends, huge ID lists."""

import pathlib

from harness import BANNER, CONFIG, FINISHED, SANITIZED, Case, WatchedFolder, page_url

URL = page_url("page.html?id=")
READ_ID = "получитьзначение;//p[@id='id'];5\n"
BOM = b"\xef\xbb\xbf"


def config_lines(f):
    """The default settings as lines, for a case to change."""
    return CONFIG.format(**f.settings).splitlines(keepends=True)


def without(*keys):
    """Drops the lines whose key (before "=") is one of `keys`."""
    return lambda lines: [l for l in lines if l.split("=")[0].strip() not in keys]


def settings_text(change):
    return lambda f: "".join(change(config_lines(f))).encode("utf-8")


# (case, config.ini bytes from the folder or None for no file, texts the console message holds)
SETTINGS_CASES = [
    ("missing", None, ["config.ini", "No such file"]),
    ("a folder", "folder", ["config.ini"]),
    ("key before the first section",
     settings_text(lambda l: ["url = x\n"] + l), ["config.ini", "строка 1", "до первой секции"]),
    ("section named twice",
     settings_text(lambda l: l + ["[Settings]\n"]), ["config.ini", "строка 14", "[Settings]"]),
    ("key named twice, in other letters",
     settings_text(lambda l: l[:5] + ["URL = y\n"] + l[5:]),
     ["config.ini", "строка 6", "URL", "второй раз"]),
    ("missing section",
     settings_text(lambda l: [x for x in l if x != "[Files]\n"]), ["config.ini", "[Files]"]),
    ("missing key", settings_text(without("urltail")), ["config.ini", "[Settings]", "urltail"]),
    ("first missing key in table order",
     settings_text(without("loginurl", "commandfile", "XPATHsuccesslogin")),
     ["config.ini", "[Files]", "commandfile"]),
    ("boolean y",
     settings_text(lambda l: [x.replace("= yes", "= y") for x in l]),
     ["config.ini", "getvaluetofile", "«y»"]),
    ("boolean written without a value",
     settings_text(lambda l: [("waitforlogin\n" if x.startswith("waitforlogin") else x) for x in l]),
     ["config.ini", "waitforlogin"]),
    ("boolean with an empty value",
     settings_text(lambda l: [("getvaluetofile =\n" if x.startswith("getvaluetofile") else x)
                              for x in l]),
     ["config.ini", "getvaluetofile", "«»"]),
    ("UTF-8 byte-order mark",
     lambda f: b"\xef\xbb\xbf" + settings_text(lambda l: l)(f), ["config.ini", "BOM", "ANSI"]),
    # A NUL would cut a path short where the OS takes it: ids.txt\0.old would open ids.txt.
    ("NUL byte in a value",
     settings_text(lambda l: [x.replace("ids.txt", "ids.txt\0.old") for x in l]),
     ["config.ini", "строка 12", "NUL"]),
]


# (case, {file: bytes}, texts the ERROR entry holds). Each is found before the browser starts.
RUN_CASES = [
    ("ID list missing", {"ids.txt": None}, ["ids.txt"]),
    ("ID list is a folder", {"ids.txt": "folder"}, ["ids.txt"]),
    # Marked as UTF-8 by a byte-order mark: unmarked, such a file is read in the code page.
    ("ID list marked UTF-8, not UTF-8 in the middle", {"ids.txt": BOM + b"1\n2\n\xff3\n4\n"},
     ["Список ID", "ids.txt", "строка 3", "UTF-8"]),
    ("ID list marked UTF-8 in Windows-1251", {"ids.txt": BOM + "1\nдва\n".encode("cp1251")},
     ["ids.txt", "строка 2", "UTF-8"]),
    ("ID list with a NUL byte", {"ids.txt": b"1\n2\0\n3\n"}, ["ids.txt", "строка 2", "NUL"]),
    ("NUL byte in an ignored field", {"ids.txt": b"1\n2;x\0y\n"}, ["ids.txt", "строка 2", "NUL"]),
    ("command file missing", {"commands.txt": None},
     ["Не удалось открыть файл команд", "commands.txt"]),
    ("command file not UTF-8 in the middle",
     {"commands.txt": BOM + READ_ID.encode() + b"\xd0\n"}, ["commands.txt", "строка 2", "UTF-8"]),
    ("command file with a NUL byte", {"commands.txt": READ_ID.encode() + b"#\0\n"},
     ["commands.txt", "строка 2", "NUL"]),
    ("command with too few fields", {"commands.txt": READ_ID + "\nжмемкнопку;//h1\n"},
     ["commands.txt", "строка 3", "жмемкнопку", "нужно полей: 2, указано: 1"]),
    ("pause that is not a number", {"commands.txt": "спим;три\n"},
     ["commands.txt", "строка 1", "спим", "«три»"]),
    ("pause that is a fraction", {"commands.txt": "спим;1.5\n"},
     ["commands.txt", "строка 1", "спим", "«1.5»"]),
    ("negative pause", {"commands.txt": "спим;-1\n"},
     ["commands.txt", "строка 1", "спим", "отрицательна"]),
    ("tab index that is not a number", {"commands.txt": "перейдемнавкладку;0;последняя\n"},
     ["commands.txt", "строка 1", "перейдемнавкладку", "«последняя»"]),
    ("tab pause that is empty", {"commands.txt": "закроемвкладку;;0\n"},
     ["commands.txt", "строка 1", "закроемвкладку", "«»"]),
    ("time-out that is not a number", {"commands.txt": "получитьзначение;//p;пять\n"},
     ["commands.txt", "строка 1", "получитьзначение", "«пять»"]),
    ("unknown keyword", {"commands.txt": READ_ID + "получить значение;//p;5\n"},
     ["commands.txt", "строка 2", "«получить значение»", "имелась в виду «получитьзначение»"]),
    ("unknown key", {"commands.txt": READ_ID + "нажатьклавишу;//input;5;Entr\n"},
     ["commands.txt", "строка 2", "«нажатьклавишу» поле 3 («Entr»)", "неизвестная клавиша «Entr»",
      "имелась в виду «Enter»"]),
]


class BadInput(Case):
    def folder(self):
        return WatchedFolder(self)

    def test_settings_file_failures_end_before_the_banner(self):
        for name, make, texts in SETTINGS_CASES:
            with self.subTest(name):
                f = self.folder()
                f.config()
                if make is None:
                    (f.path / "config.ini").unlink()
                elif make == "folder":
                    (f.path / "config.ini").unlink()
                    (f.path / "config.ini").mkdir()
                else:
                    f.write("config.ini", make(f))
                r = f.run(timeout=60)
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertNotIn(BANNER, r.stdout)
                for text in texts:
                    self.assertIn(text, r.stdout)
                self.assertEqual(r.log_text(), "")
                self.assertEqual(r.value_files(), [])
                self.assertFalse((f.path / "browser.pids").exists())
                self.assertEqual(f.tagged_processes(), [])

    def test_id_list_and_command_file_failures_stop_before_the_browser_starts(self):
        for name, files, texts in RUN_CASES:
            with self.subTest(name):
                f = self.folder()
                f.config()
                f.write("ids.txt", "1\n2\n")
                f.write("commands.txt", READ_ID)
                for file, content in files.items():
                    (f.path / file).unlink()
                    if content == "folder":
                        (f.path / file).mkdir()
                    elif content is not None:
                        f.write(file, content)
                r = f.run(timeout=90)
                self.assertEqual(r.returncode, 2, r.stdout)
                entries = r.entries()
                self.assertEqual(len(entries), 1, entries)
                self.assertEqual(entries[0][0], "ERROR")
                for text in texts:
                    self.assertIn(text, entries[0][1])
                self.assertEqual(r.stdout, BANNER + "\n" + entries[0][1] + "\n")
                self.assertEqual(r.value_files(), [])
                self.assertFalse((f.path / "browser.pids").exists())
                self.assertEqual(f.tagged_processes(), [])
                f.cleanup()

    def test_blank_rows_are_skipped_with_their_line(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", "1\n\n2\n")
        f.write("commands.txt", "\n;x\n" + READ_ID)
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("Список ID: пустая строка 2 пропущена", r.messages("INFO"))
        self.assertIn("Файл команд «commands.txt», строка 1: пустая строка пропущена",
                      r.messages("INFO"))
        self.assertIn("Файл команд «commands.txt», строка 2: пустое первое поле, строка пропущена",
                      r.messages("INFO"))
        self.assertEqual(r.values(), "1;1;\n2;2;\n")


FORM = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<input id="field"><p id="id"></p>
<script>document.getElementById('id').textContent =
  new URLSearchParams(location.search).get('id');</script></body></html>"""


class HardText(Case):
    def folder(self):
        return WatchedFolder(self)

    def test_lone_cr_line_ends_in_all_three_files(self):
        f = self.folder()
        f.config()
        settings = (f.path / "config.ini").read_text(encoding="utf-8")
        f.write("config.ini", settings.replace("\n", "\r"))
        f.write("ids.txt", "1\r2\rтри")
        f.write("commands.txt", "# a comment\r" + READ_ID.replace("\n", "\r") + "спим;0")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.values(), "1;1;\n2;2;\nтри;три;\n")
        self.assertEqual(r.messages("INFO").count("спим: поспали 0"), 3)

    def test_one_megabyte_fields(self):
        f = self.folder()
        f.write("form.html", FORM)
        big = ("Длинный текст; с \"кавычками\" и 'апострофами' " * 25000)[:1 << 20]
        quoted = '"' + big.replace('"', '""') + '"'
        # A 1 MB value in the settings, in a key this run does not use.
        f.config(url=pathlib.Path(f.path / "form.html").as_uri() + "?id=", loginurl="x" * (1 << 20))
        # A 1 MB ignored field on an ID row; a 1 MB comment row; a 1 MB value set and read back.
        f.write("ids.txt", "1;" + quoted + "\n2\n")
        f.write("commands.txt", "#" + "к" * (1 << 19) + "\n"
                "датувкалендарь;//input[@id='field'];5;" + quoted + "\n"
                "получитьзначениеатрибута;//input[@id='field'];5\n")
        r = f.run(timeout=180)
        self.assertEqual(r.returncode, 0, r.stdout)
        field = '"' + big.replace('"', '""') + '";'  # the value file quotes a field with ";"
        self.assertEqual(r.values(), f"1;{field}\n2;{field}\n")
        self.assertIn(f"получитьзначениеатрибута: получено значение: {big} из //input[@id='field']",
                      r.messages("INFO"))
        self.assertIn(f"датувкалендарь: устанавливаем в //input[@id='field'] значение даты {big}",
                      r.messages("INFO"))

    def peak_for_blank_rows(self, rows):
        f = self.folder()
        f.config()
        # Blank rows are read and skipped one by one without opening a page; the first and last
        # rows are real IDs, so the list is read to its end.
        f.write("ids.txt", "1\n" + "\n" * rows + "2\n")
        f.write("commands.txt", "")
        run = f.start()
        r = run.wait(timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout)
        infos = r.messages("INFO")
        self.assertEqual(len(infos), rows + 4)
        self.assertEqual(infos[-4], f"Список ID: пустая строка {rows + 1} пропущена")
        self.assertEqual(infos[-3], "Страница: " + URL + "2 успешно открылась.")
        self.assertEqual(r.values(), "1;\n2;\n")
        self.assertTrue(infos[-2].startswith("Итог: открыто страниц: 2; "), infos[-2])
        self.assertEqual(infos[-1], FINISHED)
        f.cleanup()
        return run.peak_kb

    def test_a_100000_row_id_list_is_read_row_by_row(self):
        small = self.peak_for_blank_rows(1000)
        large = self.peak_for_blank_rows(100000)
        print(f"\npeak RSS of tarvik: {small} kB at 1,000 rows, {large} kB at 100,000 rows")
        self.assertGreater(small, 0)
        if SANITIZED:
            self.skipTest("both runs checked; peak memory is the sanitizer's in this build")
        # 10 % or 2 MiB, whichever is more: what the page cache lends a run's file-backed pages
        # varies with the machine's load by a few hundred kB; a cost per row or page does not hide
        # in it.
        self.assertLessEqual(large, small + max(small // 10, 2048))
