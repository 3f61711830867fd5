"""Audience of published presentations in the hosting-service emulator.

Reports (Reports service, on the selected account): the totals, the page-hit, participant
and registrant lists and the questions of one published page, read from state "reports"
(page guid -> fixture) and "questions". Every dated figure counts only what falls in the
request's period (start and end inclusive, compared in UTC); a fixture's "totals" replace
what the lists give (to script values such as 40000).

Questions (state "questions"): getQAList_Array lists a page's questions asked in the period
(a nil end means up to now) that are not deleted; updateQAItem stores the answer, question,
name and location and stamps the answer date; updateQAItemStatus sets the status word
("DELETE" removes the question from every later list). Both answer True.

Registrations (Halvora, state "registrations": project guid -> clients) and the users and
mails of the Accounts and Halvora services: createUserAccount (no key; the password must
be an MD5 digest), sendEmail (the mails land in state "emails").

Registered into emulator.py, which imports this module once it has defined everything.
"""

import datetime
import re

import emulator as emu
from emulator import (ListOf, Nil, Nillable, Record, Scalar, ServiceFault, find, new_guid,
                      now_text, operation, string)

PAGE = "DEP-P1-PRESENTATION"

# Viewers of the default page. Dates are UTC; one winter and one summer date, so that a
# zone with daylight saving shows them with different offsets.
ANN = {"guid": "USR-ANN", "email": "ann@example.com", "firstName": "Ann", "lastName": "Lee",
       "password": "ann-registrant-pw", "customXML": "<x/>", "userHostName": "ann.example.com",
       "userIP": "10.0.0.1", "created": "2007-01-10T08:00:00Z", "modified": None,
       "registered": True,
       "details": {"firstAccessed": "2007-01-15T12:00:00Z", "bandwidth": 512,
                   "browserType": "IE", "browserVersion": 6, "country": "DE",
                   "guid": "DET-ANN", "hasCookies": True, "hasFlash": True, "hasJava": False,
                   "hasWM": True, "hasReal": False, "ipAddress": "10.0.0.1",
                   "jsVersionMajor": 1, "jsVersionMinor": 3, "language": "de",
                   "operatingSystem": "Windows XP", "screenDepth": 32, "screenHeight": 768,
                   "screenWidth": 1024}}
BOB = {"guid": "USR-BOB", "email": "", "firstName": "Bob", "lastName": "Marsh",
       "password": "", "customXML": "", "userHostName": "", "userIP": "10.0.0.2",
       "created": None, "modified": None, "registered": False,
       "details": {"firstAccessed": "2007-07-15T12:00:00Z", "bandwidth": 256,
                   "browserType": "NS", "browserVersion": 7, "country": "JP",
                   "guid": "DET-BOB", "hasCookies": False, "hasFlash": False,
                   "hasJava": True, "hasWM": False, "hasReal": True,
                   "ipAddress": "10.0.0.2", "jsVersionMajor": 1, "jsVersionMinor": 5,
                   "language": "ja", "operatingSystem": "Mac OS X", "screenDepth": 24,
                   "screenHeight": 900, "screenWidth": 1440}}
CARA = {"guid": "USR-CARA", "email": "cara@example.com", "firstName": "Cara",
        "lastName": "Ng", "password": "cara-registrant-pw", "customXML": "",
        "userHostName": "", "userIP": "", "created": "2007-07-01T22:30:00Z",
        "modified": "2007-07-02T09:00:00Z", "registered": True, "details": None}

DEFAULT_REPORTS = {
    PAGE: {
        "pageHits": [
            {"pagehitDate": "2007-01-15T12:00:00Z", "timeSpent": 3725, "closed": True,
             "client": ANN},
            {"pagehitDate": "2007-07-15T12:00:00Z", "timeSpent": 59, "closed": False,
             "client": BOB},
            {"pagehitDate": "2007-07-16T06:00:00Z", "timeSpent": 600, "closed": False,
             "client": None},
        ],
        "participants": [
            {"firstViewed": "2007-01-15T12:00:00Z", "lastViewed": "2007-07-16T06:00:00Z",
             "totalTimeOnPage": 4325, "registered": True, "participated": True,
             "client": ANN},
            {"firstViewed": "2007-07-15T12:00:00Z", "lastViewed": "2007-07-15T12:00:59Z",
             "totalTimeOnPage": 59, "registered": False, "participated": True,
             "client": BOB},
        ],
        "registrants": [
            {"firstViewed": "2007-01-15T12:00:00Z", "lastViewed": "2007-07-16T06:00:00Z",
             "totalTimeOnPage": 4325, "registered": True, "participated": True,
             "client": ANN},
            {"firstViewed": None, "lastViewed": None, "totalTimeOnPage": 0,
             "registered": True, "participated": False, "client": CARA},
        ],
        "totals": {},
    },
}

