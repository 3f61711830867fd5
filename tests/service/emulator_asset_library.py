"""The asset library of the hosting-service emulator: folders, asset queries and the
thumbnails of assets.

State "assetFolders": the folders of every account ("id", "account", "parentID", "name",
"rights", optional "metadataXML"). Each account has a root folder with id 0; the ids of
other folders are unique over the service. Rights are letters: "R" the folder may be
listed, "W" assets and folders may be added to it, "D" it and its assets may be deleted.

State "assetLibrary": assets ("guid", "account", "folder", "name", "description", "file"
(its file name, whose extension the extension filter reads), "created", "typeID",
"typeIcon", "typeText", "width", "height", "thumbnail"). "thumbnail" says what the
thumbnail address serves:

    good     a PNG picture ("thumbnailColor", default from the guid)
    broken   HTTP 200 with bytes that are no picture
    missing  HTTP 404
    slow     a PNG picture after "thumbnailDelay" seconds (state key, default 20)
    ""       no thumbnail address at all
    "thumbnailUrl", when an asset has one, is handed out as it stands instead.

Assets that the upload registers (addAsset_XML of upload_pages) are listed in their
folder too; a picture among them serves its uploaded bytes as its thumbnail.

Operations (Assets service, on the selected account): getFolder_XML, createFolder,
getFolderRights, createChildFolder, deleteFolder, clearFolder_Async (a server process of
emulator_processes that empties the folder when it completes), clearFolder,
setFolderMetadata, getFolderTree, getAssets, getAssetsByName, deleteAsset,
getAssetPreviewUrl. The thumbnail page is /AssetManager/am_Thumbnail.jsp?asset=<guid>;
its requests are journal entries with "page": true and "operation": "thumbnail".
"""

import dataclasses
import hashlib
import struct
import xml.etree.ElementTree as ET
import zlib
from urllib.parse import parse_qsl, urlsplit

import emulator as emu
import emulator_processes
from emulator import ListOf, Record, Scalar, ServiceFault, new_guid, operation, string

THUMBNAIL_PAGE = "/AssetManager/am_Thumbnail.jsp"
PREVIEW_PAGE = "/AssetManager/am_Preview.jsp"
DEFAULT_THUMBNAIL_DELAY = 20.0
THUMBNAIL_SIZE = (160, 120)
NEW_FOLDER_RIGHTS = "RWD"

# File extension -> (typeID, typeIcon, typeText).
TYPES = {}
for _ext, _type in (
        (("jpg", "jpeg", "gif", "png", "bmp"), (1, "image.gif", "Image")),
        (("avi", "wmv", "asf", "mov", "mpg", "mp4", "flv"), (2, "video.gif", "Video")),
        (("wma", "mp3", "wav"), (3, "audio.gif", "Audio")),
        (("swf",), (4, "animation.gif", "Animation")),
        (("doc", "docx", "rtf"), (5, "document.gif", "Document")),
        (("ppt", "pptx", "pps"), (6, "presentation.gif", "Presentation")),
        (("txt",), (7, "text.gif", "Text")),
        (("xml",), (8, "xml.gif", "XML")),
        (("pdf",), (9, "pdf.gif", "pdf"))):
    for _e in _ext:
        TYPES[_e] = _type
UNKNOWN_TYPE = (0, "unknown.gif", "Unknown Type")
PICTURE_EXTENSIONS = {"jpg", "jpeg", "gif", "png", "bmp"}


def _folder(fid, account, parent, name, rights):
    return {"id": fid, "account": account, "parentID": parent, "name": name, "rights": rights}


def _asset(guid, folder, name, file_name, thumbnail, description="", color=None,
           created="2007-02-01T12:00:00Z", width=0, height=0):
    type_id, icon, text = TYPES.get(extension(file_name), UNKNOWN_TYPE)
    asset = {"guid": guid, "account": 1001, "folder": folder, "name": name,
             "description": description, "file": file_name, "created": created,
             "typeID": type_id, "typeIcon": icon, "typeText": text, "width": width,
             "height": height, "thumbnail": thumbnail}
    if color:
        asset["thumbnailColor"] = color
    return asset


def extension(file_name):
    base, dot, ext = file_name.rpartition(".")
    return ext.lower() if dot else ""


