"""Several browser sessions working through one ID list: every ID once, entries whole and marked
with their session, a stop in one session that the others see through to the end of their page,
one login serving every session, and a session that cannot start."""

import json
import pathlib
import re
import time
import urllib.request

from harness import CRITICAL, FINISHED, SUMMARY, Case, tagged_pids
from session_app import SessionApp

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Карточка {id}</title></head>
<body><p id="id">{id}</p><p id="twice">{twice}</p></body></html>"""

ENTRY = re.compile(r"^\[(\d+)\] ")


def write_pages(folder, ids, missing=()):
    """One file page per ID, named after it; the IDs in `missing` have none."""
    pages = folder.path / "cards"
    pages.mkdir()
    for card in ids:
        if card not in missing:
            (pages / f"{card}.html").write_text(PAGE.format(id=card, twice=2 * int(card)),
                                                encoding="utf-8")
    return pages.as_uri() + "/"


def driver_ports(folder):
    ports = []
    for pid in tagged_pids(folder.tag):
        try:
            args = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if args and args[0].endswith(b"geckodriver"):
            ports += [int(a[7:]) for a in args if a.startswith(b"--port=")]
    return sorted(ports)


def get(port, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as r:
            return json.load(r)
    except urllib.error.HTTPError as e:
        return json.load(e)


def alerts(folder):
    """The alert text open in each session's window, one per driver."""
    shown = []
    for port in driver_ports(folder):
        for session in get(port, "/sessions")["value"]:
            shown.append(get(port, f"/session/{session['id']}/alert/text").get("value"))
    return shown


def by_session(messages):
    """{session number: [its messages without the mark]} and the unmarked messages."""
    marked, unmarked = {}, []
    for m in messages:
        found = ENTRY.match(m)
        if found:
            marked.setdefault(int(found.group(1)), []).append(m[found.end():])
        else:
            unmarked.append(m)
    return marked, unmarked


