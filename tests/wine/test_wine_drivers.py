"""The driver programs that tarvik.exe starts, as Windows starts them: the stand-in driver of
standin_driver.cpp is a Windows program, so Wine gives tarvik.exe a handle to it as Windows does
to geckodriver.exe. (The test driver of the other cases is a Linux program, which Wine starts
without one: tarvik.exe cannot end that one at all.)"""

import time

from wine_harness import ANSI, Case

# The stand-in as the driver itself, and as a launcher that runs the driver as its child and
# waits for it, as the shims of package managers do.
DRIVERS = [
    ("the driver", {}),
    ("a launcher of the driver", {"TARVIK_STANDIN_SHIM": "1"}),
]


class DriversAfterAStartUpFailure(Case):
    def test_every_driver_program_is_ended_when_the_id_list_cannot_be_opened(self):
        for name, env in DRIVERS:
            with self.subTest(name):
                self.check_drivers_ended(env)

    def check_drivers_ended(self, env):
        f = self.folder()
        f.config()
        f.write("config.ini", (f.path / "config.ini").read_bytes().replace(
            b"[Files]", b"sessions = 2\n[Files]"))
        f.write("ids.txt", "1\n2\n3\n")
        f.use_standin()
        # The list passes the check before the drivers start; it is made a folder while both
        # sessions are being opened, so that the run fails to open it after they are.
        f.write("standin_hold", "")
        proc = f.start(env)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        deadline = time.monotonic() + 120
        while sum(m == "POST" and p == "/session" for _, m, p in f.standin_requests()) < 2:
            if proc.poll() is not None:
                self.fail(f"tarvik.exe ended first: {proc.stdout.read().decode(ANSI, 'replace')}")
            if time.monotonic() > deadline:
                self.fail(f"the sessions were not asked for: {f.standin_requests()}")
            time.sleep(0.05)
        (f.path / "ids.txt").unlink()
        (f.path / "ids.txt").mkdir()
        (f.path / "standin_hold").unlink()
        out, _ = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 2, out.decode(ANSI, "replace"))
        self.assertIn("Не удалось открыть список ID: ", out.decode(ANSI))
        ports = {port for port, m, p in f.standin_requests() if m == "POST" and p == "/session"}
        self.assertEqual(len(ports), 2)
        self.assertEqual(sorted((port, p) for port, m, p in f.standin_requests() if m == "DELETE"),
                         sorted((port, f"/session/standin-{port}") for port in ports))
        # Ended before tarvik.exe exits; Wine takes a moment more to let their Linux processes go.
        deadline = time.monotonic() + 20
        while f.driver_processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(f.driver_processes(), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
