"""Self-tests of the emulator's upload pages and asset registration, over real HTTP."""

import hashlib
import http.client
import socket
import unittest
from urllib.parse import quote
from xml.sax.saxutils import escape

from test_emulator import EmulatorTestCase

MANAGED = "/AssetManager/am_Asset_BinaryUpload.jsp"
UNMANAGED = "/AssetManager/am_Asset_Unmanaged_BinaryUpload.jsp"


def stored_rep(ident, rename="a.wmv", metadata=""):
    return ('\t<REPRESENTATION reptype="VIDEO" filetype="WMV" language="ENGLISH" bandwidth="300" '
            'width="320" height="240">\r\n' + metadata +
            '\t\t<FILES>\r\n\t\t\t<LOCATION type="file">\r\n\t\t\t\t<SERVER></SERVER>\r\n'
            '\t\t\t\t<USERNAME></USERNAME>\r\n\t\t\t\t<PASSWORD></PASSWORD>\r\n\t\t\t\t<PATH>\r\n'
            '\t\t\t\t\t<DIRECTORY><![CDATA[]]></DIRECTORY>\r\n\t\t\t\t\t<FILE>\r\n'
            f'\t\t\t\t\t\t<NAME rename="{rename}">{ident}</NAME>\r\n\t\t\t\t\t</FILE>\r\n'
            '\t\t\t\t</PATH>\r\n\t\t\t</LOCATION>\r\n\t\t</FILES>\r\n\t</REPRESENTATION>\r\n')


def asset(reps, *, date="12/5/2007 3:04:05 PM", name="Talk", extra_attrs="", tail=""):
    return (f"<ASSET type='VIDEO' folder_id='7'{extra_attrs}><STATUS>ACTIVE</STATUS>"
            f"<ACTIVEDATE>{date}</ACTIVEDATE><NAME>{name}</NAME><DESCRIPTION>d</DESCRIPTION>"
            f"{reps}{tail}</ASSET>")


