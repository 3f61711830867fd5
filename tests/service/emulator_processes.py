"""Server processes and themes of the hosting-service emulator.

Server processes: clearProject (blocking), clearProject_Async, undeployProject_Async and
terminateUserAccount_Async start a process and answer with a token "<process id>;<node
base URL>". The node is the emulator's second loopback address; the polls
(isProcessComplete, getProcessPercentComplete, getProcessMessage) and the _Result
operations are answered only there, for processes that run there. Each isProcessComplete
poll moves a process one step through the scripted progress messages of state "process";
when the steps are used up the process is complete and its work is done (project content
cleared, deployments removed, account terminated), unless "results" says it fails.

Themes: the four theme lists (full, account, global, user), getThemeInfo and applyTheme,
over state "themes" (each theme with a "scope": global, account (with "account") or user
(with "user")).

Registered into emulator.py, which imports this module once it has defined everything.
"""

import re

import emulator as emu
from emulator import (ListOf, Nil, Record, Scalar, ServiceFault, find, new_guid, operation,
                      string)

# ---- state ---------------------------------------------------------------------------

# How processes run. "steps": the progress messages a process reports, one per
# isProcessComplete poll ("label:percent" fields joined by ";"); "doneMessage": the message
# once complete; "results": process kind -> the Boolean its _Result answers (True when
# not listed; False leaves the work undone); "tokenFormat": the token handed out, with
# {guid} and {node} (the node's base URL) filled in.
PROCESS_DEFAULTS = {
    "steps": ["Working:0", "Working:40;Removing templates:50",
              "Working:80;Removing data records:100"],
    "doneMessage": "Complete:100",
    "results": {},
    "tokenFormat": "{guid};{node}",
}

# The themes of the default state beyond "THM-CORPORATE" of emulator.py (which is made a
# global theme here): one per other scope, one of another account, and one whose template
# list goes out nil ("templateListNil").
THEME_DETAILS = {
    "THM-CORPORATE": {
        "scope": "global", "type": "Orbette", "description": "Blue & white, with a lobby",
        # Suits every kind of project: all media letters and both sync letters.
        "xml": ('<WIZARD orbette_version="4.0.0"><CUSTOMFIELDS>'
                '<FIELD name="media">AVSF</FIELD><FIELD name="sync">NP</FIELD>'
                '</CUSTOMFIELDS></WIZARD>'),
        "width": 800, "height": 600,
        "smIconUrl": "http://example.com/themes/corp-s.png?a=1&b=2",
        # Relative, as services hand out their own pictures: the emulator serves it.
        "lgIconUrl": "/pictures/theme-blue.png",
        "created": "2006-12-01T12:00:00Z", "modified": None},
}
EXTRA_THEMES = [
    {"guid": "THM-ACCOUNT-SALES", "scope": "account", "account": 1001, "type": "Orbette",
     "name": "Sales Kit", "description": "", "xml": "", "width": 1280, "height": 720,
     "smIconUrl": "", "lgIconUrl": "", "created": None, "modified": "2007-01-05T08:00:00Z",
     "templates": [{"templateGuid": "TPL-ACCOUNT-WIDE", "required": True}]},
    {"guid": "THM-ACCOUNT-OTHER", "scope": "account", "account": 1002, "type": "Orbette",
     "name": "Other Account's Theme", "templates": []},
    {"guid": "THM-USER-PLAIN", "scope": "user", "user": "presenter@example.com",
     "type": "Orbette", "name": "Plain", "description": "No frills", "width": 640,
     "height": 480, "created": "2007-02-01T00:00:00Z", "modified": None, "templates": []},
    {"guid": "THM-GLOBAL-BARE", "scope": "global", "type": "Orbette", "name": "Bare",
     "templates": [], "templateListNil": True, "created": None, "modified": None},
]


def _extend_default_state():
    for theme in emu.DEFAULT_STATE["themes"]:
        for name, value in THEME_DETAILS.get(theme["guid"], {}).items():
            theme.setdefault(name, value)
    known = {t["guid"] for t in emu.DEFAULT_STATE["themes"]}
    emu.DEFAULT_STATE["themes"].extend(t for t in EXTRA_THEMES if t["guid"] not in known)
    # Processes started so far (the emulator keeps them here), and how they run.
    emu.DEFAULT_STATE.setdefault("processes", [])
    emu.DEFAULT_STATE.setdefault("process", PROCESS_DEFAULTS)
    emu.STATE_KEYS = frozenset(emu.DEFAULT_STATE)


_extend_default_state()

# ---- server processes ----------------------------------------------------------------


def node_url(call):
    return call.emulator.node_url or call.base_url