DEFAULT_QUESTIONS = [
    {"guid": "QA-1", "page": PAGE, "questionDt": "2007-01-15T12:30:00Z",
     "answerDt": "2007-01-16T09:00:00Z", "answerTxt": "Yes, in &lt;b&gt;March&lt;/b&gt;.",
     "category": "", "location": "Berlin", "name": "Ann", "questionTxt": "Will it ship?",
     "status": "PUBLISH", "submitterHostname": "ann.example.com", "submitterIP": "10.0.0.1",
     "client": ANN},
    {"guid": "QA-2", "page": PAGE, "questionDt": "2007-07-15T12:05:00Z", "answerDt": None,
     "answerTxt": "", "category": "", "location": "Tokyo", "name": "Bob",
     "questionTxt": "Is 3 &lt; 4?", "status": "NEW", "submitterHostname": "",
     "submitterIP": "10.0.0.2", "client": BOB},
    {"guid": "QA-OTHER", "page": "DEP-ELSEWHERE", "questionDt": "2007-07-15T12:05:00Z",
     "answerDt": None, "answerTxt": "", "category": "", "location": "", "name": "",
     "questionTxt": "Another page's question", "status": "NEW", "submitterHostname": "",
     "submitterIP": "", "client": BOB},
]

DEFAULT_REGISTRATIONS = {"PRJ-1001-0001": [ANN, CARA]}


def _extend_default_state():
    emu.DEFAULT_STATE.setdefault("reports", DEFAULT_REPORTS)
    emu.DEFAULT_STATE.setdefault("questions", DEFAULT_QUESTIONS)
    emu.DEFAULT_STATE.setdefault("registrations", DEFAULT_REGISTRATIONS)
    emu.DEFAULT_STATE.setdefault("emails", [])
    emu.STATE_KEYS = frozenset(emu.DEFAULT_STATE)


_extend_default_state()

# ---- records -------------------------------------------------------------------------


def parse_time(text):
    """A dateTime text as an aware UTC datetime."""
    text = text.strip()
    if text.endswith("Z"):
        text = text[:-1] + "+00:00"
    value = datetime.datetime.fromisoformat(text)
    if value.tzinfo is None:
        value = value.replace(tzinfo=datetime.timezone.utc)
    return value.astimezone(datetime.timezone.utc)


def in_period(text, start, end):
    if text is None:
        return False
    moment = parse_time(text)
    return parse_time(start) <= moment and (end is None or moment <= parse_time(end))


def details_record(details):
    if details is None:
        return Nil()
    d = details
    return Record("ClientDetails", [
        ("firstAccessed", Scalar("dateTime", d.get("firstAccessed"))),
        ("bandwidth", Scalar("int", d.get("bandwidth", 0))),
        ("browserType", string(d.get("browserType", ""))),
        ("browserVersion", Scalar("int", d.get("browserVersion", 0))),
        ("country", string(d.get("country", ""))),
        ("guid", string(d.get("guid", ""))),
        ("hasCookies", Scalar("boolean", d.get("hasCookies", False))),
        ("hasFlash", Scalar("boolean", d.get("hasFlash", False))),
        ("hasJava", Scalar("boolean", d.get("hasJava", False))),
        ("hasWM", Scalar("boolean", d.get("hasWM", False))),
        ("hasReal", Scalar("boolean", d.get("hasReal", False))),
        ("ipAddress", string(d.get("ipAddress", ""))),
        ("jsVersionMajor", Scalar("int", d.get("jsVersionMajor", 0))),
        ("jsVersionMinor", Scalar("int", d.get("jsVersionMinor", 0))),
        ("language", string(d.get("language", ""))),
        ("operatingSystem", string(d.get("operatingSystem", ""))),
        ("screenDepth", Scalar("int", d.get("screenDepth", 0))),
        ("screenHeight", Scalar("int", d.get("screenHeight", 0))),
        ("screenWidth", Scalar("int", d.get("screenWidth", 0))),
    ])


