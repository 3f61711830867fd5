"""The emulated service's asset upload: the two upload pages and the registration
operations addAsset_XML and makeUnmanagedAssetRemoveable.

The pages take a file as the raw body of a POST (Content-Length, no chunking) on any
address the emulator listens on, so the fixed upload address that getFixedUrl hands out
(the state key "fixedUrl", e.g. http://localhost:<port>) reaches them as well as the
main address. A page checks the method, the query (one value per name, read as it
travelled: no value is percent-decoded), the session
key, the announced length against the bytes that arrive, streams the body to a file
while taking its SHA-256, and answers with a short text:

    /AssetManager/am_Asset_BinaryUpload.jsp?key=K
        -> the stored file's identifier
    /AssetManager/am_Asset_Unmanaged_BinaryUpload.jsp?pid=P&key=K&name=ASSET/FILE&filetype=T
        -> "<public address>, <size>, <timing data>"

Refused requests are answered "Error: <reason>" (HTTP 400 or 403), as the real pages
answer failures in their text. Tests script the next answers of a page with
POST /_control/uploads/script {"page": "managed" | "unmanaged" (both when left out),
"kind": ..., "count": 1, ...}:

    slow       the upload is carried out, the answer held back "seconds" (default 2)
    error      "Error: <text>" (HTTP 200) after the body; nothing stored; "prefix" puts
               text before it
    empty      HTTP 200 with no body; nothing stored
    long       the upload is carried out; the identifier (managed) or the address
               (unmanaged) is "length" characters long (default 1500)
    malformed  HTTP 200 with "body" (default: an HTML page for the managed page, an
               answer whose size is not a number for the unmanaged one); nothing stored
    status     HTTP "status" (default 500) with "body"; nothing stored
    reset      the connection is reset after the body, no answer; nothing stored
    huge       HTTP 200 with "length" bytes of letters (default 2 MiB); nothing stored

GET /_control/uploads answers {"files": [...], "assets": [...]}: the files received
(page, account, project, name, fileType, length, sha256, id or url and timing, host)
and the assets registered (as read from their ASSET documents). Each page request is
also a journal entry ("page": true) with the query, Host, HTTP version, Content-Type,
announced and received lengths, digest, whether it was accepted and why not.
"""

import atexit
import hashlib
import os
import re
import shutil
import tempfile
import xml.etree.ElementTree as ET
from urllib.parse import urlsplit

import emulator as emu

MANAGED_PAGE = "/AssetManager/am_Asset_BinaryUpload.jsp"
UNMANAGED_PAGE = "/AssetManager/am_Asset_Unmanaged_BinaryUpload.jsp"
PAGE_NAMES = {MANAGED_PAGE: "managed", UNMANAGED_PAGE: "unmanaged"}
READ_CHUNK = 1 << 20
DEFAULT_SLOW_SECONDS = 2.0
DEFAULT_LONG_LENGTH = 1500
DEFAULT_HUGE_LENGTH = 2 * 1024 * 1024
SCRIPT_KINDS = ("slow", "error", "empty", "long", "malformed", "status", "reset", "huge")
# The characters that a safe name on the service never holds (blanks neither).
UNSAFE_NAME_CHARACTERS = set("~`!@#$%^&*()+={}[]|\\:;\"'<>,?/. ")
ACTIVE_DATE = re.compile(r"^(1[0-2]|[1-9])/(3[01]|[12][0-9]|[1-9])/[0-9]{4} "
                         r"(1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9] (AM|PM)$")


