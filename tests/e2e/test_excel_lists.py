"""The ID list as Excel saves it: plain «CSV (разделители — запятые)» in the ANSI code page runs as
its UTF-8 copy does, values and all; a list saved with commas and an ID Excel cut to its exponent
form stop the run before the browser starts."""

from harness import FINISHED, Case, WatchedFolder

CARD = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Карточка</title></head>
<body><input id="name" value=""></body></html>"""

COMMANDS = """# Каждой записи её клиент.
задатьзначение;//input[@id='name'];5;{{Клиент}}
получитьзначениеатрибута;//input[@id='name'];5
"""

RECORDS = [("101", "Иванов"), ("102", "Ёлкина-Щукина"), ("103", "Петров")]
LIST = "ID;Клиент\r\n" + "".join(f"{i};{c}\r\n" for i, c in RECORDS)
ANSI = "не в кодировке UTF-8: он читается в кодировке ANSI"


class ExcelLists(Case):
    def folder(self):
        return WatchedFolder(self)

    def batch(self, ids, commands=COMMANDS):
        f = self.folder()
        f.write("card.html", CARD)
        f.config(url=(f.path / "card.html").as_uri() + "?id=")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "idlistheader = on\n[Files]"))
        f.write("ids.txt", ids)
        f.write("commands.txt", commands)
        return f

    def test_a_list_and_a_command_file_in_cp1251_run_as_their_utf8_copies(self):
        runs = {}
        for name, ids, commands in [
                ("UTF-8", LIST.encode("utf-8"), COMMANDS.encode("utf-8")),
                ("Excel's UTF-8", b"\xef\xbb\xbf" + LIST.encode("utf-8"), COMMANDS.encode("utf-8")),
                ("cp1251", LIST.encode("cp1251"), COMMANDS.encode("cp1251"))]:
            with self.subTest(name):
                f = self.batch(ids, commands)
                r = f.run(timeout=300)
                self.assertEqual(r.returncode, 0, r.log_text())
                self.assertEqual(r.values(), "".join(f"{i};{c};\n" for i, c in RECORDS))
                info = r.messages("INFO")
                told = [m for m in info if ANSI in m]
                if name == "cp1251":
                    # Once for each file, though the command file is read for every record.
                    self.assertEqual(told, [f"Файл «ids.txt» {ANSI}", f"Файл «commands.txt» {ANSI}"])
                else:
                    self.assertEqual(told, [])
                self.assertIn("задатьзначение: заполнен //input[@id='name'] значением Ёлкина-Щукина",
                              info)
                self.assertEqual(info[-1], FINISHED)
                runs[name] = [m for m in info if m.startswith(("задатьзначение", "получитьзначение"))]
        # The same steps with the same values.
        self.assertEqual(len(runs["UTF-8"]), 6, runs["UTF-8"])
        self.assertEqual(runs["cp1251"], runs["UTF-8"])
        self.assertEqual(runs["Excel's UTF-8"], runs["UTF-8"])

    def test_a_list_saved_with_commas_or_an_id_cut_by_excel_stops_before_the_browser(self):
        cases = [
            ("commas", LIST.replace(";", ",").encode("cp1251"),
             "Список ID «ids.txt»: ни в одной строке нет «;», но есть запятые"),
            ("tabs", LIST.replace(";", "\t").encode("utf-8"),
             "похоже, список сохранён с табуляцией между полями"),
            ("exponent with a comma", (LIST + "9,91214E+15;Сидоров\r\n").encode("cp1251"),
             "Список ID: файл «ids.txt», строка 5: ID «9,91214E+15» — число, которое Excel сократил"),
            ("exponent with a point", ("ID;Клиент\n1.2E+5;Сидоров\n").encode("utf-8"),
             "строка 2: ID «1.2E+5»"),
        ]
        for name, ids, says in cases:
            with self.subTest(name):
                f = self.batch(ids)
                r = f.run()
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertIn(says, r.stdout)
                self.assertIn(says, r.messages("ERROR")[-1])
                self.assertEqual(r.value_files(), [])
                self.assertFalse((f.path / "browser.pids").exists(), "the browser was started")
                self.assertEqual(f.tagged_processes(), [])
                f.cleanup()
