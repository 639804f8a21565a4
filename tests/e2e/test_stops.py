"""What a stopped run leaves for the operator: the page as it was (a screenshot and its source) and
a file of the IDs left, from the stopped one on, that a second run takes as its ID list."""

import pathlib
import shutil
import struct

from harness import CRITICAL, FINISHED, SUMMARY, Case, WatchedFolder, page_url

URL = page_url("page.html?id=")
READ_ID = "получитьзначение;//p[@id='id'];5\n"
# A page in the ANSI code page that says so: the saved source must still open as UTF-8.
CP1251_PAGE = """<!DOCTYPE html>
<html><head><meta charset="windows-1251"><title>Карточка</title></head>
<body>
<p id="marker">Отметка страницы: карточка клиента №7</p>
<p id="id"></p>
<script>document.getElementById('id').textContent = new URLSearchParams(location.search).get('id');</script>
</body></html>"""
MARKER = "Отметка страницы: карточка клиента №7"


def stem_of(result):
    return result.log_files()[0].rsplit("/", 1)[1][:-len(".log")]


def evidence_entry(stem):
    return f"Страница при остановке сохранена: снимок {stem}_error.png, код страницы {stem}_error.html"


def resume_entry(stem, start, ids):
    return (f"Оставшиеся ID сохранены в файл {stem}_remaining.txt: {start}, всего ID: {ids}; "
            "чтобы продолжить, укажите этот файл в idlistfile")


