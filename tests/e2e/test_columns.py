"""Each record's own values: the columns of the ID list in the command file. A list exported as a
spreadsheet exports it (a header, CRLF, a BOM, quoted fields holding ";" and quotes, Cyrillic)
gives every record its own list item, date, typed text and table row; faults in the columns stop
the run before the browser starts; the resume and failed files keep the header and run again."""

import html
import http.server
import threading

from harness import CRITICAL, FINISHED, Case, Server

CARD = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Карточка</title></head>
<body>
<select id="status"><option value="new">Новый</option><option value="work">В работе</option>
<option value="closed">Закрыт</option></select>
<input id="date" value=""><input id="comment" value="">
<span id="type"></span><span id="picked">нет</span>
<table>{rows}</table>
<script>
  // Rows marked late are on the page from the second visit of a record on.
  var visits = 'visits-' + new URLSearchParams(location.search).get('id');
  var seen = Number(localStorage.getItem(visits) || 0) + 1;
  localStorage.setItem(visits, String(seen));
  if (seen < 2) document.querySelectorAll('tr.late').forEach(function (tr) {{ tr.remove(); }});
  document.getElementById('type').textContent =
      new URLSearchParams(location.search).get('type') || '';
  function pick(b) {{
    document.getElementById('picked').textContent = b.closest('tr').cells[0].textContent;
  }}
