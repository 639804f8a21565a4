"""выборизспискапотексту: a list item chosen by the text a spreadsheet's column holds."""

from harness import CRITICAL, FINISHED, Case, WatchedFolder, page_url

STATUS = "//select[@id='status']"


def with_header(f):
    f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
        "[Files]", "idlistheader = yes\n[Files]"))


class ListByText(Case):
    def folder(self):
        return WatchedFolder(self)

    def test_the_item_is_chosen_by_its_text_as_a_person_reads_it(self):
        f = self.folder()
        f.config(url=page_url("statuses.html?id="))
        with_header(f)
        # Blanks around and inside, a no-break space in the page's item: none of them count.
        f.write("ids.txt", "ID;Статус\n1; Закрыт \n2;В  работе\n3;Новый\n")
        f.write("commands.txt", f"выборизспискапотексту;{STATUS};5;{{{{Статус}}}}\n"
                                "получитьзначение;//span[@id='seen'];0\n"
                                f"получитьзначениеатрибута;{STATUS};0\n")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.log_text())
        # The page's change event saw each choice; the item already chosen is left as it is.
        self.assertEqual(r.values(), "1;closed;closed;\n2;work;work;\n3;нет;new;\n")
        chosen = [m for m in r.messages("INFO") if m.startswith("выборизспискапотексту")]
        self.assertEqual(chosen, [
            f"выборизспискапотексту: выбран из выпадающего списка пункт «Закрыт» из {STATUS}",
            f"выборизспискапотексту: выбран из выпадающего списка пункт «В работе» из {STATUS}",
            f"выборизспискапотексту: выбран из выпадающего списка пункт «Новый» из {STATUS}",
        ])
        self.assertEqual(f.alert_text(), FINISHED)

    def test_no_such_item_names_the_text_and_five_of_the_lists_items(self):
        # Letters as written: a small «з» is another item.
        f, r = self.run_page("statuses.html", f"выборизспискапотексту;{STATUS};1;закрыт\n")
        self.assertEqual(r.returncode, 1, r.log_text())
        self.assertEqual(r.messages("ERROR"), [
            "выборизспискапотексту: в списке нет пункта «закрыт»; есть: «Новый», «В работе», "
            f"«Закрыт», «Отложен», «Отклонён», … (список {STATUS})"])
        self.assertFalse(any(m.startswith("выборизспискапотексту") for m in r.messages("INFO")))
        self.assertEqual(f.alert_text(), CRITICAL)

    def test_a_list_whose_items_load_late_is_waited_for_within_the_same_time_out(self):
        # The page adds the items a second after the click; the wait of 30 s leaves room.
        f, r = self.run_page("late-options.html", "жмемкнопку;//button[@id='load'];5\n"
                                                  "выборизспискапотексту;//select[@id='late'];30;B\n"
                                                  "получитьзначениеатрибута;//select[@id='late'];0\n")
        self.assertEqual(r.returncode, 0, r.log_text())
        self.assertEqual(r.values(), "1;b;\n")

    def test_no_more_requests_than_the_item_by_its_number(self):
        counts = {}
        for name, row in [("by number", f"выборизсписка;{STATUS};5;1"),
                          ("by text", f"выборизспискапотексту;{STATUS};5; В работе")]:
            f = self.folder()
            f.use_proxy()
            f.config(url=page_url("statuses.html?id="))
            f.write("ids.txt", "1\n")
            f.write("commands.txt", row + "\nполучитьзначение;//span[@id='seen'];0\n")
            r = f.run()
            self.assertEqual(r.returncode, 0, r.log_text())
            self.assertEqual(r.values(), "1;work;\n", name)
            asked = [q for q in f.recorded_requests() if "/session/" in q["path"]]
            counts[name] = len(asked)
        self.assertLessEqual(counts["by text"], counts["by number"], counts)
