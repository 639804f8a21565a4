"""What the program sends to the driver, recorded by a proxy in front of chromedriver: an ID, an
XPath or a text from the operator's files never becomes part of a page script's source, only of
its arguments (or of the non-script command that carries it), and reaches the page exactly."""

import html
import re

from harness import Case, WatchedFolder

# Each holds a quote, an apostrophe, a backslash, "</script>" and Cyrillic.
ID_TEXT = "ид'1\"\\</script>Ё"
SENT_KEYS = "Тест \"кавычки\" и 'апостроф' \\ </script> ; конец"
TYPED_KEYS = "ю'\"\\</script>"
DATE_TEXT = "01.02.2024 \"x\" 'y' \\ </script><b>ж"
MARK = "к'\"\\</script>Я"
# XPath 1.0 has no escape: a literal with both quote kinds is built with concat().
MARK_LITERAL = "concat(\"к'\", '\"\\</script>Я')"
CHECKBOX = f"//input[@type='checkbox'][@data-k={MARK_LITERAL}]"
BUTTON = f"//button[@data-k={MARK_LITERAL}]"

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<p id="id"></p>
<input id="a"><input id="b"><input id="c">
<input type="checkbox" data-k="{mark}"
       onclick="document.getElementById('clicked').textContent = this.dataset.k">
<p id="clicked"></p>
<button data-k="{mark}" onclick="document.getElementById('pressed').textContent = this.dataset.k"
  >go</button>
<p id="pressed"></p>
<script>document.getElementById('id').textContent =
  new URLSearchParams(location.search).get('id');</script>
</body></html>"""


def field(text):
    """A field of the ";" files, quoted by the reader's rule."""
    return '"' + text.replace('"', '""') + '"'


def value_field(text):
    """A field as the value file writes it."""
    if re.search(r"[;\r\n]", text) or text.startswith('"'):
        return '"' + text.replace('"', '""') + '";'
    return text + ";"


class ScriptArguments(Case):
    def test_texts_travel_only_as_arguments_and_arrive_exactly(self):
        f = WatchedFolder(self)
        f.use_proxy()
        f.write("form.html", PAGE.format(mark=html.escape(MARK, quote=True)))
        base = f.path.as_uri() + "/"
        f.config(url=base)
        good_id = "form.html?id=" + ID_TEXT
        bad_id = "missing.html?id=" + ID_TEXT
        f.write("ids.txt", field(good_id) + "\n" + field(bad_id) + "\n")
        f.write("commands.txt", "\n".join([
            "получитьзначение;//p[@id='id'];5",
            "заполнитьзначение;//input[@id='a'];5;" + field(SENT_KEYS),
            "получитьзначениеатрибута;//input[@id='a'];5",
            "задатьзначение;//input[@id='b'];5;" + field(TYPED_KEYS),
            "получитьзначениеатрибута;//input[@id='b'];5",
            "датувкалендарь;//input[@id='c'];5;" + field(DATE_TEXT),
            "получитьзначениеатрибута;//input[@id='c'];5",
            "чекбоксклик;" + field(CHECKBOX) + ";5",
            "получитьзначение;//p[@id='clicked'];5",
            "жмемкнопку;" + field(BUTTON) + ";5",
            "получитьзначение;//p[@id='pressed'];5",
            "прокрутимдоэлемента;" + field(CHECKBOX) + ";5",
        ]) + "\n")
        r = f.run()

        # Everything reached the page exactly and came back exactly.
        self.assertEqual(r.returncode, 1, r.messages())
        self.assertEqual(r.values(), "".join(value_field(v) for v in [
            good_id, ID_TEXT, SENT_KEYS, TYPED_KEYS, DATE_TEXT, MARK, MARK]) + "\n")
        bad_address = base + bad_id
        self.assertEqual(f.alert_text(), f"Страница: {bad_address} не отвечает.")
        self.assertTrue(r.messages("ERROR")[-1].startswith(f"Url не найден: {bad_address}: "))

        requests = f.recorded_requests()
        scripts = [q["body"] for q in requests if q["path"].endswith("/execute/sync")]
        self.assertGreaterEqual(len(scripts), 6)
        operator_texts = [ID_TEXT, good_id, bad_id, SENT_KEYS, TYPED_KEYS, DATE_TEXT, MARK,
                          CHECKBOX, BUTTON, "//p[@id='id']", "//input[@id='a']", "Страница"]
        for body in scripts:
            source = body["script"]
            # The sources are the program's own fixed texts: plain ASCII, none of the markers.
            self.assertTrue(source.isascii(), source)
            self.assertNotIn("</script>", source)
            self.assertNotIn("\\", source)
            for text in operator_texts:
                self.assertNotIn(text, source)
        arguments = [a for body in scripts for a in body["args"] if isinstance(a, str)]
        self.assertIn(DATE_TEXT, arguments)
        self.assertIn(f"Страница: {bad_address} не отвечает.", arguments)

        # The other texts travel in the fields of their own commands, exactly as written.
        def values_of(suffix, key):
            return [q["body"][key] for q in requests
                    if q["method"] == "POST" and q["path"].endswith(suffix)]
        self.assertEqual(values_of("/url", "url"), [base + good_id, base + bad_id])
        self.assertIn(CHECKBOX, values_of("/element", "value"))
        self.assertIn(BUTTON, values_of("/element", "value"))
        self.assertEqual(values_of("/value", "text"), [SENT_KEYS])
        typed = "".join(a["value"] for q in requests if q["path"].endswith("/actions")
                        for source in q["body"]["actions"] for a in source["actions"]
                        if a["type"] == "keyDown")
        self.assertEqual(typed, TYPED_KEYS)