class Store:
    """What the pages received and the assets registered, for one emulator state."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="halvora-uploads-")
        self.files = []
        self.assets = []
        self.scripts = []

    def discard(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def take_script(self, page):
        for script in self.scripts:
            if script["page"] in (None, page):
                script["remaining"] -= 1
                if script["remaining"] == 0:
                    self.scripts.remove(script)
                return script
        return None


LIVE_STORES = []


def reset_store(emulator):
    old = getattr(emulator, "uploads", None)
    if old is not None:
        old.discard()
        LIVE_STORES.remove(old)
    emulator.uploads = Store()
    LIVE_STORES.append(emulator.uploads)


@atexit.register
def discard_stores():
    for store in LIVE_STORES:
        store.discard()


def script(emulator, request):
    if not isinstance(request, dict):
        raise emu.ControlError("uploads/script needs a JSON object")
    page = request.get("page")
    if page not in (None, "managed", "unmanaged"):
        raise emu.ControlError(f"unknown page {page!r}: managed or unmanaged")
    kind = request.get("kind")
    if kind not in SCRIPT_KINDS:
        raise emu.ControlError(f"unknown kind {kind!r}; known: {list(SCRIPT_KINDS)}")
    count = request.get("count", 1)
    if not isinstance(count, int) or isinstance(count, bool) or count < 1:
        raise emu.ControlError("count must be a positive integer")
    entry = dict(request, page=page, remaining=count)
    with emulator.lock:
        emulator.uploads.scripts.append(entry)


def listing(emulator):
    with emulator.lock:
        files = [{k: v for k, v in f.items() if k != "storedAt"} for f in emulator.uploads.files]
        return {"files": files, "assets": list(emulator.uploads.assets)}


# ---- the pages -----------------------------------------------------------------------


class Refused(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


def serve_page(handler, method, target):
    """Answers one request to an upload page; handler is the emulator's RequestHandler."""
    emulator = handler.emulator
    split = urlsplit(target)
    path, query = split.path, split.query
    page = PAGE_NAMES[path]
    length_text = handler.headers.get("Content-Length")
    entry = {"service": "AssetManager", "operation": page, "page": True, "path": path,
             "method": method, "host": handler.headers.get("Host"),
             "httpVersion": handler.request_version,
             "contentType": handler.headers.get("Content-Type"),
             "contentLength": length_text, "received": 0, "sha256": None, "params": {},
             "accepted": False, "reason": "", "injected": None}
    with emulator.lock:
        entry["seq"] = len(emulator.journal) + 1
        emulator.journal.append(entry)
    handler.close_connection = True
    try:
        if method != "POST":
            raise Refused(405, f"method {method}, expected POST")
        if handler.headers.get("Transfer-Encoding") or length_text is None:
            raise Refused(411, "no Content-Length (the body must be announced)")
        if not re.match(r"^[0-9]+$", length_text.strip()):
            raise Refused(400, f"Content-Length {length_text!r}")
        length = int(length_text)
        with emulator.lock:
            scripted = emulator.uploads.take_script(page)
        entry["injected"] = scripted["kind"] if scripted else None
        try:
            params = read_query(query, page)
            entry["params"] = params
            with emulator.lock:
                session, counter = emulator._check_key(params["key"])
                if session.account_id is None:
                    raise emu.RequestRejected("uploads need a selected account")
                session.last_counter = counter
                entry["keyCounter"] = counter
                project = check_unmanaged(emulator, session, params) if page == "unmanaged" \
                    else None
        except emu.RequestRejected as rejected:
            drain(handler, length)
            raise Refused(403, rejected.faultstring)
        stored = receive(handler, emulator, entry, length)
        if stored is None:
            return
        answer_script(handler, emulator, entry, page, scripted, stored, params, session,
                      project)
    except Refused as refused:
        entry["reason"] = refused.reason
        reply(handler, refused.status, f"Error: {refused.reason}")


def read_query(query, page):
    """The query as it travelled: split at "&" and at each pair's first "=", nothing
    decoded. The service takes every value byte for byte, so a value the client
    percent-encoded without need (a key's ":", a name's "/") arrives as "%3A" or
    "%2F" and fails its own check."""
    pairs = [part.partition("=") for part in query.split("&")] if query else []
    bare = [name for name, eq, _ in pairs if not eq]
    if bare:
        raise emu.RequestRejected(f"query parts without a value: {bare}")
    names = [n for n, _, _ in pairs]
    expected = ["key"] if page == "managed" else ["pid", "key", "name", "filetype"]
    if names != expected:
        raise emu.RequestRejected(f"query names {names}, expected {expected}")
    return {name: value for name, _, value in pairs}


