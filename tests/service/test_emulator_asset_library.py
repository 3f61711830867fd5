"""Self-tests of the emulator's asset library: folders, asset queries and thumbnails."""

import struct
import time
import unittest
import zlib
from urllib.parse import urlsplit
from xml.sax.saxutils import escape

import test_emulator_processes as processes
import test_emulator_upload as upload
from test_emulator import EmulatorTestCase

DEFAULT_FORMATS = "bmp,jpg,gif,png,avi,wmv,wma,asf,mov,ppt"


def asset_params(folder, extensions="", type_id=0, search_for="", search_by="", exact="false",
                 sort_by=""):
    return [("folderID", "int", folder), ("assetTypeID", "int", type_id),
            ("fileTypeID", "int", 0), ("assetWidth", "int", 0), ("assetHeight", "int", 0),
            ("sExtension", "string", extensions), ("searchFor", "string", search_for),
            ("searchBy", "string", search_by), ("searchExact", "boolean", exact),
            ("sortBy", "string", sort_by)]


def png_size(data):
    """(width, height) of a PNG whose chunks check out; None for anything else."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    at, size = 8, None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            return None
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        at += 12 + length
    return size


class AssetLibraryTest(EmulatorTestCase):
    def setUp(self):
        super().setUp()
        self.login_and_select()

    def tree(self, folder=0):
        reply = self.keyed("Assets", "getFolderTree", [("folderID", "int", folder)])
        self.assertIsNone(reply.fault, reply.text)
        return [(int(f["id"]), int(f["parentID"]), f["name"], int(f["parentCount"]), f["rights"])
                for f in reply.items()]

    def names(self, folder, **filters):
        reply = self.keyed("Assets", "getAssets", asset_params(folder, **filters))
        self.assertIsNone(reply.fault, reply.text)
        return [a["name"] for a in reply.items()]

    def test_the_tree_lists_parents_before_children_with_their_depth(self):
        self.assertEqual(self.tree(), [
            (0, 0, "Asset Library", 0, "RW"), (11, 0, "Pictures", 0, "RWD"),
            (12, 11, "Logos", 1, "RWD"), (13, 0, "Media", 0, "RWD"),
            (14, 0, "HVOrbette", 0, "RW"), (15, 14, "Quarterly Review", 1, "RWD"),
            (16, 0, "Private", 0, ""), (17, 16, "Private Child", 1, "RWD"),
            (18, 0, "Shared", 0, "R")])
        self.assertEqual(self.tree(11), [(11, 0, "Pictures", 0, "RWD"),
                                         (12, 11, "Logos", 1, "RWD")])
        self.assertIsNotNone(self.keyed("Assets", "getFolderTree",
                                        [("folderID", "int", 99)]).fault)

    def test_folders_are_made_and_deleted_as_their_rights_allow(self):
        child = self.keyed("Assets", "createChildFolder",
                           [("parentID", "int", 11), ("folderPath", "string", "Maps")])
        new_id = int(child.value())
        self.assertGreater(new_id, 18)
        self.assertIn((new_id, 11, "Maps", 1, "RWD"), self.tree())
        for parent, name, why in ((11, "Maps", "already holds"), (18, "X", "does not allow"),
                                  (11, "", "needs a name")):
            reply = self.keyed("Assets", "createChildFolder",
                               [("parentID", "int", parent), ("folderPath", "string", name)])
            self.assertIn(why, reply.faultstring())
        for folder, why in ((0, "root"), (11, "not empty"), (14, "does not allow")):
            reply = self.keyed("Assets", "deleteFolder", [("folderID", "int", folder)])
            self.assertIn(why, reply.faultstring())
        self.assertEqual(self.keyed("Assets", "deleteFolder",
                                    [("folderID", "int", new_id)]).value(), "true")
        self.assertNotIn(new_id, [f[0] for f in self.tree()])

    def test_create_folder_follows_a_path_and_reuses_what_exists(self):
        first = self.keyed("Assets", "createFolder",
                           [("folderPath", "string", "/HVOrbette/Launch/Media")]).value()
        again = self.keyed("Assets", "createFolder",
                           [("folderPath", "string", "/HVOrbette/Launch/Media")]).value()
        self.assertEqual(first, again)
        tree = self.tree(14)
        self.assertEqual([f[2] for f in tree], ["HVOrbette", "Quarterly Review", "Launch", "Media"])
        self.assertEqual(tree[-1][3], 2)
        self.assertEqual(self.keyed("Assets", "getFolderRights",
                                    [("folderID", "int", int(first))]).value(), "RWD")

    def test_clear_folder_empties_the_folder_and_keeps_it(self):
        reply = self.keyed("Assets", "clearFolder", [("folderID", "int", 11)])
        self.assertEqual(reply.value(), "true")
        self.assertEqual(self.names(11), [])
        self.assertEqual([f[0] for f in self.tree(11)], [11])
        self.assertEqual(self.names(13, extensions=DEFAULT_FORMATS),
                         ["Keynote", "Intro", "Interview", "Slides"])

    def test_metadata_and_folder_xml(self):
        reply = self.keyed("Assets", "setFolderMetadata",
                           [("folderID", "int", 13), ("metadataXML", "string", escape("<M a='1'/>")),
                            ("sourceSystem", "string", "Orbette")])
        self.assertEqual(reply.value(), "true")
        xml = self.keyed("Assets", "getFolder_XML", [("folderID", "int", 13)]).value()
        self.assertIn("<NAME>Media</NAME>", xml)
        self.assertIn("&lt;M a='1'/&gt;", xml)
        bad = self.keyed("Assets", "setFolderMetadata",
                         [("folderID", "int", 13), ("metadataXML", "string", escape("<M")),
                          ("sourceSystem", "string", "Orbette")])
        self.assertIn("not well-formed", bad.faultstring())

    def test_asset_filters_search_and_sort(self):
        self.assertEqual(self.names(11), ["Sunrise", "Harbour", "Mountains", "Diagram", "Sketch",
                                          "Notes"])
        self.assertEqual(self.names(11, extensions=" png , BMP"),
                         ["Harbour", "Diagram", "Sketch"])
        self.assertEqual(self.names(13, type_id=3), ["Interview"])
        self.assertEqual(self.names(11, search_for="sun", search_by="name"), ["Sunrise"])
        self.assertEqual(self.names(11, search_for="sun", search_by="name", exact="true"), [])
        self.assertEqual(self.names(13, sort_by="name"), ["Interview", "Intro", "Keynote",
                                                          "Slides"])
        self.assertIn("does not allow reading",
                      self.keyed("Assets", "getAssets", asset_params(16)).faultstring())
        by_name = self.keyed("Assets", "getAssetsByName",
                             [("name", "string", "Intro"), ("folderID", "int", 13)])
        self.assertEqual([a["guid"] for a in by_name.items()], ["AS-INTRO"])

    def test_delete_and_preview_addresses(self):
        self.assertEqual(self.keyed("Assets", "deleteAsset",
                                    [("assetGuid", "string", "AS-SUNRISE")]).value(), "true")
        self.assertNotIn("Sunrise", self.names(11))
        self.assertIn("does not allow", self.keyed("Assets", "deleteAsset", [
            ("assetGuid", "string", "AS-BROCHURE")]).faultstring())
        self.assertIsNotNone(self.keyed("Assets", "getAssetPreviewUrl",
                                        [("assetGuid", "string", "")]).fault)
        url = self.keyed("Assets", "getAssetPreviewUrl",
                         [("assetGuid", "string", "AS-KEYNOTE")]).value()
        self.assertTrue(url.endswith("/AssetManager/am_Preview.jsp?asset=AS-KEYNOTE"), url)

    def thumbnails(self, folder):
        reply = self.keyed("Assets", "getAssets", asset_params(folder))
        return {a["name"]: a["thumbnail"] for a in reply.items()}

    def fetch(self, url, timeout=10):
        parts = urlsplit(url)
        return self.http("GET", parts.path + "?" + parts.query, timeout=timeout)

    def test_thumbnails_good_broken_missing_and_slow(self):
        self.control("POST", "state", {"thumbnailDelay": 0.6})
        urls = self.thumbnails(11)
        self.assertEqual(urls["Sketch"], "")
        good = self.fetch(urls["Sunrise"])
        self.assertEqual((good.status, png_size(good.body)), (200, (160, 120)))
        broken = self.fetch(urls["Harbour"])
        self.assertEqual((broken.status, png_size(broken.body)), (200, None))
        self.assertEqual(self.fetch(urls["Diagram"]).status, 404)
        started = time.monotonic()
        slow = self.fetch(urls["Mountains"])
        self.assertGreaterEqual(time.monotonic() - started, 0.5)
        self.assertEqual(png_size(slow.body), (160, 120))
        pages = [e for e in self.journal() if e.get("operation") == "thumbnail"]
        self.assertEqual([e["kind"] if e["accepted"] else None for e in pages],
                         ["good", "broken", None, "slow"])


    # The helpers of the process and upload tests, borrowed without their test cases.
    at = processes.ProcessTest.at
    start = processes.ProcessTest.start
    poll = processes.ProcessTest.poll
    post_file = upload.UploadPagesTest.post_file

    def test_clear_folder_async_empties_the_folder_when_the_process_completes(self):
        guid, node = self.start("clearFolder_Async", "Assets", [("folderID", "int", 11)])
        self.assertEqual(len(self.names(11)), 6)
        for _ in range(10):
            if self.poll(node, "isProcessComplete", guid).value() == "true":
                break
        self.assertEqual(self.names(11), [])

    def test_a_registered_upload_is_listed_in_its_folder_with_its_picture(self):
        picture = b"\x89PNG\r\n\x1a\n" + b"uploaded bytes" * 10
        status, ident = self.post_file(f"{upload.MANAGED}?key={self.key()}", picture)
        self.assertEqual(status, 200, ident)
        document = upload.asset(upload.stored_rep(ident, rename="beach.png"),
                                name="Beach").replace(
            "folder_id='7'", "folder_id='12'")
        reply = self.keyed("Assets", "addAsset_XML", [("xmlData", "string", escape(document)),
                                                      ("sourceSystem", "string", "Orbette")])
        self.assertIsNone(reply.fault, reply.text)
        listed = self.keyed("Assets", "getAssets", asset_params(12)).items()
        self.assertEqual([(a["name"], a["typeText"]) for a in listed], [("Beach", "Image")])
        thumbnail = urlsplit(listed[0]["thumbnail"])
        self.assertEqual(self.http("GET", thumbnail.path + "?" + thumbnail.query).body, picture)
        self.assertEqual(self.keyed("Assets", "deleteAsset",
                                    [("assetGuid", "string", reply.value())]).value(), "true")
        self.assertEqual(self.keyed("Assets", "getAssets", asset_params(12)).items(), [])


if __name__ == "__main__":
    unittest.main()