# Account 1001: pictures with every kind of thumbnail, media without thumbnails, the
# publishing folders, a folder it may not read (with one below it) and a read-only one.
# Account 1002 has its root folder only.
DEFAULT_FOLDERS = [
    _folder(0, 1001, 0, "Asset Library", "RW"),
    _folder(11, 1001, 0, "Pictures", "RWD"),
    _folder(12, 1001, 11, "Logos", "RWD"),
    _folder(13, 1001, 0, "Media", "RWD"),
    _folder(14, 1001, 0, "HVOrbette", "RW"),
    _folder(15, 1001, 14, "Quarterly Review", "RWD"),
    _folder(16, 1001, 0, "Private", ""),
    _folder(17, 1001, 16, "Private Child", "RWD"),
    _folder(18, 1001, 0, "Shared", "R"),
    _folder(0, 1002, 0, "Asset Library", "RW"),
]
DEFAULT_ASSETS = [
    _asset("AS-WELCOME", 0, "Welcome", "welcome.png", "good", "The welcome slide", "#2e7d32",
           width=640, height=480),
    _asset("AS-SUNRISE", 11, "Sunrise", "sunrise.jpg", "good", "Morning over the bay",
           "#ff8f00", created="2007-03-04T08:15:00Z", width=800, height=600),
    _asset("AS-HARBOUR", 11, "Harbour", "harbour.png", "broken", "Boats at rest"),
    _asset("AS-MOUNTAINS", 11, "Mountains", "mountains.gif", "slow", "Snow peaks",
           "#1565c0"),
    _asset("AS-DIAGRAM", 11, "Diagram", "diagram.bmp", "missing", "Flow of orders"),
    _asset("AS-SKETCH", 11, "Sketch", "sketch.png", "", "No thumbnail yet"),
    _asset("AS-NOTES", 11, "Notes", "notes.txt", "", "Speaker notes"),
    _asset("AS-KEYNOTE", 13, "Keynote", "keynote.wmv", "", "The keynote video"),
    _asset("AS-INTRO", 13, "Intro", "intro.avi", "", "Opening titles"),
    _asset("AS-INTERVIEW", 13, "Interview", "interview.wma", "", "Radio interview"),
    _asset("AS-SLIDES", 13, "Slides", "slides.ppt", "", "Board deck"),
    _asset("AS-BROCHURE", 18, "Brochure", "brochure.png", "good", "Shared brochure", "#6a1b9a"),
]


def _extend_default_state():
    emu.DEFAULT_STATE.setdefault("assetFolders", DEFAULT_FOLDERS)
    emu.DEFAULT_STATE.setdefault("assetLibrary", DEFAULT_ASSETS)
    emu.DEFAULT_STATE.setdefault("thumbnailDelay", DEFAULT_THUMBNAIL_DELAY)
    # "tree": getFolderTree lists parents before children; "state": in the order of
    # "assetFolders" (to script a reply with a folder before its parent).
    emu.DEFAULT_STATE.setdefault("folderTreeOrder", "tree")
    emu.STATE_KEYS = frozenset(emu.DEFAULT_STATE)


_extend_default_state()


# ---- folders ----------------------------------------------------------------------------


def account_folders(call):
    return [f for f in call.state["assetFolders"] if f["account"] == call.session.account_id]


def folder_of(call, folder_id):
    folder = emu.find(account_folders(call), id=folder_id)
    if folder is None:
        raise ServiceFault(f"no folder {folder_id} in this account")
    return folder


def children(call, folder):
    if folder is None:
        return []
    return [f for f in account_folders(call)
            if f["parentID"] == folder["id"] and f["id"] != folder["id"]]


def descendants(call, folder):
    """The folder's sub-folders, parents before children."""
    found = []
    for child in children(call, folder):
        found.append(child)
        found.extend(descendants(call, child))
    return found


def parent_count(call, folder):
    count, seen = 0, {folder["id"]}
    while folder["id"] != 0 and folder["parentID"] != folder["id"]:
        folder = emu.find(account_folders(call), id=folder["parentID"])
        if folder is None or folder["id"] == 0 or folder["id"] in seen:
            break
        seen.add(folder["id"])
        count += 1
    return count


def need_right(folder, letter, what):
    if letter not in folder["rights"]:
        raise ServiceFault(f"folder {folder['id']} ({folder['name']}) does not allow {what}")


def new_folder(call, parent, name):
    ids = [f["id"] for f in call.state["assetFolders"]]
    folder = _folder(max(ids + [100]) + 1, call.session.account_id, parent["id"], name,
                     NEW_FOLDER_RIGHTS)
    call.state["assetFolders"].append(folder)
    return folder


