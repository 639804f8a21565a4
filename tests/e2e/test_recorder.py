"""Recording a command file: the operator's actions are made by the test through a second WebDriver
client on the program's own session, as the driver allows, and the file that comes out runs the
batch."""

import os
import signal
import time
import urllib.request
import json

from harness import Case, Server, WatchedFolder

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
ALT = "\ue00a"
TAB = "\ue004"
RECORDING = "Работайте на странице как обычно."

# The first record: an ID, a status and a date, as a spreadsheet gives them.
IDS = "1001;Закрыт;2024-07-15\n1002;Новый;2024-07-16\n1003;В работе;2024-07-17\n"

SAVED = "id=1001 | status=Закрыт | notify=да | comment=Проверено 1001 | visit=2024-07-15 | note=Позвонить"

EXPECTED = [
    "# Список «Статус»: «Закрыт»",
    "выборизсписка;//select[@name='status'];10;2",
    "# Флажок «Уведомить клиента»",
    "чекбоксклик;//input[@id='notify'];10",
    "# Поле «Комментарий»: «Проверено 1001»",
    "задатьзначение;//input[@id=//label[normalize-space()='Комментарий']/@for];10;Проверено {{1}}",
    "# Поле даты «Визит»: «2024-07-15»",
    "датувкалендарь;//input[@id='visit'];10;{{3}}",
    "# Прочитать: Элемент «Клиент 1001»",
    "получитьзначение;//span[@id='name'];10",
    "# Фрейм «Заметки»",
    "перейдемвофрейм;//iframe[@id='notes'];10",
    "# Поле «note»: «Позвонить»",
    "задатьзначение;//textarea[@name='note'];10;Позвонить",
    "# Кнопка «Добавить»",
    "жмемкнопку;//button[normalize-space()='Добавить'];10",
    "# Из фрейма в страницу",
    "вернемсяизфрейма",
    "# Ссылка «Печать»",
    "жмемкнопку;//a[@id='print'];10",
    "# Вкладка «Печать 1001»",
    "перейдемнавкладку;1;-1",
    "# Прочитать: Элемент «Печать карточки 1001»",
    "получитьзначение;//span[@id='printed'];10",
    "# Закрыть вкладку «Печать 1001»",
    "закроемвкладку;1;0",
    "# Кнопка «Сохранить»",
    "жмемкнопку;//button[normalize-space()='Сохранить'];10",
    "# Диалог «Сохранить карточку?»: ОК",
    "подтвердимдиалог;10",
    # A long text is named by its first 59 characters.
    "# Прочитать: Элемент «" + SAVED[:59] + "…»",
    "получитьзначение;//span[@id='result'];10",
]

# The same work written by hand, with XPaths of a person's own.
BY_HAND = """выборизсписка;//form//select;5;2
чекбоксклик;//input[@type='checkbox'];5
задатьзначение;//input[@id='mat-input-4'];5;Проверено {{1}}
датувкалендарь;//input[@type='date'];5;{{3}}
получитьзначение;//p/span;5
перейдемвофрейм;//iframe;5
задатьзначение;//textarea;5;Позвонить
жмемкнопку;//button[.='Добавить'];5
вернемсяизфрейма
жмемкнопку;//a[.='Печать'];5
перейдемнавкладку;1;-1
получитьзначение;//span;5
закроемвкладку;1;0
жмемкнопку;//button[.='Сохранить'];5
подтвердимдиалог;5
получитьзначение;//span[@id='result'];5
"""


