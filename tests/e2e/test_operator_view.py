"""What the operator sees: the run's progress in the terminal's title, the files checked before
the browser starts, and the summary entry before the final one."""

import os
import pathlib
import re

from harness import BANNER, CONFIG, CRITICAL, FINISHED, Case, Server, WatchedFolder, page_url

URL = page_url("page.html?id=")
READ_ID = "получитьзначение;//p[@id='id'];5\n"
SUMMARY = re.compile(r"^Итог: открыто страниц: (\d+); не найдено значений: (\d+)(?: \(на страницах: "
                     r"(\d+)\))?; время работы: (\d+):(\d\d):(\d\d)(?:; в среднем на страницу: "
                     r"(\d+),(\d) с)?$")


class Title(Case):
    def test_on_a_terminal_the_title_follows_the_run_and_the_text_is_only_the_banner(self):
        f = self.folder()
        f.config(waitforlogin="yes", loginurl=page_url("page.html"), xpathsuccesslogin="//h1")
        f.write("ids.txt", "1\n\n2\n3\n4\n5\n")
        f.write("commands.txt", READ_ID)
        r = f.run_on_terminal()
        self.assertEqual(r.returncode, 0, r.shown)
        self.assertEqual(r.stdout, BANNER + "\r\n")
        titles = r.titles()
        self.assertEqual(titles[:5], ["Tarvik: запуск", "Tarvik: ожидание входа в систему",
                                      "Tarvik: ID 1 из 5", "Tarvik: ID 2 из 5", "Tarvik: ID 3 из 5"])
        # Once three pages have passed, their pace gives the time left.
        for k, title in zip((4, 5), titles[5:7]):
            self.assertRegex(title, rf"^Tarvik: ID {k} из 5, осталось около \d+ (с|мин)$")
        self.assertEqual(titles[7:], ["Tarvik: готово, ID 5 из 5"])
        self.assertEqual(f.alert_text(), FINISHED)

    def test_with_output_to_a_pipe_no_title_sequence_is_written(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", "1\n2\n3\n4\n")
        f.write("commands.txt", READ_ID)
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout, BANNER + "\n")
        self.assertEqual(r.stderr, "")

    def test_a_start_up_failure_shows_the_stop(self):
        f = self.folder()
        f.config()
        f.write("commands.txt", "спим;x\n")
        r = f.run_on_terminal()
        self.assertEqual(r.returncode, 2, r.shown)
        self.assertEqual(r.titles(), ["Tarvik: запуск", "Tarvik: остановлено"])


def start_up_failure(testcase, f):
    """Runs `f` and checks that the run did not start: status 2, the banner and one message on
    the console, the same message as the only log entry, and no process ever started."""
    r = f.run(timeout=60)
    testcase.assertEqual(r.returncode, 2, r.stdout)
    lines = r.stdout.split("\n")
    testcase.assertEqual(lines[0], BANNER)
    testcase.assertEqual(lines[2:], [""], r.stdout)
    testcase.assertEqual(r.entries(), [("ERROR", lines[1])])
    testcase.assertFalse((f.path / "browser.pids").exists())
    testcase.assertEqual(f.tagged_processes(), [])
    testcase.assertEqual(r.value_files(), [])
    return lines[1]


