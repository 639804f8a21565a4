"""Tarvik against a WebDriver server of someone else's: a Selenium server on loopback with headless
Chromium behind it. No driver program in the folder is needed or started; the sessions are ended
with the run, and the final alert is told on the console too."""

from grid import GridServer
from harness import FINISHED, SUMMARY, Case, closed_port, tagged_pids
from test_sessions import by_session, write_pages


class RemoteServer(Case):
    def remote_folder(self, count, sessions, remoteurl):
        f = self.folder()
        (f.path / "geckodriver").unlink()
        ids = [str(n) for n in range(1, count + 1)]
        # On a Grid the browser's own path is the server's business.
        f.config(url=write_pages(f, ids), urltail=".html", browser="")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", f"sessions = {sessions}\nremoteurl = {remoteurl}\n[Files]"))
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", "получитьзначение;//p[@id='twice'];5\n")
        return f, ids

    def test_two_sessions_through_a_grid_work_every_id_and_end_their_sessions(self):
        grid = GridServer(self, max_sessions=2)
        f, ids = self.remote_folder(12, 2, grid.url + "/")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text() + grid.log())
        rows = sorted((line.split(";") for line in r.values().split("\n")[:-1]),
                      key=lambda row: int(row[0]))
        self.assertEqual(rows, [[i, str(2 * int(i)), ""] for i in ids])
        marked, unmarked = by_session(r.messages())
        self.assertEqual(set(marked), {1, 2})
        self.assertEqual(unmarked[-1], FINISHED)
        self.assertTrue(unmarked[-2].startswith(SUMMARY + "12; "), unmarked)
        # Each window's final alert reaches the console, since nobody sits at a remote window.
        self.assertEqual(r.stdout.splitlines().count(FINISHED), 2, r.stdout)
        # The Grid's slots are free again: the run ended its sessions. It started no driver.
        grid.wait_for_sessions([])
        self.assertEqual([p for p in tagged_pids(f.tag)], [])
        deletes = [q for q in grid.driver_requests() if q["method"] == "DELETE" and
                   q["path"].count("/") == 2]
        self.assertEqual(len(deletes), 2, deletes)

    def test_one_session_through_a_grid_under_a_path(self):
        grid = GridServer(self, max_sessions=1)
        f, ids = self.remote_folder(3, 1, grid.url + "/wd/hub")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 0, r.log_text() + grid.log())
        self.assertEqual(r.values(), "".join(f"{i};{2 * int(i)};\n" for i in ids))
        # One session: its entries carry no mark.
        self.assertEqual(by_session(r.messages())[0], {})
        grid.wait_for_sessions([])

    def test_a_server_that_does_not_answer_is_a_start_up_failure(self):
        port = closed_port()
        f, _ = self.remote_folder(2, 2, f"http://127.0.0.1:{port}")
        r = f.run(timeout=120)
        self.assertEqual(r.returncode, 2, r.log_text())
        self.assertIn(f"Не удалось открыть сессию браузера (сессия 1): нет связи с драйвером на "
                      f"127.0.0.1:{port}", r.stdout)

    def test_https_is_refused_before_anything_starts(self):
        f, _ = self.remote_folder(2, 1, "https://grid.example:4444")
        r = f.run(timeout=60)
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn("значение ключа remoteurl", r.stdout)
        self.assertIn("https://", r.stdout)


if __name__ == "__main__":
    import unittest
    unittest.main()
