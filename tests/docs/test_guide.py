"""The operator's guide as the release zip shows it, and the README as the repository shows it.

A code fence left open turns the rest of a Markdown file into code: its sections stop being
headings, the prose shows as code, and the contents' links lead nowhere. These cases read each
file the way its renderer does and check that every section is a heading, every link to a
section has its anchor, and no fence is left open. The guide is also rendered by
scripts/guide-html.py, as scripts/release-zip.sh renders it, when Debian's python3-markdown is
there for it.
"""

import html.parser
import os
import pathlib
import re
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
GUIDE = ROOT / "docs" / "operator.ru.md"
README = ROOT / "README.md"
RENDERER = ROOT / "scripts" / "guide-html.py"
# The interpreter scripts/release-zip.sh renders the guide with.
SYSTEM_PYTHON = "/usr/bin/python3"

# The editors' notes that guide-html.py leaves out.
NOTE = re.compile(r"^\s*<!--.*-->\s*$")
HEADING = re.compile(r"^(#{1,6})[ \t]+(.+?)(?:[ \t]+#+)?[ \t]*$")
LINK = re.compile(r"\]\(#([^)\s]+)\)")
INLINE_CODE = re.compile(r"(`+).+?\1")


class Fences:
    """The two renderers' rules for a fenced code block, as far as these cases need them."""

    # Python-Markdown's fenced_code: a fence at the very start of a line, closed by the same
    # fence alone on a line.
    @staticmethod
    def python_markdown(line, fence):
        if fence is None:
            m = re.match(r"(`{3,}|~{3,})[ ]*(\{[^}\n]*\}|\.?[\w#.+-]*)[ ]*$", line)
            return m.group(1) if m else None
        return None if re.fullmatch(re.escape(fence) + r"[ ]*", line) else fence

    # CommonMark, as GitHub shows a README: indented up to three spaces, closed by a run of the
    # same character at least as long.
    @staticmethod
    def commonmark(line, fence):
        if fence is None:
            m = re.match(r" {0,3}(`{3,}(?=[^`]*$)|~{3,})", line)
            return m.group(1) if m else None
        m = re.fullmatch(r" {0,3}(`{3,}|~{3,})[ \t]*", line)
        closes = m and m.group(1)[0] == fence[0] and len(m.group(1)) >= len(fence)
        return None if closes else fence


def outline(text, fences):
    """The headings of `text` outside fenced code, as (level, title, line number), and the
    line number of a fence that is never closed (None when every one is)."""
    headings = []
    fence, opened = None, None
    for number, line in enumerate(text.split("\n"), 1):
        line = line.rstrip("\r")
        if fence is not None:
            fence = fences(line, fence)
            continue
        fence = fences(line, None)
        if fence is not None:
            opened = number
            continue
        m = HEADING.match(line)
        if m:
            headings.append((len(m.group(1)), m.group(2).replace("`", ""), number))
    return headings, (opened if fence is not None else None)


def prose_links(text, fences):
    """The `(#anchor)` links of `text` outside fenced and inline code, as (anchor, line)."""
    links = []
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        line = line.rstrip("\r")
        if fence is not None:
            fence = fences(line, fence)
            continue
        fence = fences(line, None)
        if fence is None:
            links += [(a, number) for a in LINK.findall(INLINE_CODE.sub("", line))]
    return links


def numbered(slugs, joint):
    """Each slug made unique the way the renderers do it: a repeated one gets a number."""
    seen, out = {}, []
    for s in slugs:
        if s in seen:
            seen[s] += 1
            out.append(f"{s}{joint}{seen[s]}")
        else:
            seen[s] = 0
            out.append(s)
    return out


def toc_slug(title):
    """Python-Markdown's toc slugify_unicode, which guide-html.py asks for."""
    value = re.sub(r"[^\w\s-]", "", title).strip().lower()
    return re.sub(r"[-\s]+", "-", value)


def github_slug(title):
    value = re.sub(r"[^\w\- ]", "", title.strip().lower())
    return value.replace(" ", "-")


def without_notes(path):
    with open(path, encoding="utf-8-sig") as f:
        return "".join(line for line in f if not NOTE.match(line))