</script>
</body></html>"""

ROW = '<tr class="{}"><td>{}</td><td><button onclick="pick(this)">Выбрать</button></td></tr>'

# (ID, client, list item, date, comment): the records as the spreadsheet holds them.
RECORDS = [
    ("101", "Иванов", "1", "01.02.2024", "позвонить"),
    ("102", "O'Brien", "2", "02.02.2024", "звонок; перезвонить"),
    ("103", '12" монитор', "0", "03.02.2024", "без замечаний"),
    ("104", "Петров-Водкин", "1", "04.02.2024", ""),
    ("105", "Смесь ' и \"", "2", "05.02.2024", 'с кавычкой "внутри"'),
    ("106", "Ёлкина", "0", "06.02.2024", "перенос"),
    ("107", "Сидоров", "1", "07.02.2024", "{{2}}"),
    ("108", "Кузнецова", "2", "08.02.2024", "закрыть"),
    ("109", "Смирнов", "0", "09.02.2024", "новый"),
    ("110", "Попова", "1", "10.02.2024", "последний"),
]
HEADER = "ID;Клиент;Пункт;Дата;Комментарий"
OPTION_VALUES = ["new", "work", "closed"]

COMMANDS = """# Each record's own values, named by the header row.
выборизсписка;//select[@id='status'];5;{{Пункт}}
датувкалендарь;//input[@id='date'];5;{{Дата}}
задатьзначение;//input[@id='comment'];5;{{Комментарий}}
жмемкнопку;//tr[td='{{Клиент}}']//button;{{ 6 }}
получитьзначениеатрибута;//select[@id='status'];5
получитьзначениеатрибута;//input[@id='date'];5
получитьзначениеатрибута;//input[@id='comment'];5
получитьзначение;//span[@id='picked'];5
получитьзначение;//span[@id='type'];5
"""


def csv_field(value):
    """A field as a spreadsheet saving "CSV UTF-8 (semicolon)" writes it."""
    if any(c in value for c in ';"\r\n'):
        return '"' + value.replace('"', '""') + '"'
    return value


def spreadsheet(records, header=HEADER):
    # A whole record gets its time-out column; a short one is written as it stands.
    rows = [header] + [";".join(csv_field(v) for v in (r + ("5",) if len(r) == 5 else r))
                       for r in records]
    return ("\ufeff" + "\r\n".join(rows) + "\r\n").encode("utf-8")


def value_field(value):
    """A field as the value file writes it: quoted when it holds ";" or a line end, or begins
    with a quote."""
    if any(c in value for c in ";\r\n") or value.startswith('"'):
        return '"' + value.replace('"', '""') + '"'
    return value


def expected_line(record):
    card, client, item, date, comment = record
    fields = [card, OPTION_VALUES[int(item)], date, comment, client, item]
    return "".join(value_field(v) + ";" for v in fields)


class Columns(Case):
    def batch(self, records=RECORDS, clients=None, extra="", commands=COMMANDS, late=()):
        f = self.folder()
        self.write_card(f, clients if clients is not None else [r[1] for r in records], late)
        # Served over http when rows come late: the page counts its visits in localStorage,
        # which file:// pages do not keep from one load to the next.
        card = Server(self, f.path).url("card.html") if late else (f.path / "card.html").as_uri()
        f.config(url=card + "?id=", urltail="&type={{Пункт}}")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "idlistheader = on\n" + extra + "[Files]"))
        f.write("ids.txt", spreadsheet(records, HEADER + ";Таймаут"))
        f.write("commands.txt", commands)
        return f

    def write_card(self, f, clients, late=()):
        f.write("card.html", CARD.format(rows="".join(
            ROW.format("late" if c in late else "", html.escape(c, quote=False)) for c in clients)))

    def value_lines(self, r):
        lines = r.values().split("\n")
        self.assertEqual(lines[-1], "")
        return lines[:-1]

    def test_each_record_gets_its_own_values(self):
        f = self.batch()
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(self.value_lines(r), [expected_line(rec) for rec in RECORDS])
        info = r.messages("INFO")
        # The entries show the texts after substitution, the XPath string literal included.
        self.assertIn("жмемкнопку: клик по //tr[td=\"O'Brien\"]//button", info)
        self.assertIn("жмемкнопку: клик по //tr[td='12\" монитор']//button", info)
        self.assertIn("жмемкнопку: клик по //tr[td=concat('Смесь ', \"'\", ' и \"')]//button", info)
        self.assertIn("задатьзначение: заполнен //input[@id='comment'] значением звонок; перезвонить",
                      info)
        self.assertIn("задатьзначение: заполнен //input[@id='comment'] значением {{2}}", info)
        self.assertIn("выборизсписка: выбран из выпадающего списка пункт с индексом 2 из "
                      "//select[@id='status']", info)
        # The header is no record: not opened, not counted.
        pages = [m for m in info if m.startswith("Страница: ")]
        self.assertEqual(len(pages), 10, pages)
        self.assertTrue(pages[0].endswith("card.html?id=101&type=1 успешно открылась."), pages[0])
        self.assertNotIn("ID", [line.split(";")[0] for line in self.value_lines(r)])
        self.assertEqual(info[-1], FINISHED)

    def test_three_sessions_each_record_its_own_values(self):
        f = self.batch(extra="sessions = 3\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(sorted(self.value_lines(r)), sorted(expected_line(rec) for rec in RECORDS))

    def test_a_retried_record_is_typed_with_its_own_values_again(self):
        # O'Brien's row comes with the second visit: the first try fails, the second is typed
        # with the record's own values, after the others.
        f = self.batch(late=("O'Brien",), extra="continueonerror = on\nretryfailed = on\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        order = [rec for rec in RECORDS if rec[0] != "102"] + [RECORDS[1]]
        self.assertEqual(self.value_lines(r), [expected_line(rec) for rec in order])
        self.assertIn("Повторная попытка: ID 102 (строка 3 списка ID)", r.messages("INFO"))

    def test_faults_in_the_columns_stop_before_the_browser(self):
        short = RECORDS[:3] + [("104", "Петров-Водкин")] + RECORDS[4:]
        cases = [
            # A short row: line 5 of the list (the header is line 1) has two columns.
            (dict(records=short),
             "строка 5 списка ID: нет столбца «Пункт» (3), а его требует ключ urltail файла "
             "настроек config.ini"),
            (dict(commands=COMMANDS.replace("{{Дата}}", "{{Дата }}").replace(
                "{{Комментарий}}", "{{Коментарий}}")),
             "Файл команд «commands.txt», строка 4: в строке заголовков списка ID нет столбца "
             "«Коментарий»; может быть, имелся в виду «Комментарий»?"),
        ]
        # A value that would stand in an XPath outside its quotes and is no number or plain name.
        bare = [RECORDS[0], RECORDS[3], ("106", "1]|//tr[2", "0", "06.02.2024", "")]
        # A row of a spreadsheet whose ID cell was left empty.
        no_id = RECORDS[:2] + [("", "Петров", "1", "03.02.2024", "")] + RECORDS[2:]
        # A time-out column that holds no number in one record.
        no_number = RECORDS[:1] + [RECORDS[1] + ("пять",)] + RECORDS[2:]
        cases += [
            (dict(records=bare, commands=COMMANDS + "жмемкнопку;//tr[{{Клиент}}]//button;5\n"),
             "строка 4 списка ID: значение «1]|//tr[2» столбца «Клиент» стоит в XPath вне кавычек "
             "(строка 11 файла команд «commands.txt», поле 1), а там может быть только целое число "
             "или простое имя (буквы, цифры, «_» и «-»)"),
            (dict(records=no_id),
             "Список ID: файл «ids.txt», строка 4: ID пуст, а другие поля строки заполнены"),
            (dict(records=no_number),
             "строка 3 списка ID: Файл команд «commands.txt», строка 5: в команде «жмемкнопку» "
             "поле 2 («{{ 6 }}» = «пять», столбец 6) должно быть числом секунд"),
        ]
        for settings, says in cases:
            with self.subTest(says=says):
                f = self.batch(**settings)
                r = f.run()
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertIn(says, r.stdout)
                self.assertFalse((f.path / "browser.pids").exists(), "the browser was started")

    def test_a_value_inside_an_xpath_string_stays_inside_it(self):
        # The second record's value would close the literal and select every row: the first
        # row's button would be clicked.
        records = [("201", "Иванов", "1", "01.02.2024", ""),
                   ("202", "' or '1'='1", "1", "02.02.2024", ""),
                   ("203", 'Смесь \' и "', "1", "03.02.2024", "")]
        clients = ["Имя " + rec[1] for rec in records]
        commands = ("жмемкнопку;//tr[td='Имя {{Клиент}}']//button;5\n"
                    "получитьзначение;//span[@id='picked'];5\n")
        f = self.batch(records=records, clients=clients, commands=commands)
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(self.value_lines(r), [rec[0] + ";" + value_field(c) + ";"
                                               for rec, c in zip(records, clients)])
        info = r.messages("INFO")
        self.assertIn("жмемкнопку: клик по //tr[td='Имя Иванов']//button", info)
        self.assertIn("жмемкнопку: клик по //tr[td=\"Имя ' or '1'='1\"]//button", info)
        self.assertIn("жмемкнопку: клик по //tr[td=concat('Имя Смесь ', \"'\", ' и \"')]//button",
                      info)

    def test_rows_of_empty_fields_below_the_list_are_no_records(self):
        # Excel writes ";;" rows below a formatted table: no page is opened for them, none is
        # counted, and the files of rows left keep them as they keep blank lines.
        records = RECORDS[:3] + [("",) * 6, ("",) * 6]
        commands = ("задатьзначение;//input[@id='comment'];5;{{Комментарий}}\n"
                    "получитьзначениеатрибута;//input[@id='comment'];5\n")
        f = self.batch(records=records, commands=commands)
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(self.value_lines(r), [rec[0] + ";" + value_field(rec[4]) + ";"
                                               for rec in RECORDS[:3]])
        info = r.messages("INFO")
        pages = [m for m in info if m.startswith("Страница: ")]
        self.assertEqual(len(pages), 3, pages)
        self.assertIn("Список ID: пустая строка 5 пропущена", info)
        self.assertIn("Список ID: пустая строка 6 пропущена", info)
        self.assertTrue(any(m.startswith("Итог: открыто страниц: 3") for m in info), info)

        # Stopped at the third record, the rest is that record and the empty rows, one ID.
        f2 = self.batch(records=records, commands=commands,
                        clients=[rec[1] for rec in RECORDS[:2]])
        f2.write("commands.txt", commands + "жмемкнопку;//tr[td='{{Клиент}}']//button;1\n")
        r2 = f2.run(timeout=300)
        self.assertEqual(r2.returncode, 1, r2.log_text())
        remaining = sorted(f2.path.glob("*_remaining.txt"))
        self.assertEqual(len(remaining), 1)
        list_bytes = (f2.path / "ids.txt").read_bytes()
        header = list_bytes[:list_bytes.index(b"\r\n") + 2]
        rest = spreadsheet(records[2:], HEADER + ";Таймаут")
        self.assertEqual(remaining[0].read_bytes(), header + rest[len(header):])
        self.assertTrue(any(m.startswith(f"Оставшиеся ID сохранены в файл {remaining[0].name}: "
                                         "с ID 103 (строка 4 списка ID), всего ID: 1;")
                            for m in r2.messages("INFO")), r2.messages("INFO"))

    def test_a_column_name_mistyped_during_the_run_stops_it(self):
        # The operator saves the command file with a header name mistyped while the second page
        # loads: like an unknown keyword, it stops the run before the page's first command,
        # though records may fail and the run go on.
        f = self.folder()
        commands = f.path / "commands.txt"
        good = "получитьзначение;//p[@id='v'];5\nзадатьзначение;//input;5;{{Комментарий}}\n"

        class Cards(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                card = self.path.rsplit("=", 1)[-1]
                if card == "2":
                    commands.write_text(good.replace("Комментарий", "Коментарий"),
                                        encoding="utf-8")
                data = ('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>'
                        f'<p id="v">{card}</p><input></body></html>').encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        http.server.ThreadingHTTPServer.daemon_threads = True
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Cards)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        f.config(url=f"http://127.0.0.1:{server.server_address[1]}/card?id=")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "idlistheader = on\ncontinueonerror = yes\n[Files]"))
        f.write("ids.txt", "ID;Комментарий\n1;a\n2;b\n3;c\n4;d\n")
        f.write("commands.txt", good)
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.values(), "1;1;\n")
        self.assertEqual(list(f.path.glob("*_failed.txt")), [])
        left = list(f.path.glob("*_remaining.txt"))
        self.assertEqual(len(left), 1)
        self.assertEqual(left[0].read_text(encoding="utf-8"), "ID;Комментарий\n2;b\n3;c\n4;d\n")
        last = r.entries()[-1]
        self.assertEqual(last, ("ERROR", "Файл команд «commands.txt», строка 2: в строке "
                                         "заголовков списка ID нет столбца «Коментарий»; может "
                                         "быть, имелся в виду «Комментарий»?"))
        self.assertEqual([m for m in r.messages() if "card?id=3" in m], [])
        self.assertEqual(f.alert_text(), CRITICAL)

    def test_resume_and_failed_files_keep_the_header_and_run_again(self):
        # 103's row is not on the page yet: going on past it, it fails by itself.
        absent = [r[1] for r in RECORDS if r[0] != "103"]
        f = self.batch(clients=absent, extra="continueonerror = on\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        list_bytes = (f.path / "ids.txt").read_bytes()
        header = list_bytes[:list_bytes.index(b"\r\n") + 2]
        failed = sorted(f.path.glob("*_failed.txt"))
        self.assertEqual(len(failed), 1)
        row_103 = spreadsheet([RECORDS[2]], HEADER + ";Таймаут").split(b"\r\n")[1] + b"\r\n"
        self.assertEqual(failed[0].read_bytes(), header + row_103)
        self.assertIn(f"Необработанные записи сохранены в файл {failed[0].name}, всего ID: 1; "
                      "чтобы обработать их снова, укажите этот файл в idlistfile",
                      r.messages("INFO"))

        # Without going on, the same record stops the run: the rest is left with the header.
        f2 = self.batch(clients=absent)
        r2 = f2.run(timeout=300)
        self.assertEqual(r2.returncode, 1, r2.log_text())
        remaining = sorted(f2.path.glob("*_remaining.txt"))
        self.assertEqual(len(remaining), 1)
        rest = spreadsheet(RECORDS[2:], HEADER + ";Таймаут")
        self.assertEqual(remaining[0].read_bytes(), header + rest[len(header):])
        self.assertTrue(any(m.startswith(f"Оставшиеся ID сохранены в файл {remaining[0].name}: "
                                         "с ID 103 (строка 4 списка ID), всего ID: 8;")
                            for m in r2.messages("INFO")), r2.messages("INFO"))

        # Both files run again with the same config.ini once the page holds the row.
        for folder, left, records in ((f, failed[0], [RECORDS[2]]), (f2, remaining[0], RECORDS[2:])):
            self.write_card(folder, [rec[1] for rec in RECORDS])
            for old in list(folder.path.glob("*.log")) + list(folder.path.glob("*_getvalue.csv")):
                old.unlink()
            folder.write("ids.txt", left.read_bytes())
            again = folder.run(timeout=300)
            self.assertEqual(again.returncode, 0, again.log_text())
            self.assertEqual(self.value_lines(again), [expected_line(rec) for rec in records])


if __name__ == "__main__":
    import unittest
    unittest.main()
