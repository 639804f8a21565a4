"""The release zip as an operator gets it: what it holds and in which encodings, that packing it
again gives the same bytes, and that its example runs once unpacked into a Cyrillic folder with a
driver beside it and the two addresses of config.ini changed."""

import calendar
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from wine_harness import ANSI, BANNER, FINISHED, HERE, Case

ROOT = HERE.parents[1]
VERSION = re.search(r"^project\(tarvik VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text(),
                    re.M).group(1)
ZIP = pathlib.Path(os.environ.get("TARVIK_WIN_ZIP") or ROOT / "dist" / f"tarvik-{VERSION}-win64.zip")
MEMBERS = ["commands.txt", "config.ini", "guide.ru.html", "guide.ru.txt", "ids.txt", "tarvik.exe"]
# What scripts/release-zip.sh reads, besides the exe.
# The guide's pictures go into its HTML page.
INPUTS = ["CMakeLists.txt", "docs/operator.ru.md", "docs/recorder-panel.png",
          "examples/release/config.ini", "examples/ids.txt",
          "examples/commands.txt", "scripts/release-zip.sh", "scripts/guide-html.py"]
CARD = (ROOT / "examples" / "pages" / "card.html").as_uri()
SETTINGS_KEYS = ["FireFox_Location", "FireFox_Profile", "url", "urltail", "getvaluetofile",
                 "waitforlogin", "loginurl", "XPATHsuccesslogin", "report", "idlistheader",
                 "idlistfile", "commandfile"]


def member_bytes(name):
    with zipfile.ZipFile(ZIP) as z:
        return z.read(name)


def crlf_lines(data):
    """The lines of a text that must end every line in CRLF and hold no other line break."""
    assert data.endswith(b"\r\n"), data[-40:]
    lines = data[:-2].split(b"\r\n")
    assert not any(b"\r" in line or b"\n" in line for line in lines), data
    return lines


def zip_epoch():
    """The members' time stamp as seconds since 1970 (the zip stores UTC, in 2-s steps)."""
    with zipfile.ZipFile(ZIP) as z:
        stamps = {i.date_time for i in z.infolist()}
    assert len(stamps) == 1, stamps
    return calendar.timegm(stamps.pop() + (0, 0, 0))


def pack(root, exe, out, umask=0o022):
    """Runs root's release-zip.sh; returns the zip's bytes."""
    environment = dict(os.environ, SOURCE_DATE_EPOCH=str(zip_epoch()), TZ="Asia/Vladivostok")
    subprocess.run([str(root / "scripts" / "release-zip.sh"), str(exe), str(out)], check=True,
                   env=environment, stdout=subprocess.DEVNULL, preexec_fn=lambda: os.umask(umask))
    return (out / ZIP.name).read_bytes()


class ReleaseArchive(unittest.TestCase):
    def test_members_and_their_encodings(self):
        with zipfile.ZipFile(ZIP) as z:
            self.assertEqual(z.namelist(), MEMBERS)  # no geckodriver.exe, no folders
        exe = os.environ.get("TARVIK_WIN_EXE")
        if exe:
            self.assertEqual(member_bytes("tarvik.exe"), pathlib.Path(exe).read_bytes())
        self.assertEqual(member_bytes("tarvik.exe")[:2], b"MZ")

        config = member_bytes("config.ini")
        self.assertFalse(config.startswith(b"\xef\xbb\xbf"))
        lines = [line.decode(ANSI) for line in crlf_lines(config)]
        self.assertTrue(any(re.search("[а-яА-Я]", line) for line in lines))
        keys = []
        for line in lines:
            if not line.strip() or line.lstrip()[0] in "#;" or re.fullmatch(r"\[\w+\]", line):
                continue
            # A "#" or ";" after a value would belong to the value.
            key, _, value = line.partition("=")
            self.assertNotRegex(value, "[#;]", line)
            keys.append(key.strip())
        self.assertEqual(keys, SETTINGS_KEYS)

        for name in ("ids.txt", "commands.txt"):
            data = member_bytes(name)
            self.assertFalse(data.startswith(b"\xef\xbb\xbf"), name)
            crlf_lines(data)
            data.decode("utf-8")
        guide = member_bytes("guide.ru.txt")
        self.assertTrue(guide.startswith(b"\xef\xbb\xbf"))
        crlf_lines(guide)
        page = member_bytes("guide.ru.html").decode("utf-8")
        self.assertIn('<meta charset="utf-8">', page)
        # The notes to the guide's editors stay out of what the operator reads.
        source = (ROOT / "docs" / "operator.ru.md").read_text(encoding="utf-8")
        notes = [line.strip() for line in source.splitlines() if line.strip().startswith("<!--")]
        for note in notes:
            self.assertNotIn(note.encode("utf-8"), guide)
            self.assertNotIn(note, page)
        self.assertIn("Неполадки при запуске", page)

    def test_packing_again_gives_the_same_bytes_whatever_the_file_times_and_umask(self):
        packed = ZIP.read_bytes()
        scratch = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-release-"))
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        exe = scratch / "tarvik.exe"
        exe.write_bytes(member_bytes("tarvik.exe"))
        # The checkout itself, then two copies of its inputs whose times and modes differ.
        self.assertEqual(pack(ROOT, exe, scratch / "again"), packed)
        for n, (stamp, mode, umask) in enumerate([(86400 * 365, 0o600, 0o077),
                                                  (2 ** 31 - 7, 0o664, 0o002)]):
            tree = scratch / f"tree{n}"
            for name in INPUTS:
                target = tree / name
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(ROOT / name, target)
                target.chmod(0o755 if name.endswith((".sh", ".py")) else mode)
                os.utime(target, (stamp, stamp))
            self.assertEqual(pack(tree, exe, tree / "out", umask), packed, tree)