class Operator:
    """A second client of the program's session: what the operator's hands would do."""

    def __init__(self, folder):
        self.folder = folder
        deadline = time.monotonic() + 120
        while True:
            sessions = folder.driver_get("/sessions")
            if sessions and sessions.get("value"):
                self.sid = sessions["value"][0]["id"]
                break
            if time.monotonic() > deadline:
                raise AssertionError("no session of the program")
            time.sleep(0.1)

    def call(self, method, path, body=None):
        port = self.folder.driver_port()
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{port}/session/{self.sid}{path}",
                                         method=method, data=data,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as r:
                return json.load(r)["value"]
        except urllib.error.HTTPError as e:
            raise AssertionError(f"{method} {path}: {e.read()!r}")

    def find(self, xpath):
        return self.call("POST", "/element", {"using": "xpath", "value": xpath})[ELEMENT]

    def ready(self, timeout=120):
        """Waits until the recorder is in the page or frame at hand: a hand acts only on what it
        sees, and a page just loaded gets the recorder a poll later, later still on a slow
        build."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.script("return !!window.__tarvikRecorder;"):
                    return
            except AssertionError:
                pass
            if time.monotonic() > deadline:
                raise AssertionError("the recorder never came into the page")
            time.sleep(0.05)

    def click(self, xpath):
        self.ready()
        self.call("POST", f"/element/{self.find(xpath)}/click", {})

    def type(self, xpath, text):
        self.ready()
        self.call("POST", f"/element/{self.find(xpath)}/value", {"text": text})

    def script(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def alt_click(self, xpath):
        self.ready()
        el = {ELEMENT: self.find(xpath)}
        self.call("POST", "/actions", {"actions": [
            {"type": "key", "id": "keys", "actions": [
                {"type": "keyDown", "value": ALT}, {"type": "pause", "duration": 0},
                {"type": "pause", "duration": 0}, {"type": "pause", "duration": 0},
                {"type": "keyUp", "value": ALT}]},
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
                {"type": "pause", "duration": 0},
                {"type": "pointerMove", "origin": el, "x": 0, "y": 0},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                {"type": "pause", "duration": 0}]}]})
        self.call("DELETE", "/actions")

    def frame(self, xpath=None):
        self.call("POST", "/frame", {"id": None if xpath is None else {ELEMENT: self.find(xpath)}})

    def handles(self):
        return self.call("GET", "/window/handles")

    def window(self):
        return self.call("GET", "/window")


def recorded(folder, name="recorded.txt"):
    p = folder.path / name
    return p.read_bytes().decode("utf-8").split(os.linesep)[:-1] if p.exists() else []


def wait_for_rows(run, folder, count, timeout=60):
    """Waits until the recorded file holds `count` command rows (every one after its comment)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        rows = recorded(folder)
        if len(rows) >= 2 * count:
            return rows
        if run.proc.poll() is not None:
            raise AssertionError(f"tarvik ended while recording: {rows}")
        time.sleep(0.05)
    raise AssertionError(f"not {count} rows within {timeout} s: {recorded(folder)}")


def looks(op):
    """How many times the program has looked at the page in hand."""
    return int(op.script("return document.querySelector('tarvik-recorder').dataset.looks;"))


def after_a_look(op):
    """Returns once the program has looked at the page after the action just made: the moment
    the action has left the page."""
    seen = looks(op)
    deadline = time.monotonic() + 60
    while looks(op) <= seen:
        if time.monotonic() > deadline:
            raise AssertionError("the program did not look at the page again")
        time.sleep(0.02)


# Columns a card's address, its texts and its list's index happen to share with the first record.
CASE_IDS = "1001;Ivanov;1;2024-07-15\n1002;Petrov;0;2024-07-16\n"

CASE_EXPECTED = [
    "# Список «Приоритет»: «Обычный»",
    "выборизсписка;//select[@name='priority'];10;1",
    "# Поле «Тема»: «{{2}} and {{x}}»",
    "задатьзначение;//input[@id='subject'];10;{{{{2}} and {{{{x}}",
    "# Поле даты «Срок»: «2024-07-15»",
    "датувкалендарь;//input[@id='due'];10;{{4}}",
    "# Прочитать: Элемент «02.03.2025 (опоздание около 1001 месяца)»",
    "получитьзначение;//section[@id='facts']/div;10",
    "# Поле «Примечание»: «Позвонить»",
    "задатьзначение;//textarea[@name='issue[notes]'];10;Позвонить",
    "# Кнопка «Сохранить {{draft}}»",
    "жмемкнопку;//button[normalize-space()='Сохранить {{{{draft}}'];10",
]