class UploadPagesTest(EmulatorTestCase):
    def setUp(self):
        super().setUp()
        self.login_and_select()

    def post_file(self, path, data, *, length=None, version="HTTP/1.0"):
        """Posts raw bytes; returns (status, text) or None when no answer came."""
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        try:
            head = (f"POST {path} {version}\r\nHost: 127.0.0.1:{self.port}\r\n"
                    f"Content-Length: {len(data) if length is None else length}\r\n\r\n")
            sock.sendall(head.encode() + data)
            if length is not None and length > len(data):
                sock.shutdown(socket.SHUT_WR)
            answer = b""
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except ConnectionResetError:
            return None
        finally:
            sock.close()
        if not answer:
            return None
        status = int(answer.split(b" ", 2)[1])
        return status, answer.split(b"\r\n\r\n", 1)[1].decode()

    def uploads(self):
        return self.control("GET", "uploads")

    def test_a_managed_upload_is_stored_whole_and_registered(self):
        data = bytes(range(256)) * 40
        status, ident = self.post_file(f"{MANAGED}?key={self.key()}", data)
        self.assertEqual(status, 200, ident)
        entry = self.journal()[-1]
        self.assertTrue(entry["accepted"], entry["reason"])
        self.assertEqual(entry["httpVersion"], "HTTP/1.0")
        self.assertEqual(entry["sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual(self.uploads()["files"][0]["id"], ident)

        reply = self.keyed("Assets", "addAsset_XML", [
            ("xmlData", "string", escape(asset(stored_rep(ident)))),
            ("sourceSystem", "string", "Orbette")])
        self.assertIsNone(reply.fault, reply.text)
        registered = self.uploads()["assets"][0]
        self.assertEqual(registered["guid"], reply.value())
        self.assertEqual(registered["representations"][0]["sha256"],
                         hashlib.sha256(data).hexdigest())

    def test_pages_refuse_what_the_service_would_refuse(self):
        key = self.key()
        cases = [
            ("a replayed key", f"{MANAGED}?key={key}", 403, "replayed"),
            ("a second query value", f"{MANAGED}?key={self.key()}&x=1", 403, "query names"),
            ("an unknown project", f"{UNMANAGED}?pid=NOPE&key={self.key()}&name=A/b.wmv&filetype=W",
             403, "no project"),
            ("a name without a file", f"{UNMANAGED}?pid=PRJ-1001-0001&key={self.key()}&name=A&filetype=W",
             403, "is not <asset>/<file>"),
            ("an unsafe asset name",
             f"{UNMANAGED}?pid=PRJ-1001-0001&key={self.key()}&name=A%20B/b.wmv&filetype=W",
             403, "not a safe name"),
            # The service decodes nothing: escapes that a value does not need stay escapes.
            ("a percent-encoded key", f"{MANAGED}?key={quote(self.key(), safe='')}", 403,
             "malformed session key"),
            ("a percent-encoded slash in the name",
             f"{UNMANAGED}?pid=PRJ-1001-0001&key={self.key()}&name=A%2Fb.wmv&filetype=W",
             403, "is not <asset>/<file>"),
            ("a part without a value", f"{MANAGED}?key={self.key()}&", 403, "without a value"),
        ]
        self.post_file(f"{MANAGED}?key={key}", b"x")
        for what, path, status, reason in cases:
            with self.subTest(what):
                answer = self.post_file(path, b"abc")
                self.assertEqual(answer[0], status, answer)
                self.assertTrue(answer[1].startswith("Error: "), answer)
                self.assertIn(reason, self.journal()[-1]["reason"])
        reply = self.http("GET", f"{MANAGED}?key={self.key()}")
        self.assertEqual(reply.status, 405)

    def test_a_short_body_is_recorded_and_not_stored(self):
        answer = self.post_file(f"{MANAGED}?key={self.key()}", b"abc", length=10)
        self.assertIsNone(answer)
        entry = self.journal()[-1]
        self.assertFalse(entry["accepted"])
        self.assertEqual(entry["received"], 3)
        self.assertIn("short body", entry["reason"])
        self.assertEqual(self.uploads()["files"], [])

    def test_scripted_answers(self):
        cases = [("error", {}, 200, "Error: the upload could not be stored"),
                 ("empty", {}, 200, ""),
                 ("status", {"status": 503, "body": "later"}, 503, "later"),
                 ("malformed", {"body": "x,y"}, 200, "x,y")]
        for kind, extra, status, text in cases:
            with self.subTest(kind):
                self.control("POST", "uploads/script", dict(kind=kind, page="managed", **extra))
                self.assertEqual(self.post_file(f"{MANAGED}?key={self.key()}", b"abc"),
                                 (status, text))
        self.assertEqual(self.uploads()["files"], [])
        self.control("POST", "uploads/script", {"kind": "reset"})
        self.assertIsNone(self.post_file(f"{MANAGED}?key={self.key()}", b"abc"))
        self.control("POST", "uploads/script", {"kind": "nonsense"}, expect=400)

    def test_unmanaged_answers_address_size_and_timing(self):
        status, text = self.post_file(
            f"{UNMANAGED}?pid=PRJ-1001-0001&key={self.key()}&name=Talk/My_File.WMV&filetype=WMV",
            b"12345")
        self.assertEqual(status, 200)
        url, size, timing = [p.strip() for p in text.split(",")]
        self.assertTrue(url.endswith("/unmanaged/PRJ-1001-0001/Talk/My_File.WMV"), url)
        self.assertEqual(size, "5")
        self.assertTrue(timing)
        # Values are kept as they travelled, escapes included.
        self.post_file(f"{UNMANAGED}?pid=PRJ-1001-0001&key={self.key()}&name=Talk/a.txt"
                       "&filetype=TXT%20%26%20MORE", b"1")
        self.assertEqual(self.uploads()["files"][-1]["fileType"], "TXT%20%26%20MORE")


class AssetDocumentCheckTest(EmulatorTestCase):
    def setUp(self):
        super().setUp()
        self.login_and_select()
        status, self.ident = UploadPagesTest.post_file(self, f"{MANAGED}?key={self.key()}", b"ab")
        self.assertEqual(status, 200)

    def register(self, xml):
        return self.keyed("Assets", "addAsset_XML", [
            ("xmlData", "string", escape(xml)),
            ("sourceSystem", "string", "Orbette")])

    def test_documents_that_differ_from_the_form_are_refused(self):
        good = stored_rep(self.ident)
        cases = [
            ("an element added by a name", asset(good, name="x</NAME><EVIL/><NAME>"), "ASSET holds"),
            ("a date in another form", asset(good, date="2007-12-05 15:04:05"), "ACTIVEDATE"),
            ("a file never uploaded", asset(stored_rep("AF-NOPE")), "no stored file"),
            ("a parent without its relation", asset(good, extra_attrs=" ownerAssetID='1'"),
             "go together"),
            ("not XML", "<ASSET>", "not well-formed"),
            ("text between elements", asset(good, tail="stray"), "text"),
        ]
        for what, xml, reason in cases:
            with self.subTest(what):
                reply = self.register(xml)
                self.assertIsNotNone(reply.fault, reply.text)
                self.assertIn(reason, reply.faultstring())
        self.assertEqual(self.control("GET", "uploads")["assets"], [])

    def test_a_zoom_file_names_its_parent(self):
        reply = self.register(asset(stored_rep(self.ident), extra_attrs=" ownerAssetID='1'",
                                    tail="<RELATION type='ZOOMFILE' parent_guid='AS-1'></RELATION>"))
        self.assertIsNone(reply.fault, reply.text)
        self.assertEqual(self.control("GET", "uploads")["assets"][0]["parent"], "AS-1")
        removeable = self.keyed("Assets", "makeUnmanagedAssetRemoveable", [
            ("assetGuid", "string", reply.value()), ("timedDataList", "string[]", ["t"])])
        self.assertIn("not unmanaged", removeable.faultstring())


if __name__ == "__main__":
    unittest.main()
