"""Custom field pages and pictures of the hosting-service emulator.

Custom field pages live under /vela/tools_v2/Components/ and follow the page protocol of
the program's page dialog: the dialog calls the page's external_load(value) when the page
has loaded, the page leaves its result in window.returnValue (a text, or an array of the
value and the asset dependencies), and ends by navigating to ".../close" or by closing its
window. A page asks for an asset by opening a window with window.childWindowType 0; the
dialog answers through doSelectAssetCallback(value, guid).

  caption.html   a text box filled by external_load; "Done" returns [text, "deps:" + text]
                 and navigates to "close"; the body is 420 x 260 pixels
  text.html      "Done" returns the text box's text and closes the window
  asset.html     "Pick" asks for an asset; the callback's value and guid are shown, and
                 "Done" returns [value, guid] through "close"
  number.html    "Done" returns the number 5 through "close"
  escape.html    "Leave" navigates to another origin
  missing.html   answers 404

Pictures under /pictures/: theme-blue.png (400 x 300), theme-green.png (100 x 50),
broken.png (not a picture), slow.png (theme-green.png after 1.5 seconds), failing.png
(HTTP 500 Internal Server Error, as a picture server that fails answers).

GET /_control/setup/pages lists the page and picture requests received: path, query and
the address they arrived at.

Registered into emulator.py, which imports this module once it has defined everything.
"""

import struct
import zlib

import emulator as emu

COMPONENT_PREFIX = "/vela/tools_v2/Components/"

PAGE_STYLE = "body { margin: 0; font-family: sans-serif; font-size: 13px; }"

PAGES = {
    "caption.html": """<!DOCTYPE html>
<html><head><title>Caption</title><style>%(style)s
body { display: inline-block; }
#panel { width: 420px; height: 260px; padding: 8px; box-sizing: border-box;
         background: #eef3fa; }</style>
<script>
function external_load(value) { document.getElementById('caption').value = value;
  document.getElementById('loads').textContent = String(++window.loadCount); }
window.loadCount = 0;
function done() { var text = document.getElementById('caption').value;
  window.returnValue = [text, 'deps:' + text]; window.location.href = 'close'; }
</script></head>
<body><div id="panel"><p>Caption shown under the video</p>
<input id="caption" type="text" size="30">
<button id="done" onclick="done()">Done</button>
<p>Loaded <span id="loads">0</span> times</p></div></body></html>""",
    "text.html": """<!DOCTYPE html>
<html><head><title>Text</title><style>%(style)s</style>
<script>
function external_load(value) { document.getElementById('value').value = value; }
function done() { window.returnValue = document.getElementById('value').value;
  window.close(); }
</script></head>
<body><input id="value" type="text"><button id="done" onclick="done()">Done</button>
</body></html>""",
    "asset.html": """<!DOCTYPE html>
<html><head><title>Asset</title><style>%(style)s</style>
<script>
window.picked = null;
function pick() { window.childWindowType = 0; window.open('about:blank', '_blank'); }
function doSelectAssetCallback(value, guid) { window.picked = [value, guid];
  document.getElementById('picked').textContent = value + ' ' + guid; }
function done() { window.returnValue = window.picked || ['', ''];
  window.location.href = 'close'; }
</script></head>
<body><button id="pick" onclick="pick()">Pick</button>
<span id="picked"></span><button id="done" onclick="done()">Done</button></body></html>""",
    "number.html": """<!DOCTYPE html>
<html><head><title>Number</title><style>%(style)s</style>
<script>function done() { window.returnValue = 5; window.location.href = 'close'; }</script>
</head><body><button id="done" onclick="done()">Done</button></body></html>""",
    "escape.html": """<!DOCTYPE html>
<html><head><title>Escape</title><style>%(style)s</style>
<script>function leave() { window.location.href = 'http://example.invalid/elsewhere'; }</script>
</head><body><button id="leave" onclick="leave()">Leave</button></body></html>""",
}


def png(width, height, colour):
    """A PNG of one colour (red, green, blue), built with the standard library."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    row = b"\x00" + bytes(colour) * width
    raw = row * height
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


PICTURES = {
    "/pictures/theme-blue.png": (lambda: png(400, 300, (40, 80, 200)), 0.0),
    "/pictures/theme-green.png": (lambda: png(100, 50, (30, 160, 60)), 0.0),
    "/pictures/slow.png": (lambda: png(100, 50, (30, 160, 60)), 1.5),
}


def record(handler, target):
    host, port = handler.server.server_address[:2]
    path, _, query = target.partition("?")
    with handler.emulator.lock:
        handler.emulator.setup_pages.append(
            {"path": path, "query": query, "address": f"http://{host}:{port}"})


def serve_component(handler, method, target):
    record(handler, target)
    name = target.partition("?")[0][len(COMPONENT_PREFIX):]
    if method != "GET" or name not in PAGES:
        handler.send(404, "text/html", b"<html><body>Not found</body></html>")
        return
    handler.send(200, "text/html; charset=utf-8",
                 (PAGES[name] % {"style": PAGE_STYLE}).encode("utf-8"))


def serve_picture(handler, method, target):
    record(handler, target)
    path = target.partition("?")[0]
    if path == "/pictures/broken.png":
        handler.send(200, "image/png", b"this is not a picture")
        return
    if path == "/pictures/failing.png":
        handler.send(500, "text/html",
                     b"<html><body><h1>Internal Server Error</h1></body></html>")
        return
    make, delay = PICTURES[path]
    if delay:
        handler.emulator.stopping.wait(delay)
    handler.send(200, "image/png", make())


def reset_pages(emulator):
    emulator.setup_pages = []


for page_name in list(PAGES) + ["missing.html"]:
    emu.PAGES[COMPONENT_PREFIX + page_name] = serve_component
for picture_path in list(PICTURES) + ["/pictures/broken.png", "/pictures/failing.png"]:
    emu.PAGES[picture_path] = serve_picture
emu.RESET_HOOKS.append(reset_pages)
emu.CONTROL_ACTIONS[("GET", "setup/pages")] = (
    lambda emulator, request: {"pages": list(emulator.setup_pages)})