def png_size(data):
    """(width, height) from a PNG's header; fails the case for anything that is not a PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", data[:16]
    return struct.unpack(">II", data[16:24])


def session_id(f):
    return f.driver_get("/sessions")["value"][0]["id"]


class Evidence(Case):
    def test_a_missing_element_leaves_the_page_as_picture_and_source(self):
        f = self.folder()
        f.write("card.html", CP1251_PAGE, encoding="cp1251")
        f.config(url=(f.path / "card.html").as_uri() + "?id=")
        f.write("ids.txt", "1\n2\n")
        f.write("commands.txt", READ_ID + "жмемкнопку;//button[@id='сохранить'];1\n")
        r = f.run()
        self.assertEqual(r.returncode, 1, r.log_text())
        stem = stem_of(r)
        address = (f.path / "card.html").as_uri() + "?id=1"
        self.assertEqual(r.entries(), [
            ("INFO", f"Страница: {address} успешно открылась."),
            ("INFO", "получитьзначение: получено значение: 1 из //p[@id='id']"),
            ("INFO", evidence_entry(stem)),
            ("INFO", resume_entry(stem, "с ID 1 (строка 1 списка ID)", 2)),
            ("INFO", r.entries()[4][1]),
            ("ERROR", "Ошибка поиска XPATH: //button[@id='сохранить']"),
        ])
        self.assertTrue(r.entries()[4][1].startswith(SUMMARY + "1; "), r.entries())
        self.assertEqual(f.alert_text(), CRITICAL)
        self.assertEqual(r.values(), "1;1;")
        # The picture is the page's visible part, pixel for pixel.
        width, height, ratio = f.page_script(
            "return [window.innerWidth, window.innerHeight, window.devicePixelRatio];")
        self.assertEqual(png_size((f.path / f"{stem}_error.png").read_bytes()),
                         (round(width * ratio), round(height * ratio)))
        source = (f.path / f"{stem}_error.html").read_bytes()
        self.assertTrue(source.startswith(b"\xef\xbb\xbf"), source[:20])
        self.assertIn(MARKER, source.decode("utf-8"))
        self.assertIn('charset="windows-1251"', source.decode("utf-8"))
        # Opened in the browser, the byte-order mark wins over the page's own charset.
        sid = session_id(f)
        f.driver_post(f"/session/{sid}/url", {"url": (f.path / f"{stem}_error.html").as_uri()})
        shown = f.driver_post(f"/session/{sid}/execute/sync", {
            "script": "return document.getElementById('marker').textContent;", "args": []})
        self.assertEqual(shown["value"], MARKER)

    def test_a_capture_that_fails_is_logged_and_the_stop_goes_on(self):
        opener = ('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><h1>Карточка</h1>'
                  '<a id="open" href="closing.html" target="_blank">Открыть</a>'
                  '<button id="ask" onclick="alert(\'Подтвердите\')">Спросить</button></body></html>')
        closing = ('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>'
                   '<button id="close" onclick="window.close()">Закрыть</button></body></html>')
        # (case, commands, what is captured, whether the stop's own alert can be shown)
        cases = [
            # The dialog stays open (nobody answered it): neither capture nor the stop's own
            # alert gets past it.
            ("a dialog of the page is open", "жмемкнопку;//button[@id='ask'];5\nжмемкнопку;//h1;1\n",
             [], False),
            ("the window has closed", "жмемкнопку;//a[@id='open'];5\nперейдемнавкладку;0;-1\n"
             "жмемкнопку;//button[@id='close'];5\nжмемкнопку;//h1;1\n", [], False),
        ]
        for name, commands, captured, alert_shown in cases:
            with self.subTest(name):
                f = self.folder()
                f.write("card.html", opener)
                f.write("closing.html", closing)
                f.config(url=(f.path / "card.html").as_uri() + "?id=")
                f.write("ids.txt", "1\n2\n")
                f.write("commands.txt", commands)
                r = f.run()
                self.assertEqual(r.returncode, 1, r.log_text())
                stem = stem_of(r)
                messages = r.messages()
                failed = [m for m in r.messages("ERROR") if m.startswith("Не удалось сохранить ")]
                expected_failures = [f"Не удалось сохранить {what}: " for what, key in
                                     (("снимок страницы", "picture"), ("код страницы", "source"))
                                     if key not in captured]
                self.assertEqual([m[:len(p)] for m, p in zip(failed, expected_failures)],
                                 expected_failures)
                self.assertEqual(len(failed), len(expected_failures), messages)
                saved = sorted(p.name for p in f.path.glob("*_error.*"))
                self.assertEqual(saved, [f"{stem}_error.html"] if captured else [])
                if captured:
                    self.assertIn(f"Страница при остановке сохранена: код страницы {stem}_error.html",
                                  messages)
                # The stop goes on in order: the IDs left, the alert, the stop's own entry last.
                self.assertIn(resume_entry(stem, "с ID 1 (строка 1 списка ID)", 2), messages)
                self.assertEqual(r.entries()[-1][0], "ERROR")
                self.assertNotIn("Не удалось сохранить", messages[-1])
                self.assertEqual((f.path / f"{stem}_remaining.txt").read_bytes(), b"1\n2\n")
                if alert_shown:
                    self.assertEqual(f.alert_text(), CRITICAL)
                else:
                    self.assertTrue(messages[-2].startswith("Не удалось показать сообщение"), messages)


class Resume(Case):
    IDS = b'1\r\n2;x\r\n"3;a"\r\n"4""b";y\r\n5'

    def test_a_stop_on_the_third_of_five_ids_resumes_there_in_a_second_run(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", self.IDS)
        f.write("commands.txt", READ_ID + "жмемкнопку;//p[@id='id'][not(starts-with(., '3'))];1\n")
        before = set(f.path.iterdir())
        r = f.run()
        self.assertEqual(r.returncode, 1, r.log_text())
        stem = stem_of(r)
        messages = r.messages()
        self.assertEqual(messages[-5:], [
            "получитьзначение: получено значение: 3;a из //p[@id='id']",
            evidence_entry(stem),
            resume_entry(stem, "с ID 3;a (строка 3 списка ID)", 3),
            messages[-2],
            "Ошибка поиска XPATH: //p[@id='id'][not(starts-with(., '3'))]",
        ])
        self.assertTrue(messages[-2].startswith(SUMMARY + "3; "), messages)
        rest = f.path / f"{stem}_remaining.txt"
        self.assertEqual(rest.read_bytes(), b'"3;a"\r\n"4""b";y\r\n5')
        # The value file keeps its rule: the stopped page's line is left without its end.
        self.assertEqual(r.values(), '1;1;\n2;2;\n"3;a";"3;a";')

        # The operator mends the command file, puts the first run's files aside and names the
        # resume file as the ID list. The run's files are the ones it made, each taken once: their
        # names come from two clock readings (the log's, the value file's) that may or may not
        # fall in one second.
        made = {p.name for p in set(f.path.iterdir()) - before} - {"tmp", "browser.pids"}
        self.assertEqual(made, {f"{stem}.log", f"{stem}_error.png", f"{stem}_error.html",
                                rest.name, pathlib.Path(r.value_files()[0]).name})
        first = f.path / "first run"
        first.mkdir()
        for name in sorted(made - {rest.name}):
            shutil.move(str(f.path / name), first / name)
        f.config(idlistfile=rest.name)
        f.write("commands.txt", READ_ID)
        r = f.run()
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual([m for m in r.messages() if not m.startswith(SUMMARY)], [
            f"Страница: {URL}3;a успешно открылась.",
            "получитьзначение: получено значение: 3;a из //p[@id='id']",
            f'Страница: {URL}4"b успешно открылась.',
            'получитьзначение: получено значение: 4"b из //p[@id=\'id\']',
            f"Страница: {URL}5 успешно открылась.",
            "получитьзначение: получено значение: 5 из //p[@id='id']",
            FINISHED,
        ])
        self.assertEqual(r.values(), '"3;a";"3;a";\n4"b;4"b;\n5;5;\n')
        # A complete run leaves neither a resume file nor evidence of its own.
        self.assertEqual([p.name for p in f.path.glob("*_remaining.txt")], [rest.name])
        self.assertEqual(list(f.path.glob("*_error.*")), [])
        self.assertEqual(rest.read_bytes(), b'"3;a"\r\n"4""b";y\r\n5')


class UnreadableRow(Case):
    def folder(self):
        return WatchedFolder(self)

    def test_a_row_that_became_unreadable_during_the_run_starts_the_resume_file(self):
        f = self.folder()
        f.config()
        # The second row is longer than the reader takes from the file at once: the third row
        # is read from the file only after the first page, once the list has changed.
        head = b"1\n2;" + b"x" * 300000 + b"\n"
        f.write("ids.txt", head + b"3\n4\n")
        # The first page waits until the test has changed the list; the others go straight on.
        f.write("commands.txt", READ_ID + "жмемкнопку;//p[@id='id'][. != '1'] | //button[@id='go'];120\n")
        # The session is learnt from the program's own requests: while the button is waited
        # for, the driver's list of sessions may leave it out.
        f.use_proxy()
        run = f.start()
        run.wait_for_message(f"Страница: {URL}1 успешно открылась.")
        # Saved again as ANSI, in place, while the run goes on.
        tail = "Иванов\n4\n".encode("cp1251")
        with open(f.path / "ids.txt", "r+b") as ids:
            ids.seek(len(head))
            ids.write(tail)
            ids.truncate()
        sid = f.recorded_session()
        self.assertIsNotNone(sid, f.recorded_requests())
        f.driver_post(f"/session/{sid}/execute/sync", {
            "script": "document.body.insertAdjacentHTML('beforeend', '<button id=\"go\">Дальше</button>');",
            "args": []})
        r = run.wait()
        self.assertEqual(r.returncode, 1, r.log_text())
        stem = stem_of(r)
        messages = r.messages()
        self.assertEqual(messages[-4:-2], [
            evidence_entry(stem), resume_entry(stem, "с нечитаемой строки 3 списка ID", 2)])
        self.assertTrue(messages[-2].startswith(SUMMARY + "2; "), messages)
        self.assertTrue(messages[-1].startswith("Список ID: файл «ids.txt», строка 3: "), messages[-1])
        self.assertEqual((f.path / f"{stem}_remaining.txt").read_bytes(), tail)
        self.assertEqual(r.values(), "1;1;\n2;2;\n")
        self.assertEqual(f.alert_text(), CRITICAL)