class GuideCoversStartUpMessages(unittest.TestCase):
    """Every fixed text of the program's start-up messages stands in the guide's troubleshooting."""

    def test_each_message_is_in_the_guide(self):
        guide = (ROOT / "docs" / "operator.ru.md").read_text(encoding="utf-8")
        troubleshooting = guide[guide.index("## Неполадки при запуске"):]
        literal = re.compile(r'"((?:[^"\\]|\\.)*)"')
        texts = []
        for name in ("src/run/settings.cpp", "src/browser/driver_process.cpp", "src/run/preflight.cpp",
                     "src/commands/row_reader.cpp"):
            texts += literal.findall((ROOT / name).read_text(encoding="utf-8"))
        # The run's own start-up failures: the run and the opening of its browser sessions.
        for name in ("src/run/run_driver.cpp", "src/run/sessions.cpp"):
            texts += [t for t in literal.findall((ROOT / name).read_text(encoding="utf-8"))
                      if t.startswith("Не удалось")]
        pieces = {t.strip(" :,.[]«»") for t in texts if re.search("[а-яА-Я]", t)}
        self.assertIn("Не удалось открыть сессию браузера", pieces)
        for piece in sorted(pieces):
            if piece:
                self.assertIn(piece, troubleshooting)


class ReleaseRun(Case):
    def test_the_example_runs_unpacked_in_a_cyrillic_folder(self):
        f = self.folder("Tarvik 1.7 — пример")
        self.assertEqual(f.unpack(ZIP), MEMBERS)
        config = f.path / "config.ini"
        before = config.read_bytes().decode(ANSI).split("\r\n")
        # Only the two addresses change, as an operator would edit them.
        after = [re.sub(r"^(url|loginurl) = .*$",
                        lambda m: m.group(1) + " = " + CARD + ("?id=" if m.group(1) == "url" else ""),
                        line) for line in before]
        self.assertEqual(sum(a != b for a, b in zip(after, before)), 2)
        config.write_bytes("\r\n".join(after).encode(ANSI))

        r = f.run_headless()
        self.assertEqual(r.returncode, 0, r.stdout.decode(ANSI, "replace") + r.stderr)
        self.assertEqual(r.stdout, (BANNER + "\r\n").encode(ANSI))
        entries = r.entries()
        self.assertEqual([m for (l, m) in entries if l == "ERROR"], [])
        self.assertEqual([m for (l, m) in entries if m.startswith("Страница: ")],
                         [f"Страница: {CARD}?id={i} успешно открылась." for i in (1001, 1002, 1003)])
        self.assertEqual(entries[-1], ("INFO", FINISHED))
        # The example asks for the run report: it is written beside the log, in a Cyrillic folder.
        reports = [m for (l, m) in entries if m.startswith("Отчёт о работе сохранён в файл ")]
        self.assertEqual(len(reports), 1, entries)
        self.assertTrue((f.path / reports[0].rsplit(" ", 1)[1]).exists(), reports)
        self.assertEqual(r.value_bytes(), (
            "1001;Иванов Иван;Проверено: позвонить после обеда;1250,00;2500,00;3750,00;Сохранено;\r\n"
            "1002;Петрова Анна;\"Проверено: договор подписан; закрыть\";1250,00;Сохранено;\r\n"
            "1003;Сидоров Пётр;Проверено: новый клиент;1250,00;2500,00;Сохранено;\r\n").encode(ANSI))
        self.assertEqual(f.alert_text(), FINISHED)


if __name__ == "__main__":
    unittest.main()