def client_record(client):
    if client is None:
        return Nil()
    c = client
    return Record("Client", [
        ("email", string(c.get("email", ""))),
        ("firstName", string(c.get("firstName", ""))),
        ("lastName", string(c.get("lastName", ""))),
        ("guid", string(c.get("guid", ""))),
        ("password", string(c.get("password", ""))),
        ("customXML", string(c.get("customXML", ""))),
        ("userHostName", string(c.get("userHostName", ""))),
        ("userIP", string(c.get("userIP", ""))),
        ("created", Scalar("dateTime", c.get("created"))),
        ("modified", Scalar("dateTime", c.get("modified"))),
        ("registered", Scalar("boolean", c.get("registered", False))),
        ("details", details_record(c.get("details"))),
    ])


def page_hit_record(hit):
    return Record("PageHitInfo", [
        ("pagehitDate", Scalar("dateTime", hit.get("pagehitDate"))),
        ("timeSpent", Scalar("int", hit.get("timeSpent", 0))),
        ("closed", Scalar("boolean", hit.get("closed", False))),
        ("client", client_record(hit.get("client"))),
    ])


def viewer_record(viewer):
    return Record("PageViewerInfo", [
        ("firstViewed", Scalar("dateTime", viewer.get("firstViewed"))),
        ("lastViewed", Scalar("dateTime", viewer.get("lastViewed"))),
        ("totalTimeOnPage", Scalar("int", viewer.get("totalTimeOnPage", 0))),
        ("registered", Scalar("boolean", viewer.get("registered", False))),
        ("participated", Scalar("boolean", viewer.get("participated", False))),
        ("client", client_record(viewer.get("client"))),
    ])


def qa_record(item):
    return Record("QAItem", [
        ("questionDt", Scalar("dateTime", item.get("questionDt"))),
        ("answerDt", Scalar("dateTime", item.get("answerDt"))),
        ("answerTxt", string(item.get("answerTxt", ""))),
        ("category", string(item.get("category", ""))),
        ("guid", string(item["guid"])),
        ("location", string(item.get("location", ""))),
        ("name", string(item.get("name", ""))),
        ("questionTxt", string(item.get("questionTxt", ""))),
        ("status", string(item.get("status", ""))),
        ("submitterHostname", string(item.get("submitterHostname", ""))),
        ("submitterIP", string(item.get("submitterIP", ""))),
        ("client", client_record(item.get("client"))),
    ])


# ---- reports -------------------------------------------------------------------------

PERIOD = [("pageGuid", "string"), ("startDate", "dateTime"), ("endDate", "dateTime")]


def report_of(call):
    page = call.params["pageGuid"]
    report = call.state["reports"].get(page)
    if report is None:
        raise ServiceFault(f"No published page has the guid {page!r}")
    return report


def hits_in_period(call):
    p = call.params
    return [h for h in report_of(call).get("pageHits", [])
            if in_period(h.get("pagehitDate"), p["startDate"], p["endDate"])]


def viewers_in_period(call, kind):
    """Viewers whose visits overlap the period; registrants who never viewed always count."""
    p = call.params
    start, end = parse_time(p["startDate"]), parse_time(p["endDate"])
    found = []
    for viewer in report_of(call).get(kind, []):
        first, last = viewer.get("firstViewed"), viewer.get("lastViewed")
        if first is None or last is None:
            if kind == "registrants":
                found.append(viewer)
            continue
        if parse_time(first) <= end and parse_time(last) >= start:
            found.append(viewer)
    return found


def total(call, name, compute, xsd_type="int"):
    scripted = report_of(call).get("totals", {}).get(name)
    return Scalar(xsd_type, scripted if scripted is not None else compute())


def register_total(name, compute, params=PERIOD, xsd_type="int"):
    @operation("Reports", name, params, needs_account=True)
    def handler(call):
        return total(call, name, lambda: compute(call), xsd_type)

    return handler


register_total("getTotalPageHits", lambda call: len(hits_in_period(call)))
register_total("getTotalPageViewTime",
               lambda call: sum(h.get("timeSpent", 0) for h in hits_in_period(call)))
register_total("getTotalParticipants",
               lambda call: len(viewers_in_period(call, "participants")))
register_total("getTotalParticipantRegistrants",
               lambda call: sum(1 for v in viewers_in_period(call, "participants")
                                if v.get("registered")))
register_total("getTotalNonparticipants",
               lambda call: sum(1 for v in report_of(call).get("registrants", [])
                                if not v.get("participated")))
register_total("getTotalRegistrants", lambda call: len(report_of(call).get("registrants", [])),
               params=[("pageGuid", "string")])

