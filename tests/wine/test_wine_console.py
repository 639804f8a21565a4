"""tarvik.exe on a console of its own, as after a double-click: the title tells the run's state,
and a run that cannot start keeps the window until Enter is pressed. Wine gives a program started
on a terminal a console whose title reaches the terminal as its title sequence."""

import re

from wine_harness import ANSI, BANNER, Case, page_url

PRESS_ENTER = "Нажмите Enter, чтобы закрыть это окно."
TITLE = re.compile(r"\x1b\]0;([^\x07]*)\x07")


def titles(r):
    """The program's own titles, in order; Wine may set others of its own."""
    return [t for t in TITLE.findall(r.shown) if t.startswith("Tarvik: ")]


class ConsoleTitle(Case):
    def test_the_title_follows_the_run(self):
        f = self.folder()
        f.config(url=page_url("page.html?id="))
        f.write("ids.txt", "1\n\n2\n")
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")
        r = f.run_in_console(timeout=180)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout, "".join(BANNER.split()))
        self.assertEqual(titles(r), ["Tarvik: запуск", "Tarvik: ID 1 из 2", "Tarvik: ID 2 из 2",
                                     "Tarvik: готово, ID 2 из 2"])


class StartUpFailureOnItsOwnConsole(Case):
    def test_a_bad_row_is_shown_until_enter_is_pressed(self):
        f = self.folder()
        f.config()
        f.write("commands.txt", "жмёмкнопку;//h1;5\n")
        r = f.run_in_console(enter_after=PRESS_ENTER)
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertTrue(r.alive_at_enter, r.shown)
        entries = r.entries()
        self.assertEqual([l for (l, _) in entries], ["ERROR"], entries)
        message = entries[0][1]
        self.assertIn("строка 1", message)
        self.assertIn("имелась в виду «жмемкнопку»", message)
        self.assertEqual(r.shown_before_enter(), "".join((BANNER + message + PRESS_ENTER).split()))
        self.assertEqual(titles(r), ["Tarvik: запуск", "Tarvik: остановлено"])
        self.assertFalse((f.path / "browser.pids").exists())

    def test_with_redirected_output_nothing_waits(self):
        f = self.folder()
        f.config()
        f.write("commands.txt", "жмёмкнопку;//h1;5\n")
        r = f.run(timeout=60)
        self.assertEqual(r.returncode, 2, r.stderr)
        lines = r.stdout.decode(ANSI).split("\r\n")
        self.assertEqual(lines[0], BANNER)
        self.assertIn("имелась в виду «жмемкнопку»", lines[1])
        self.assertEqual(lines[2:], [""])