def check_unmanaged(emulator, session, params):
    project = next((p for p in emulator.state["projects"]
                    if p["guid"] == params["pid"] and p["account"] == session.account_id), None)
    if project is None:
        raise emu.RequestRejected(f"no project {params['pid']!r} on account {session.account_id}")
    asset, sep, file_name = params["name"].partition("/")
    if not sep or not asset or not file_name or "/" in file_name:
        raise emu.RequestRejected(f"name {params['name']!r} is not <asset>/<file>")
    if UNSAFE_NAME_CHARACTERS & set(asset):
        raise emu.RequestRejected(f"asset name {asset!r} is not a safe name")
    base, dot, _ = file_name.rpartition(".")
    if dot and UNSAFE_NAME_CHARACTERS & set(base):
        raise emu.RequestRejected(f"file name {file_name!r} is not a safe name")
    return project


def drain(handler, length):
    remaining = length
    while remaining > 0:
        chunk = handler.rfile.read(min(READ_CHUNK, remaining))
        if not chunk:
            return
        remaining -= len(chunk)


def receive(handler, emulator, entry, length):
    """Streams the body into a new file; its record, or None when the body was short."""
    digest = hashlib.sha256()
    stored_at = os.path.join(emulator.uploads.folder, emu.new_uuid_hex())
    received = 0
    with open(stored_at, "wb") as out:
        while received < length:
            chunk = handler.rfile.read1(min(READ_CHUNK, length - received))
            if not chunk:
                break
            digest.update(chunk)
            out.write(chunk)
            received += len(chunk)
    entry["received"] = received
    entry["sha256"] = digest.hexdigest()
    if received < length:
        os.remove(stored_at)
        entry["reason"] = f"short body: {received} of {length} bytes arrived"
        return None
    return {"length": length, "sha256": digest.hexdigest(), "storedAt": stored_at}


def answer_script(handler, emulator, entry, page, scripted, stored, params, session, project):
    kind = scripted["kind"] if scripted else None
    options = scripted or {}
    failing = {"error", "empty", "malformed", "status", "reset", "huge"}
    if kind in failing:
        os.remove(stored["storedAt"])
        entry["reason"] = f"scripted {kind}"
        if kind == "error":
            text = options.get("text", "the upload could not be stored")
            reply(handler, 200, options.get("prefix", "") + f"Error: {text}")
        elif kind == "empty":
            reply(handler, 200, "")
        elif kind == "malformed":
            default = ("<html><body><p>Upload page</p></body></html>" if page == "managed"
                       else "http://127.0.0.1/unmanaged/x.mp4, many, TD")
            reply(handler, 200, options.get("body", default))
        elif kind == "status":
            reply(handler, int(options.get("status", 500)), options.get("body", "Server busy"))
        elif kind == "huge":
            reply(handler, 200, "x" * int(options.get("length", DEFAULT_HUGE_LENGTH)))
        else:
            handler.reset_connection()
        return

    record = {"page": page, "account": session.account_id, "host": entry["host"],
              "length": stored["length"], "sha256": stored["sha256"],
              "storedAt": stored["storedAt"]}
    long_length = int(options.get("length", DEFAULT_LONG_LENGTH)) if kind == "long" else 0
    if page == "managed":
        ident = "AF-" + emu.new_uuid_hex().upper()
        if long_length:
            ident = (ident + "-" + "0" * long_length)[:long_length]
        record["id"] = ident
        text = ident
    else:
        asset, _, file_name = params["name"].partition("/")
        with emulator.lock:
            number = len(emulator.uploads.files) + 1
        url = f"{emulator.base_url()}/unmanaged/{project['guid']}/{asset}/{file_name}"
        if long_length:
            url = url + "?" + "p" * max(0, long_length - len(url) - 1)
        record.update(project=project["guid"], name=params["name"],
                      fileType=params["filetype"], url=url, timing=f"TD-{number}-{stored['length']}")
        text = f"{url}, {stored['length']}, {record['timing']}"
    with emulator.lock:
        emulator.uploads.files.append(record)
    entry["accepted"] = True
    entry["reply"] = text
    if kind == "slow":
        emulator.stopping.wait(min(float(options.get("seconds", DEFAULT_SLOW_SECONDS)),
                                   emu.MAX_STALL_SECONDS))
    reply(handler, 200, text)


def reply(handler, status, text):
    handler.send(status, "text/plain; charset=utf-8", text.encode("utf-8"))


