"""Servers that close a keep-alive connection left idle (drivers do, and so do the proxies in front
of a Selenium Grid: nginx after 75 s; here the recording proxy, after 1 s): a run whose
connection sits idle longer goes on over a new connection, through a remote server as with the
local driver, whether a pause in the command file left it idle or a second session that waited
while the first one logged in."""

import subprocess

from harness import FINISHED, PROXY, PYTHON, Case, WatchedFolder, page_url
from session_app import SessionApp

IDLE_CLOSE_S = 1


def start_remote_proxy(testcase, folder, idle_close_s=IDLE_CLOSE_S):
    """The recording proxy as a remote WebDriver server of its own, closing connections idle for
    `idle_close_s` (0: never); returns its address for remoteurl."""
    proc = subprocess.Popen([PYTHON, str(PROXY), str(folder.path / "driver-requests.jsonl"), "0",
                             str(idle_close_s), "--port=0"],
                            cwd=folder.path, env=folder.environment(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)

    def stop():
        proc.kill()
        proc.wait()
        proc.stdout.close()
    testcase.addCleanup(stop)
    line = proc.stdout.readline().decode()
    testcase.assertTrue(line.startswith("port "), f"the proxy did not start: {line!r}")
    return f"http://127.0.0.1:{int(line[5:])}"


class IdleConnectionsClosed(Case):
    def folder_behind_idle_closer(self, remote, sessions=1, **settings):
        """A folder whose run reaches chromedriver only through the idle-closing proxy: as its
        remote server, or in place of its driver program."""
        f = WatchedFolder(self)
        extra = f"sessions = {sessions}\n"
        if remote:
            (f.path / "geckodriver").unlink()
            extra += f"remoteurl = {start_remote_proxy(self, f)}\n"
        else:
            f.use_proxy(idle_close_s=IDLE_CLOSE_S)
        f.config(**settings)
        f.write("config.ini", (f.path / "config.ini").read_text(encoding="utf-8").replace(
            "[Files]", extra + "[Files]"))
        return f

    def test_clicks_and_typing_after_a_pause_longer_than_the_idle_time(self):
        for remote in (True, False):
            with self.subTest("remote server" if remote else "local driver"):
                f = self.folder_behind_idle_closer(remote, url=page_url("commands.html?id="))
                # The pause outlasts the idle time by two seconds: the close has long come in
                # when the next command goes out, and that command is a POST.
                f.write("commands.txt", "жмемкнопку;//button[@id='press'];5\n"
                                        f"спим;{IDLE_CLOSE_S + 2}\n"
                                        "задатьзначение;//input[@id='edit'];5;34\n"
                                        "жмемкнопку;//button[@id='press'];5\n"
                                        "получитьзначение;//span[@id='pressed'];5\n"
                                        "получитьзначениеатрибута;//input[@id='edit'];5\n")
                r = f.start().wait(timeout=180)
                self.assertEqual(r.returncode, 0, r.log_text())
                self.assertEqual(r.messages("ERROR"), [])
                self.assertEqual(r.messages()[-1], FINISHED)
                self.assertEqual(r.values(), "1;нажата;34;\n")
                requests = f.recorded_requests()

                def peer_of(xpath):
                    return next(q["peer"] for q in requests if q["method"] == "POST"
                                and q["path"].endswith("/element") and q["body"]["value"] == xpath)
                # The command after the pause went over a new connection: the old one was closed.
                self.assertNotEqual(peer_of("//button[@id='press']"), peer_of("//input[@id='edit']"))
                # Each of the three acting commands reached the driver once.
                self.assertEqual(len([q for q in requests if q["path"].endswith("/click")]), 2)
                self.assertEqual(len([q for q in requests if q["path"].endswith("/actions")]), 1)

    def test_a_second_session_left_idle_while_the_first_one_logs_in(self):
        for remote in (True, False):
            with self.subTest("remote server" if remote else "local driver"):
                # The login page logs itself in after 3 s, once: the second session's
                # connection sits idle all that time, and then gets the login's cookies.
                app = SessionApp(self, self_logins=1, login_delay_ms=(IDLE_CLOSE_S + 2) * 1000)
                f = self.folder_behind_idle_closer(
                    remote, sessions=2, url=app.url("/card?id="), waitforlogin="yes",
                    loginurl=app.url("/login"), xpathsuccesslogin="//a[@id='logout']")
                f.write("ids.txt", "".join(f"{n}\n" for n in range(1, 5)))
                f.write("commands.txt", "получитьзначение;//p[@id='id'];5\n")
                r = f.start().wait(timeout=180)
                self.assertEqual(r.returncode, 0, r.log_text())
                self.assertEqual(app.logins, 1)
                self.assertIn("[2] Пользователь вошел в систему по cookie сессии 1", r.messages())
                self.assertEqual(sorted(r.values().split("\n")[:-1],
                                        key=lambda line: int(line.split(";")[0])),
                                 [f"{n};{n};" for n in range(1, 5)])
                # Some session went on over a new connection after its first one was closed.
                peers = {}
                for q in f.recorded_requests():
                    parts = q["path"].split("/")
                    if len(parts) > 3 and parts[1] == "session":
                        peers.setdefault(parts[2], set()).add(q["peer"])
                self.assertTrue(any(len(p) > 1 for p in peers.values()), peers)


if __name__ == "__main__":
    import unittest
    unittest.main()
