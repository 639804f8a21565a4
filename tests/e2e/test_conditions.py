"""Rows that run only when the page or the record calls for them: еслиесть / еслинет / еслиравно,
иначе, конецесли, and ошибказаписи that fails a record on purpose."""

import datetime

from harness import CRITICAL, FINISHED, Case, WatchedFolder, page_url

WARN = "//div[@id='warn']"
CLOSE_WARNING = (f"еслиесть;{WARN};1\n"
                 "жмемкнопку;//button[@id='close-warn'];5\n"
                 "конецесли\n"
                 "получитьзначение;//span[@id='closed'];5\n"
                 "получитьзначение;//span[@id='clicks'];5\n")
SAVE_CHECKED = ("жмемкнопку;//button[@id='save'];5\n"
                "еслинет;//h1[.='Пакетная правка'];1\n"
                "ошибказаписи;страница не сохранилась\n"
                "конецесли\n"
                "получитьзначение;//h1[@id='result'];5\n")
UNANSWERED = ("Страница показала диалог, на который файл команд не отвечает: «Карточка заблокирована». "
              "Ответить на него можно командой подтвердимдиалог (OK) или отклонимдиалог (Отмена) "
              "сразу после команды, которая его открыла")


def timed_entries(r):
    """[(time, level, message)] of the run log, one-line messages only."""
    out = []
    for line in r.log_text().split("\n"):
        parts = line.split("|", 2)
        if len(parts) == 3 and len(parts[0]) == 23 and parts[0][4] == "-":
            out.append((datetime.datetime.strptime(parts[0], "%Y-%m-%d %H:%M:%S,%f"),
                        parts[1], parts[2]))
    return out


def pages(r):
    """The INFO and ERROR entries of each page, by the page's ID, the page's own entry left out."""
    out, current = {}, None
    for level, message in r.entries():
        if message.startswith("Страница: ") and message.endswith(" успешно открылась."):
            current = message.split("?id=", 1)[1][:-len(" успешно открылась.")]
            out[current] = []
        elif current is not None:
            out[current].append(message)
    return out


def with_continue(f):
    f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
        "[Files]", "continueonerror = yes\n[Files]"))