def start_process(call, kind, **details):
    guid = "PROC-" + new_guid()
    process = {"guid": guid, "kind": kind, "node": node_url(call), "polls": 0,
               "account": call.session.account_id, "user": call.session.username,
               "collected": False, **details}
    call.state["processes"].append(process)
    return string(config(call)["tokenFormat"].format(guid=guid, node=process["node"]))


def config(call):
    """State "process", with the defaults for what it leaves out."""
    return dict(PROCESS_DEFAULTS, **call.state["process"])


def steps(call):
    return list(config(call)["steps"])


def is_complete(call, process):
    return process["polls"] >= len(steps(call))


def process_on_this_node(call):
    guid = call.params["procGuid"]
    process = find(call.state["processes"], guid=guid)
    if process is None:
        raise ServiceFault(f"no process {guid!r}")
    if call.address and call.address != process["node"]:
        raise ServiceFault(f"process {guid} does not run on {call.address}; ask {process['node']}")
    return process


def current_message(call, process):
    if is_complete(call, process):
        return config(call)["doneMessage"]
    return steps(call)[process["polls"]]


def first_percentage(message):
    match = re.match(r"^[^;:]*:\s*(-?[0-9]+)", message)
    return int(match.group(1)) if match else 0


def succeeds(call, process):
    if process.get("failure"):
        return False
    return bool(config(call)["results"].get(process["kind"], True))


def clear_project_content(call, project_guid, undeploy):
    templates = {t["guid"] for t in call.state["templates"] if t.get("project") == project_guid}
    deployed = [d for d in call.state["deployments"] if d["templateGuid"] in templates]
    if deployed and not undeploy:
        raise ServiceFault("the project has deployed templates; undeploy them first")
    call.state["deployments"] = [d for d in call.state["deployments"] if d not in deployed]
    call.state["templates"] = [t for t in call.state["templates"] if t["guid"] not in templates]
    call.state["dataRecords"] = [r for r in call.state["dataRecords"]
                                 if r.get("project") != project_guid]
    find(call.state["projects"], guid=project_guid).pop("theme", None)


# The work of process kinds that other modules start: kind -> function(call, process).
FINISHERS = {}


def finish(call, process):
    """The process's work, done once when it completes (and succeeds). Work that cannot
    be done makes the process fail: its _Result answers False."""
    if process.get("done") or not succeeds(call, process):
        return
    process["done"] = True
    kind = process["kind"]
    if kind == "clearProject":
        try:
            clear_project_content(call, process["project"], process["undeploy"])
        except ServiceFault as fault:
            process["failure"] = fault.faultstring
    elif kind == "undeployProject":
        templates = {t["guid"] for t in call.state["templates"]
                     if t.get("project") == process["project"]}
        call.state["deployments"] = [d for d in call.state["deployments"]
                                     if d["templateGuid"] not in templates]
    elif kind == "terminateUserAccount":
        account = call.emulator.find_account(lambda a: a["id"] == process["account"])
        account["terminated"] = True
        for user in call.state["users"]:
            user["accounts"] = [a for a in user["accounts"] if a != account["id"]]
    elif kind in FINISHERS:
        FINISHERS[kind](call, process)


def known_project(call, guid):
    project = emu.project_of(call, guid)
    if project is None:
        raise ServiceFault(f"no project {guid!r} in this account")
    return project


@operation("Halvora", "clearProject", [("projectGuid", "string"), ("doUndeploy", "boolean")],
           needs_account=True)
def clear_project(call):
    project = known_project(call, call.params["projectGuid"])
    clear_project_content(call, project["guid"], call.params["doUndeploy"])
    return Scalar("boolean", True)


@operation("Halvora", "clearProject_Async",
           [("projectGuid", "string"), ("doUndeploy", "boolean")], needs_account=True)
def clear_project_async(call):
    project = known_project(call, call.params["projectGuid"])
    return start_process(call, "clearProject", project=project["guid"],
                         undeploy=call.params["doUndeploy"])


@operation("Halvora", "undeployProject_Async", [("projectGuid", "string")], needs_account=True)
def undeploy_project_async(call):
    project = known_project(call, call.params["projectGuid"])
    return start_process(call, "undeployProject", project=project["guid"])


@operation("Accounts", "terminateUserAccount_Async", needs_account=True)
def terminate_user_account_async(call):
    return start_process(call, "terminateUserAccount")


@operation("Halvora", "isProcessComplete", [("procGuid", "string")], key=None)
def is_process_complete(call):
    process = process_on_this_node(call)
    if not is_complete(call, process):
        process["polls"] += 1
    complete = is_complete(call, process)
    if complete:
        finish(call, process)
    return Scalar("boolean", complete)