# The client properties getUniquePageHits filters on, by the service's names.
UNIQUE_FILTERS = {
    "BrowserType": lambda d: d.get("browserType", ""),
    "ScreenDepth": lambda d: str(d.get("screenDepth", 0)),
    "JSVersion": lambda d: f"{d.get('jsVersionMajor', 0)}.{d.get('jsVersionMinor', 0)}",
}


@operation("Reports", "getUniquePageHits",
           PERIOD + [("filter", "string"), ("filterOperator", "string"),
                     ("filterValue", "string")], needs_account=True)
def get_unique_page_hits(call):
    p = call.params

    def compute():
        viewers = viewers_in_period(call, "participants")
        if not p["filter"]:
            return len(viewers)
        if p["filter"] not in UNIQUE_FILTERS or p["filterOperator"] != "=":
            raise ServiceFault(f"Unknown filter {p['filter']!r} {p['filterOperator']!r}")
        read = UNIQUE_FILTERS[p["filter"]]
        return sum(1 for v in viewers
                   if (v.get("client") or {}).get("details")
                   and read(v["client"]["details"]) == p["filterValue"])

    key = f"getUniquePageHits:{p['filter']}={p['filterValue']}"
    return total(call, key, compute)


@operation("Reports", "getLimitedPageViewTime", PERIOD + [("useDurationOnly", "boolean")],
           needs_account=True)
def get_limited_page_view_time(call):
    return total(call, "getLimitedPageViewTime",
                 lambda: float(sum(h.get("timeSpent", 0) for h in hits_in_period(call))),
                 "double")


@operation("Reports", "getLimitedUserViewerTime",
           [("startDate", "dateTime"), ("endDate", "dateTime"), ("projectType", "string"),
            ("templateType", "string")], needs_account=True)
def get_limited_user_viewer_time(call):
    return Scalar("double", 0.0)


@operation("Reports", "getUserStorageUsed", [("projectType", "string"),
                                             ("templateType", "string")], needs_account=True)
def get_user_storage_used(call):
    return Scalar("int", 0)


@operation("Reports", "getPageHitList_Array", PERIOD, needs_account=True)
def get_page_hit_list(call):
    return ListOf([page_hit_record(h) for h in hits_in_period(call)], "PageHitInfo")


@operation("Reports", "getParticipantList_Array", PERIOD, needs_account=True)
def get_participant_list(call):
    return ListOf([viewer_record(v) for v in viewers_in_period(call, "participants")],
                  "PageViewerInfo")


@operation("Reports", "getRegistrantList_Array", PERIOD, needs_account=True)
def get_registrant_list(call):
    return ListOf([viewer_record(v) for v in viewers_in_period(call, "registrants")],
                  "PageViewerInfo")


# ---- questions -----------------------------------------------------------------------


@operation("Reports", "getQAList_Array",
           [("pageGuid", "string"), ("startDate", "dateTime"),
            ("endDate", Nillable("dateTime"))], needs_account=True)
def get_qa_list(call):
    p = call.params
    report_of(call)
    items = [q for q in call.state["questions"]
             if q["page"] == p["pageGuid"] and q.get("status") != "DELETE"
             and in_period(q.get("questionDt"), p["startDate"], p["endDate"])]
    return ListOf([qa_record(q) for q in items], "QAItem")


def question_of(call):
    item = find(call.state["questions"], guid=call.params["guid"])
    if item is None or item.get("status") == "DELETE":
        raise ServiceFault(f"No question has the guid {call.params['guid']!r}")
    return item


@operation("Reports", "updateQAItem",
           [("guid", "string"), ("answer", "string"), ("question", "string"),
            ("name", "string"), ("location", "string")], needs_account=True)
def update_qa_item(call):
    p = call.params
    if emu_version(call) < (3, 2, 4, 60):
        raise ServiceFault("updateQAItem is not offered by this service version")
    item = question_of(call)
    item.update({"answerTxt": p["answer"], "questionTxt": p["question"], "name": p["name"],
                 "location": p["location"], "answerDt": now_text()})
    return Scalar("boolean", True)


QA_STATUS_WORDS = ("STAGED", "RETRACT", "DELETE", "PUBLISH", "ANSWERED", "NEW")


@operation("Reports", "updateQAItemStatus", [("guid", "string"), ("status", "string")],
           needs_account=True)
def update_qa_item_status(call):
    p = call.params
    if emu_version(call) < (3, 2, 4, 60):
        raise ServiceFault("updateQAItemStatus is not offered by this service version")
    if p["status"] not in QA_STATUS_WORDS:
        raise ServiceFault(f"Unknown status {p['status']!r}")
    question_of(call)["status"] = p["status"]
    return Scalar("boolean", True)


