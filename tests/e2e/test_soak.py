"""A long batch: every ID gets its pages's entries and its value-file line, and the program's
memory does not grow with the number of IDs."""

from harness import FINISHED, SANITIZED, Case, WatchedFolder, page_url

URL = page_url("page.html?id=")
COMMANDS = ("# short script: one read, one pause, one skipped row\n"
            "получитьзначение;//p[@id='id'];5\n"
            "спим;0\n"
            "неизвестнаякоманда;x\n")


class Soak(Case):
    def batch(self, count):
        f = WatchedFolder(self)
        f.config()
        ids = [f"ID-{n}-номер" for n in range(1, count + 1)]
        f.write("ids.txt", "".join(i + "\n" for i in ids))
        f.write("commands.txt", COMMANDS)
        run = f.start()
        r = run.wait(timeout=900)
        self.assertEqual(r.returncode, 0, r.stdout)
        expected = []
        for i in ids:
            expected += [f"Страница: {URL}{i} успешно открылась.",
                         f"получитьзначение: получено значение: {i} из //p[@id='id']",
                         "спим: поспали 0"]
        self.assertEqual(r.messages(), expected + [FINISHED])
        self.assertEqual(r.values(), "".join(f"{i};{i};\n" for i in ids))
        self.assertEqual(f.alert_text(), FINISHED)
        f.cleanup()
        return run.peak_kb

    def test_300_ids_in_the_memory_of_10(self):
        small = self.batch(10)
        large = self.batch(300)
        print(f"\npeak RSS of tarvik (VmHWM): {small} kB at 10 IDs, {large} kB at 300 IDs")
        self.assertGreater(small, 0)
        if SANITIZED:
            self.skipTest("both runs checked; peak memory is the sanitizer's in this build")
        # 10 % or 2 MiB, whichever is more: what the page cache lends a run's file-backed pages
        # varies with the machine's load by a few hundred kB; a cost per row or page does not hide
        # in it.
        self.assertLessEqual(large, small + max(small // 10, 2048))