@operation("Halvora", "getProcessPercentComplete", [("procGuid", "string")], key=None)
def get_process_percent_complete(call):
    process = process_on_this_node(call)
    return Scalar("int", first_percentage(current_message(call, process)))


@operation("Halvora", "getProcessMessage", [("procGuid", "string")], key=None)
def get_process_message(call):
    return string(current_message(call, process_on_this_node(call)))


def collect(call, kind):
    process = process_on_this_node(call)
    if process["kind"] != kind:
        raise ServiceFault(f"process {process['guid']} is a {process['kind']}, not a {kind}")
    if process["user"] != call.session.username:
        raise ServiceFault(f"process {process['guid']} belongs to another user")
    if not is_complete(call, process):
        raise ServiceFault(f"process {process['guid']} is still running")
    process["collected"] = True
    return Scalar("boolean", succeeds(call, process))


@operation("Halvora", "clearProject_Result", [("procGuid", "string")])
def clear_project_result(call):
    return collect(call, "clearProject")


@operation("Halvora", "undeployProject_Result", [("procGuid", "string")])
def undeploy_project_result(call):
    return collect(call, "undeployProject")


@operation("Accounts", "terminateUserAccount_Result", [("procGuid", "string")])
def terminate_user_account_result(call):
    return collect(call, "terminateUserAccount")


# ---- themes --------------------------------------------------------------------------

THEME_LIST_SCOPES = {
    "getFullThemeList_Array": ("global", "account", "user"),
    "getAccountThemeList_Array": ("account",),
    "getGlobalThemeList_Array": ("global",),
    "getUserThemeList_Array": ("user",),
}


def visible(call, theme):
    scope = theme.get("scope", "global")
    if scope == "account":
        return theme.get("account") == call.session.account_id
    if scope == "user":
        return theme.get("user") == call.session.username
    return scope == "global"


def theme_record(theme):
    templates = (Nil() if theme.get("templateListNil") else
                 ListOf([Record("ThemeTemplate", [
                     ("templateGuid", string(t["templateGuid"])),
                     ("required", Scalar("boolean", bool(t.get("required", False))))])
                     for t in theme.get("templates", [])], "ThemeTemplate"))
    return Record("ThemeInfo", [
        ("created", Scalar("dateTime", theme.get("created"))),
        ("modified", Scalar("dateTime", theme.get("modified"))),
        ("name", string(theme.get("name", ""))),
        ("description", string(theme.get("description", ""))),
        ("xml", string(theme.get("xml", ""))),
        ("guid", string(theme["guid"])),
        ("width", Scalar("int", theme.get("width", 0))),
        ("height", Scalar("int", theme.get("height", 0))),
        ("smIconUrl", string(theme.get("smIconUrl", ""))),
        ("lgIconUrl", string(theme.get("lgIconUrl", ""))),
        ("themeTemplateList", templates),
    ])


def register_theme_list(name, scopes):
    @operation("Halvora", name, [("type", "string")], needs_account=True)
    def theme_list(call):
        wanted = call.params["type"]
        return ListOf([theme_record(t) for t in call.state["themes"]
                       if t.get("scope", "global") in scopes and visible(call, t)
                       and (not wanted or t.get("type", "Orbette") == wanted)], "ThemeInfo")


for list_name, list_scopes in THEME_LIST_SCOPES.items():
    register_theme_list(list_name, list_scopes)


def known_theme(call, guid):
    theme = emu.theme_of(call, guid)
    if theme is None or not visible(call, theme):
        raise ServiceFault(f"no theme {guid!r}")
    return theme


@operation("Halvora", "getThemeInfo", [("guid", "string")], needs_account=True)
def get_theme_info(call):
    return theme_record(known_theme(call, call.params["guid"]))


@operation("Halvora", "applyTheme", [("themeGuid", "string"), ("projectGuid", "string")],
           needs_account=True)
def apply_theme(call):
    theme = known_theme(call, call.params["themeGuid"])
    project = known_project(call, call.params["projectGuid"])
    if any(t.get("project") == project["guid"] for t in call.state["templates"]):
        raise ServiceFault("the project still has templates; clear it before applying a theme")
    for item in theme.get("templates", []):
        source = emu.template_of(call, item["templateGuid"])
        if source is None:
            raise ServiceFault(f"the theme names a missing template {item['templateGuid']!r}")
        copy_ = dict(source)
        # The copy shows the components of the template it was made from.
        copy_.setdefault("componentsOf", source["guid"])
        copy_.update(guid=new_guid(), project=project["guid"], scope=None,
                     created=emu.now_text(), modified=emu.now_text())
        call.state["templates"].append(copy_)
    project["theme"] = theme["guid"]
    return Scalar("boolean", True)
