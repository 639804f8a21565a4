"""The run report as a browser shows it: sample reports that the unit tests write, checked as
markup and rendered in headless Chromium with their thumbnails beside them."""

import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest
import urllib.parse
import zlib

from harness import HERE
from report_check import check_report, render_report


def tests_exe():
    """The unit-test binary: TARVIK_TESTS_EXE, else the one of the build that TARVIK_EXE comes
    from (CMake puts it under tests/), else the one of build/."""
    if os.environ.get("TARVIK_TESTS_EXE"):
        return os.environ["TARVIK_TESTS_EXE"]
    builds = [pathlib.Path(os.environ["TARVIK_EXE"]).parent] if os.environ.get("TARVIK_EXE") else []
    builds.append(HERE.parents[1] / "build")
    for build in builds:
        for candidate in (build / "tests" / "tarvik_tests", build / "tarvik_tests"):
            if candidate.is_file():
                return str(candidate)
    return str(HERE.parents[1] / "build" / "tarvik_tests")


TESTS_EXE = tests_exe()
TITLE = "Отчёт о работе Tarvik — 2024-07-15 09:05:41"


def png(width, height, pixel):
    """A PNG of `width` x `height` whose pixels come from pixel(x, y) -> (r, g, b)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# A screenshot stand-in: a grey page with a dark header bar and a red box where the error was.
def page_picture(x, y):
    if y < 40:
        return (40, 60, 90)
    if 200 < x < 520 and 180 < y < 260:
        return (214, 40, 40)
    return (235, 238, 242)


@unittest.skipUnless(os.path.isfile(TESTS_EXE), f"no unit-test binary at {TESTS_EXE}")
class ReportPage(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-report-page-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.small = self.folder / "2024_07_15_09_05_41_report.html"
        self.large = self.folder / "large_report.html"
        done = subprocess.run([TESTS_EXE, "--gtest_filter=Report*Sample*"],
                              env=dict(os.environ, TARVIK_REPORT_SAMPLE=str(self.small),
                                       TARVIK_REPORT_SAMPLE_LARGE=str(self.large)),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace"))
        picture = png(960, 600, page_picture)
        self.pictures = []
        for reader in (check_report(self, self.small), check_report(self, self.large)):
            for name in reader.references:
                target = self.folder / urllib.parse.unquote(name)
                if name.endswith(".png") and not target.exists():
                    target.write_bytes(picture)
                    self.pictures.append(target)
                elif name.endswith(".html") and not target.exists():
                    target.write_text("<!DOCTYPE html><title>код</title><p>Код страницы</p>",
                                      encoding="utf-8")

    def test_the_pages_show_their_title_and_rows(self):
        # (report, record rows of its table, window width): the large one keeps only the ends
        # of 10,000 rows; the small one is looked at in a narrow window too.
        cases = [(self.small, 240, 1280), (self.small, 240, 560), (self.large, 2000, 1280)]
        # The thumbnails' names hold Cyrillic, a space and "#": only percent-encoded links reach
        # them, and render_report fails on a picture that does not load.
        self.assertTrue(self.pictures)
        self.assertTrue(all("#" in p.name and " " in p.name for p in self.pictures))
        for path, rows, width in cases:
            with self.subTest(f"{path.name} at {width} px"):
                check_report(self, path, rows=rows, title_part=TITLE)
                self.assertLess(path.stat().st_size, 2_000_000)
                shot = self.folder / f"{path.stem}-{width}.png"
                title, shown = render_report(self, path, shot, width=width)
                self.assertEqual(title, TITLE)
                self.assertEqual(shown, rows)
                self.assertTrue(shot.read_bytes().startswith(b"\x89PNG"))
                keep = os.environ.get("TARVIK_REPORT_SCREENSHOTS")
                if keep:
                    shutil.copyfile(shot, pathlib.Path(keep) / shot.name)


GOOD = ('<!DOCTYPE html>\n<html lang="ru">\n<head>\n<meta charset="utf-8">\n<title>Отчёт</title>\n'
        '<style>{style}</style>\n</head>\n<body>{body}</body>\n</html>\n')


class ReportCheck(unittest.TestCase):
    """The check itself: it must catch what would make a page depend on more than its folder."""

    def test_refuses_what_is_not_self_contained(self):
        cases = [
            ("a script", "", "<script>1</script>"),
            ("an absolute picture", "", '<img src="http://host/x.png">'),
            ("a protocol-relative link", "", '<a href="//host/x.png">x</a>'),
            ("a rooted link", "", '<a href="/etc/x.png">x</a>'),
            ("a scheme", "", '<a href="javascript:alert(1)">x</a>'),
            ("a stylesheet", "", '<link rel="stylesheet" href="x.css">'),
            ("a font from elsewhere", "@font-face{src:url(x.woff)}", ""),
            ("a picture in a style", "", '<p style="background:url(x.png)">x</p>'),
            ("an event handler", "", '<img src="x.png" onerror="1">'),
            ("an element left open", "", "<div><p>x</p>"),
            ("tags crossed", "", "<b><i>x</b></i>"),
            ("two titles", "", "<title>x</title>"),
        ]
        folder = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-report-check-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        path = folder / "r.html"
        path.write_text(GOOD.format(style="", body='<img src="a%20b.png"><a href="x.html">x</a>'),
                        encoding="utf-8")
        check_report(self, path, title_part="Отчёт")
        for what, style, body in cases:
            with self.subTest(what):
                path.write_text(GOOD.format(style=style, body=body), encoding="utf-8")
                with self.assertRaises(AssertionError):
                    check_report(self, path)


if __name__ == "__main__":
    unittest.main()