class Conditions(Case):
    def test_a_record_is_skipped_by_its_columns_value(self):
        f = WatchedFolder(self)
        f.config(url=page_url("conditions.html?id="))
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "idlistheader = yes\n[Files]"))
        f.write("ids.txt", "ID;Действие\nc1;сохранить\nc2;пропустить\nc3;сохранить\n")
        f.write("commands.txt", "еслиравно;{{Действие}};сохранить\n"
                                "жмемкнопку;//button[@id='save'];5\n"
                                "конецесли\n"
                                "получитьзначение;//span[@id='clicks'];5\n")
        r = f.start().wait()
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "c1;1;\nc2;0;\nc3;1;\n")
        by_page = pages(r)
        self.assertEqual(by_page["c1"][0], "еслиравно: «сохранить» равно «сохранить», выполняем блок")
        self.assertEqual(by_page["c2"][0],
                         "еслиравно: «пропустить» не равно «сохранить», пропускаем блок")
        self.assertFalse(any(m.startswith("жмемкнопку") for m in by_page["c2"]), by_page["c2"])

    def test_a_record_is_saved_when_its_column_contains_a_part_case_counting(self):
        f = WatchedFolder(self)
        f.config(url=page_url("conditions.html?id="))
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", "idlistheader = yes\n[Files]"))
        f.write("ids.txt", "ID;Статус\nc1;Статус: В работе\nc2;Статус: в работе\nc3;Закрыт\n")
        f.write("commands.txt", "еслисодержит;{{Статус}};В работе\n"
                                "жмемкнопку;//button[@id='save'];5\n"
                                "конецесли\n"
                                "получитьзначение;//span[@id='clicks'];5\n")
        r = f.start().wait()
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "c1;1;\nc2;0;\nc3;0;\n")
        by_page = pages(r)
        self.assertEqual(by_page["c1"][0],
                         "еслисодержит: «Статус: В работе» содержит «В работе», выполняем блок")
        self.assertEqual(by_page["c2"][0],
                         "еслисодержит: «Статус: в работе» не содержит «В работе», пропускаем блок")
        self.assertEqual(by_page["c3"][0],
                         "еслисодержит: «Закрыт» не содержит «В работе», пропускаем блок")
        self.assertFalse(any(m.startswith("жмемкнопку") for m in by_page["c2"] + by_page["c3"]))

    def test_a_warning_is_closed_on_the_cards_that_show_it_and_nothing_is_clicked_elsewhere(self):
        f = WatchedFolder(self)
        f.use_proxy()
        f.config(url=page_url("conditions.html?id="))
        f.write("ids.txt", "warn1\nplain2\nwarn3\nplain4\n")
        f.write("commands.txt", CLOSE_WARNING)
        r = f.start().wait()
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "warn1;закрыто;1;\nplain2;нет;0;\nwarn3;закрыто;1;\nplain4;нет;0;\n")
        by_page = pages(r)
        for card in ("warn1", "warn3"):
            self.assertEqual(by_page[card][:2], [
                f"еслиесть: элемент {WARN} найден, выполняем блок",
                "жмемкнопку: клик по //button[@id='close-warn']"], card)
        for card in ("plain2", "plain4"):
            self.assertEqual(by_page[card][0], f"еслиесть: элемент {WARN} не найден за 1 с, пропускаем блок")
            self.assertFalse(any(m.startswith("жмемкнопку") for m in by_page[card]), by_page[card])

        # A card without the warning waits the block's second: from the log, the condition's entry
        # comes at least that long after the page's own.
        timed = timed_entries(r)
        for card in ("plain2", "plain4"):
            opened = next(i for i, e in enumerate(timed)
                          if e[2].startswith("Страница: ") and f"?id={card} " in e[2])
            waited = (timed[opened + 1][0] - timed[opened][0]).total_seconds()
            # The log's times are whole milliseconds.
            self.assertGreaterEqual(waited, 0.999, card)
        # And no longer: the condition is one look, one wait inside the page for what is left of
        # the block's time-out, one last look; no other request waits, nothing is polled.
        asked = [q for q in f.recorded_requests() if "/session/" in q["path"]]
        opens = [i for i, q in enumerate(asked) if q["method"] == "POST" and q["path"].endswith("/url")]
        for card in ("plain2", "plain4"):
            start = next(i for i in opens if asked[i]["body"]["url"].endswith("?id=" + card))
            end = next((i for i in opens if i > start), len(asked))
            page = asked[start + 1:end]
            looks = [q for q in page if q["path"].endswith("/element")
                     and (q.get("body") or {}).get("value") == WARN]
            waits = [q for q in page if q["path"].endswith("/execute/async")]
            # Each wait inside the page asks for what is left of the time-out (in whole
            # milliseconds, rounded up); a first look slower than the time-out leaves none.
            self.assertEqual(len(looks), len(waits) + 1, card)
            self.assertEqual({w["body"]["args"][0] for w in waits} - {WARN}, set(), card)
            self.assertLessEqual(sum(w["body"]["args"][1] for w in waits), 1000 + len(waits), card)
        self.assertEqual(f.alert_text(), FINISHED)

    def test_blocks_nest_and_a_block_that_does_not_run_writes_nothing(self):
        f, r = self.run_page("conditions.html", (
            "еслиесть;//div[@id='card'];1\n"
            f"еслиесть;{WARN};0\n"
            "жмемкнопку;//button[@id='close-warn'];5\n"
            "иначе\n"
            "получитьзначение;//h2;1\n"
            "еслиравно;закрыть;закрыть\n"
            "жмемкнопку;//button[@id='save'];1\n"
            "конецесли\n"
            "конецесли\n"
            "еслиравно;закрыть;оставить\n"
            "спим;30\n"
            "иначе\n"
            "получитьзначение;//h1[@id='result'];1\n"
            "конецесли\n"
            "иначе\n"
            # Never reached: the element is not looked for, the rows write nothing.
            f"еслинет;{WARN};30\n"
            "\n"
            "спим;30\n"
            "конецесли\n"
            "конецесли\n"
            "еслинет;//div[@id='card'];0\n"
            f"еслиесть;{WARN};30\n"
            "конецесли\n"
            "конецесли\n"
            "получитьзначение;//span[@id='clicks'];1\n"), ids="1\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(pages(r)["1"][:9], [
            "еслиесть: элемент //div[@id='card'] найден, выполняем блок",
            f"еслиесть: элемент {WARN} не найден за 0 с, пропускаем блок",
            "получитьзначение: получено значение: Карточка из //h2",
            "еслиравно: «закрыть» равно «закрыть», выполняем блок",
            "жмемкнопку: клик по //button[@id='save']",
            "еслиравно: «закрыть» не равно «оставить», пропускаем блок",
            "получитьзначение: получено значение: Пакетная правка из //h1[@id='result']",
            "еслинет: элемент //div[@id='card'] найден, пропускаем блок",
            "получитьзначение: получено значение: 1 из //span[@id='clicks']",
        ])
        self.assertEqual(r.values(), "1;Карточка;Пакетная правка;1;\n")

    def test_a_condition_looks_in_the_current_frame(self):
        f, r = self.run_page("frames.html", (
            "перейдемвофрейм;//iframe[@id='inner'];5\n"
            "еслиесть;//button[@id='ask'];0\n"
            "получитьзначение;//p[@id='where'];1\n"
            "конецесли\n"
            "еслинет;//iframe;0\n"
            "жмемкнопку;//button[@id='press'];1\n"
            "конецесли\n"
            "вернемсяизфрейма\n"
            "еслиесть;//button[@id='ask'];0\n"
            "спим;30\n"
            "конецесли\n"
            "получитьзначение;//span[@id='pressed'];1\n"))
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;фрейм;нет;\n")
        self.assertIn("еслинет: элемент //iframe не найден за 0 с, выполняем блок", r.messages("INFO"))
        self.assertIn("еслиесть: элемент //button[@id='ask'] не найден за 0 с, пропускаем блок",
                      r.messages("INFO"))

    def test_a_condition_that_cannot_look_stops_the_run(self):
        for name, row in [("еслиесть", "еслиесть;//div[;5"), ("еслинет", "еслинет;//div[@id=;0")]:
            with self.subTest(name):
                f, r = self.run_page("conditions.html",
                                     row + "\nжмемкнопку;//button[@id='save'];1\nконецесли\n"
                                     "получитьзначение;//span[@id='clicks'];1\n")
                self.assertEqual(r.returncode, 1, r.log_text())
                errors = r.messages("ERROR")
                self.assertEqual(len(errors), 1, r.messages())
                self.assertTrue(errors[0].startswith("Ошибка поиска XPATH: " + row.split(";")[1] + ": "),
                                errors)
                self.assertFalse(any(m.startswith(name + ":") for m in r.messages("INFO")))
                self.assertEqual(r.values(), "1;")
                self.assertEqual(f.alert_text(), CRITICAL)

    def test_with_continueonerror_a_conditions_fault_fails_that_record_only(self):
        f = self.folder()
        f.config(url=page_url("conditions.html?id="))
        with_continue(f)
        f.write("ids.txt", "warn1\nalert2\nwarn3\n")
        f.write("commands.txt", CLOSE_WARNING)
        r = f.run(timeout=300)
        self.assertEqual(r.returncode, 3, r.log_text())
        self.assertEqual(sorted(r.values().split("\n")[:-1]), ["warn1;закрыто;1;", "warn3;закрыто;1;"])
        self.assertEqual(r.messages("ERROR")[0],
                         "Запись ID alert2 (строка 2 списка ID) не обработана: " + UNANSWERED)
        failed = sorted(r.folder.glob("*_failed.txt"))
        self.assertEqual(failed[0].read_text(encoding="utf-8"), "alert2\n")

    def test_ошибказаписи_fails_the_record_a_page_does_not_fail_by_itself(self):
        with self.subTest("stops the run"):
            f, r = self.run_page("conditions.html", SAVE_CHECKED, ids="ok1\nlost2\nok3\n")
            self.assertEqual(r.returncode, 1, r.log_text())
            self.assertEqual(r.values(), "ok1;Пакетная правка;\nlost2;")
            by_page = pages(r)
            self.assertIn("еслинет: элемент //h1[.='Пакетная правка'] найден, пропускаем блок",
                          by_page["ok1"])
            self.assertIn("еслинет: элемент //h1[.='Пакетная правка'] не найден за 1 с, выполняем блок",
                          by_page["lost2"])
            self.assertEqual(r.messages("ERROR"), ["ошибказаписи: страница не сохранилась"])
            self.assertEqual(f.alert_text(), CRITICAL)
        with self.subTest("fails the record"):
            f = self.folder()
            f.config(url=page_url("conditions.html?id="))
            with_continue(f)
            f.write("ids.txt", "ok1\nlost2\nok3\n")
            f.write("commands.txt", SAVE_CHECKED)
            r = f.run(timeout=300)
            self.assertEqual(r.returncode, 3, r.log_text())
            self.assertEqual(sorted(r.values().split("\n")[:-1]),
                             ["ok1;Пакетная правка;", "ok3;Пакетная правка;"])
            self.assertEqual(r.messages("ERROR")[0], "Запись ID lost2 (строка 2 списка ID) не обработана: "
                                                     "ошибказаписи: страница не сохранилась")
            self.assertEqual(sorted(r.folder.glob("*_failed.txt"))[0].read_text(encoding="utf-8"),
                             "lost2\n")

    def test_a_block_that_is_not_closed_is_found_before_the_browser_starts(self):
        for name, commands, says in [
            ("no конецесли", "спим;0\nеслиесть;//a;1\nспим;0\n",
             "строка 2: блок «еслиесть» не закрыт"),
            ("a second иначе", "еслиравно;a;b\nиначе\nиначе\nконецесли\n",
             "строка 3: второе «иначе» в блоке строки 1"),
            ("an extra field", "еслинет;//a;1;жмемкнопку\nконецесли\n",
             "строка 1: в строке «еслинет» лишние поля"),
        ]:
            with self.subTest(name):
                f, r = self.run_page("conditions.html", commands)
                self.assertEqual(r.returncode, 2, r.stdout)
                errors = r.messages("ERROR")
                self.assertEqual(len(errors), 1, r.messages())
                self.assertIn("Файл команд «commands.txt», " + says, errors[0])
                self.assertFalse((f.path / "browser.pids").exists())
