"""Going on past records that fail by themselves (continueonerror): each failed record leaves
its evidence and its row in the failed file, the next record finds the browser as it should, too
many failures one after another stop the run, and one more try at the end may save a record."""

import http.server
import os
import signal
import threading

from harness import CRITICAL, FINISHED, SUMMARY, Case, WatchedFolder

CARD = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Карточка {id}</title></head>
<body><p id="twice">{twice}</p>
<select id="kind"><option>обычная</option>{option}</select>
{button}
</body></html>"""

READ_PICK_SAVE = ("получитьзначение;//p[@id='twice'];5\n"
                  "выборизсписка;//select[@id='kind'];2;1\n"
                  "жмемкнопку;//button[@id='save'];1\n")


def write_cards(folder, ids, no_button=(), no_option=(), no_page=()):
    pages = folder.path / "cards"
    pages.mkdir(exist_ok=True)
    for card in ids:
        page = pages / f"{card}.html"
        if card in no_page:
            page.unlink(missing_ok=True)
            continue
        page.write_text(CARD.format(
            id=card, twice=2 * int(card),
            option="" if card in no_option else "<option>срочная</option>",
            button="" if card in no_button else '<button id="save">Сохранить</button>'),
            encoding="utf-8")
    return pages.as_uri() + "/"


def failed_file(r):
    files = sorted(r.folder.glob("*_failed.txt"))
    return files


class GoingOn(Case):
    def batch(self, ids_text, ids, commands=READ_PICK_SAVE, extra="continueonerror = yes\n",
              watched=False, **faults):
        f = WatchedFolder(self) if watched else self.folder()
        f.config(url=write_cards(f, ids, **faults), urltail=".html")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", extra + "[Files]"))
        f.write("ids.txt", ids_text.encode("utf-8"))
        f.write("commands.txt", commands)
        return f

    def value_ids(self, r):
        lines = r.values().split("\n")
        self.assertEqual(lines[-1], "")
        for line in lines[:-1]:
            card = line.split(";")[0]
            self.assertEqual(line, f"{card};{2 * int(card)};", "a whole line per record done")
        return [line.split(";")[0] for line in lines[:-1]]

    def test_three_records_that_fail_for_their_own_reasons_are_set_aside(self):
        ids = [str(n) for n in range(1, 11)]
        # CRLF line ends and a quoted row with a second field: the failed file keeps them.
        rows = [f'"{i}";примечание' if i == "5" else i for i in ids]
        text = "".join(row + "\r\n" for row in rows)
        f = self.batch(text, ids, no_button=("3",), no_option=("5",), no_page=("8",))
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        self.assertEqual(sorted(self.value_ids(r), key=int), ["1", "2", "4", "6", "7", "9", "10"])
        stem = r.log_files()[0].rsplit("/", 1)[1][:-len(".log")]
        for line in ("3", "5", "8"):
            self.assertTrue((f.path / f"{stem}_error_{line}.png").exists(), line)
            self.assertTrue((f.path / f"{stem}_error_{line}.html").exists(), line)
        self.assertEqual(list(f.path.glob(f"{stem}_error.png")), [])
        errors = r.messages("ERROR")
        self.assertEqual(len(errors), 4, errors)
        self.assertTrue(errors[0].startswith("Запись ID 3 (строка 3 списка ID) не обработана: "
                                             "Ошибка поиска XPATH: "), errors)
        self.assertTrue(errors[1].startswith("Запись ID 5 (строка 5 списка ID) не обработана: "),
                        errors)
        self.assertTrue(errors[2].startswith("Запись ID 8 (строка 8 списка ID) не обработана: "
                                             "Url не найден: "), errors)
        saved = [m for m in r.messages("INFO")
                 if m.startswith("Страница необработанной записи сохранена: ")]
        self.assertEqual(len(saved), 3, r.messages())
        files = failed_file(r)
        self.assertEqual(len(files), 1, files)
        self.assertEqual(files[0].read_bytes(), ('3\r\n"5";примечание\r\n8\r\n').encode("utf-8"))
        self.assertIn(f"Необработанные записи сохранены в файл {files[0].name}, всего ID: 3; "
                      "чтобы обработать их снова, укажите этот файл в idlistfile",
                      r.messages("INFO"))
        self.assertEqual(list(f.path.glob("*_remaining.txt")), [])
        summary = [m for m in r.messages("INFO") if m.startswith(SUMMARY)]
        self.assertIn("; не обработано записей: 3;", summary[0])
        last = f"Завершение работы: не обработано записей: 3, они в файле {files[0].name}"
        self.assertEqual(r.entries()[-1], ("ERROR", last))
        self.assertEqual(f.alert_text(), last)

        # The failed file as the ID list, once the pages are mended: exactly those three.
        g = self.batch(files[0].read_bytes().decode("utf-8"), ["3", "5", "8"])
        again = g.run(timeout=300)
        self.assertEqual(again.returncode, 0, again.log_text())
        self.assertEqual(sorted(self.value_ids(again), key=int), ["3", "5", "8"])
        self.assertEqual(again.messages()[-1], FINISHED)

    def test_failures_one_after_another_stop_the_run_and_every_id_is_in_one_file(self):
        ids = [str(n) for n in range(1, 9)]
        f = self.batch("".join(i + "\n" for i in ids), ids, no_button=("2", "4", "5"),
                       extra="continueonerror = on\nstopafterfailures = 2\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        done = self.value_ids(r)
        self.assertEqual(done, ["1", "3"])
        failed = failed_file(r)[0].read_text(encoding="utf-8").split("\n")[:-1]
        self.assertEqual(failed, ["2", "4", "5"])
        left = list(f.path.glob("*_remaining.txt"))[0].read_text(encoding="utf-8").split("\n")[:-1]
        self.assertEqual(left, ["6", "7", "8"])
        self.assertEqual(sorted(done + failed + left, key=int), ids)
        self.assertEqual(r.entries()[-1][0], "ERROR")
        self.assertTrue(r.entries()[-1][1].startswith("Не обработано записей подряд: 2;"),
                        r.entries()[-1])
        self.assertEqual(f.alert_text(), CRITICAL)

    def test_the_resume_entry_names_the_next_id_and_its_own_line(self):
        # The stop comes between records: the file begins with the part of the list not read
        # yet, whose first rows are blank.
        f = self.batch("1\n2\n\n\n3\n4\n", ["1", "2", "3", "4"], no_button=("1", "2"),
                       extra="continueonerror = on\nstopafterfailures = 2\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 1, r.log_text())
        stem = r.log_files()[0].rsplit("/", 1)[1][:-len(".log")]
        left = list(f.path.glob("*_remaining.txt"))
        self.assertEqual([p.name for p in left], [f"{stem}_remaining.txt"])
        self.assertEqual(left[0].read_text(encoding="utf-8"), "\n\n3\n4\n")
        self.assertIn(f"Оставшиеся ID сохранены в файл {stem}_remaining.txt: с ID 3 (строка 5 "
                      "списка ID), всего ID: 2; чтобы продолжить, укажите этот файл в idlistfile",
                      r.messages())

    def test_a_dialog_and_a_frame_left_by_a_failed_record_do_not_spoil_the_next(self):
        f = self.folder()
        pages = f.path / "cards"
        pages.mkdir()
        frame = "<iframe srcdoc=\"&lt;button id='inner'&gt;Внутри&lt;/button&gt;\"></iframe>"
        for card in range(1, 6):
            body = f'<p id="twice">{2 * card}</p>'
            if card == 2:  # the frame lacks its button: the record fails inside the frame
                body += "<iframe srcdoc='&lt;p&gt;пусто&lt;/p&gt;'></iframe>"
            else:
                body += frame
            onclick = "alert('Сохранено не всё')" if card == 4 else ""
            body = f'<button id="b" onclick="{onclick}">Жми</button>' + body
            (pages / f"{card}.html").write_text(
                f"<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>{body}</body></html>",
                encoding="utf-8")
        f.config(url=pages.as_uri() + "/", urltail=".html")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "continueonerror = yes\n[Files]"))
        f.write("ids.txt", "1\n2\n3\n4\n5\n")
        f.write("commands.txt", "жмемкнопку;//button[@id='b'];5\n"
                                "перейдемвофрейм;//iframe;5\n"
                                "жмемкнопку;//button[@id='inner'];1\n"
                                "вернемсяизфрейма\n"
                                "получитьзначение;//p[@id='twice'];5\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        lines = r.values().split("\n")[:-1]
        self.assertEqual(sorted(lines), ["1;2;", "3;6;", "5;10;"])
        self.assertEqual(failed_file(r)[0].read_text(encoding="utf-8"), "2\n4\n")
        self.assertIn("Диалог страницы закрыт: «Сохранено не всё»", r.messages("INFO"))

    def test_one_more_try_saves_a_record_that_failed_once(self):
        # The card of ID 2 has its button from its second showing on; ID 4 never has one.
        shown = {}
        lock = threading.Lock()

        class Cards(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                if not self.path.startswith("/card?id="):
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                card = self.path.rsplit("=", 1)[-1]
                with lock:
                    shown[card] = shown.get(card, 0) + 1
                    times = shown[card]
                button = (card == "2" and times > 1) or card not in ("2", "4")
                body = CARD.format(id=card, twice=2 * int(card), option="<option>срочная</option>",
                                   button='<button id="save">Сохранить</button>' if button else "")
                data = body.encode("utf-8")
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
        f = self.folder()
        f.config(url=f"http://127.0.0.1:{server.server_address[1]}/card?id=")
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "continueonerror = yes\nretryfailed = yes\n[Files]"))
        f.write("ids.txt", "1\n2\n3\n4\n5\n")
        f.write("commands.txt", READ_PICK_SAVE)
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        self.assertEqual(sorted(self.value_ids(r), key=int), ["1", "2", "3", "5"])
        self.assertEqual(failed_file(r)[0].read_text(encoding="utf-8"), "4\n")
        tries = [m for m in r.messages("INFO") if m.startswith("Повторная попытка: ")]
        self.assertEqual(tries, ["Повторная попытка: ID 2 (строка 2 списка ID)",
                                 "Повторная попытка: ID 4 (строка 4 списка ID)"])
        self.assertEqual(shown, {"1": 1, "2": 2, "3": 1, "4": 2, "5": 1})
        stem = r.log_files()[0].rsplit("/", 1)[1][:-len(".log")]
        # Both of ID 4's failures keep their evidence: the second never overwrites the first.
        self.assertEqual(len(list(f.path.glob(f"{stem}_error_4*.png"))), 2)

    def test_second_tries_do_not_count_towards_the_bound_of_failures_in_a_row(self):
        # Each failure is followed by a success; the retry pass then holds nothing but failures.
        ids = [str(n) for n in range(1, 7)]
        f = self.batch("".join(i + "\n" for i in ids), ids, no_button=("2", "4", "6"),
                       extra="continueonerror = yes\nretryfailed = yes\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        tries = [m for m in r.messages("INFO") if m.startswith("Повторная попытка: ")]
        self.assertEqual(tries, [f"Повторная попытка: ID {i} (строка {i} списка ID)"
                                 for i in ("2", "4", "6")])
        self.assertEqual(failed_file(r)[0].read_text(encoding="utf-8"), "2\n4\n6\n")
        self.assertEqual(list(f.path.glob("*_remaining.txt")), [])

    def test_three_sessions_set_aside_their_failures_and_share_the_failed_file(self):
        ids = [str(n) for n in range(1, 16)]
        f = self.batch("".join(i + "\n" for i in ids), ids, no_button=("4", "9", "13"),
                       extra="continueonerror = yes\nsessions = 3\n")
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        self.assertEqual(sorted(self.value_ids(r), key=int),
                         [i for i in ids if i not in ("4", "9", "13")])
        self.assertEqual(failed_file(r)[0].read_text(encoding="utf-8"), "4\n9\n13\n")
        errors = [m for m in r.messages("ERROR") if "не обработана: " in m]
        self.assertEqual(len(errors), 3, errors)
        for m in errors:
            self.assertRegex(m, r"^\[\d\] Запись ID (4|9|13) \(строка \d+ списка ID\) не обработана: ")

    def test_a_driver_that_ends_mid_run_still_stops_the_run(self):
        ids = [str(n) for n in range(1, 6)]
        # The second card's button never comes: its record waits (two minutes) until the driver
        # is gone, however long the test takes to find and end it.
        f = self.batch("".join(i + "\n" for i in ids), ids, no_button=("2",), watched=True,
                       commands="получитьзначение;//p[@id='twice'];5\n"
                                "жмемкнопку;//button[@id='save'];120\n")
        run = f.start()
        run.wait_for_message("/2.html успешно открылась.", timeout=120)
        # The driver ends while the second page waits: what the next request meets is a driver
        # that is gone, not a record that failed.
        os.kill(f.driver_pid(), signal.SIGKILL)
        r = run.wait(timeout=120)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(failed_file(r), [])
        left = list(f.path.glob("*_remaining.txt"))[0].read_text(encoding="utf-8").split("\n")[:-1]
        self.assertEqual(left, ["2", "3", "4", "5"])


if __name__ == "__main__":
    import unittest
    unittest.main()