def check_folder_name(name):
    if not name.strip():
        raise ServiceFault("a folder needs a name")
    if "/" in name:
        raise ServiceFault(f"folder name {name!r} holds a '/'")


def folder_record(call, folder):
    return Record("HVFolderNode", [
        ("id", Scalar("int", folder["id"])),
        ("parentID", Scalar("int", folder["parentID"])),
        ("name", string(folder["name"])),
        ("parentCount", Scalar("int", parent_count(call, folder))),
        ("rights", string(folder["rights"])),
    ])


@operation("Assets", "getFolder_XML", [("folderID", "int")], needs_account=True)
def get_folder_xml(call):
    folder = folder_of(call, call.params["folderID"])
    element = ET.Element("FOLDER", {"id": str(folder["id"]), "parentID": str(folder["parentID"]),
                                    "rights": folder["rights"]})
    ET.SubElement(element, "NAME").text = folder["name"]
    ET.SubElement(element, "METADATA").text = folder.get("metadataXML", "")
    return string(ET.tostring(element, encoding="unicode"))


@operation("Assets", "createFolder", [("folderPath", "string")], needs_account=True)
def create_folder(call):
    folder = folder_of(call, 0)
    for name in (p for p in call.params["folderPath"].split("/") if p):
        existing = next((c for c in children(call, folder) if c["name"] == name), None)
        folder = existing or new_folder(call, folder, name)
    return Scalar("int", folder["id"])


@operation("Assets", "getFolderRights", [("folderID", "int")], needs_account=True)
def get_folder_rights(call):
    return string(folder_of(call, call.params["folderID"])["rights"])


@operation("Assets", "createChildFolder", [("parentID", "int"), ("folderPath", "string")],
           needs_account=True)
def create_child_folder(call):
    parent = folder_of(call, call.params["parentID"])
    need_right(parent, "W", "new folders")
    name = call.params["folderPath"]
    check_folder_name(name)
    if any(c["name"] == name for c in children(call, parent)):
        raise ServiceFault(f"folder {parent['name']} already holds a folder {name!r}")
    return Scalar("int", new_folder(call, parent, name)["id"])


@operation("Assets", "deleteFolder", [("folderID", "int")], needs_account=True)
def delete_folder(call):
    folder = folder_of(call, call.params["folderID"])
    if folder["id"] == 0:
        raise ServiceFault("the root folder cannot be deleted")
    need_right(folder, "D", "deleting")
    if children(call, folder) or folder_assets(call, folder["id"]):
        raise ServiceFault(f"folder {folder['name']} is not empty")
    call.state["assetFolders"].remove(folder)
    return Scalar("boolean", True)


def clear_folder_content(call, folder):
    """Takes every asset and sub-folder out of the folder."""
    below = descendants(call, folder)
    ids = {folder["id"]} | {f["id"] for f in below}
    for asset in all_assets(call):
        if asset["folder"] in ids:
            remove_asset(call, asset)
    call.state["assetFolders"] = [f for f in call.state["assetFolders"] if f not in below]


@operation("Assets", "clearFolder_Async", [("folderID", "int")], needs_account=True)
def clear_folder_async(call):
    folder = folder_of(call, call.params["folderID"])
    return emulator_processes.start_process(call, "clearFolder", folder=folder["id"])


def finish_clear_folder(call, process):
    # The polls carry no session: the work is done for the account that started it.
    owner = dataclasses.replace(call, session=emu.Session(
        id="", username=process["user"], secret="", account_id=process["account"]))
    folder = emu.find(account_folders(owner), id=process["folder"])
    if folder is not None:
        clear_folder_content(owner, folder)


emulator_processes.FINISHERS["clearFolder"] = finish_clear_folder


@operation("Assets", "clearFolder", [("folderID", "int")], needs_account=True)
def clear_folder(call):
    clear_folder_content(call, folder_of(call, call.params["folderID"]))
    return Scalar("boolean", True)


@operation("Assets", "setFolderMetadata",
           [("folderID", "int"), ("metadataXML", "string"), ("sourceSystem", "string")],
           needs_account=True)
def set_folder_metadata(call):
    folder = folder_of(call, call.params["folderID"])
    try:
        ET.fromstring(call.params["metadataXML"])
    except ET.ParseError as error:
        raise ServiceFault(f"metadataXML is not well-formed: {error}")
    folder["metadataXML"] = call.params["metadataXML"]
    folder["sourceSystem"] = call.params["sourceSystem"]
    return Scalar("boolean", True)


