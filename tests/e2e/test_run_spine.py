from harness import BANNER, CRITICAL, FINISHED, Case, closed_port, page_url


class GoodRun(Case):
    def test_several_ids_open_in_order_and_fill_the_value_file(self):
        f = self.folder()
        f.config()
        f.write("ids.txt", "1\n22;ignored\nтри\n")
        f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")
        r = f.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout, BANNER + "\n")
        url = page_url("page.html?id=")
        self.assertEqual(r.messages(), [
            f"Страница: {url}1 успешно открылась.",
            f"получитьзначение: получено значение: 1 из //p[@id='id']",
            f"Страница: {url}22 успешно открылась.",
            f"получитьзначение: получено значение: 22 из //p[@id='id']",
            f"Страница: {url}три успешно открылась.",
            f"получитьзначение: получено значение: три из //p[@id='id']",
            FINISHED,
        ])
        self.assertEqual(r.values(), "1;1;\n22;22;\nтри;три;\n")
        self.assertEqual(f.alert_text(), FINISHED)