class Recording(Case):
    def start(self, taken=(), page="recorder/card.html?id=", ids=IDS):
        server = Server(self)
        f = WatchedFolder(self)
        f.config(url=server.url(page))
        text = (f.path / "config.ini").read_text(encoding="utf-8")
        f.write("config.ini", text.replace("[Files]", "recordcommands = recorded.txt\n[Files]"))
        f.write("ids.txt", ids)
        for name in taken:
            f.write(name, "earlier\n")
        run = f.start()
        run.wait_for_message(RECORDING, timeout=120)
        return server, f, run

    def test_the_operators_work_on_one_record_becomes_the_command_file_that_runs_the_batch(self):
        server, f, run = self.start()
        op = Operator(f)
        # A chosen item or a typed value is written once the next action shows it was the last
        # change of its element.
        steps = [
            (0, lambda: op.click("//option[.='Закрыт']")),
            (2, lambda: op.click("//input[@id='notify']")),
            (2, lambda: op.type("//input[@id='mat-input-4']", "Проверено 1001" + TAB)),
            (3, lambda: op.script("var e = document.getElementById('visit'); e.value = '2024-07-15';"
                                  "e.dispatchEvent(new Event('change', {bubbles: true}));")),
            (5, lambda: op.alt_click("//span[@id='name']")),
        ]
        for count, act in steps:
            act()
            wait_for_rows(run, f, count)
        # The read's click never reached the page.
        self.assertIsNone(op.script("return document.getElementById('name').dataset.clicked || null;"))
        op.frame("//iframe[@id='notes']")
        op.type("//textarea", "Позвонить")
        op.click("//button[.='Добавить']")
        wait_for_rows(run, f, 8)
        op.frame(None)
        op.click("//a[@id='print']")
        wait_for_rows(run, f, 10)
        # The program goes to the tab the page opened, as the operator's eyes do.
        deadline = time.monotonic() + 60
        while len(op.handles()) < 2 or op.window() != op.handles()[-1]:
            self.assertLess(time.monotonic(), deadline, "the program did not go to the new tab")
            time.sleep(0.05)
        op.alt_click("//span[@id='printed']")
        wait_for_rows(run, f, 12)
        op.call("DELETE", "/window")
        op.call("POST", "/window", {"handle": op.handles()[0]})
        wait_for_rows(run, f, 13)
        # The page's confirm holds the recorder's scripts until it is answered.
        op.click("//button[.='Сохранить']")
        deadline = time.monotonic() + 60
        while True:
            try:
                if op.call("GET", "/alert/text") == "Сохранить карточку?":
                    break
            except AssertionError:
                pass
            self.assertLess(time.monotonic(), deadline, "no confirm")
            time.sleep(0.05)
        op.call("POST", "/alert/accept", {})
        deadline = time.monotonic() + 60
        while True:
            try:
                if op.script("return !!document.getElementById('result');"):
                    break
            except AssertionError:
                pass
            self.assertLess(time.monotonic(), deadline, "the saved page did not come")
            time.sleep(0.05)
        op.alt_click("//span[@id='result']")
        wait_for_rows(run, f, 16)
        # The panel counts the rows at the next look.
        deadline = time.monotonic() + 60
        while op.script("return document.querySelector('tarvik-recorder').shadowRoot"
                        ".querySelector('span').textContent;") != "Строк: 16":
            self.assertLess(time.monotonic(), deadline, "the panel does not count 16 rows")
            time.sleep(0.05)
        op.script("document.querySelector('tarvik-recorder').shadowRoot.querySelector('button').click();")
        r = run.wait(timeout=120)
        self.assertEqual(r.returncode, 0, r.log_text())
        done = "Запись команд окончена: в файл «" + str(f.path / "recorded.txt") + "» записано строк команд: 16"
        self.assertEqual(r.messages()[-1], done)
        self.assertIn(done, r.stdout)
        self.assertIn("Alt", r.stdout)
        self.assertEqual(recorded(f), EXPECTED)
        self.assertEqual(r.value_files(), [])

        # The recorded file runs the batch as the same work written by hand does.
        values = {}
        for name, commands in (("recorded", (f.path / "recorded.txt").read_bytes()),
                               ("by hand", BY_HAND.encode())):
            with self.subTest(name):
                g = self.folder()
                g.config(url=server.url("recorder/card.html?id="))
                g.write("ids.txt", IDS)
                g.write("commands.txt", commands)
                result = g.run(timeout=300)
                self.assertEqual(result.returncode, 0, result.log_text())
                values[name] = result.values()
        self.assertEqual(values["recorded"], values["by hand"])
        self.assertEqual(len(values["recorded"].splitlines()), 3)
        self.assertIn("Клиент 1003", values["recorded"])

    def test_ctrl_c_or_a_closed_browser_ends_the_recording_and_a_taken_name_is_kept(self):
        for ending in ("Ctrl+C", "closed window"):
            with self.subTest(ending):
                server, f, run = self.start(taken=["recorded.txt"])
                op = Operator(f)
                op.click("//input[@id='notify']")
                deadline = time.monotonic() + 60
                while len(recorded(f, "recorded_1.txt")) < 2:
                    self.assertLess(time.monotonic(), deadline, "no row")
                    time.sleep(0.05)
                if ending == "Ctrl+C":
                    os.kill(run.proc.pid, signal.SIGINT)
                else:
                    op.call("DELETE", "/window")
                r = run.wait(timeout=60)
                self.assertEqual(r.returncode, 0, r.log_text())
                self.assertEqual(r.messages()[-1], "Запись команд окончена: в файл «" +
                                 str(f.path / "recorded_1.txt") + "» записано строк команд: 1")
                self.assertEqual((f.path / "recorded.txt").read_text(encoding="utf-8"), "earlier\n")
                self.assertEqual(recorded(f, "recorded_1.txt"),
                                 ["# Флажок «Уведомить клиента»", "чекбоксклик;//input[@id='notify'];10"])
                if ending == "Ctrl+C":
                    # The panel says the recording is over.
                    self.assertEqual(op.script("return document.querySelector('tarvik-recorder')"
                                               ".shadowRoot.querySelector('b').textContent;"),
                                     "Запись окончена")

    def test_a_list_without_an_id_stops_before_the_browser(self):
        f = self.folder()
        f.config()
        text = (f.path / "config.ini").read_text(encoding="utf-8")
        f.write("config.ini", text.replace("[Files]", "recordcommands = recorded.txt\n[Files]"))
        f.write("ids.txt", "\n\n")
        r = f.run(timeout=60)
        self.assertEqual(r.returncode, 2, r.log_text())
        self.assertIn("В списке ID «ids.txt» нет ни одного ID: записывать команды не на чем", r.stdout)
        self.assertFalse((f.path / "recorded.txt").exists())
        self.assertFalse((f.path / "browser.pids").exists())

    def test_a_card_recorded_with_its_own_values_runs_every_record_and_keeps_its_last_click(self):
        server, f, run = self.start(page="recorder/case.html?name={{2}}&id=", ids=CASE_IDS)
        op = Operator(f)
        # The card the batch would open for the first record, its columns in the address.
        op.ready()
        self.assertEqual(op.call("GET", "/url"),
                         server.url("recorder/case.html?name=Ivanov&id=1001"))
        op.click("//option[.='Обычный']")
        op.type("//input[@id='subject']", "{{2}} and {{x}}" + TAB)
        # A date typed as a person types it is complete again at every digit of the year.
        op.script("var e = document.getElementById('due');"
                  "['0002-07-15', '0020-07-15', '0202-07-15', '2024-07-15'].forEach(function (v) {"
                  "  e.value = v; e.dispatchEvent(new Event('change', {bubbles: true})); });")
        op.alt_click("//section[@id='facts']/div")
        op.type("//textarea", "Позвонить")
        op.click("//button")
        # The operator closes the window as soon as the click has left the page.
        after_a_look(op)
        op.call("DELETE", "/window")
        r = run.wait(timeout=60)
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(recorded(f), CASE_EXPECTED)
        self.assertEqual(r.messages()[-1], "Запись команд окончена: в файл «" +
                         str(f.path / "recorded.txt") + "» записано строк команд: 6")

        # Every record gets its own card, its own date, the same item and the text as typed.
        g = self.folder()
        g.config(url=server.url("recorder/case.html?name={{2}}&id="))
        g.write("ids.txt", CASE_IDS)
        g.write("commands.txt", (f.path / "recorded.txt").read_bytes() +
                "получитьзначение;//p[@id='saved'][.!=''];10\n".encode())
        result = g.run(timeout=300)
        self.assertEqual(result.returncode, 0, result.log_text())
        self.assertEqual(result.values().splitlines(), [
            "1001;02.03.2025 (опоздание около 1001 месяца);who=Ivanov | priority=Обычный | "
            "subject={{2}} and {{x}} | due=2024-07-15 | notes=Позвонить;",
            "1002;02.03.2025 (опоздание около 1002 месяца);who=Petrov | priority=Обычный | "
            "subject={{2}} and {{x}} | due=2024-07-16 | notes=Позвонить;",
        ])
