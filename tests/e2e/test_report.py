"""The run report (report = yes): one self-contained page beside the run log at the end of every
run that reached the ID list, whether it went through, set records aside or stopped."""

import http.server
import threading

from harness import FINISHED, SUMMARY, Case
from report_check import check_report, render_report
from test_continue import CARD, READ_PICK_SAVE, write_cards


def serve_cards(case, button):
    """Cards on loopback whose save button shows when button(card, showing) says (showing counts
    from 1); returns the address head. The server ends with the case."""
    shown = {}
    lock = threading.Lock()

    class Cards(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            card = self.path.rsplit("=", 1)[-1]
            if not self.path.startswith("/card?id=") or not card.isdigit():
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with lock:
                shown[card] = shown.get(card, 0) + 1
                times = shown[card]
            body = CARD.format(id=card, twice=2 * int(card), option="<option>срочная</option>",
                               button='<button id="save">Сохранить</button>'
                               if button(card, times) else "")
            data = body.encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    http.server.ThreadingHTTPServer.daemon_threads = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Cards)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    case.addCleanup(server.server_close)
    case.addCleanup(server.shutdown)
    return f"http://127.0.0.1:{server.server_address[1]}/card?id="


class RunReport(Case):
    def batch(self, ids, extra="report = yes\n", **faults):
        f = self.folder()
        f.config(url=write_cards(f, ids, **faults), urltail=".html")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", extra + "[Files]"))
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", READ_PICK_SAVE)
        return f

    def report_of(self, r):
        stem = r.log_files()[0].rsplit("/", 1)[1][:-len(".log")]
        files = list(r.folder.glob("*_report.html"))
        self.assertEqual([p.name for p in files], [f"{stem}_report.html"])
        self.assertIn(f"Отчёт о работе сохранён в файл {stem}_report.html", r.messages("INFO"))
        return stem, files[0], files[0].read_text(encoding="utf-8")

    def test_a_complete_run_reports_every_record_done(self):
        ids = [str(n) for n in range(1, 6)]
        r = self.batch(ids).run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.messages()[-1], FINISHED)
        _, path, text = self.report_of(r)
        reader = check_report(self, path, rows=5)
        self.assertEqual(reader.references, [])
        self.assertIn("Завершена без ошибок", text)
        # The values read, beside their IDs.
        for card in ids:
            self.assertIn(f">{2 * int(card)}<", text)

    def test_failed_records_are_shown_with_links_to_their_pages_and_render(self):
        ids = [str(n) for n in range(1, 7)]
        f = self.batch(ids, extra="report = yes\ncontinueonerror = yes\n", no_button=("2", "5"))
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        stem, path, text = self.report_of(r)
        reader = check_report(self, path, rows=6)
        for line in ("2", "5"):
            for suffix in (".png", ".html"):
                self.assertIn(f"{stem}_error_{line}{suffix}", reader.references)
        self.assertIn(f"{stem}_failed.txt", text)
        # As a person looks at it: a wide window and a narrow one, no word wrapped inside.
        for width in (1200, 560):
            title, rows = render_report(self, path, f.path / f"report-{width}.png", width=width)
            self.assertEqual(rows, 6)
            self.assertIn("Tarvik", title)
        # One word for one thing: the records that failed, and the IDs left (none here).
        self.assertIn("Список пройден, 2\u00a0записи с ошибкой", text)
        self.assertIn("<b>2</b><span>записи с ошибкой</span>", text)
        self.assertIn("<b>4</b><span>записи выполнены</span>", text)
        self.assertIn("<b>0</b><span>записей осталось</span>", text)
        self.assertNotIn("не обработано", text)

    def test_a_record_done_on_its_second_try_is_one_record_done(self):
        # IDs 2 and 3 have no save button the first time their card shows, and have it after.
        url = serve_cards(self, lambda card, showing: card not in ("2", "3") or showing > 1)
        f = self.folder()
        f.config(url=url)
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "report = yes\ncontinueonerror = yes\nretryfailed = yes\n[Files]"))
        f.write("ids.txt", "1\n2\n3\n4\n")
        f.write("commands.txt", READ_PICK_SAVE)
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text())
        stem, path, text = self.report_of(r)
        reader = check_report(self, path, rows=4)
        self.assertIn("Завершена без ошибок", text)
        self.assertEqual(text.count("<td>готово со второй попытки</td>"), 2)
        self.assertEqual(text.count("<tr class=\"f\">"), 0)
        self.assertEqual(text.count("<article class=\"failure\">"), 2)  # the retried, not failures
        self.assertIn("Ни одна запись не завершилась ошибкой.", text)
        self.assertIn("<b>4</b><span>записи выполнены</span>", text)
        self.assertIn("<b>2</b><span>выполнены со второй попытки</span>", text)
        self.assertIn("<div class=\"figure\"><b>0</b><span>записей с ошибкой</span>", text)
        self.assertIn("Всего 4\u00a0записи.", text)
        # Each first try's page is shown beside its record.
        for line in ("2", "3"):
            self.assertIn(f"{stem}_error_{line}.png", reader.references)
        _, rows = render_report(self, path, f.path / "report.png", width=800)
        self.assertEqual(rows, 4)

    def test_the_reads_of_a_record_set_aside_are_not_counted(self):
        # Every card lacks //p[@id='none']; card 2 lacks its button too and writes no line.
        ids = ["1", "2", "3"]
        f = self.batch(ids, extra="report = yes\ncontinueonerror = yes\n", no_button=("2",))
        f.write("commands.txt", "получитьзначение;//p[@id='none'];1\n" + READ_PICK_SAVE)
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        values = r.values()
        self.assertEqual(values.count("не найден в процедуре getvalue!"), 2, values)
        summary = [m for m in r.messages("INFO") if m.startswith(SUMMARY)]
        self.assertEqual(len(summary), 1, r.log_text())
        self.assertIn("; не найдено значений: 2 (на страницах: 2);", summary[0])
        _, _, text = self.report_of(r)
        self.assertIn("<b>2</b><span>чтения без результата</span>", text)

    def test_a_stopped_run_reports_its_reason_and_the_ids_left(self):
        ids = [str(n) for n in range(1, 6)]
        r = self.batch(ids, no_button=("3",)).run(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        # The stop's reason stays the log's last entry, after the report's.
        self.assertEqual(r.entries()[-1][0], "ERROR")
        stem, path, text = self.report_of(r)
        check_report(self, path, rows=3)
        self.assertIn("Ошибка поиска XPATH: //button[@id=&#39;save&#39;]", text)
        self.assertIn(f"{stem}_remaining.txt", text)
        self.assertIn(f"{stem}_error.png", text)

    def test_without_the_key_no_report_is_written(self):
        r = self.batch(["1"], extra="").run(timeout=120)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(list(r.folder.glob("*_report.html")), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