# ---- registration --------------------------------------------------------------------


def fail(reason):
    raise emu.ServiceFault(f"ASSET document refused: {reason}")


def only_whitespace(text):
    return text is None or not text.strip()


def check_layout(element):
    """Text between the elements of the document may only be layout."""
    for child in element:
        if not only_whitespace(child.tail):
            fail(f"text {child.tail.strip()!r} after <{child.tag}>")


def expect_children(element, names):
    got = [c.tag for c in element]
    if got != names:
        fail(f"<{element.tag}> holds {got}, expected {names}")
    check_layout(element)
    if len(element) and not only_whitespace(element.text):
        fail(f"text {element.text.strip()!r} in <{element.tag}>")


def expect_attributes(element, required, optional=()):
    names = set(element.attrib)
    missing = set(required) - names
    extra = names - set(required) - set(optional)
    if missing or extra:
        fail(f"<{element.tag}> attributes {sorted(names)}: missing {sorted(missing)}, "
             f"unexpected {sorted(extra)}")


def integer(element, name):
    value = element.get(name)
    if not re.match(r"^-?[0-9]+$", value or ""):
        fail(f"{name}={value!r} of <{element.tag}> is not a whole number")
    return int(value)


def read_metadata(element):
    expect_attributes(element, ["tag"])
    if len(element):
        fail("METADATA holds elements")
    return [element.get("tag"), element.text or ""]


def read_representation(call, rep, files):
    unmanaged_size = "size" in rep.attrib
    expect_attributes(rep, ["reptype", "filetype", "language", "bandwidth", "width", "height"],
                      ["size"])
    if rep.get("language") != "ENGLISH":
        fail(f"language {rep.get('language')!r}")
    result = {"repType": rep.get("reptype"), "fileType": rep.get("filetype"),
              "bandwidth": integer(rep, "bandwidth"), "width": integer(rep, "width"),
              "height": integer(rep, "height"), "metadata": None}
    names = [c.tag for c in rep]
    if names == ["METADATA", "FILES"]:
        result["metadata"] = read_metadata(rep[0])
    elif names != ["FILES"]:
        fail(f"REPRESENTATION holds {names}")
    check_layout(rep)
    files_element = rep[-1]
    expect_children(files_element, ["LOCATION"])
    location = files_element[0]
    expect_attributes(location, ["type"])
    if location.get("type") == "file":
        if unmanaged_size:
            fail("a stored file's REPRESENTATION has a size")
        expect_children(location, ["SERVER", "USERNAME", "PASSWORD", "PATH"])
        for empty in location[:3]:
            if empty.text or len(empty) or empty.attrib:
                fail(f"<{empty.tag}> is not empty")
        path = location[3]
        expect_children(path, ["DIRECTORY", "FILE"])
        if path[0].text or len(path[0]):
            fail("DIRECTORY is not empty")
        expect_children(path[1], ["NAME"])
        name = path[1][0]
        expect_attributes(name, ["rename"])
        ident = name.text or ""
        upload = next((f for f in files if f.get("id") == ident), None)
        if upload is None:
            fail(f"no stored file {ident!r} on this account")
        result.update(kind="file", id=ident, rename=name.get("rename"),
                      sha256=upload["sha256"], length=upload["length"])
    elif location.get("type") == "unmanaged":
        expect_children(location, ["URL"])
        url = location[0].text or ""
        # A file sent again to the same address replaces the one before it.
        upload = next((f for f in reversed(files) if f.get("url") == url), None)
        if upload is None:
            fail(f"no unmanaged file at {url!r} on this account")
        if integer(rep, "size") != upload["length"]:
            fail(f"size {rep.get('size')} of {url!r}, received {upload['length']} bytes")
        result.update(kind="unmanaged", url=url, size=upload["length"],
                      sha256=upload["sha256"], timing=upload["timing"])
    else:
        fail(f"LOCATION type {location.get('type')!r}")
    return result