def emu_version(call):
    try:
        return tuple(int(part) for part in call.state["version"].split("."))
    except ValueError:
        return (0,)


# ---- registrations -------------------------------------------------------------------


def registrations_of(call, project_guid):
    if emu.project_of(call, project_guid) is None:
        raise ServiceFault(f"Unknown project {project_guid!r}")
    return call.state["registrations"].setdefault(project_guid, [])


REGISTRATION_SORTS = ("", "email", "firstName", "lastName", "created", "modified")


@operation("Halvora", "getRegistrationList_Array",
           [("projectGuid", "string"), ("maxRecords", "int"), ("sortBy", "string")],
           needs_account=True)
def get_registration_list(call):
    p = call.params
    clients = list(registrations_of(call, p["projectGuid"]))
    if p["sortBy"] not in REGISTRATION_SORTS:
        raise ServiceFault(f"Unknown sort field {p['sortBy']!r}")
    if p["sortBy"]:
        clients.sort(key=lambda c: c.get(p["sortBy"]) or "")
    if p["maxRecords"] > 0:
        clients = clients[:p["maxRecords"]]
    return ListOf([client_record(c) for c in clients], "Client")


def registrant(call):
    p = call.params
    clients = registrations_of(call, p["projectGuid"])
    for client in clients:
        if (p["userGuid"] and client["guid"] == p["userGuid"]) or \
                (not p["userGuid"] and p["email"] and client["email"] == p["email"]):
            return clients, client
    raise ServiceFault("No such registered user")


@operation("Halvora", "addRegisteredUser",
           [("projectGuid", "string"), ("userGuid", "string"), ("email", "string"),
            ("firstName", "string"), ("lastName", "string"), ("password", "string"),
            ("customXML", "string"), ("userIP", "string"), ("userHostName", "string")],
           needs_account=True)
def add_registered_user(call):
    p = call.params
    clients = registrations_of(call, p["projectGuid"])
    if any(c["email"] == p["email"] for c in clients if p["email"]):
        raise ServiceFault(f"{p['email']} is already registered")
    guid = p["userGuid"] or new_guid()
    clients.append({"guid": guid, "email": p["email"], "firstName": p["firstName"],
                    "lastName": p["lastName"], "password": p["password"],
                    "customXML": p["customXML"], "userIP": p["userIP"],
                    "userHostName": p["userHostName"], "created": now_text(),
                    "modified": None, "registered": True, "details": None})
    return string(guid)


@operation("Halvora", "deleteRegisteredUser",
           [("projectGuid", "string"), ("userGuid", "string"), ("email", "string")],
           needs_account=True)
def delete_registered_user(call):
    clients, client = registrant(call)
    clients.remove(client)
    return Scalar("boolean", True)


def register_update(name, fields):
    @operation("Halvora", name,
               [("projectGuid", "string"), ("userGuid", "string"), ("email", "string")]
               + [(f, "string") for f in fields], needs_account=True)
    def handler(call):
        _, client = registrant(call)
        for f in fields:
            client[f] = call.params[f]
        client["modified"] = now_text()
        return Scalar("boolean", True)

    return handler


register_update("updateRegisteredUserPassword", ["password"])
register_update("updateRegisteredUserName", ["firstName", "lastName"])
register_update("updateRegisteredUserCustomXML", ["customXML"])


# ---- users and mail ------------------------------------------------------------------


@operation("Accounts", "createUserAccount",
           [("firstName", "string"), ("lastName", "string"), ("email", "string"),
            ("password", "string")], key=None)
def create_user_account(call):
    p = call.params
    if not re.match(r"^[0-9a-f]{32}$", p["password"]):
        raise ServiceFault("password is not an MD5 digest in lower-case hexadecimal")
    if call.emulator.find_user(p["email"]) is not None:
        raise ServiceFault(f"A user with the e-mail address {p['email']} already exists")
    call.state["users"].append({"username": p["email"], "passwordDigest": p["password"],
                                "accounts": [], "firstName": p["firstName"],
                                "lastName": p["lastName"], "activated": False})
    return Scalar("boolean", True)


@operation("Halvora", "sendEmail", [("to", "string"), ("subject", "string"), ("msg", "string")],
           needs_account=True)
def send_email(call):
    p = call.params
    if "@" not in p["to"]:
        raise ServiceFault(f"{p['to']!r} is not an e-mail address")
    call.state["emails"].append({"to": p["to"], "subject": p["subject"], "msg": p["msg"]})
    return Scalar("boolean", True)
