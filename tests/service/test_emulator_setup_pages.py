"""Self-tests of the emulator's custom field pages and pictures."""

import struct
import time
import unittest

from test_emulator import EmulatorTestCase


class SetupPagesTest(EmulatorTestCase):
    def test_pages_follow_the_page_protocol_and_are_listed(self):
        cases = [
            ("caption.html", ["function external_load", "'close'", "returnValue"]),
            ("text.html", ["window.close()", "returnValue"]),
            ("asset.html", ["childWindowType = 0", "doSelectAssetCallback"]),
        ]
        for name, needles in cases:
            with self.subTest(name):
                reply = self.http(
                    "GET", "/vela/tools_v2/Components/" + name + "?stylesheet=orbette.css")
                self.assertEqual(reply.status, 200)
                text = reply.body.decode("utf-8")
                for needle in needles:
                    self.assertIn(needle, text)
        self.assertEqual(self.http("GET", "/vela/tools_v2/Components/missing.html").status, 404)
        pages = self.control("GET", "setup/pages")["pages"]
        self.assertEqual([(p["path"], p["query"]) for p in pages], [
            ("/vela/tools_v2/Components/caption.html", "stylesheet=orbette.css"),
            ("/vela/tools_v2/Components/text.html", "stylesheet=orbette.css"),
            ("/vela/tools_v2/Components/asset.html", "stylesheet=orbette.css"),
            ("/vela/tools_v2/Components/missing.html", "")])

    def test_pictures_have_their_sizes_and_the_slow_one_waits(self):
        for path, size in [("/pictures/theme-blue.png", (400, 300)),
                           ("/pictures/theme-green.png", (100, 50))]:
            with self.subTest(path):
                reply = self.http("GET", path)
                self.assertEqual(reply.status, 200)
                body = reply.body
                self.assertEqual(body[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", body[16:24]), size)
        reply = self.http("GET", "/pictures/broken.png")
        self.assertEqual(reply.status, 200)
        self.assertNotEqual(reply.body[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(self.http("GET", "/pictures/failing.png").status, 500)
        started = time.monotonic()
        self.assertEqual(self.http("GET", "/pictures/slow.png").status, 200)
        self.assertGreaterEqual(time.monotonic() - started, 1.4)

    def test_reset_forgets_the_requests(self):
        self.http("GET", "/pictures/theme-green.png")
        self.control("POST", "reset", {})
        self.assertEqual(self.control("GET", "setup/pages")["pages"], [])


if __name__ == "__main__":
    unittest.main()