# (case, command file, texts the message holds, texts it must not hold)
COMMAND_FILE_CASES = [
    ("time-out with a Cyrillic letter", READ_ID + "жмемкнопку;//h1;5с\n",
     ["Файл команд «commands.txt», строка 2", "«жмемкнопку»", "поле 2 («5с»)", "числом секунд"], []),
    ("ё for е", READ_ID + "жмёмкнопку;//h1;5\n",
     ["строка 2", "неизвестная команда «жмёмкнопку»", "имелась в виду «жмемкнопку»"], []),
    ("capital letter", "Жмемкнопку;//h1;5\n",
     ["строка 1", "«Жмемкнопку»", "имелась в виду «жмемкнопку»"], []),
    ("trailing blank", "жмемкнопку ;//h1;5\n",
     ["строка 1", "«жмемкнопку »", "имелась в виду «жмемкнопку»"], []),
    ("tab-indented keyword", "# save\n\tжмемкнопку;//h1;5\n",
     ["строка 2", "имелась в виду «жмемкнопку»"], []),
    ("blank before #", READ_ID + " # сохранить карточку\n",
     ["строка 2", "« # сохранить карточку»", "«#» или «/» в самом начале строки"], ["имелась в виду"]),
    ("a word far from every keyword", "нажать;//h1;5\n",
     ["строка 1", "неизвестная команда «нажать»"], ["имелась в виду"]),
    ("too few fields after good rows", READ_ID + "спим;0\nжмемкнопку;//h1\n",
     ["строка 3", "нужно полей: 2, указано: 1"], []),
    ("marked UTF-8, not UTF-8", b"\xef\xbb\xbf" + READ_ID.encode() + "# комментарий\n".encode("cp1251"),
     ["Файл команд: ", "строка 2", "UTF-8"], []),
    ("quote left open", READ_ID + 'заполнитьзначение;//input;5;"текст\n' + READ_ID,
     ["Файл команд: ", "строка 2", "кавычка"], []),
]