class SeveralSessions(Case):
    def batch(self, count, sessions, commands, missing=(), **settings):
        f = self.folder()
        ids = [str(n) for n in range(1, count + 1)]
        f.config(url=write_pages(f, ids, missing), urltail=".html", **settings)
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", f"sessions = {sessions}\n[Files]"))
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", commands)
        return f, ids

    def test_three_sessions_work_every_id_once_with_whole_entries_and_lines(self):
        f, ids = self.batch(30, 3, "получитьзначение;//p[@id='twice'];5\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        # Each value line is one page's whole line, its ID first and its own value after it.
        lines = r.values().split("\n")
        self.assertEqual(lines[-1], "")
        rows = [line.split(";") for line in lines[:-1]]
        self.assertEqual(sorted(row[0] for row in rows), sorted(ids))
        for row in rows:
            self.assertEqual(row, [row[0], str(2 * int(row[0])), ""])
        # Every entry is a whole line; each page's entries carry the mark of the session that
        # opened it, and each ID was opened exactly once.
        for line in r.log_text().splitlines():
            self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\|(INFO|ERROR)\|")
        marked, unmarked = by_session(r.messages())
        self.assertTrue(set(marked) <= {1, 2, 3}, marked.keys())
        opened = [m for ms in marked.values() for m in ms if m.endswith("успешно открылась.")]
        self.assertEqual(sorted(re.search(r"/(\d+)\.html", m).group(1) for m in opened),
                         sorted(ids))
        for number, ms in marked.items():
            pages = [m for m in ms if m.endswith("успешно открылась.")]
            reads = [m for m in ms if m.startswith("получитьзначение:")]
            self.assertEqual(len(pages), len(reads), (number, ms))
        self.assertEqual(unmarked[-1], FINISHED)
        self.assertTrue(unmarked[-2].startswith(SUMMARY + "30; "), unmarked)
        self.assertEqual(alerts(f), [FINISHED] * 3)
        # Three driver programs, each on a port of its own.
        self.assertEqual(len(set(driver_ports(f))), 3)

    def test_a_stop_in_one_session_lets_the_others_finish_their_page(self):
        # ID 12 has no page; the others pause on theirs, so they are mid-page when it stops.
        f, ids = self.batch(30, 3, "получитьзначение;//p[@id='twice'];5\nспим;1\n",
                            missing=("12",))
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        # The stop's reason when it happened, and again as the log's last entry, where the
        # operator looks first.
        errors = r.messages("ERROR")
        self.assertEqual(len(errors), 2, errors)
        self.assertRegex(errors[0], r"^\[\d\] Url не найден: file://.*/12\.html: ")
        self.assertEqual(r.entries()[-1], ("ERROR", errors[0]))
        # Every line in the value file is complete: the other sessions finished their pages.
        lines = r.values().split("\n")
        self.assertEqual(lines[-1], "")
        done = []
        for line in lines[:-1]:
            card, value, end = line.split(";")
            self.assertEqual((value, end), (str(2 * int(card)), ""), line)
            done.append(card)
        self.assertNotIn("12", done)
        self.assertEqual(len(done), len(set(done)))
        # The resume file holds every ID without a complete line, in list order, from 12 on.
        remaining = list(f.path.glob("*_remaining.txt"))
        self.assertEqual(len(remaining), 1, remaining)
        left = remaining[0].read_text(encoding="utf-8").split("\n")
        self.assertEqual(left[-1], "")
        self.assertEqual(left[:-1], [i for i in ids if i not in done])
        self.assertEqual(left[0], "12")
        self.assertTrue(any(m.startswith("Оставшиеся ID сохранены в файл ") and "с ID 12 " in m
                            for m in r.messages("INFO")), r.messages())
        # The stopped session's window says what stopped it; the others show the stop.
        shown = alerts(f)
        self.assertEqual(len(shown), 3)
        self.assertEqual(sorted(shown, key=lambda t: t != CRITICAL)[:2], [CRITICAL, CRITICAL])
        self.assertEqual(len([t for t in shown if t.startswith("Страница: ") and
                              t.endswith("/12.html не отвечает.")]), 1, shown)

    def test_one_login_serves_every_session_through_its_httponly_cookie(self):
        # The login page logs itself in once only: the other windows have no one to log them in.
        app = SessionApp(self, self_logins=1, http_only=True)
        f = self.folder()
        f.config(url=app.url("/card?id="), waitforlogin="yes", loginurl=app.url("/login"),
                 xpathsuccesslogin="//a[@id='logout']")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "sessions = 3\n[Files]"))
        f.write("ids.txt", "".join(f"{n}\n" for n in range(1, 13)))
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(app.logins, 1)
        self.assertEqual(sorted(int(card) for card, _ in app.served), list(range(1, 13)))
        self.assertEqual({session for _, session in app.served}, {1})
        marked, _ = by_session(r.messages())
        self.assertIn("Пользователь успешно вошел в систему", marked[1])
        for number in (2, 3):
            self.assertIn("Пользователь вошел в систему по cookie сессии 1", marked[number])
        self.assertEqual(sorted(r.values().split("\n")[:-1], key=lambda l: int(l.split(";")[0])),
                         [f"{n};{n};" for n in range(1, 13)])

    def test_a_session_that_cannot_start_ends_the_ones_already_started(self):
        f, _ = self.batch(3, 3, "")
        # The driver starts once; the second start of it fails at once.
        (f.path / "geckodriver").unlink()
        # mkdir, which only one of the drivers started at once can win.
        f.write("geckodriver", "#!/bin/sh\n"
                               "mkdir started 2>/dev/null || exit 3\n"
                               f"exec {pathlib.Path('/usr/bin/chromedriver')} \"$@\"\n")
        (f.path / "geckodriver").chmod(0o755)
        r = f.run(timeout=120)
        self.assertEqual(r.returncode, 2, r.log_text())
        # The drivers start at once: whichever of them came second is the one that failed.
        failed = re.search(r"Не удалось запустить драйвер браузера \(сессия (\d)\): ", r.stdout)
        self.assertIsNotNone(failed, r.stdout)
        errors = r.messages("ERROR")
        self.assertEqual(len(errors), 1, errors)
        self.assertTrue(errors[0].startswith(f"[{failed.group(1)}] Не удалось запустить драйвер "
                                             f"браузера (сессия {failed.group(1)}): "), errors)
        # The first session's browser and driver were ended by the run itself.
        deadline = time.monotonic() + 20
        while list(tagged_pids(f.tag)) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(list(tagged_pids(f.tag)), [])
        self.assertEqual(r.value_files(), [])

    def test_each_further_session_runs_in_a_copy_of_the_profile(self):
        f, _ = self.batch(4, 2, "получитьзначение;//p[@id='id'];5\n")
        profile = f.path / "profile"
        profile.mkdir()
        (profile / "marker.txt").write_text("mine")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "FireFox_Profile = \n", f"FireFox_Profile = {profile}\n"))
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        copies = [m for m in r.messages("INFO") if "копиях профиля браузера" in m]
        self.assertEqual(len(copies), 1, r.messages())
        copy = pathlib.Path(copies[0].rsplit(": ", 1)[1])
        self.assertEqual(copy.parent, f.path / "tmp")
        self.assertEqual((copy / "marker.txt").read_text(), "mine")
        self.assertEqual(sorted(r.values().split("\n")[:-1]), sorted(f"{n};{n};" for n in range(1, 5)))


