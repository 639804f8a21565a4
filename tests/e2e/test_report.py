"""The run report (report = yes): one self-contained page beside the run log at the end of every
run that reached the ID list, whether it went through, set records aside or stopped."""

import pathlib

from harness import FINISHED, Case
from report_check import check_report, render_report
from test_continue import READ_PICK_SAVE, write_cards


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
        title, rows = render_report(self, path, f.path / "report.png")
        self.assertEqual(rows, 6)
        self.assertIn("Tarvik", title)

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
