"""Going on past failed records (continueonerror) when the failure leaves the browser in a state of
the page's making: a popup that closed itself, dialog after dialog, the card's own tab closed by
the command file; and the failures that are not the record's (a command file broken mid-run) or
that the driver alone would tell badly."""

import http.server
import threading

from harness import CRITICAL, Case

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{title}</title></head>
<body>{body}</body></html>"""

# In a page opened from a card: tells the card that it is there, so that the commands switch to
# it only once the browser lists it.
READY = ("<script>window.opener.document.body.insertAdjacentHTML("
         "'beforeend', '<span id=\"ready\">открыто</span>');</script>")


class RecordReset(Case):
    def batch(self, pages, commands, ids, extra="continueonerror = yes\n"):
        """`pages` maps a page's name to its body; they are served over HTTP from one origin, so
        that a page opened from a card may reach its opener."""
        f = self.folder()
        folder = f.path / "cards"
        folder.mkdir()
        for name, body in pages.items():
            (folder / f"{name}.html").write_text(PAGE.format(title=name, body=body),
                                                 encoding="utf-8")

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **k):
                super().__init__(*a, directory=str(folder), **k)

            def log_message(self, *a):
                pass

        http.server.ThreadingHTTPServer.daemon_threads = True
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        f.config(url=f"http://127.0.0.1:{server.server_address[1]}/", urltail=".html")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", extra + "[Files]"))
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", commands)
        return f

    def failed_ids(self, r):
        files = list(r.folder.glob("*_failed.txt"))
        self.assertEqual(len(files), 1, files)
        return files[0].read_text(encoding="utf-8").split("\n")[:-1]

    def done_ids(self, r):
        return sorted(line.split(";")[0] for line in r.values().split("\n")[:-1])

    def assert_went_on(self, f, r, failed, done):
        self.assertEqual(r.returncode, 3, r.log_text())
        self.assertEqual(self.failed_ids(r), failed)
        self.assertEqual(self.done_ids(r), done)
        self.assertEqual(list(f.path.glob("*_remaining.txt")), [])
        last = r.entries()[-1]
        self.assertEqual(last[0], "ERROR")
        self.assertTrue(last[1].startswith("Завершение работы: не обработано записей: "), last)
        # The final alert is in a window that is there, where the operator sees it.
        self.assertEqual(f.alert_text(), last[1])

    def test_a_record_that_fails_in_a_popup_that_closed_itself_lets_the_run_go_on(self):
        # Each card opens its payment popup; card 2's popup closes itself when "pay" is clicked,
        # so the next command meets a window that is no more.
        pages = {}
        for card in ("1", "2", "3"):
            pages[card] = (f'<p id="v">{card}</p>'
                           f"<button id='open' onclick=\"window.open('pay{card}.html')\">Оплата"
                           "</button>")
            close = "window.close()" if card == "2" else ""
            pages[f"pay{card}"] = (f'<button id="pay" onclick="{close}">Оплатить</button>'
                                   '<p id="paid">оплачено</p>' + READY)
        commands = ("получитьзначение;//p[@id='v'];5\n"
                    "жмемкнопку;//button[@id='open'];5\n"
                    "прокрутимдоэлемента;//span[@id='ready'];30\n"
                    "перейдемнавкладку;0;-1\n"
                    "жмемкнопку;//button[@id='pay'];5\n"
                    "получитьзначение;//p[@id='paid'];5\n"
                    "закроемвкладку;0;0\n")
        f = self.batch(pages, commands, ["1", "2", "3"])
        r = f.run(timeout=300)
        self.assert_went_on(f, r, ["2"], ["1", "3"])
        self.assertEqual(r.values().count("оплачено"), 2, r.values())
        self.assertFalse([m for m in r.messages("ERROR") if "Не удалось вернуть браузер" in m],
                         r.messages("ERROR"))
        # The evidence of the failed record is the window that is there, not the closed one.
        stem = r.log_files()[0].rsplit("/", 1)[1][:-len(".log")]
        self.assertIn("Оплата", (f.path / f"{stem}_error_2.html").read_text("utf-8-sig"))

    def test_every_dialog_the_page_shows_after_the_reset_is_dismissed(self):
        # Card 2's save asks to confirm; the command file does not answer, and the page answers
        # the dismissed confirm with a second dialog, and that one with a third.
        save = ("if (!confirm('Сохранить карточку?')) {"
                " alert('Изменения не сохранены'); alert('Проверьте карточку'); }")
        pages = {card: f'<p id="v">{card}</p><button id="save" onclick="{save if card == "2" else ""}">'
                       "Сохранить</button>" for card in ("1", "2", "3")}
        commands = "получитьзначение;//p[@id='v'];5\nжмемкнопку;//button[@id='save'];5\n"
        f = self.batch(pages, commands, ["1", "2", "3"])
        r = f.run(timeout=300)
        self.assert_went_on(f, r, ["2"], ["1", "3"])
        closed = [m for m in r.messages("INFO") if m.startswith("Диалог страницы закрыт: ")]
        self.assertEqual(closed, ["Диалог страницы закрыт: «Сохранить карточку?»",
                                  "Диалог страницы закрыт: «Изменения не сохранены»",
                                  "Диалог страницы закрыт: «Проверьте карточку»"])

    def test_after_the_command_file_closed_the_cards_own_tab_the_reset_keeps_the_form_tab(self):
        # Each card opens its form in a new tab; the command file closes the card's tab and goes
        # on in the form's. The next card opens in the form's tab, which is now the only one.
        pages = {}
        for card in ("1", "2", "3", "4"):
            # Card 3 has no button to open its form: the record fails on the only tab left.
            button = "" if card == "3" else (
                f"<button id='open' onclick=\"window.open('form{card}.html')\">Форма</button>")
            pages[card] = f'<p id="v">{card}</p>' + button
            pages[f"form{card}"] = '<p id="form">форма</p>' + READY
        commands = ("получитьзначение;//p[@id='v'];5\n"
                    "жмемкнопку;//button[@id='open'];2\n"
                    "прокрутимдоэлемента;//span[@id='ready'];30\n"
                    "перейдемнавкладку;0;0\n"
                    "закроемвкладку;0;0\n"
                    "получитьзначение;//p[@id='form'];5\n")
        f = self.batch(pages, commands, ["1", "2", "3", "4"])
        r = f.run(timeout=300)
        self.assert_went_on(f, r, ["3"], ["1", "2", "4"])
        handles = f.driver_get(f"/session/{f.driver_get('/sessions')['value'][0]['id']}"
                               "/window/handles")["value"]
        self.assertEqual(len(handles), 1, handles)

    def test_a_command_file_broken_mid_run_stops_the_run_though_records_may_fail(self):
        f = self.folder()
        commands = f.path / "commands.txt"
        good = "получитьзначение;//p[@id='v'];5\n"

        class Cards(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                card = self.path.rsplit("=", 1)[-1]
                # The operator saves the command file with a typo while the second page loads:
                # the file is read afresh after the page opened.
                if card == "2":
                    commands.write_text("получитьзначене;//p[@id='v'];5\n", encoding="utf-8")
                data = PAGE.format(title=card, body=f'<p id="v">{card}</p>').encode("utf-8")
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
            "[Files]", "continueonerror = yes\n[Files]"))
        f.write("ids.txt", "1\n2\n3\n4\n")
        f.write("commands.txt", good)
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.values(), "1;1;\n")
        self.assertEqual(list(f.path.glob("*_failed.txt")), [])
        left = list(f.path.glob("*_remaining.txt"))
        self.assertEqual(len(left), 1)
        self.assertEqual(left[0].read_text(encoding="utf-8"), "2\n3\n4\n")
        self.assertEqual([m for m in r.messages("ERROR") if "не обработана" in m], [])
        last = r.entries()[-1]
        self.assertEqual(last[0], "ERROR")
        self.assertIn("получитьзначене", last[1])
        self.assertEqual(r.messages().count(f"Страница: http://127.0.0.1:{server.server_address[1]}"
                                            "/card?id=3 успешно открылась."), 0)
        self.assertEqual(f.alert_text(), CRITICAL)

    def test_a_failure_the_driver_reports_names_the_command_and_the_element_in_one_line(self):
        # A read-only field refuses to be cleared: the driver's own text says neither which
        # command nor which element, and chromedriver adds a line of session information.
        pages = {"1": '<input id="f" value="x" readonly>', "2": '<input id="f" value="y">'}
        f = self.batch(pages, "задатьзначение;//input[@id='f'];5;новое\n", ["1", "2"])
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        errors = [m for m in r.messages("ERROR") if "не обработана" in m]
        self.assertEqual(len(errors), 1, errors)
        # The driver's words after the code vary with its version; the code comes once.
        self.assertTrue(errors[0].startswith(
            "Запись ID 1 (строка 1 списка ID) не обработана: задатьзначение: браузер не выполнил "
            "команду с элементом //input[@id='f']: invalid element state"), errors)
        self.assertNotIn("invalid element state: invalid element state", errors[0])
        self.assertNotIn("Session info", r.log_text())
        self.assertEqual(r.values(), "2;\n")


if __name__ == "__main__":
    import unittest
    unittest.main()