def read_asset(call, xml_text):
    try:
        root = ET.fromstring(xml_text)
    except ET.ParseError as error:
        fail(f"not well-formed XML: {error}")
    if root.tag != "ASSET":
        fail(f"root <{root.tag}>")
    expect_attributes(root, ["type", "folder_id"], ["nodmp", "ownerAssetID"])
    if root.get("nodmp") not in (None, "true") or root.get("ownerAssetID") not in (None, "1"):
        fail(f"nodmp={root.get('nodmp')!r} ownerAssetID={root.get('ownerAssetID')!r}")
    tags = [c.tag for c in root]
    head = ["STATUS", "ACTIVEDATE", "NAME", "DESCRIPTION"]
    rest = tags[len(head):]
    relation = rest[-1:] == ["RELATION"]
    body = rest[:-1] if relation else rest
    metadata_count = next((i for i, t in enumerate(body) if t != "METADATA"), len(body))
    if tags[:len(head)] != head or any(t != "REPRESENTATION" for t in body[metadata_count:]):
        fail(f"ASSET holds {tags}")
    check_layout(root)
    if not only_whitespace(root.text):
        fail("text before STATUS")
    for element in root[:len(head)]:
        if len(element) or element.attrib:
            fail(f"<{element.tag}> holds more than text")
    if root[0].text != "ACTIVE":
        fail(f"STATUS {root[0].text!r}")
    if not ACTIVE_DATE.match(root[1].text or ""):
        fail(f"ACTIVEDATE {root[1].text!r} is not month/day/year h:mm:ss AM|PM")
    if relation != (root.get("ownerAssetID") == "1"):
        fail("ownerAssetID and RELATION go together")
    parent = None
    if relation:
        rel = root[-1]
        expect_attributes(rel, ["type", "parent_guid"])
        if rel.get("type") != "ZOOMFILE" or not rel.get("parent_guid") or len(rel) or rel.text:
            fail("RELATION is not an empty ZOOMFILE relation with a parent_guid")
        parent = rel.get("parent_guid")
    files = [f for f in call.emulator.uploads.files if f["account"] == call.session.account_id]
    start = len(head)
    metadata = [read_metadata(e) for e in root[start:start + metadata_count]]
    reps = [read_representation(call, e, files)
            for e in root[start + metadata_count:len(root) - (1 if relation else 0)]]
    kinds = {r["kind"] for r in reps}
    if len(kinds) > 1:
        fail("stored and unmanaged files in one asset")
    if "unmanaged" in kinds and root.get("nodmp") != "true":
        fail("an unmanaged asset without nodmp='true'")
    return {"type": root.get("type"), "folder": integer(root, "folder_id"),
            "nodmp": root.get("nodmp") == "true", "parent": parent,
            "activeDate": root[1].text, "name": root[2].text or "",
            "description": root[3].text or "", "metadata": metadata,
            "representations": reps}


@emu.operation("Assets", "addAsset_XML", [("xmlData", "string"), ("sourceSystem", "string")],
               needs_account=True)
def add_asset_xml(call):
    asset = read_asset(call, call.params["xmlData"])
    asset.update(guid="AS-" + emu.new_uuid_hex().upper(), account=call.session.account_id,
                 sourceSystem=call.params["sourceSystem"], timedDataList=None)
    call.emulator.uploads.assets.append(asset)
    return emu.Scalar("string", asset["guid"])


@emu.operation("Assets", "makeUnmanagedAssetRemoveable",
               [("assetGuid", "string"), ("timedDataList", "string[]")], needs_account=True)
def make_unmanaged_asset_removeable(call):
    asset = next((a for a in call.emulator.uploads.assets
                  if a["guid"] == call.params["assetGuid"]
                  and a["account"] == call.session.account_id), None)
    if asset is None:
        raise emu.ServiceFault(f"no asset {call.params['assetGuid']!r}")
    if any(r["kind"] != "unmanaged" for r in asset["representations"]):
        raise emu.ServiceFault(f"asset {asset['guid']} is not unmanaged")
    asset["timedDataList"] = list(call.params["timedDataList"])
    return emu.Scalar("boolean", True)


for page_path in PAGE_NAMES:
    emu.PAGES[page_path] = serve_page
emu.RESET_HOOKS.append(reset_store)
emu.CONTROL_ACTIONS[("POST", "uploads/script")] = script
emu.CONTROL_ACTIONS[("GET", "uploads")] = lambda emulator, request: listing(emulator)