class RenderedPage(html.parser.HTMLParser):
    """The headings, ids and in-page links of an HTML page, and its text outside code."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.headings = []  # (level, text, id)
        self.ids = set()
        self.links = []
        self.text = []
        self._heading = None
        self._in_code = 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if attrs.get("id"):
            self.ids.add(attrs["id"])
        if tag == "a" and (attrs.get("href") or "").startswith("#"):
            self.links.append(attrs["href"][1:])
        if re.fullmatch(r"h[1-6]", tag):
            self._heading = [int(tag[1]), "", attrs.get("id")]
        if tag in ("code", "pre"):
            self._in_code += 1

    def handle_endtag(self, tag):
        if re.fullmatch(r"h[1-6]", tag) and self._heading:
            self.headings.append((self._heading[0], self._heading[1].strip(), self._heading[2]))
            self._heading = None
        if tag in ("code", "pre") and self._in_code:
            self._in_code -= 1

    def handle_data(self, data):
        if self._heading is not None:
            self._heading[1] += data
        if not self._in_code:
            self.text.append(data)


def renderer_missing():
    """Why guide-html.py cannot run here, or None when it can."""
    if not os.path.exists(SYSTEM_PYTHON):
        return f"no {SYSTEM_PYTHON}"
    probe = subprocess.run([SYSTEM_PYTHON, "-c", "import markdown"], capture_output=True)
    if probe.returncode != 0:
        return "Debian's python3-markdown is not installed (scripts/install-deps.sh python3-markdown)"
    return None


class Source:
    def check(self, path, fences, slug, joint):
        text = without_notes(path)
        headings, opened = outline(text, fences)
        self.assertIsNone(opened, f"{path.name}: a code fence is left open: paired as the "
                          f"renderer pairs them, the one of line {opened} is never closed, so "
                          "one at or before it lacks its closing line")
        slugs = set(numbered((slug(title) for _, title, _ in headings), joint))
        for anchor, line in prose_links(text, fences):
            self.assertIn(anchor, slugs, f"{path.name}, line {line}: no section for #{anchor}")
        # A section twice is one left behind by an edit.
        sections = [title for level, title, _ in headings if level <= 2]
        twice = sorted({t for t in sections if sections.count(t) > 1})
        self.assertEqual(twice, [], f"{path.name}: sections that stand twice")
        return headings


class TheGuideSource(Source, unittest.TestCase):
    def test_every_fence_closes_and_every_link_has_its_section(self):
        headings = self.check(GUIDE, Fences.python_markdown, toc_slug, "_")
        self.assertEqual([t for level, t, _ in headings if level == 1], ["Tarvik — руководство оператора"])

    def test_the_contents_name_every_section(self):
        text = without_notes(GUIDE)
        headings, _ = outline(text, Fences.python_markdown)
        sections = [toc_slug(t) for level, t, _ in headings if level == 2]
        contents = re.search(r"^Содержание:\n\n((?:- .*\n)+)", text, re.M)
        self.assertIsNotNone(contents, "the guide has no contents")
        listed = LINK.findall(contents.group(1))
        self.assertEqual(listed, sections)


    def test_each_excel_save_type_goes_by_excels_own_name(self):
        # As the Russian Excel lists them under «Сохранить как»: one name for each type.
        excel = {"CSV UTF-8 (разделитель — запятая)", "CSV (разделители — запятые)"}
        named = set(re.findall(r"«(CSV[ (][^»]*)»", re.sub(r"\s+", " ", without_notes(GUIDE))))
        self.assertTrue(named)
        self.assertEqual(named - excel, set())


class TheReadmeSource(Source, unittest.TestCase):
    def test_every_fence_closes_and_every_link_has_its_section(self):
        self.check(README, Fences.commonmark, github_slug, "-")


class TheRenderedGuide(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = renderer_missing()
        # The test command installs the renderer for the release zip before this stage runs.
        if missing and os.environ.get("CI"):
            raise AssertionError(f"the guide cannot be rendered: {missing}")
        if missing:
            raise unittest.SkipTest(missing)
        cls.scratch = tempfile.TemporaryDirectory(prefix="tarvik-guide-")
        out = pathlib.Path(cls.scratch.name) / "guide.ru.html"
        subprocess.run([SYSTEM_PYTHON, str(RENDERER), str(GUIDE), str(out)], check=True,
                       timeout=120)
        cls.page = RenderedPage()
        cls.page.feed(out.read_text(encoding="utf-8"))
        cls.page.close()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_every_section_is_a_heading_and_nothing_else_is(self):
        headings, _ = outline(without_notes(GUIDE), Fences.python_markdown)
        expected = [(level, title) for level, title, _ in headings]
        self.assertEqual([(level, text) for level, text, _ in self.page.headings], expected)

    def test_every_link_in_the_page_leads_to_an_anchor_in_it(self):
        self.assertTrue(self.page.links)
        lost = sorted(set(a for a in self.page.links if a not in self.page.ids))
        self.assertEqual(lost, [])

    def test_no_fence_shows_as_text(self):
        shown = [line for line in "".join(self.page.text).split("\n") if "```" in line]
        self.assertEqual(shown, [])


if __name__ == "__main__":
    unittest.main()
