"""The Selenium server that the remote-server cases run tarvik against, driven over plain HTTP as
tarvik drives it: two sessions at once through one server, each its own headless browser, on
loopback only, and nothing left running once the case ends."""

import ipaddress
import unittest

from grid import GridServer, listening_sockets
from harness import Server

# What tarvik asks for: Firefox's options for a driver that is Firefox, Chromium's for one that is
# Chromium, the profile's arguments in both (here none).
NEW_SESSION = {"capabilities": {
    "alwaysMatch": {"unhandledPromptBehavior": "ignore"},
    "firstMatch": [{"browserName": "firefox", "moz:firefoxOptions": {"args": []}},
                   {"goog:chromeOptions": {"args": []}}]}}


class GridServerTest(unittest.TestCase):
    def setUp(self):
        self.grid = GridServer(self, max_sessions=2)
        self.pages = Server(self)

    def open_session(self):
        status, reply = self.grid.request("POST", "/session", NEW_SESSION)
        self.assertEqual(status, 200, reply)
        return reply["value"]["sessionId"]

    def test_two_sessions_at_once_each_with_its_own_headless_browser(self):
        grid = self.grid
        sessions = [self.open_session(), self.open_session()]
        self.assertEqual(len(set(sessions)), 2)
        grid.wait_for_sessions(sessions)
        for n, sid in enumerate(sessions, 1):
            status, reply = grid.request("POST", f"/session/{sid}/url",
                                         {"url": self.pages.url(f"page.html?id={n}")})
            self.assertEqual(status, 200, reply)
        for n, sid in enumerate(sessions, 1):
            self.assertEqual(grid.request("GET", f"/session/{sid}/title"),
                             (200, {"value": "Карточка"}))
            shown = grid.request("POST", f"/session/{sid}/execute/sync",
                                 {"script": "return document.getElementById('id').textContent",
                                  "args": []})
            self.assertEqual(shown, (200, {"value": str(n)}))
        # The node passed the match it chose on to its driver as tarvik sent it, and each session
        # got a browser of its own, headless, that carries the case's tag.
        created = [r for r in grid.driver_requests()
                   if r["method"] == "POST" and r["path"] == "/session"]
        self.assertEqual(len(created), 2)
        for r in created:
            self.assertEqual(r["body"]["capabilities"]["firstMatch"],
                             [{"unhandledPromptBehavior": "ignore",
                               "goog:chromeOptions": {"args": []}}])
        self.assertEqual(len(set(grid.browser_pids())), 2)
        for pid in grid.browser_pids():
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                self.assertIn(b"--headless", f.read().split(b"\0"))
        self.assertLessEqual(set(grid.browser_pids()), set(grid.processes()))

        # While everything is up, nothing listens beyond loopback; the server itself only on the
        # address it was given.
        listening = {pid: listening_sockets(pid) for pid in grid.processes()}
        self.assertEqual(listening[grid.proc.pid], [(ipaddress.ip_address("127.0.0.1"), grid.port)])
        for pid, sockets in listening.items():
            for address, port in sockets:
                self.assertTrue(address.is_loopback, f"process {pid} listens on {address}:{port}")

        for sid in sessions:
            self.assertEqual(grid.request("DELETE", f"/session/{sid}"), (200, {"value": None}))
        grid.wait_for_sessions([])
        grid.stop()
        self.assertEqual(grid.processes(), [])


if __name__ == "__main__":
    unittest.main()