@operation("Assets", "getFolderTree", [("folderID", "int")], needs_account=True)
def get_folder_tree(call):
    folder = folder_of(call, call.params["folderID"])
    listed = [folder] + descendants(call, folder)
    if folder["id"] == 0:
        # Every folder is below the root, also one that names itself its parent.
        listed += [f for f in account_folders(call) if f not in listed]
    if call.state["folderTreeOrder"] == "state":
        listed = [f for f in account_folders(call) if f in listed]
    return ListOf([folder_record(call, f) for f in listed], "HVFolderNode")


# ---- assets -----------------------------------------------------------------------------


def uploaded_assets(call):
    """The registered uploads of this account, in the library's shape (made once each)."""
    found = []
    for upload in call.emulator.uploads.assets:
        if upload["account"] != call.session.account_id or upload.get("deleted"):
            continue
        if "library" not in upload:
            reps = upload["representations"]
            file_name = (reps[0].get("rename") or reps[0].get("url", "")) if reps else ""
            file_name = file_name.rsplit("/", 1)[-1]
            type_id, icon, text = TYPES.get(extension(file_name), UNKNOWN_TYPE)
            upload["library"] = {
                "guid": upload["guid"], "account": upload["account"],
                "folder": upload["folder"], "name": upload["name"],
                "description": upload["description"], "file": file_name,
                "created": emu.now_text(), "typeID": type_id, "typeIcon": icon,
                "typeText": text, "width": 0, "height": 0,
                "thumbnail": "upload" if extension(file_name) in PICTURE_EXTENSIONS else "",
                "uploadId": reps[0].get("id") if reps else None}
        found.append(upload["library"])
    return found


def all_assets(call):
    return [a for a in call.state["assetLibrary"]
            if a["account"] == call.session.account_id] + uploaded_assets(call)


def folder_assets(call, folder_id):
    return [a for a in all_assets(call) if a["folder"] == folder_id]


def remove_asset(call, asset):
    if asset in call.state["assetLibrary"]:
        call.state["assetLibrary"].remove(asset)
        return
    for upload in call.emulator.uploads.assets:
        if upload["guid"] == asset["guid"]:
            upload["deleted"] = True


def thumbnail_address(call, asset):
    if "thumbnailUrl" in asset:
        return asset["thumbnailUrl"]
    if not asset.get("thumbnail"):
        return ""
    return f"{call.base_url}{THUMBNAIL_PAGE}?asset={asset['guid']}"


def asset_record(call, asset):
    return Record("HVAsset", [
        ("guid", string(asset["guid"])),
        ("name", string(asset["name"])),
        ("description", string(asset.get("description", ""))),
        ("thumbnail", string(thumbnail_address(call, asset))),
        ("created", Scalar("dateTime", asset.get("created"))),
        ("typeIcon", string(asset.get("typeIcon", ""))),
        ("typeText", string(asset.get("typeText", ""))),
    ])


def readable_folder(call, folder_id):
    folder = folder_of(call, folder_id)
    if folder["id"] != 0:
        need_right(folder, "R", "reading")
    return folder


@operation("Assets", "getAssets",
           [("folderID", "int"), ("assetTypeID", "int"), ("fileTypeID", "int"),
            ("assetWidth", "int"), ("assetHeight", "int"), ("sExtension", "string"),
            ("searchFor", "string"), ("searchBy", "string"), ("searchExact", "boolean"),
            ("sortBy", "string")], needs_account=True)
def get_assets(call):
    p = call.params
    folder = readable_folder(call, p["folderID"])
    found = folder_assets(call, folder["id"])
    wanted = {e.strip().lower() for e in p["sExtension"].split(",") if e.strip()}
    if wanted:
        found = [a for a in found if extension(a["file"]) in wanted]
    if p["assetTypeID"]:
        found = [a for a in found if a["typeID"] == p["assetTypeID"]]
    if p["fileTypeID"]:
        found = [a for a in found if a.get("fileTypeID", a["typeID"]) == p["fileTypeID"]]
    if p["assetWidth"]:
        found = [a for a in found if a.get("width") == p["assetWidth"]]
    if p["assetHeight"]:
        found = [a for a in found if a.get("height") == p["assetHeight"]]
    if p["searchFor"]:
        field = p["searchBy"] or "name"
        if field not in ("name", "description"):
            raise ServiceFault(f"cannot search by {field!r}")
        needle = p["searchFor"].lower()
        if p["searchExact"]:
            found = [a for a in found if a.get(field, "").lower() == needle]
        else:
            found = [a for a in found if needle in a.get(field, "").lower()]
    if p["sortBy"]:
        if p["sortBy"] not in ("name", "created"):
            raise ServiceFault(f"cannot sort by {p['sortBy']!r}")
        found = sorted(found, key=lambda a: (a.get(p["sortBy"]) or "").lower())
    return ListOf([asset_record(call, a) for a in found], "HVAsset")


