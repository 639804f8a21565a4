"""An element the page replaces between its find and the action is found again and acted on."""

import time

from harness import CRITICAL, FINISHED, Case

SEEN = "получитьзначение;//span[@id='seen'];0\n"
REDRAWN = "получитьзначение;//span[@id='redrawn'];0\n"


class RedrawnForm(Case):
    def test_every_element_command_acts_on_the_field_that_replaced_the_one_it_found(self):
        # Each row: the command, then what the page saw. The page replaces the control right after
        # the clickable wait's last look at it, so the element the wait found is stale when it is
        # acted on.
        cases = [
            ("жмемкнопку;//button[@id='save'];5\n", "save"),
            ("двойнойклик;//button[@id='twice'];5\n", "twice"),
            ("выборизсписка;//select[@id='prio'];5;2\n", "high"),
            ("выборизспискапотексту;//select[@id='prio'];5;Обычный\n", "normal"),
        ]
        for row, expected in cases:
            with self.subTest(row=row):
                f, r = self.run_page("redraw.html", row + SEEN + REDRAWN)
                self.assertEqual(r.returncode, 0, r.log_text())
                self.assertEqual(r.messages("ERROR"), [])
                self.assertEqual(f.alert_text(), FINISHED)
                # The page replaced the control once, and the new one got the action.
                self.assertEqual(r.values(), f"1;{expected};1;\n", r.log_text())

    def test_an_element_replaced_every_time_fails_once_the_wait_is_over(self):
        started = time.monotonic()
        f, r = self.run_page("redraw.html", "жмемкнопку;//button[@id='forever'];1\n")
        self.assertEqual(r.returncode, 1, r.log_text())
        errors = r.messages("ERROR")
        self.assertEqual(len(errors), 1, errors)
        self.assertTrue(errors[0].startswith(
            "жмемкнопку: браузер не выполнил команду с элементом //button[@id='forever']: "
            "stale element reference"), errors)
        self.assertEqual(f.alert_text(), CRITICAL)
        self.assertLess(time.monotonic() - started, 60)
