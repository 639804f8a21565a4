import datetime
import time

from harness import CRITICAL, FINISHED, Case

ITEM = "//ul[@class='menu'][not(@hidden)]/li[.='Да']"


class Tabs(Case):
    def test_going_to_the_last_tab_and_back(self):
        f, r = self.run_page("tabs.html",
                                 "жмемкнопку;//a[@id='open'];5\n"
                                 "прокрутимдоэлемента;//span[@id='opened'];30\n"
                                 "перейдемнавкладку; 1 ;-1\n"
                                 "получитьзначение;//h1;5\n"
                                 "перейдемнавкладку;0;0\n"
                                 "получитьзначение;//h1;5\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;Вторая;Первая;\n")
        self.assertIn("перейдемнавкладку: перешли на вкладку -1", r.messages())
        self.assertIn("перейдемнавкладку: перешли на вкладку 0", r.messages())
        # The pause comes before the switch: a second between the tab's arrival and the switch.
        entries = r.log_text().splitlines()
        click = next(e for e in entries if "прокрутимдоэлемента" in e)
        switch = next(e for e in entries if "вкладку -1" in e)
        stamp = lambda e: datetime.datetime.strptime(e[:23], "%Y-%m-%d %H:%M:%S,%f")
        self.assertGreaterEqual(stamp(switch) - stamp(click), datetime.timedelta(seconds=1))

    def test_the_next_page_opens_in_the_tab_the_commands_ended_in(self):
        f, r = self.run_page("tabs.html",
                                 "получитьзначение;//span[@id='name'];5\n"
                                 "жмемкнопку;//a[@id='open'];5\n"
                                 "прокрутимдоэлемента;//span[@id='opened'];30\n"
                                 "перейдемнавкладку;0;-1\n", ids="1\n2\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;новая;\n2;вторая;\n")

    def test_closing_the_first_of_two_tabs_leaves_the_session_on_the_other(self):
        f, r = self.run_page("tabs.html",
                                 "жмемкнопку;//a[@id='open'];5\n"
                                 "прокрутимдоэлемента;//span[@id='opened'];30\n"
                                 "закроемвкладку;0;7\n"
                                 "получитьзначение;//h1;5\n"
                                 "спим;0\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;Вторая;\n")
        self.assertIn("закроемвкладку: закрыли на вкладку 7", r.messages())
        self.assertIn("спим: поспали 0", r.messages())
        self.assertEqual(f.alert_text(), FINISHED)

    def test_tab_faults_stop_the_run_in_order(self):
        for name, commands, error in [
            ("index beyond the tabs", "перейдемнавкладку;0;2\n",
             "перейдемнавкладку: нет вкладки с индексом 2, открыто вкладок: 1"),
            ("index beyond the tabs from the end", "перейдемнавкладку;0;-2\n",
             "перейдемнавкладку: нет вкладки с индексом -2, открыто вкладок: 1"),
            ("closing the last tab", "закроемвкладку;0;0\n", "открыта только одна вкладка"),
        ]:
            with self.subTest(name):
                f, r = self.run_page("tabs.html", commands + "получитьзначение;//h1;5\n")
                self.assertEqual(r.returncode, 1, r.log_text())
                self.assertIn(error, r.messages("ERROR")[-1])
                self.assertEqual(r.values(), "1;")
                self.assertEqual(f.alert_text(), CRITICAL)


class Block(Case):
    def test_nothing_selected_gives_zero_counts(self):
        f, r = self.run_page("block.html", "блокциклсписокидата;1;//div[@class='none'];//li;//input[@class='none'];01.01.2024\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.messages()[1:4], [
            "блокциклсписокидата: найдено элементов [выпадающий список] в блоке: 0",
            "блокциклсписокидата: найдено элементов [дата] в блоке: 0",
            "блокциклсписокидата: c параметрами //div[@class='none'], //li, //input[@class='none'], 01.01.2024",
        ])

    def test_every_list_and_date_field_of_the_block_is_set(self):
        f, r = self.run_page("block.html", 
            f"блокциклсписокидата;2;//div[@class='dd'];{ITEM};//input[@class='date'];15.07.2024\n"
            "получитьзначение;//div[@id='dd1'];1\nполучитьзначение;//div[@id='dd2'];1\n"
            "получитьзначение;//div[@id='dd3'];1\nполучитьзначениеатрибута;//input[@id='d1'];1\n"
            "получитьзначениеатрибута;//input[@id='d2'];1\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;Да;Да;Да;15.07.2024;15.07.2024;\n")
        self.assertEqual(r.messages()[1:3], [
            "блокциклсписокидата: найдено элементов [выпадающий список] в блоке: 3",
            "блокциклсписокидата: найдено элементов [дата] в блоке: 2",
        ])

    def test_an_item_that_never_comes_stops_before_any_date_field(self):
        f, r = self.run_page("block.html", 
            f"блокциклсписокидата;0.5;//div[@class='dd'];{ITEM};//input[@class='date'];15.07.2024\n",
            ids="broken\n")
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.entries()[-1],
                         ("ERROR", f"Ошибка поиска XPATH [значение в dropdown]: {ITEM}"))
        self.assertNotIn("[дата]", r.log_text())
        self.assertEqual(f.alert_text(), CRITICAL)
        # The first list was set before the stop; the date fields were never touched.
        self.assertEqual(f.page_script(
            "return ['dd1', 'dd2', 'dd3', 'd1', 'd2'].map(function (id) {"
            "  var e = document.getElementById(id); return e.value !== undefined ? e.value : e.textContent; });"),
            ["Да", "—", "—", "31.12.1999", ""])