@operation("Assets", "getAssetsByName", [("name", "string"), ("folderID", "int")],
           needs_account=True)
def get_assets_by_name(call):
    folder = readable_folder(call, call.params["folderID"])
    return ListOf([asset_record(call, a) for a in folder_assets(call, folder["id"])
                   if a["name"] == call.params["name"]], "HVAsset")


def asset_of(call, guid):
    asset = emu.find(all_assets(call), guid=guid)
    if asset is None:
        raise ServiceFault(f"no asset {guid!r} in this account")
    return asset


@operation("Assets", "deleteAsset", [("assetGuid", "string")], needs_account=True)
def delete_asset(call):
    asset = asset_of(call, call.params["assetGuid"])
    need_right(folder_of(call, asset["folder"]), "D", "deleting assets")
    remove_asset(call, asset)
    return Scalar("boolean", True)


@operation("Assets", "getAssetPreviewUrl", [("assetGuid", "string")], needs_account=True)
def get_asset_preview_url(call):
    asset = asset_of(call, call.params["assetGuid"])
    return string(f"{call.base_url}{PREVIEW_PAGE}?asset={asset['guid']}")


# ---- the thumbnail page --------------------------------------------------------------


def png(width, height, rgb):
    """A PNG picture of one colour with a lighter band across its middle."""
    light = bytes(min(255, c + 80) for c in rgb)
    rows = []
    for y in range(height):
        colour = light if height // 3 <= y < 2 * height // 3 else bytes(rgb)
        rows.append(b"\x00" + colour * width)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def colour_of(asset):
    text = asset.get("thumbnailColor")
    if text and len(text) == 7 and text.startswith("#"):
        return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))
    digest = hashlib.md5(asset["guid"].encode()).digest()
    return (digest[0] // 2, digest[1] // 2, digest[2] // 2)


def find_any_asset(emulator, guid):
    """The asset of any account (the page has no session)."""
    asset = emu.find(emulator.state["assetLibrary"], guid=guid)
    if asset is not None:
        return asset
    upload = emu.find(emulator.uploads.assets, guid=guid)
    if upload is None or upload.get("deleted"):
        return None
    return upload.get("library")


def uploaded_bytes(emulator, asset):
    stored = emu.find(emulator.uploads.files, id=asset.get("uploadId"))
    if stored is None:
        return None
    with open(stored["storedAt"], "rb") as data:
        return data.read()


def serve_picture_page(handler, method, target):
    emulator = handler.emulator
    query = dict(parse_qsl(urlsplit(target).query))
    path = urlsplit(target).path
    entry = {"service": "AssetManager", "operation": "thumbnail" if path == THUMBNAIL_PAGE
             else "preview", "page": True, "path": path, "method": method,
             "params": query, "accepted": False, "reason": "", "injected": None}
    with emulator.lock:
        entry["seq"] = len(emulator.journal) + 1
        emulator.journal.append(entry)
        asset = find_any_asset(emulator, query.get("asset", ""))
        kind = asset.get("thumbnail") if asset else None
        delay = float(emulator.state.get("thumbnailDelay", DEFAULT_THUMBNAIL_DELAY))
        body = uploaded_bytes(emulator, asset) if kind == "upload" else None
    handler.close_connection = True
    if method != "GET":
        entry["reason"] = f"method {method}"
        handler.send(405, "text/plain", b"GET only")
        return
    if asset is None or kind == "missing" or (kind == "upload" and body is None):
        entry["reason"] = "no such picture"
        handler.send(404, "text/html", b"<html><body><h1>404 Not Found</h1></body></html>")
        return
    entry["accepted"] = True
    entry["kind"] = kind
    if kind == "broken":
        handler.send(200, "image/png", b"This is not a picture at all.")
        return
    if kind == "slow":
        emulator.stopping.wait(min(delay, emu.MAX_STALL_SECONDS))
    if body is None:
        body = png(*THUMBNAIL_SIZE, colour_of(asset))
    handler.send(200, "image/png" if kind != "upload" else "application/octet-stream", body)


emu.PAGES[THUMBNAIL_PAGE] = serve_picture_page
emu.PAGES[PREVIEW_PAGE] = serve_picture_page