class SeveralSessionsFaults(Case):
    """What several sessions once got wrong, each shown where it showed."""

    batch = SeveralSessions.batch

    def test_a_page_stopped_mid_way_writes_no_line_with_several_sessions(self):
        # The value is read, then the click fails on card 7 alone: its half line used to be
        # written with a line end, in among the whole ones.
        f = self.folder()
        ids = [str(n) for n in range(1, 13)]
        pages = f.path / "cards"
        pages.mkdir()
        for card in ids:
            button = "" if card == "7" else '<button id="save">Сохранить</button>'
            (pages / f"{card}.html").write_text(
                PAGE.format(id=card, twice=2 * int(card)).replace("</body>", button + "</body>"),
                encoding="utf-8")
        f.config(url=pages.as_uri() + "/", urltail=".html")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "sessions = 3\n[Files]"))
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", "получитьзначение;//p[@id='twice'];5\nжмемкнопку;//button[@id='save'];1\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        lines = r.values().split("\n")
        self.assertEqual(lines[-1], "")
        done = [line.split(";")[0] for line in lines[:-1]]
        for line in lines[:-1]:
            card = line.split(";")[0]
            self.assertEqual(line, f"{card};{2 * int(card)};")
        self.assertNotIn("7", done)
        # Every ID is done or left to resume, never both.
        left = list(f.path.glob("*_remaining.txt"))[0].read_text(encoding="utf-8").split("\n")[:-1]
        self.assertEqual(sorted(done + left, key=int), ids)
        self.assertIn("7", left)

    def test_no_more_sessions_start_than_the_list_has_ids(self):
        f, ids = self.batch(1, 3, "получитьзначение;//p[@id='twice'];5\n")
        r = f.run(timeout=120)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertIn("Запущено сессий: 1 из 3, по числу ID в списке (1)", r.messages("INFO"))
        self.assertEqual(len(driver_ports(f)), 1)
        self.assertEqual(r.values(), "1;2;\n")
        # One session of a run writes as one session always did: no session marks.
        marked, _ = by_session(r.messages())
        self.assertEqual(marked, {})

    def test_an_id_list_gone_after_the_login_ends_every_session_started(self):
        f = self.folder()
        # The list is checked before the browsers start, then taken away while the login page is
        # being served: it cannot be opened once the login is done.
        app = SessionApp(self, on_login_page=lambda: (f.path / "ids.txt").unlink(missing_ok=True))
        f.config(url=app.url("/card?id="), waitforlogin="yes", loginurl=app.url("/login"),
                 xpathsuccesslogin="//a[@id='logout']")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "sessions = 2\n[Files]"))
        f.write("ids.txt", "1\n2\n3\n")
        f.write("commands.txt", "")
        r = f.run(timeout=120)
        self.assertEqual(r.returncode, 2, r.log_text())
        self.assertIn("Не удалось открыть список ID: ", r.stdout)
        deadline = time.monotonic() + 20
        while list(tagged_pids(f.tag)) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(list(tagged_pids(f.tag)), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