class FilesCheckedBeforeTheBrowser(Case):
    def folder(self):
        return WatchedFolder(self)

    def test_a_command_file_that_cannot_run_stops_before_the_driver_starts(self):
        for name, commands, says, not_says in COMMAND_FILE_CASES:
            with self.subTest(name):
                f = self.folder()
                f.config()
                f.write("ids.txt", "1\n2\n")
                f.write("commands.txt", commands)
                message = start_up_failure(self, f)
                for text in says:
                    self.assertIn(text, message)
                for text in not_says:
                    self.assertNotIn(text, message)
                f.cleanup()

    def test_an_id_list_marked_utf8_in_cp1251_stops_before_any_page(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", b"\xef\xbb\xbf" + "1\nдва\nтри\n".encode("cp1251"))
        f.write("commands.txt", READ_ID)
        message = start_up_failure(self, f)
        self.assertTrue(message.startswith("Список ID: файл «ids.txt», строка 2: "), message)
        self.assertIn("UTF-8", message)

    def test_a_url_with_a_comment_after_it_is_refused(self):
        f = self.folder()
        f.config(url=URL + "   # карточка клиента")
        f.write("commands.txt", READ_ID)
        message = start_up_failure(self, f)
        for text in ("config.ini", "ключа url ", "[Settings]", "# карточка клиента",
                     "на отдельной строке"):
            self.assertIn(text, message)

    def test_a_misspelt_key_is_named_in_the_message(self):
        f = self.folder()
        f.config(CONFIG.format(**f.settings).replace("urltail =", "urltial ="))
        r = f.run(timeout=60)
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertNotIn(BANNER, r.stdout)
        self.assertIn("нет ключа urltail; в строке 6 есть ключ «urltial» — может быть, опечатка?",
                      r.stdout)
        self.assertFalse((f.path / "browser.pids").exists())

    def test_an_empty_id_list_still_leaves_the_command_file_unread(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", "\n\n")
        f.write("commands.txt", "жмёмкнопку;//h1;5\n")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.messages()[-1], FINISHED)


# Adds <p id="go"> once the file flag.txt is served beside the page.
GATED_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<p id="id"></p>
<script>
document.getElementById('id').textContent = new URLSearchParams(location.search).get('id');
var poll = setInterval(function () {
  fetch('flag.txt?' + Date.now()).then(function (r) {
    if (!r.ok || document.getElementById('go')) return;
    clearInterval(poll);
    var p = document.createElement('p'); p.id = 'go'; p.textContent = 'дальше';
    document.body.appendChild(p);
  });
}, 50);
</script></body></html>"""


class EditedDuringTheRun(Case):
    def test_a_bad_row_written_between_two_pages_stops_the_second_before_any_command(self):
        f = WatchedFolder(self)
        root = f.path / "site"
        root.mkdir()
        (root / "gated.html").write_text(GATED_PAGE, encoding="utf-8")
        server = Server(self, root)
        url = server.url("gated.html?id=")
        f.config(url=url)
        f.write("ids.txt", "1\n2\n")
        first = READ_ID + "получитьзначение;//p[@id='go'];60\n"
        f.write("commands.txt", first)
        run = f.start()
        # Page 1 has read its whole command file before its first row ran.
        run.wait_for_message("получитьзначение: получено значение: 1 из //p[@id='id']")
        f.write("commands.new", first + "жмемкнопку;//p[@id='go'];5с\n")
        os.replace(f.path / "commands.new", f.path / "commands.txt")
        (root / "flag.txt").write_text("1")
        r = run.wait()
        self.assertEqual(r.returncode, 1, r.stdout)
        entries = r.entries()
        self.assertEqual(entries[:4], [
            ("INFO", f"Страница: {url}1 успешно открылась."),
            ("INFO", "получитьзначение: получено значение: 1 из //p[@id='id']"),
            ("INFO", "получитьзначение: получено значение: дальше из //p[@id='go']"),
            ("INFO", f"Страница: {url}2 успешно открылась."),
        ])
        # What the stop leaves (the page, the IDs left) comes before its summary and its entry.
        self.assertEqual(len(r.stop_record()), 2, entries)
        steps = [e for e in entries if e[1] not in r.stop_record()]
        self.assertRegex(steps[4][1], SUMMARY)
        self.assertEqual(steps[5][0], "ERROR")
        self.assertTrue(steps[5][1].startswith("Файл команд «commands.txt», строка 3: "), entries)
        self.assertIn("«5с»", steps[5][1])
        self.assertEqual(len(steps), 6, entries)
        self.assertEqual(r.values(), "1;1;дальше;\n2;")
        self.assertEqual(f.alert_text(), CRITICAL)


def summary_figures(message):
    m = SUMMARY.match(message)
    assert m, message
    pages, missing, missing_pages, h, mi, s, mean_whole, mean_tenth = m.groups()
    return dict(pages=int(pages), missing=int(missing),
                missing_pages=None if missing_pages is None else int(missing_pages),
                seconds=int(h) * 3600 + int(mi) * 60 + int(s),
                mean=None if mean_whole is None else int(mean_whole) + int(mean_tenth) / 10)


class Summary(Case):
    def test_two_failed_reads_on_one_page_are_counted_with_their_page(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", "1\n2\n3\n")
        not_on_1 = "//p[@id='id'][.!='1']"
        f.write("commands.txt", f"получитьзначение;{not_on_1};0\n" + READ_ID +
                                f"получитьзначение;{not_on_1};0\n")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        messages = r.messages()
        self.assertEqual(messages[-1], FINISHED)
        figures = summary_figures(messages[-2])
        self.assertEqual((figures["pages"], figures["missing"], figures["missing_pages"]), (3, 2, 1))
        self.assertIsNotNone(figures["mean"])
        self.assertLessEqual(figures["mean"] * 3, figures["seconds"] + 1)

    def test_after_a_stop_the_summary_tells_what_was_done_before_the_error(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", "1\n2\n3\n")
        f.write("commands.txt", "получитьзначение;//p[@id='id'][.='2'];0\n"
                                "получитьзначение;//h2;0\n"
                                "жмемкнопку;//p[@id='id'][.!='2'];0\n")
        r = f.run_on_terminal()
        self.assertEqual(r.returncode, 1, r.shown)
        entries = r.entries()
        self.assertEqual(entries[-1][0], "ERROR")
        self.assertEqual(entries[-2][0], "INFO")
        figures = summary_figures(entries[-2][1])
        self.assertEqual((figures["pages"], figures["missing"], figures["missing_pages"]), (2, 3, 2))
        self.assertEqual(r.titles()[-1], "Tarvik: остановлено на ID 2 из 3")
        self.assertEqual(f.alert_text(), CRITICAL)
        self.assertEqual(r.stdout, BANNER + "\r\n")
