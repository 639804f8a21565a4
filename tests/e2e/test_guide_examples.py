"""The guide's guard against a lost login that a wiki answers with a read-only view of the same
edit page: the guard the guide shows stops the record before anything is typed, where the plain
one passes and the stop comes later as the browser's refusal to type."""

import pathlib
import re

from harness import Case

GUIDE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "operator.ru.md"

EDIT_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Правка</title></head>
<body><form><textarea id="wiki__text" name="wikitext"{readonly}>Старый текст</textarea></form>
</body></html>"""

TYPE = "задатьзначение;//textarea[@id='wiki__text'];2;Новый текст\n"
PLAIN = "//textarea[@id='wiki__text']"


def guide_guard():
    """The XPath of the guard the guide shows, in its code block of its own."""
    text = GUIDE.read_text(encoding="utf-8")
    m = re.search(r"^прокрутимдоэлемента;(//textarea\[@id='wiki__text'[^;\n]*);\d+$", text, re.M)
    assert m, "the guide shows no guard for the wiki's edit field"
    return m.group(1)


class WikiGuard(Case):
    def run_edit(self, guard, readonly):
        f = self.folder()
        f.write("edit.html", EDIT_PAGE.format(readonly=' readonly="readonly"' if readonly else ""))
        f.config(url=(f.path / "edit.html").as_uri() + "?id=")
        f.write("ids.txt", "start\n")
        f.write("commands.txt", f"прокрутимдоэлемента;{guard};2\n" + TYPE)
        return f.run()

    def test_the_guides_guard_stops_on_the_read_only_view_before_anything_is_typed(self):
        guard = guide_guard()
        self.assertNotEqual(guard, PLAIN)
        r = self.run_edit(guard, readonly=True)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.entries()[-1], ("ERROR", f"Ошибка поиска XPATH: {guard}"))
        self.assertFalse(any(m.startswith("задатьзначение") for m in r.messages()), r.log_text())

    def test_the_plain_guard_passes_on_the_read_only_view_and_the_typing_is_refused(self):
        r = self.run_edit(PLAIN, readonly=True)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.entries()[-1], (
            "ERROR", f"задатьзначение: браузер не выполнил команду с элементом {PLAIN}: "
                     "invalid element state"))

    def test_the_guides_guard_passes_on_the_edit_page_after_a_login(self):
        r = self.run_edit(guide_guard(), readonly=False)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertIn(f"задатьзначение: заполнен {PLAIN} значением Новый текст", r.messages())
