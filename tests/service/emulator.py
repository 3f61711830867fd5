#!/usr/bin/env python3
"""Stand-in for the Halvora hosting service, for tests.

Serves the six SOAP services under /services/ on a loopback port, checks every
request as strictly as the real service does (endpoint, SOAPAction, namespace,
operation, parameter names, order, types and count, session keys), keeps a
journal of what it received, and lets tests script state and failures through
a JSON control interface under /_control/ on the same port.

    python3 emulator.py [--port 0] [--idle-timeout 600] [--ignore-stdin]

Prints "PORT <n>" on stdout once it listens. It stops when stdin reaches end of
file (its parent went away), after --idle-timeout seconds without a request,
or on POST /_control/shutdown. Standard library only.
"""

from __future__ import annotations  # the annotations are documentation: never evaluated

import copy
import hashlib
import json
import os
import re
import socket
import struct
import sys
import threading
import time
import types
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field

# The emulator speaks plain HTTP only. Loading TLS (which http.client does when it can) was
# a fifth of its start, and a test run starts it hundreds of times.
sys.modules.setdefault("ssl", None)
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer  # noqa: E402
from urllib.parse import urlsplit  # noqa: E402

if __name__ == "__main__":
    # Modules that add pages and operations import this one as "emulator".
    sys.modules.setdefault("emulator", sys.modules[__name__])

# --------------------------------------------------------------------------------------
# Wire values shared with the client. The client library has the same values as fixed
# constants; wire_constants.json carries a copy that the C++ side checks against, and
# the self-test keeps the two in step.
# --------------------------------------------------------------------------------------

SERVICE_PATH_PREFIX = "/services/"
SERVICE_NAMESPACES = {
    "Login": "http://halvora.com/services/Login",
    "Halvora": "http://halvora.com/services/Halvora",
    "Assets": "http://halvora.com/services/Assets",
    "Accounts": "http://halvora.com/services/Accounts",
    "Reports": "http://halvora.com/services/Reports",
    "License": "http://halvora.com/services/License",
}
# Mixed into the login response: response = MD5(LOGIN_RESPONSE_PREFIX + secret).
LOGIN_RESPONSE_PREFIX = "H"
SOAP_ENV_NS = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP_ENC_NS = "http://schemas.xmlsoap.org/soap/encoding/"
# SOAP 1.1 section 5 encoding, declared by soap:encodingStyle on the Envelope, the Body
# or the operation element of every request.
ENCODING_STYLE = SOAP_ENC_NS
XSD_NS = "http://www.w3.org/2001/XMLSchema"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
REQUEST_CONTENT_TYPE = "text/xml"
# SOAPAction is the service's namespace URI; clients send it in double quotes, the
# service also takes it bare (as the real one does).
SOAP_ACTION_QUOTED = True
# SOAP 1.1: a fault travels with HTTP 500 and a text/xml envelope. A service exception
# (a refused login, for one) travels with HTTP 500 and a text/plain body that starts
# with SERVICE_EXCEPTION_PREFIX and a blank.
FAULT_HTTP_STATUS = 500
SERVICE_EXCEPTION_PREFIX = "HalvoraServiceException:"
RESPONSE_ELEMENT_SUFFIX = "Response"
RETURN_ELEMENT_SUFFIX = "Return"
LIST_ITEM_ELEMENT = "item"
CLIENT_CODE = "HVSC"
INVALID_LOGIN_TEXT = "The user id or password you have entered is invalid."
EMPTY_USER_NAME_TEXT = "User Name cannot be empty."
LOGIN_EXCEPTION_PREFIX = "LoginException:"

# The parameter types a request can carry, by the xsi:type the client writes.
PARAM_TYPES = ("string", "int", "boolean", "dateTime", "string[]")


@dataclass(frozen=True)
class Struct:
    """A compound parameter: an element without xsi:type whose child elements are its
    members, each written like a parameter, in this order."""

    members: tuple  # ((name, type), ...), type as for a parameter


@dataclass(frozen=True)
class Repeated:
    """A compound parameter whose children all carry one name: a list of such items."""

    item_name: str
    item_type: Any  # a PARAM_TYPES name or a Struct


@dataclass(frozen=True)
class Nillable:
    """A parameter that may also arrive marked nil (the handler then gets None)."""

    item_type: str  # a PARAM_TYPES name


def check_param_type(ptype):
    if isinstance(ptype, Nillable):
        check_param_type(ptype.item_type)
    elif isinstance(ptype, Struct):
        for _, member in ptype.members:
            check_param_type(member)
    elif isinstance(ptype, Repeated):
        check_param_type(ptype.item_type)
    else:
        assert ptype in PARAM_TYPES, ptype


def wire_constants():
    """The wire values as wire_constants.json holds them."""
    return {
        "servicePathPrefix": SERVICE_PATH_PREFIX,
        "serviceNamespaces": dict(SERVICE_NAMESPACES),
        "loginResponsePrefix": LOGIN_RESPONSE_PREFIX,
        "soapEnvelopeNamespace": SOAP_ENV_NS,
        "soapEncodingNamespace": SOAP_ENC_NS,
        "encodingStyle": ENCODING_STYLE,
        "xsdNamespace": XSD_NS,
        "xsiNamespace": XSI_NS,
        "requestContentType": REQUEST_CONTENT_TYPE,
        "soapActionQuoted": SOAP_ACTION_QUOTED,
        "faultHttpStatus": FAULT_HTTP_STATUS,
        "serviceExceptionPrefix": SERVICE_EXCEPTION_PREFIX,
        "responseElementSuffix": RESPONSE_ELEMENT_SUFFIX,
        "returnElementSuffix": RETURN_ELEMENT_SUFFIX,
        "listItemElement": LIST_ITEM_ELEMENT,
        "clientCode": CLIENT_CODE,
    }


# Bounds that keep a scripted stall from holding a test run.
DEFAULT_STALL_SECONDS = 6.0
MAX_STALL_SECONDS = 120.0
DEFAULT_IDLE_TIMEOUT = 600.0


def md5_hex(text):
    # The client digests one byte per character, the low byte of each UTF-16 unit.
    data = bytes(ord(ch) & 0xFF for ch in text)
    return hashlib.md5(data).hexdigest()


# --------------------------------------------------------------------------------------
# Initial state. POST /_control/reset starts from a copy of this, with the keys it is
# given replacing those below; POST /_control/state replaces keys the same way.
# Users carry "passwordDigest" (MD5 of the password); "password" is taken as a
# convenience and turned into its digest.
# --------------------------------------------------------------------------------------

DEFAULT_STATE = {
    "version": "3.2.4.60",
    "compatible": True,
    # How userLogin refuses a wrong user name or password: "text" answers HTTP 500 with
    # the service's exception text, "fault" a SOAP fault whose faultstring carries the
    # same text after "LoginException: ".
    "loginRefusal": "text",
    # None: the emulator's own base URL.
    "fixedUrl": None,
    "users": [
        {"username": "presenter@example.com", "password": "secret", "accounts": [1001, 1002]},
        {"username": "nobody@example.com", "password": "secret", "accounts": []},
    ],
    "accounts": [
        {
            "id": 1001,
            # The account key is the bare guid; the account's guid is the key in braces.
            "guid": "{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01}",
            "name": "Example Presentations",
            "key": "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01",
            "serverUrl": None,
            "deploymentsDisabled": False,
            "serviceOrderReference": "SO-1001-0001",
            "serviceOrderPeriod": ["2007-03-01T05:00:00Z", "2007-03-31T05:00:00Z"],
            # Amounts are times in a unit word of the service (SECONDS, MINUTES, HOURS,
            # DAYS, MONTHS, YEARS); "WH" is the web-hosting quota.
            "quotas": [
                {"guid": "Q-1001-WH", "name": "Web Hosting", "type": "WH",
                 "failAction": "DENY", "limit": 500.0, "used": 120.5, "units": "HOURS",
                 "defaultLimit": False},
                # No limit: the limit goes out nil.
                {"guid": "Q-1001-VIEWERHOURS", "name": "Viewer Hours", "type": "VIEWERHOURS",
                 "failAction": "WARN", "limit": None, "used": 45.0, "units": "MINUTES",
                 "defaultLimit": False},
            ],
        },
        {
            "id": 1002,
            "guid": "{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E02}",
            "name": "Second Account",
            "key": "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E02",
            "serverUrl": None,
            "deploymentsDisabled": True,
            "serviceOrderReference": "SO-1002-0001",
            "serviceOrderPeriod": ["2007-04-01T00:00:00Z", "2007-04-30T00:00:00Z"],
            "quotas": [],
        },
    ],
    # Projects of the accounts ("account": id). Dates are dateTime texts; null goes out
    # nil. "type" is the project's type code.
    "projects": [
        {"guid": "PRJ-1001-0001", "account": 1001, "name": "Quarterly Review", "type": "O",
         "description": "Results of the last quarter", "creator": "presenter@example.com",
         "created": "2007-01-10T09:30:00Z", "modified": "2007-01-15T12:00:00Z",
         "eventStart": "2007-02-01T15:00:00Z", "eventEnd": None, "deploymentDefID": 1,
         "deploymentPath": "", "linkedProjectGuid": "", "linkedProjectName": "",
         "notes": "Rehearsal on Monday"},
        {"guid": "PRJ-1001-0002", "account": 1001, "name": "Product Launch", "type": "W",
         "description": "", "creator": "presenter@example.com",
         "created": "2007-02-02T08:00:00Z", "modified": None, "eventStart": None,
         "eventEnd": None, "deploymentDefID": 2, "deploymentPath": "launch"},
    ],
    # Templates: library templates have a "scope" (global, account, user), project
    # templates a "project". "rights" are the letters the account holds; "componentsOf"
    # names the template whose components a copy shows.
    "templates": [
        {"guid": "TPL-GLOBAL-STD", "scope": "global", "name": "Standard Presentation",
         "type": "Orbette", "flags": "P", "folderName": "standard", "width": 800,
         "height": 600, "liveType": 0, "iconUrl": "http://example.com/icons/std.png?s=1&t=2",
         "description": "Video beside the slides",
         "metadataXML": "<METADATA><AUTHOR>Halvora</AUTHOR><COLOR>blue</COLOR></METADATA>",
         "created": "2006-11-01T10:00:00Z", "modified": None, "rights": "R"},
        {"guid": "TPL-GLOBAL-LOBBY", "scope": "global", "name": "Standard Lobby",
         "type": "Orbette", "flags": "B", "folderName": "lobby", "width": 640, "height": 480,
         "liveType": 0, "iconUrl": "", "description": "Waiting room", "metadataXML": "",
         "created": "2006-11-01T10:00:00Z", "modified": None, "rights": "R"},
        {"guid": "TPL-ACCOUNT-WIDE", "scope": "account", "name": "Wide Screen",
         "type": "Orbette", "flags": "P", "folderName": "wide", "width": 1280, "height": 720,
         "liveType": 1, "iconUrl": "", "description": "", "metadataXML": "",
         "created": None, "modified": None, "rights": ""},
        {"guid": "TPL-P1-PRES", "project": "PRJ-1001-0001", "name": "Presentation",
         "type": "Orbette", "flags": "P", "folderName": "presentation", "width": 800,
         "height": 600, "liveType": 0, "iconUrl": "", "description": "Main presentation",
         "metadataXML": "", "created": "2007-01-10T09:31:00Z",
         "modified": "2007-01-15T12:00:00Z", "rights": "RW", "componentsOf": "TPL-GLOBAL-STD",
         "loginFlag": "N", "loginUrl": "", "liveEnabled": False},
        {"guid": "TPL-P1-LOBBY", "project": "PRJ-1001-0001", "name": "Lobby",
         "type": "Orbette", "flags": "B", "folderName": "lobby", "width": 640, "height": 480,
         "liveType": 0, "iconUrl": "", "description": "", "metadataXML": "",
         "created": "2007-01-10T09:31:00Z", "modified": None, "rights": "R",
         "componentsOf": "TPL-GLOBAL-LOBBY"},
    ],
    # Themes: their templates (with the required mark) and their data record.
    "themes": [
        {"guid": "THM-CORPORATE", "name": "Corporate Blue",
         "templates": [{"templateGuid": "TPL-GLOBAL-STD", "required": True},
                       {"templateGuid": "TPL-GLOBAL-LOBBY", "required": False}],
         "dataRecord": {
             "guid": "DR-THEME-CORPORATE", "name": "Corporate Blue",
             "templateGuids": ["TPL-GLOBAL-STD", "TPL-GLOBAL-LOBBY"], "assets": None,
             "entries": [
                 {"guidList": ["MANAGE-TITLE"], "label": "Title", "description": "Shown on top",
                  "type": "TEXT", "value": {"value": "Welcome"}},
                 {"guidList": ["MANAGE-VIDEO-FILE", "MANAGE-VIDEO-ALT"],
                  "label": "ORBETTE Video", "type": "video", "ext": "flv", "format": "flash",
                  "value": {"value": "", "assetGuid": ""}},
                 {"guidList": [], "label": "Logo", "type": "CUSTOM", "src": "logo.html",
                  "buttonText": "Choose logo", "width": 320, "height": 240,
                  "value": {"value": "logo.png", "assetGuid": "AST-LOGO",
                            "assetDependencies": "AST-LOGO-SMALL"}},
                 {"guidList": [], "label": "Notes", "type": "TEXT", "hidden": True,
                  "escaped": True, "value": None},
                 # The theme's encoding switches: what the set-up offers and ticks.
                 {"guidList": [], "label": "Has H264 100", "type": "TEXT",
                  "value": {"value": "True"}},
                 {"guidList": [], "label": "Has WM 100", "type": "TEXT",
                  "value": {"value": "False"}},
                 {"guidList": [], "label": "PODCAST Audio", "type": "TEXT",
                  "value": {"value": ""}},
                 {"guidList": [], "label": "Has PODCAST Audio", "type": "TEXT",
                  "value": {"value": "False"}},
             ]}},
    ],
    # Data records of projects ("project": guid), with "syncData" by template guid.
    "dataRecords": [
        {"guid": "DR-P1", "name": "Project", "project": "PRJ-1001-0001", "assets": [],
         "templateGuids": ["TPL-P1-PRES", "TPL-P1-LOBBY"], "syncData": {},
         "entries": [
             {"guidList": ["MANAGE-TITLE"], "label": "Title", "type": "TEXT",
              "value": {"value": "Quarterly Review"}},
             {"guidList": ["MANAGE-VIDEO-FILE"], "label": "ORBETTE Video", "type": "video",
              "ext": "flv", "value": {"value": "review.flv", "assetGuid": "AST-VIDEO-1"}},
         ]},
    ],
    # Components by template guid.
    "components": {
        "TPL-GLOBAL-STD": [
            {"guid": "CMP-VIDEO", "label": "Main Video", "className": "Video", "properties": [
                {"name": "File Name", "value": "", "manageid": "MANAGE-VIDEO-FILE",
                 "manageable": True, "assetID": "", "assetDependencies": ""},
                {"name": "Width", "value": "640", "manageid": "", "manageable": False},
                {"name": "Height", "value": "480", "manageid": "", "manageable": False},
                {"name": "Audio Only", "value": "False", "manageid": "", "manageable": False}]},
            {"guid": "CMP-SLIDES", "label": "Slides", "className": "PowerPoint", "properties": [
                {"name": "WIDTH", "value": "1024"}, {"name": "Height", "value": "768"},
                {"name": "width", "value": "1"}]},
            {"guid": "CMP-VIDEO-TYPE", "label": "ORBETTE Video Type", "className": "Text",
             "properties": []},
        ],
        "TPL-GLOBAL-LOBBY": [],
    },
    "environments": [
        {"id": 1, "name": "Production", "mustUsePath": False},
        {"id": 2, "name": "Staging", "mustUsePath": True},
    ],
    # Deployments: "state" 1 finished, 2 running, 3 failed.
    "deployments": [
        {"guid": "DEP-P1-PRES-1", "versionGuid": "VER-P1-PRES-1", "templateGuid": "TPL-P1-PRES",
         "dataRecordGuids": ["DR-P1"], "state": 1, "progress": 100, "polls": 0,
         "date": "2007-01-15T12:00:00Z", "duration": 1800, "size": 5242880,
         "link": "http://presentations.example.com/quarterly/index.html"},
    ],
    # How deployments run: "polls" status polls in progress before they end; deployments
    # of the templates in "fails" end failed.
    "deployment": {"polls": 2, "fails": []},
}
STATE_KEYS = frozenset(DEFAULT_STATE)


class ControlError(Exception):
    """A control request that cannot be carried out; answered with HTTP 400."""


def normalise_state(state):
    if state["loginRefusal"] not in ("text", "fault"):
        raise ControlError(f"loginRefusal {state['loginRefusal']!r}: text or fault")
    for user in state["users"]:
        if "password" in user:
            user["passwordDigest"] = md5_hex(user.pop("password"))
        if "passwordDigest" not in user or "username" not in user:
            raise ControlError("every user needs username and password or passwordDigest")
        user.setdefault("accounts", [])
    for account in state["accounts"]:
        for name in ("id", "guid", "name", "key"):
            if name not in account:
                raise ControlError(f"account without {name}: {account!r}")
        account.setdefault("serverUrl", None)
        account.setdefault("deploymentsDisabled", False)
        account.setdefault("serviceOrderReference", "")
        account.setdefault("serviceOrderPeriod", [])
        account.setdefault("quotas", [])
    return state


def merge_state(state, changes):
    if not isinstance(changes, dict):
        raise ControlError("state must be a JSON object")
    unknown = set(changes) - STATE_KEYS
    if unknown:
        raise ControlError(f"unknown state keys: {sorted(unknown)}; known: {sorted(STATE_KEYS)}")
    merged = copy.deepcopy(state)
    merged.update(copy.deepcopy(changes))
    return normalise_state(merged)


# --------------------------------------------------------------------------------------
# Replies. A handler returns one of these; the emulator turns it into XML.
# --------------------------------------------------------------------------------------


@dataclass
class Scalar:
    xsd_type: str  # "string", "boolean", "int", "double", "dateTime"
    value: Any  # None is sent marked nil


@dataclass
class Record:
    type_name: str
    fields: list  # [(element name, Scalar | Record | ListOf | Nil)]


@dataclass
class Nil:
    """An element marked nil (a record or list the service has none of)."""


@dataclass
class ListOf:
    items: list  # [Scalar] or [Record]
    item_type: str  # the array's item type, for soapenc:arrayType


@dataclass
class NoReturn:
    """A response element without a return element (operations with no result)."""


class ServiceFault(Exception):
    """Answered as a SOAP fault."""

    def __init__(self, faultstring, code="Server.userException", detail=None):
        super().__init__(faultstring)
        self.faultstring = faultstring
        self.code = code
        # [(element name, text)] of the fault's detail; None: the usual two.
        self.detail = detail


class RequestRejected(ServiceFault):
    """The request breaks the wire rules; answered as a SOAP fault with code Client."""

    def __init__(self, reason):
        super().__init__(reason, code="Client")


class ServiceException(Exception):
    """Answered as HTTP 500 with a text body "<prefix> <message>"."""


# --------------------------------------------------------------------------------------
# The operation table. Later services register more operations with @operation.
# --------------------------------------------------------------------------------------

SESSION_KEY = "session"


@dataclass
class Operation:
    service: str
    name: str
    params: list  # [(name, type)] as sent, "key" first for keyed operations
    handler: Callable
    key: Optional[str]  # SESSION_KEY or None
    needs_account: bool


OPERATIONS = {}  # (service, operation name) -> Operation


def operation(service, name, params=(), key=SESSION_KEY, needs_account=False):
    """Registers a handler. params lists the parameters after "key" as (name, type)."""
    assert service in SERVICE_NAMESPACES, service
    for _, ptype in params:
        check_param_type(ptype)

    def register(handler):
        sent = ([("key", "string")] if key == SESSION_KEY else []) + list(params)
        OPERATIONS[(service, name)] = Operation(service, name, sent, handler, key, needs_account)
        return handler

    return register


def operation_names():
    return {name for (_, name) in OPERATIONS}


@dataclass
class Session:
    id: str
    username: str
    secret: str
    last_counter: int = 0
    account_id: Optional[int] = None


@dataclass
class Call:
    """What a handler sees of one accepted request."""

    emulator: "Emulator"
    state: dict
    params: dict
    session: Optional[Session]
    base_url: str
    # The service address the request arrived at ("http://host:port"): the main one or
    # the process node.
    address: str = ""

    def user(self):
        return self.emulator.find_user(self.session.username)

    def account(self):
        return self.emulator.find_account(lambda a: a["id"] == self.session.account_id)


# ---- Login service ------------------------------------------------------------------


@operation("Login", "getChallenge", key=None)
def get_challenge(call):
    challenge = new_uuid_hex()
    call.emulator.challenges.add(challenge)
    return Scalar("string", challenge)


def refuse_login(call, text):
    if call.state["loginRefusal"] == "fault":
        raise ServiceFault(f"{LOGIN_EXCEPTION_PREFIX} {text}")
    raise ServiceException(text)


@operation("Login", "userLogin",
           [("challenge", "string"), ("response", "string"), ("username", "string")], key=None)
def user_login(call):
    challenge, response, username = (call.params[n] for n in ("challenge", "response", "username"))
    if challenge not in call.emulator.challenges:
        raise ServiceFault(f"challenge {challenge!r} was not issued or was already used")
    call.emulator.challenges.discard(challenge)
    if not username:
        refuse_login(call, EMPTY_USER_NAME_TEXT)
    user = call.emulator.find_user(username)
    if user is None:
        refuse_login(call, INVALID_LOGIN_TEXT)
    secret = md5_hex(challenge + user["passwordDigest"])
    if response != md5_hex(LOGIN_RESPONSE_PREFIX + secret):
        refuse_login(call, INVALID_LOGIN_TEXT)
    session = Session(new_uuid_hex(), username, secret)
    call.emulator.sessions[session.id] = session
    return Scalar("string", session.id)


@operation("Login", "userLogout")
def user_logout(call):
    call.emulator.sessions.pop(call.session.id, None)
    return Scalar("boolean", True)


@operation("Login", "isCompatible",
           [("clientCode", "string"), ("major", "int"), ("minor", "int"), ("revision", "int")],
           key=None)
def is_compatible(call):
    known_client = call.params["clientCode"] == CLIENT_CODE
    return Scalar("boolean", bool(call.state["compatible"]) and known_client)


def user_account_record(account):
    return Record("UserAccountInfo", [
        ("SSLDisabled", Scalar("boolean", False)),
        ("SSLOptional", Scalar("boolean", True)),
        ("SSLRequired", Scalar("boolean", False)),
        ("accountID", Scalar("int", account["id"])),
        ("accountName", Scalar("string", account["name"])),
        ("hasReadTerms", Scalar("boolean", True)),
        ("trialAccount", Scalar("boolean", False)),
    ])


@operation("Login", "getUserAccounts")
def get_user_accounts(call):
    accounts = [call.emulator.find_account(lambda a, i=i: a["id"] == i)
                for i in call.user()["accounts"]]
    return ListOf([user_account_record(a) for a in accounts if a is not None], "UserAccountInfo")


def select(call, predicate):
    account = call.emulator.find_account(predicate)
    if account is None or account["id"] not in call.user()["accounts"]:
        return Scalar("boolean", False)
    call.session.account_id = account["id"]
    return Scalar("boolean", True)


@operation("Login", "selectAccount", [("account_id", "int")])
def select_account(call):
    return select(call, lambda a: a["id"] == call.params["account_id"])


@operation("Login", "selectAccountByGuid", [("account_guid", "string")])
def select_account_by_guid(call):
    return select(call, lambda a: a["guid"] == call.params["account_guid"])


# ---- Halvora service ----------------------------------------------------------------


@operation("Halvora", "getVersion", key=None)
def get_version(call):
    return Scalar("string", call.state["version"])


@operation("Halvora", "getGuid", key=None)
def get_guid(call):
    return Scalar("string", new_guid())


@operation("Halvora", "getFixedUrl", key=None)
def get_fixed_url(call):
    return Scalar("string", call.state["fixedUrl"] or call.base_url)


@operation("Halvora", "sendClientDebugInfo", [("debugInfo", "string")])
def send_client_debug_info(call):
    return NoReturn()


# ---- Accounts and License services ----------------------------------------------------


def account_by_key(call):
    return call.emulator.find_account(lambda a: a["key"] == call.params["accountKey"])


@operation("Accounts", "initiateServiceOrder", needs_account=True)
def initiate_service_order(call):
    return Scalar("string", call.account()["serviceOrderReference"])


@operation("Accounts", "getAccountNameFromKey", [("accountKey", "string")], key=None)
def get_account_name_from_key(call):
    account = account_by_key(call)
    return Scalar("string", account["name"] if account else "")


@operation("Accounts", "isUserAccountValid",
           [("accountKey", "string"), ("email", "string"), ("passwordHash", "string")], key=None)
def is_user_account_valid(call):
    account = account_by_key(call)
    user = call.emulator.find_user(call.params["email"])
    if account is None or user is None or account["id"] not in user["accounts"]:
        return Scalar("boolean", False)
    expected = md5_hex(user["passwordDigest"] + call.params["email"] + call.params["accountKey"])
    return Scalar("boolean", call.params["passwordHash"] == expected)


MD5_TEXT = re.compile(r"^[0-9a-f]{32}$")


@operation("Accounts", "changeUserPassword", [("passwordHash", "string")])
def change_user_password(call):
    digest = call.params["passwordHash"]
    if not MD5_TEXT.match(digest):
        raise ServiceFault("passwordHash is not an MD5 digest in lower-case hexadecimal")
    call.user()["passwordDigest"] = digest
    return Scalar("boolean", True)


@operation("Accounts", "areDeploymentsDisabled", needs_account=True)
def are_deployments_disabled(call):
    return Scalar("boolean", bool(call.account()["deploymentsDisabled"]))


QUOTA_FIELDS = [("guid", "guid", "string"), ("name", "name", "string"),
                ("type", "type", "string"), ("failAction", "failAction", "string"),
                ("limit", "limit", "double"), ("used", "used", "double"),
                ("units", "units", "string"), ("defaultLimit", "defaultLimit", "boolean")]


@operation("Accounts", "getQuotaList_Array", [("excludeProjectGuid", "string")],
           needs_account=True)
def get_quota_list(call):
    # A quota value of null in the state goes out marked nil.
    return ListOf([Record("Quota", [(element, Scalar(xsd, quota.get(name)))
                                     for element, name, xsd in QUOTA_FIELDS])
                   for quota in call.account()["quotas"]], "Quota")


@operation("Accounts", "getServiceOrderPeriod", [("quotaType", "string")], needs_account=True)
def get_service_order_period(call):
    return ListOf([Scalar("dateTime", d) for d in call.account()["serviceOrderPeriod"]],
                  "xsd:dateTime")


@operation("License", "getServerUrl", [("accountKey", "string")], key=None)
def get_server_url(call):
    account = account_by_key(call)
    if account is None:
        return Scalar("string", "")
    return Scalar("string", account["serverUrl"] or call.base_url)


# ---- Halvora service: projects, templates, deployments, data records, components ------
#
# The content of the selected account lives in the state keys "projects", "templates",
# "themes", "dataRecords", "components", "environments", "deployments" and "deployment"
# (see DEFAULT_STATE). Records go out in the element order of the service's types.


def new_uuid_hex():
    """A random (version 4) UUID as 32 lower-case hex digits (the uuid module would cost the
    start more than it gives)."""
    b = bytearray(os.urandom(16))
    b[6] = (b[6] & 0x0F) | 0x40
    b[8] = (b[8] & 0x3F) | 0x80
    return b.hex()


def new_guid():
    """A random UUID in the service's form: upper case, in groups 8-4-4-4-12."""
    h = new_uuid_hex().upper()
    return f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"


def now_text():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


def account_id(call):
    return call.session.account_id


def find(items, **match):
    return next((i for i in items if all(i.get(k) == v for k, v in match.items())), None)


def account_projects(call):
    return [p for p in call.state["projects"] if p["account"] == account_id(call)]


def project_of(call, guid):
    return find(account_projects(call), guid=guid)


def template_of(call, guid):
    return find(call.state["templates"], guid=guid)


def theme_of(call, guid):
    return find(call.state["themes"], guid=guid)


def deployment_of_template(call, template_guid):
    """The template's current deployment: the last one that finished."""
    done = [d for d in call.state["deployments"]
            if d["templateGuid"] == template_guid and d["state"] == 1]
    return done[-1] if done else None


def string(value):
    return Scalar("string", value)


def date_or_nil(value):
    return Scalar("dateTime", value)


def project_record(call, project):
    deployed = any(deployment_of_template(call, t["guid"]) for t in call.state["templates"]
                   if t.get("project") == project["guid"])
    return Record("ProjectInfo", [
        ("created", date_or_nil(project.get("created"))),
        ("creator", string(project.get("creator", ""))),
        ("deploymentDefID", Scalar("int", project.get("deploymentDefID", 0))),
        ("deploymentPath", string(project.get("deploymentPath", ""))),
        ("description", string(project.get("description", ""))),
        ("eventEnd", date_or_nil(project.get("eventEnd"))),
        ("eventStart", date_or_nil(project.get("eventStart"))),
        ("guid", string(project["guid"])),
        ("linkedProjectGuid", string(project.get("linkedProjectGuid", ""))),
        ("linkedProjectName", string(project.get("linkedProjectName", ""))),
        ("modified", date_or_nil(project.get("modified"))),
        ("name", string(project["name"])),
        ("notes", string(project.get("notes", ""))),
        ("hasDeployedTemplate", Scalar("boolean", deployed)),
    ])


def deployment_record(call, template):
    deployment = deployment_of_template(call, template["guid"])
    if deployment is None:
        return Record("DeploymentInfo", [
            ("deployed", Scalar("boolean", False)),
            ("deploymentDate", Scalar("dateTime", None)),
            ("name", string("")),
        ])
    return Record("DeploymentInfo", [
        ("deployed", Scalar("boolean", True)),
        ("deploymentDate", date_or_nil(deployment.get("date"))),
        ("height", Scalar("int", template.get("height", 0))),
        ("width", Scalar("int", template.get("width", 0))),
        ("liveEnabled", Scalar("boolean", bool(template.get("liveEnabled", False)))),
        ("loginFlag", string(template.get("loginFlag", "N"))),
        ("loginUrl", string(template.get("loginUrl", ""))),
        ("name", string(template["name"])),
        ("versionGuid", string(deployment["versionGuid"])),
        ("deploymentGuid", string(deployment["guid"])),
        ("link", string(deployment["link"])),
        ("duration", Scalar("int", deployment.get("duration", 0))),
        ("size", Scalar("int", deployment.get("size", 0))),
    ])


def template_record(call, template, with_deployment=True):
    return Record("TemplateInfo", [
        ("created", date_or_nil(template.get("created"))),
        ("modified", date_or_nil(template.get("modified"))),
        ("description", string(template.get("description", ""))),
        ("flags", string(template.get("flags", ""))),
        ("folderName", string(template.get("folderName", ""))),
        ("guid", string(template["guid"])),
        ("height", Scalar("int", template.get("height", 0))),
        ("iconUrl", string(template.get("iconUrl", ""))),
        ("liveType", Scalar("int", template.get("liveType", 0))),
        ("name", string(template["name"])),
        ("type", string(template.get("type", ""))),
        ("width", Scalar("int", template.get("width", 0))),
        ("metadataXML", string(template.get("metadataXML", ""))),
        ("deploymentInfo",
         deployment_record(call, template) if with_deployment else Nil()),
    ])


def strings(values):
    return ListOf([string(v) for v in values], "xsd:string")


def entry_record(entry):
    value = entry.get("value")
    return Record("DataRecordEntry", [
        ("guidList", strings(entry.get("guidList", []))),
        ("label", string(entry["label"])),
        ("description", string(entry.get("description", ""))),
        ("type", string(entry.get("type", "TEXT"))),
        ("ext", string(entry.get("ext", ""))),
        ("format", string(entry.get("format", ""))),
        ("escaped", Scalar("boolean", bool(entry.get("escaped", False)))),
        ("src", string(entry.get("src", ""))),
        ("hidden", Scalar("boolean", bool(entry.get("hidden", False)))),
        ("buttonText", string(entry.get("buttonText", ""))),
        ("width", Scalar("int", entry.get("width", 0))),
        ("height", Scalar("int", entry.get("height", 0))),
        ("value", Nil() if value is None else Record("DataRecordEntryValue", [
            ("value", string(value.get("value", ""))),
            ("assetGuid", string(value.get("assetGuid", ""))),
            ("assetDependencies", string(value.get("assetDependencies", ""))),
            ("valueArray", strings(value.get("valueArray", []))),
        ])),
    ])


def data_record_record(record):
    assets = record.get("assets")
    return Record("DataRecord", [
        ("entries", ListOf([entry_record(e) for e in record.get("entries", [])],
                           "DataRecordEntry")),
        ("templateGuidList", strings(record.get("templateGuids", []))),
        ("assets", Nil() if assets is None else strings(assets)),
        ("guid", string(record["guid"])),
        ("name", string(record.get("name", ""))),
    ])


# ---- projects ----


@operation("Halvora", "createProject", [("name", "string"), ("description", "string")],
           needs_account=True)
def create_project(call):
    name = call.params["name"]
    if not name.strip():
        raise ServiceFault("a project needs a name")
    if any(p["name"].lower() == name.lower() for p in account_projects(call)):
        raise ServiceFault(f"a project named {name} already exists",
                           detail=[("id", "1"), ("message", "duplicate project name")])
    stamp = now_text()
    project = {"guid": new_guid(), "account": account_id(call), "name": name,
               "description": call.params["description"], "creator": call.session.username,
               "created": stamp, "modified": stamp, "type": ""}
    call.state["projects"].append(project)
    return string(project["guid"])


@operation("Halvora", "deleteProject", [("projectGuid", "string"), ("doUndeploy", "boolean")],
           needs_account=True)
def delete_project(call):
    project = project_of(call, call.params["projectGuid"])
    if project is None:
        return Scalar("boolean", False)
    guid = project["guid"]
    if not call.params["doUndeploy"] and any(
            deployment_of_template(call, t["guid"])
            for t in call.state["templates"] if t.get("project") == guid):
        raise ServiceFault("the project has deployed templates; undeploy them first")
    call.state["projects"].remove(project)
    call.state["templates"] = [t for t in call.state["templates"] if t.get("project") != guid]
    call.state["dataRecords"] = [r for r in call.state["dataRecords"] if r.get("project") != guid]
    return Scalar("boolean", True)


@operation("Halvora", "projectExists", [("projectGuid", "string")], needs_account=True)
def project_exists(call):
    return Scalar("boolean", project_of(call, call.params["projectGuid"]) is not None)


@operation("Halvora", "hasDeployedTemplate",
           [("projectGuid", "string"), ("templateType", "string")], needs_account=True)
def has_deployed_template(call):
    wanted = call.params["templateType"]
    return Scalar("boolean", any(
        deployment_of_template(call, t["guid"]) for t in call.state["templates"]
        if t.get("project") == call.params["projectGuid"]
        and (not wanted or t.get("type") == wanted)))


@operation("Halvora", "getProjectList_Array", needs_account=True)
def get_project_list(call):
    return ListOf([project_record(call, p) for p in account_projects(call)], "ProjectInfo")


@operation("Halvora", "getProjectListByType_Array", [("type", "string")], needs_account=True)
def get_project_list_by_type(call):
    return ListOf([project_record(call, p) for p in account_projects(call)
                   if p.get("type") == call.params["type"]], "ProjectInfo")


def known_project(call, guid):
    project = project_of(call, guid)
    if project is None:
        raise ServiceFault(f"no project {guid!r} in this account")
    return project


@operation("Halvora", "getProjectProperties", [("projectGuid", "string")], needs_account=True)
def get_project_properties(call):
    return project_record(call, known_project(call, call.params["projectGuid"]))


@operation("Halvora", "setProjectDeploymentDefinition",
           [("projectGuid", "string"), ("deploymentDefID", "int"), ("deploymentPath", "string")],
           needs_account=True)
def set_project_deployment_definition(call):
    project = known_project(call, call.params["projectGuid"])
    environment = find(call.state["environments"], id=call.params["deploymentDefID"])
    if environment is None:
        raise ServiceFault(f"no deployment environment {call.params['deploymentDefID']}")
    if environment.get("mustUsePath") and not call.params["deploymentPath"]:
        return Scalar("boolean", False)
    project["deploymentDefID"] = environment["id"]
    project["deploymentPath"] = call.params["deploymentPath"]
    return Scalar("boolean", True)


@operation("Halvora", "setProjectType", [("projectGuid", "string"), ("type", "string")],
           needs_account=True)
def set_project_type(call):
    known_project(call, call.params["projectGuid"])["type"] = call.params["type"]
    return Scalar("boolean", True)


# ---- templates ----

# The template lists by scope: which library templates each one shows.
TEMPLATE_LIST_SCOPES = {
    "getFullTemplateList_Array": ("global", "account", "user"),
    "getAccountTemplateList_Array": ("account",),
    "getUserTemplateList_Array": ("user",),
    "getGlobalTemplateList_Array": ("global",),
}


def register_template_list(name, scopes):
    @operation("Halvora", name, [("type", "string")], needs_account=True)
    def template_list(call):
        wanted = call.params["type"]
        return ListOf([template_record(call, t, with_deployment=False)
                       for t in call.state["templates"]
                       if t.get("scope") in scopes and (not wanted or t.get("type") == wanted)],
                      "TemplateInfo")


for list_name, list_scopes in TEMPLATE_LIST_SCOPES.items():
    register_template_list(list_name, list_scopes)


def known_template(call, guid):
    template = template_of(call, guid)
    if template is None:
        raise ServiceFault(f"no template {guid!r}")
    return template


@operation("Halvora", "hasTemplateAccess", [("templateGuid", "string"), ("rights", "string")],
           needs_account=True)
def has_template_access(call):
    template = known_template(call, call.params["templateGuid"])
    rights = call.params["rights"]
    return Scalar("boolean", bool(rights) and all(r in template.get("rights", "R")
                                                  for r in rights))


@operation("Halvora", "getProjectTemplateList_Array",
           [("projectGuid", "string"), ("includeDeploymentInfo", "boolean")], needs_account=True)
def get_project_template_list(call):
    guid = known_project(call, call.params["projectGuid"])["guid"]
    return ListOf([template_record(call, t, call.params["includeDeploymentInfo"])
                   for t in call.state["templates"] if t.get("project") == guid], "TemplateInfo")


@operation("Halvora", "setDeploymentVersionDuration",
           [("versionGuid", "string"), ("duration", "int")], needs_account=True)
def set_deployment_version_duration(call):
    deployment = find(call.state["deployments"], versionGuid=call.params["versionGuid"])
    if deployment is None or call.params["duration"] < 0:
        return Scalar("boolean", False)
    deployment["duration"] = call.params["duration"]
    return Scalar("boolean", True)


@operation("Halvora", "setTemplateMetadata", [("tGuid", "string"), ("metadataXML", "string")],
           needs_account=True)
def set_template_metadata(call):
    template = known_template(call, call.params["tGuid"])
    try:
        root = ET.fromstring(call.params["metadataXML"]) if call.params["metadataXML"] else None
    except ET.ParseError as error:
        raise ServiceFault(f"metadataXML is not well-formed: {error}")
    if root is not None and root.tag != "METADATA":
        raise ServiceFault("metadataXML needs a METADATA root element")
    template["metadataXML"] = call.params["metadataXML"]
    return Scalar("boolean", True)


@operation("Halvora", "templateExists", [("tGuid", "string")], needs_account=True)
def template_exists(call):
    return Scalar("boolean", template_of(call, call.params["tGuid"]) is not None)


@operation("Halvora", "getTemplateInfo", [("templateGuid", "string")], needs_account=True)
def get_template_info(call):
    return template_record(call, known_template(call, call.params["templateGuid"]))


@operation("Halvora", "getThemeTemplateInfo",
           [("themeGuid", "string"), ("templateGuid", "string")], needs_account=True)
def get_theme_template_info(call):
    theme = theme_of(call, call.params["themeGuid"])
    guid = call.params["templateGuid"]
    if theme is None or not any(t["templateGuid"] == guid for t in theme["templates"]):
        raise ServiceFault(f"the theme has no template {guid!r}")
    return template_record(call, known_template(call, guid), with_deployment=False)


@operation("Halvora", "copyTemplate",
           [("templateGuid", "string"), ("targetProjectGuid", "string"),
            ("templateName", "string"), ("overwriteExisting", "boolean")], needs_account=True)
def copy_template(call):
    source = known_template(call, call.params["templateGuid"])
    project = known_project(call, call.params["targetProjectGuid"])
    name = call.params["templateName"] or source["name"]
    existing = find(call.state["templates"], project=project["guid"], name=name)
    if existing is not None:
        if not call.params["overwriteExisting"]:
            raise ServiceFault(f"the project already has a template named {name}")
        call.state["templates"].remove(existing)
    copy_ = copy.deepcopy(source)
    copy_.update(guid=new_guid(), project=project["guid"], name=name, scope=None,
                 created=now_text(), modified=now_text())
    call.state["templates"].append(copy_)
    return string(copy_["guid"])


@operation("Halvora", "deleteTemplate", [("templateGuid", "string"), ("doUndeploy", "boolean")],
           needs_account=True)
def delete_template(call):
    template = known_template(call, call.params["templateGuid"])
    if deployment_of_template(call, template["guid"]) and not call.params["doUndeploy"]:
        raise ServiceFault("the template is deployed; undeploy it first")
    call.state["templates"].remove(template)
    return Scalar("boolean", True)


# ---- deployments ----
# A deployment runs for the status polls that state "deployment" gives ("polls"),
# reporting progress, then ends finished (state 1), or failed (3) for the templates that
# "fails" lists.

DEPLOYMENT_FINISHED, DEPLOYMENT_RUNNING, DEPLOYMENT_FAILED = 1, 2, 3


@operation("Halvora", "deploy",
           [("datarecordGuidList", "string[]"), ("templateGuidList", "string[]")],
           needs_account=True)
def deploy(call):
    if call.account()["deploymentsDisabled"]:
        raise ServiceFault("deployments are disabled for this account")
    records = call.params["datarecordGuidList"]
    templates = list(call.params["templateGuidList"])
    for guid in records:
        if find(call.state["dataRecords"], guid=guid) is None:
            raise ServiceFault(f"no data record {guid!r}")
    if not templates:
        # No templates named: every template that the records serve (those of the
        # record's project when the record names none).
        for guid in records:
            record = find(call.state["dataRecords"], guid=guid)
            served = list(record.get("templateGuids", [])) or [
                t["guid"] for t in call.state["templates"]
                if record.get("project") and t.get("project") == record["project"]]
            templates.extend(g for g in served if g not in templates)
    if not templates:
        raise ServiceFault("nothing to deploy: no templates")
    started = []
    for guid in templates:
        template = known_template(call, guid)
        deployment = {"guid": new_guid(), "versionGuid": new_guid(), "templateGuid": guid,
                      "dataRecordGuids": list(records), "state": DEPLOYMENT_RUNNING,
                      "progress": 0, "polls": 0, "date": now_text(), "duration": 0,
                      "size": template.get("size", 0),
                      "link": f"{call.base_url}/p/{guid.lower()}/index.html"}
        call.state["deployments"].append(deployment)
        started.append(deployment["guid"])
    return strings(started)


def advance(call, deployment):
    if deployment["state"] != DEPLOYMENT_RUNNING:
        return
    polls = max(int(call.state["deployment"].get("polls", 2)), 0)
    deployment["polls"] += 1
    if deployment["polls"] > polls:
        fails = deployment["templateGuid"] in call.state["deployment"].get("fails", [])
        deployment["state"] = DEPLOYMENT_FAILED if fails else DEPLOYMENT_FINISHED
        deployment["progress"] = 100 if deployment["state"] == DEPLOYMENT_FINISHED else \
            deployment["progress"]
    else:
        deployment["progress"] = min(99, deployment["polls"] * 100 // (polls + 1))


@operation("Halvora", "getDeploymentStatusList_Array", [("deploymentGuidList", "string[]")],
           needs_account=True)
def get_deployment_status_list(call):
    items = []
    for guid in call.params["deploymentGuidList"]:
        deployment = find(call.state["deployments"], guid=guid)
        if deployment is None:
            raise ServiceFault(f"no deployment {guid!r}")
        advance(call, deployment)
        items.append(Record("DeploymentStatusInfo", [
            ("progress", Scalar("string", str(deployment["progress"]))),
            ("state", Scalar("string", str(deployment["state"]))),
            ("versionGuid", string(deployment["versionGuid"])),
        ]))
    return ListOf(items, "DeploymentStatusInfo")


@operation("Halvora", "getDeploymentInfo", [("templateGuid", "string")], needs_account=True)
def get_deployment_info(call):
    return deployment_record(call, known_template(call, call.params["templateGuid"]))


@operation("Halvora", "getDeploymentEnvironmentList_Array", needs_account=True)
def get_deployment_environment_list(call):
    return ListOf([Record("DeploymentEnvironmentInfo", [
        ("name", string(e["name"])), ("id", Scalar("int", e["id"])),
        ("mustUsePath", Scalar("boolean", bool(e.get("mustUsePath", False))))])
        for e in call.state["environments"]], "DeploymentEnvironmentInfo")


# ---- data records ----

# "dr" of createDataRecord, as the client sends it.
DATA_RECORD_ENTRY_PARAM = Struct((
    ("guidList", "string"), ("label", "string"), ("description", "string"),
    ("type", "string"), ("ext", "string"), ("format", "string"),
    ("escaped", "boolean"), ("hidden", "boolean"),
    ("value", Struct((("value", "string"), ("assetGuid", "string"),
                      ("assetDependencies", "string"), ("valueArray", "string[]")))),
))
DATA_RECORD_PARAM = Struct((
    ("guid", "string"), ("name", "string"), ("assets", "string[]"),
    ("entries", Repeated("entries", DATA_RECORD_ENTRY_PARAM)),
    ("templateGuidList", Repeated("templateGuidList", "string")),
))


@operation("Halvora", "getDataRecord", [("guid", "string"), ("templateGuidList", "string[]")],
           needs_account=True)
def get_data_record(call):
    if call.params["guid"] != "":
        raise ServiceFault("getDataRecord takes the record by its templates; guid must be empty")
    wanted = set(call.params["templateGuidList"])
    for record in call.state["dataRecords"]:
        if wanted and wanted <= set(record.get("templateGuids", [])):
            return data_record_record(record)
    raise ServiceFault("no data record serves these templates")


@operation("Halvora", "getThemeDataRecord", [("themeGuid", "string")], needs_account=True)
def get_theme_data_record(call):
    theme = theme_of(call, call.params["themeGuid"])
    if theme is None or theme.get("dataRecord") is None:
        raise ServiceFault(f"no data record for theme {call.params['themeGuid']!r}")
    return data_record_record(theme["dataRecord"])


@operation("Halvora", "getDataRecordEntry",
           [("templateGuid", "string"), ("dreGuid", "string"), ("dreLabel", "string")],
           needs_account=True)
def get_data_record_entry(call):
    guid, label = call.params["dreGuid"], call.params["dreLabel"]
    for record in call.state["dataRecords"]:
        if call.params["templateGuid"] not in record.get("templateGuids", []):
            continue
        for entry in record.get("entries", []):
            if (guid and guid in entry.get("guidList", [])) or (label and entry["label"] == label):
                return entry_record(entry)
    raise ServiceFault("no such data record entry")


@operation("Halvora", "createDataRecord",
           [("dr", DATA_RECORD_PARAM), ("projectGuid", "string"),
            ("overwriteExisting", "boolean")], needs_account=True)
def create_data_record(call):
    project = known_project(call, call.params["projectGuid"])
    dr = call.params["dr"]
    if dr["name"] != "Project":
        raise ServiceFault(f"a project's data record is named Project, not {dr['name']!r}")
    existing = find(call.state["dataRecords"], project=project["guid"])
    if existing is not None:
        if not call.params["overwriteExisting"]:
            raise ServiceFault("the project already has a data record")
        call.state["dataRecords"].remove(existing)
    for guid in dr["templateGuidList"]:
        known_template(call, guid)
    entries = []
    for entry in dr["entries"]:
        entries.append({
            "guidList": [entry["guidList"]] if entry["guidList"] else [],
            "label": entry["label"], "description": entry["description"],
            "type": entry["type"], "ext": entry["ext"], "format": entry["format"],
            "escaped": entry["escaped"], "hidden": entry["hidden"],
            "value": dict(entry["value"]),
        })
    record = {"guid": existing["guid"] if existing else new_guid(), "name": dr["name"],
              "project": project["guid"], "assets": list(dr["assets"]),
              "templateGuids": list(dr["templateGuidList"]), "entries": entries,
              "syncData": {}}
    call.state["dataRecords"].append(record)
    return string(record["guid"])


@operation("Halvora", "setDataRecordSyncData",
           [("drGuid", "string"), ("templateGuid", "string"), ("syncXML", "string")],
           needs_account=True)
def set_data_record_sync_data(call):
    record = find(call.state["dataRecords"], guid=call.params["drGuid"])
    if record is None:
        raise ServiceFault(f"no data record {call.params['drGuid']!r}")
    if call.params["templateGuid"] not in record.get("templateGuids", []):
        raise ServiceFault("the data record does not serve that template")
    try:
        ET.fromstring(call.params["syncXML"])
    except ET.ParseError as error:
        raise ServiceFault(f"syncXML is not well-formed: {error}")
    record.setdefault("syncData", {})[call.params["templateGuid"]] = call.params["syncXML"]
    return Scalar("boolean", True)


# ---- components ----


@operation("Halvora", "getComponents",
           [("templateGuid", "string"), ("cGuid", "string"), ("cLabel", "string"),
            ("cClass", "string")], needs_account=True)
def get_components(call):
    template = known_template(call, call.params["templateGuid"])
    source = template.get("componentsOf", template["guid"])
    found = []
    for component in call.state["components"].get(source, []):
        if call.params["cGuid"] and component["guid"] != call.params["cGuid"]:
            continue
        if call.params["cLabel"] and component["label"] != call.params["cLabel"]:
            continue
        if call.params["cClass"] and component["className"] != call.params["cClass"]:
            continue
        found.append(Record("Component", [
            ("guid", string(component["guid"])),
            ("label", string(component["label"])),
            ("className", string(component["className"])),
            ("properties", ListOf([Record("Property", [
                ("assetDependencies", string(p.get("assetDependencies", ""))),
                ("assetID", string(p.get("assetID", ""))),
                ("manageable", Scalar("boolean", bool(p.get("manageable", False)))),
                ("name", string(p["name"])),
                ("value", string(p.get("value", ""))),
                ("manageid", string(p.get("manageid", ""))),
            ]) for p in component.get("properties", [])], "Property")),
        ]))
    return ListOf(found, "Component")


# --------------------------------------------------------------------------------------
# Scripted failures. Each kind, set for the next N calls of one operation.
# --------------------------------------------------------------------------------------

# kind -> whether the request is still carried out by the service
INJECTION_KINDS = {
    "fault": False,  # SOAP fault with faultcode, faultstring, faultactor and detail
    "fault_no_actor": False,  # the same without faultactor
    "nil": True,  # the return element (or "field" in each item) marked nil
    "missing": True,  # the return element (or "field" in each item) left out
    "http500": False,  # HTTP 500, text body "<exception prefix> <message>"
    "http404": False,  # HTTP 404, HTML body
    "http503": False,  # HTTP 503, HTML body
    "reset": False,  # connection closed with a reset, no reply
    "stall": True,  # reply held back for "seconds" (bounded)
    "hold": True,  # reply held back until the control action "release" (bounded like a stall)
}


@dataclass
class Injection:
    operation: str
    kind: str
    remaining: int
    options: dict = field(default_factory=dict)
    service: Optional[str] = None


# --------------------------------------------------------------------------------------
# Request parsing: ElementTree does not keep the prefix bindings that xsi:type values
# need, so the parser records the bindings in force at each element.
# --------------------------------------------------------------------------------------


def parse_with_namespaces(data):
    parser = ET.XMLPullParser(events=("start-ns", "start", "end"))
    scopes = [{"xml": "http://www.w3.org/XML/1998/namespace"}]
    pending = {}
    bindings = {}
    parser.feed(data)
    parser.close()
    root = None
    for event, item in parser.read_events():
        if event == "start-ns":
            prefix, uri = item
            pending[prefix] = uri
        elif event == "start":
            scope = dict(scopes[-1])
            scope.update(pending)
            pending = {}
            bindings[item] = scope
            scopes.append(scope)
            if root is None:
                root = item
        else:
            scopes.pop()
    return root, bindings


def split_tag(tag):
    if tag.startswith("{"):
        ns, _, local = tag[1:].partition("}")
        return ns, local
    return "", tag


def resolve_qname(text, scope):
    prefix, sep, local = text.strip().rpartition(":")
    if not sep:
        return scope.get("", ""), local
    if prefix not in scope:
        raise RequestRejected(f"undeclared prefix {prefix!r} in {text!r}")
    return scope[prefix], local


def type_label(ns, local):
    return local if ns == XSD_NS else f"{{{ns}}}{local}"


INT_TEXT = re.compile(r"^[+-]?[0-9]+$")
DATETIME_TEXT = re.compile(
    r"^-?[0-9]{4,}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?"
    r"(Z|[+-][0-9]{2}:[0-9]{2})?$")
ARRAY_TYPE_TEXT = re.compile(r"^(.*)\[([0-9]+)\]$")


def is_nil(element):
    return element.get(f"{{{XSI_NS}}}nil", "").strip() in ("true", "1")


def read_param(element, bindings):
    """Reads one parameter element into a journal entry: name, namespace, type, value."""
    ns, name = split_tag(element.tag)
    entry = {"name": name, "namespace": ns, "type": None, "value": None}
    xsi_type = element.get(f"{{{XSI_NS}}}type")
    if is_nil(element):
        entry["nil"] = True
    if xsi_type is None:
        # A compound value: child elements and no text of its own.
        if len(element) or not (element.text or "").strip():
            entry["type"] = "struct"
            entry["members"] = [read_param(child, bindings) for child in element]
            entry["value"] = None
        else:
            entry["value"] = element.text or ""
        return entry
    tns, tlocal = resolve_qname(xsi_type, bindings[element])
    if (tns, tlocal) == (SOAP_ENC_NS, "Array"):
        array_type = element.get(f"{{{SOAP_ENC_NS}}}arrayType", "")
        match = ARRAY_TYPE_TEXT.match(array_type.strip())
        if not match:
            raise RequestRejected(f"parameter {name}: array without soapenc:arrayType")
        ins, ilocal = resolve_qname(match.group(1), bindings[element])
        entry["type"] = type_label(ins, ilocal) + "[]"
        entry["declaredLength"] = int(match.group(2))
        entry["value"] = [item.text or "" for item in element]
        for item in element:
            item_type = item.get(f"{{{XSI_NS}}}type")
            if item_type is not None and resolve_qname(item_type, bindings[item]) != (ins, ilocal):
                raise RequestRejected(f"parameter {name}: array item of type {item_type}")
        return entry
    entry["type"] = type_label(tns, tlocal)
    if len(element):
        raise RequestRejected(f"parameter {name}: child elements where {entry['type']} "
                              "is expected")
    entry["value"] = element.text or ""
    return entry


def convert_compound(entry, expected_type):
    name = entry["name"]
    if entry["type"] != "struct":
        raise RequestRejected(f"parameter {name} has type {entry['type']}, expected a "
                              "compound value")
    members = entry["members"]
    if isinstance(expected_type, Repeated):
        for member in members:
            if member["name"] != expected_type.item_name:
                raise RequestRejected(f"{name}: item {member['name']!r}, expected "
                                      f"{expected_type.item_name!r}")
        return [convert_param(m, expected_type.item_type) for m in members]
    sent_names = [m["name"] for m in members]
    expected_names = [n for n, _ in expected_type.members]
    if sent_names != expected_names:
        raise RequestRejected(f"{name} members {sent_names}, expected {expected_names}")
    return {m["name"]: convert_param(m, t) for m, (_, t) in zip(members, expected_type.members)}


def check_member_namespaces(entry, namespace):
    for member in entry.get("members") or []:
        if member["namespace"] != namespace:
            raise RequestRejected(f"{entry['name']}/{member['name']} in namespace "
                                  f"{member['namespace']!r}, expected {namespace!r} like "
                                  "the other parameters")
        check_member_namespaces(member, namespace)


def convert_param(entry, expected_type):
    """Checks one parameter's type and value; returns the value for the handler."""
    name = entry["name"]
    if isinstance(expected_type, Nillable):
        if entry.get("nil"):
            if entry["type"] not in (None, expected_type.item_type):
                raise RequestRejected(f"parameter {name} has type {entry['type']}, "
                                      f"expected {expected_type.item_type}")
            return None
        expected_type = expected_type.item_type
    if entry.get("nil"):
        raise RequestRejected(f"parameter {name} is marked nil")
    if isinstance(expected_type, (Struct, Repeated)):
        return convert_compound(entry, expected_type)
    if entry["type"] is None:
        raise RequestRejected(f"parameter {name} has no xsi:type (expected xsd:{expected_type})")
    if entry["type"] != expected_type:
        raise RequestRejected(f"parameter {name} has type {entry['type']}, "
                              f"expected {expected_type}")
    text = entry["value"]
    if expected_type == "int":
        if not INT_TEXT.match(text.strip()) or not -2**31 <= int(text) < 2**31:
            raise RequestRejected(f"parameter {name}: {text!r} is not a 32-bit int")
        return int(text)
    if expected_type == "boolean":
        if text.strip() not in ("true", "false", "1", "0"):
            raise RequestRejected(f"parameter {name}: {text!r} is not a boolean")
        return text.strip() in ("true", "1")
    if expected_type == "dateTime":
        if not DATETIME_TEXT.match(text.strip()):
            raise RequestRejected(f"parameter {name}: {text!r} is not a dateTime")
        return text.strip()
    if expected_type == "string[]":
        if entry["declaredLength"] != len(text):
            raise RequestRejected(f"parameter {name}: arrayType says {entry['declaredLength']} "
                                  f"items, {len(text)} sent")
    return text


# --------------------------------------------------------------------------------------
# Reply writing.
# --------------------------------------------------------------------------------------


def esc(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def envelope(body):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            f'<soapenv:Envelope xmlns:soapenv="{SOAP_ENV_NS}" xmlns:soapenc="{SOAP_ENC_NS}" '
            f'xmlns:xsd="{XSD_NS}" xmlns:xsi="{XSI_NS}">'
            f'<soapenv:Body>{body}</soapenv:Body></soapenv:Envelope>').encode("utf-8")


def scalar_text(scalar):
    value = scalar.value
    if isinstance(value, bool):
        return "true" if value else "false"
    if scalar.xsd_type == "double":
        return repr(float(value))
    return str(value)


def write_scalar(name, scalar, alter):
    """alter: element name -> "nil" | "missing", from an injection."""
    how = alter.get(name)
    if how == "missing":
        return ""
    if how == "nil" or scalar.value is None:
        return f'<{name} xsi:type="xsd:{scalar.xsd_type}" xsi:nil="true"/>'
    return f'<{name} xsi:type="xsd:{scalar.xsd_type}">{esc(scalar_text(scalar))}</{name}>'


def write_value(name, value, alter):
    """One element of a reply: a scalar, a record (its fields as child elements), a list
    (a soapenc:Array of item elements) or nil. alter applies at every depth."""
    how = alter.get(name)
    if how == "missing":
        return ""
    if isinstance(value, Scalar):
        return write_scalar(name, value, alter)
    if how == "nil" or isinstance(value, Nil):
        return f'<{name} xsi:nil="true"/>'
    if isinstance(value, Record):
        fields = "".join(write_value(n, v, alter) for n, v in value.fields)
        return f'<{name} xsi:type="ns1:{value.type_name}">{fields}</{name}>'
    item_type = value.item_type if ":" in value.item_type else f"ns1:{value.item_type}"
    items = "".join(write_item(i, alter) for i in value.items)
    return (f'<{name} xsi:type="soapenc:Array" '
            f'soapenc:arrayType="{item_type}[{len(value.items)}]">{items}</{name}>')


def write_item(item, alter):
    if isinstance(item, Scalar):
        return write_scalar(LIST_ITEM_ELEMENT, item, alter)
    return write_value(LIST_ITEM_ELEMENT, item, {k: v for k, v in alter.items()
                                                 if k != LIST_ITEM_ELEMENT})


def element_names(value):
    """Every element name below a reply value (to check that an injection hits one)."""
    names = set()
    if isinstance(value, Record):
        for name, field_value in value.fields:
            names.add(name)
            names |= element_names(field_value)
    elif isinstance(value, ListOf):
        for item in value.items:
            names |= element_names(item)
    return names


def write_response(op, result, alter_return=None, alter_fields=None):
    """alter_return: None, "nil" or "missing" for the return element itself;
    alter_fields: {element name: "nil" | "missing"} for the elements of list items."""
    ret_name = op.name + RETURN_ELEMENT_SUFFIX
    alter_fields = alter_fields or {}
    if isinstance(result, NoReturn) or alter_return == "missing":
        ret = ""
    elif alter_return == "nil":
        ret = f'<{ret_name} xsi:nil="true"/>'
    else:
        ret = write_value(ret_name, result, {k: v for k, v in alter_fields.items()
                                             if k != ret_name})
    name = op.name + RESPONSE_ELEMENT_SUFFIX
    return envelope(f'<ns1:{name} soapenv:encodingStyle="{ENCODING_STYLE}" '
                    f'xmlns:ns1="{SERVICE_NAMESPACES[op.service]}">{ret}</ns1:{name}>')


DEFAULT_FAULT_DETAIL = ["HalvoraServiceException", "emulator"]


def write_fault(code, faultstring, actor, detail, code_ns=SOAP_ENV_NS):
    """actor None leaves faultactor out; detail is the text of its first two children, or
    a list of (element name, text) pairs."""
    parts = [f'<faultcode xmlns:fc="{esc(code_ns)}">fc:{esc(code)}</faultcode>',
             f"<faultstring>{esc(faultstring)}</faultstring>"]
    if actor is not None:
        parts.append(f"<faultactor>{esc(actor)}</faultactor>")
    if detail and isinstance(detail[0], (tuple, list)):
        children = "".join(f"<{n}>{esc(t)}</{n}>" for n, t in detail)
    else:
        children = (f"<exceptionName>{esc(detail[0])}</exceptionName>"
                    f"<hostname>{esc(detail[1])}</hostname>")
    parts.append(f"<detail>{children}</detail>")
    return envelope(f"<soapenv:Fault>{''.join(parts)}</soapenv:Fault>")


# --------------------------------------------------------------------------------------
# The emulator: state, sessions, journal, injections, and the checks of one request.
# --------------------------------------------------------------------------------------


@dataclass
class Outcome:
    """What to send back for one service request."""

    status: int = 200
    content_type: str = "text/xml; charset=utf-8"
    body: bytes = b""
    reset: bool = False
    stall: float = 0.0
    hold: Optional[threading.Event] = None


class Emulator:
    def __init__(self, idle_timeout=DEFAULT_IDLE_TIMEOUT):
        self.lock = threading.RLock()
        self.stopping = threading.Event()
        self.idle_timeout = idle_timeout
        self.last_activity = time.monotonic()
        self.port = 0
        # The base URL of the process node (a second address on loopback), once it listens.
        self.node_url = None
        self.reset({})

    # ---- state --------------------------------------------------------------------

    def reset(self, initial):
        with self.lock:
            self.state = merge_state(normalise_state(copy.deepcopy(DEFAULT_STATE)), initial or {})
            self.sessions = {}
            self.challenges = set()
            self.journal = []
            self.injections = []
            self.release_held(None)
            for hook in RESET_HOOKS:
                hook(self)

    def set_state(self, changes):
        with self.lock:
            self.state = merge_state(self.state, changes)
            return copy.deepcopy(self.state)

    def find_user(self, username):
        return next((u for u in self.state["users"] if u["username"] == username), None)

    def find_account(self, predicate):
        return next((a for a in self.state["accounts"] if predicate(a)), None)

    def base_url(self):
        return f"http://127.0.0.1:{self.port}"

    def inject(self, request):
        if not isinstance(request, dict):
            raise ControlError("inject needs a JSON object")
        name, kind = request.get("operation"), request.get("kind")
        if name not in operation_names():
            raise ControlError(f"unknown operation {name!r}")
        service = request.get("service")
        if service is not None and (service, name) not in OPERATIONS:
            raise ControlError(f"the {service} service has no operation {name!r}")
        if kind not in INJECTION_KINDS:
            raise ControlError(f"unknown kind {kind!r}; known: {sorted(INJECTION_KINDS)}")
        count = request.get("count", 1)
        if not isinstance(count, int) or isinstance(count, bool) or count < 1:
            raise ControlError("count must be a positive integer")
        options = {k: v for k, v in request.items()
                   if k not in ("operation", "kind", "count", "service")}
        with self.lock:
            self.injections.append(Injection(name, kind, count, options, service))

    def release_held(self, operation):
        """Lets the held replies (of one operation, or all) go; how many were let go."""
        with self.lock:
            held = getattr(self, "held", [])
            going = [(e, ev) for e, ev in held if operation is None or e.get("operation") == operation]
            self.held = [(e, ev) for e, ev in held if not any(ev is g for _, g in going)]
            for entry, event in going:
                entry["held"] = False
                event.set()
            return len(going)

    def take_injection(self, op, blocking_only=False):
        """The next injection scripted for op, counted down; None when there is none."""
        with self.lock:
            for injection in self.injections:
                if injection.operation == op.name and injection.service in (None, op.service):
                    if blocking_only and INJECTION_KINDS[injection.kind]:
                        return None
                    injection.remaining -= 1
                    if injection.remaining == 0:
                        self.injections.remove(injection)
                    return injection
        return None

    # ---- one service request ------------------------------------------------------

    def handle_service(self, method, path, headers, body, address=""):
        entry = {"service": None, "path": path, "address": address, "method": method,
                 "operation": None,
                 "host": headers.get("Host"),
                 "soapAction": headers.get("SOAPAction"), "params": [],
                 "accepted": False, "reason": "", "injected": None}
        with self.lock:
            entry["seq"] = len(self.journal) + 1
            self.journal.append(entry)
            try:
                return self._handle(entry, method, path, headers, body)
            except Exception as error:
                entry["reason"] = f"emulator error: {error!r}"
                raise

    def _handle(self, entry, method, path, headers, body):
        service = None
        if path.startswith(SERVICE_PATH_PREFIX):
            service = path[len(SERVICE_PATH_PREFIX):]
        if service not in SERVICE_NAMESPACES:
            entry["reason"] = f"no service at {path}"
            return html_outcome(404, "Not Found")
        entry["service"] = service
        if method != "POST":
            entry["reason"] = f"method {method}"
            return html_outcome(405, "Method Not Allowed")
        try:
            op, params, session, counter = self._check_request(entry, service, headers, body)
        except RequestRejected as rejected:
            # A scripted transport failure or fault still fires for a request the service
            # would refuse: the client sees what the test scripted, the journal both.
            op = OPERATIONS.get((service, entry["operation"]))
            injection = self.take_injection(op, blocking_only=True) if op else None
            if injection is not None:
                return self._injected(entry, op, injection, rejected.faultstring)
            entry["reason"] = rejected.faultstring
            return fault_outcome(rejected.code, rejected.faultstring, path)
        injection = self.take_injection(op)
        if injection is not None and not INJECTION_KINDS[injection.kind]:
            return self._injected(entry, op, injection, None)
        return self._run(entry, op, params, session, counter, path, injection)

    def _check_request(self, entry, service, headers, body):
        content_type = headers.get("Content-Type", "")
        if not content_type.split(";")[0].strip().lower() == REQUEST_CONTENT_TYPE:
            raise RequestRejected(f"Content-Type {content_type!r}, expected {REQUEST_CONTENT_TYPE}")
        try:
            root, bindings = parse_with_namespaces(body)
        except ET.ParseError as error:
            raise RequestRejected(f"request is not well-formed XML: {error}")
        if root.tag != f"{{{SOAP_ENV_NS}}}Envelope":
            raise RequestRejected(f"root element {root.tag}, expected a SOAP 1.1 Envelope")
        bodies = [c for c in root if c.tag == f"{{{SOAP_ENV_NS}}}Body"]
        if len(bodies) != 1 or len(bodies[0]) != 1:
            raise RequestRejected("the Envelope needs one Body with one operation element")
        method_element = bodies[0][0]
        ns, name = split_tag(method_element.tag)
        entry["operation"] = name
        entry["namespace"] = ns
        entry["params"] = [read_param(p, bindings) for p in method_element]
        op = OPERATIONS.get((service, name))
        if op is None:
            raise RequestRejected(f"the {service} service has no operation {name!r}")
        expected_ns = SERVICE_NAMESPACES[service]
        if ns != expected_ns:
            raise RequestRejected(f"operation namespace {ns!r}, expected {expected_ns!r}")
        action = headers.get("SOAPAction")
        if action is None:
            raise RequestRejected("no SOAPAction header")
        if action not in (expected_ns, f'"{expected_ns}"'):
            raise RequestRejected(f"SOAPAction {action!r}, expected \"{expected_ns}\"")
        style_attr = f"{{{SOAP_ENV_NS}}}encodingStyle"
        styles = [e.get(style_attr) for e in (root, bodies[0], method_element)
                  if e.get(style_attr) is not None]
        if not styles or any(s.strip() != ENCODING_STYLE for s in styles):
            raise RequestRejected(f"encodingStyle {styles}, expected {ENCODING_STYLE!r}")
        params = self._check_params(op, entry["params"])
        session, counter = None, None
        if op.key == SESSION_KEY:
            session, counter = self._check_key(params["key"])
            if op.needs_account and session.account_id is None:
                raise RequestRejected(f"{op.name} needs a selected account")
        return op, params, session, counter

    def _check_params(self, op, sent):
        expected = op.params
        sent_names = [p["name"] for p in sent]
        expected_names = [n for n, _ in expected]
        if sent_names != expected_names:
            raise RequestRejected(f"{op.name} parameters {sent_names}, expected {expected_names}")
        namespaces = {p["namespace"] for p in sent}
        allowed = {"", SERVICE_NAMESPACES[op.service]}
        if len(namespaces) > 1 or not namespaces <= allowed:
            raise RequestRejected(f"parameter namespaces {sorted(namespaces)}: all unqualified "
                                  f"or all in {SERVICE_NAMESPACES[op.service]!r}")
        for p in sent:
            check_member_namespaces(p, p["namespace"])
        return {p["name"]: convert_param(p, ptype) for p, (_, ptype) in zip(sent, expected)}

    def _check_key(self, key_text):
        parts = key_text.split(":")
        if len(parts) != 3:
            raise RequestRejected(f"malformed session key {key_text!r}")
        session_id, counter_text, digest = parts
        session = self.sessions.get(session_id)
        if session is None:
            raise RequestRejected(f"no session {session_id!r} (never opened or logged out)")
        if not re.match(r"^[1-9][0-9]*$", counter_text):
            raise RequestRejected(f"key counter {counter_text!r} out of range")
        if digest != md5_hex(counter_text + session.secret):
            raise RequestRejected(f"wrong key digest for counter {counter_text}")
        counter = int(counter_text)
        if counter <= session.last_counter:
            raise RequestRejected(f"key counter {counter} replayed or not increasing "
                                  f"(last accepted {session.last_counter})")
        return session, counter

    def _run(self, entry, op, params, session, counter, path, injection):
        if session is not None:
            session.last_counter = counter
            entry["keyCounter"] = counter
        alter_return, alter_fields = None, {}
        if injection is not None:
            entry["injected"] = injection.kind
            if injection.kind in ("nil", "missing"):
                target = injection.options.get("field")
                if target:
                    alter_fields[target] = injection.kind
                else:
                    alter_return = injection.kind
        outcome = self._serve(entry, op, params, session, path, alter_return, alter_fields)
        if injection is not None and injection.kind == "hold":
            outcome.hold = threading.Event()
            with self.lock:
                entry["held"] = True
                self.held.append((entry, outcome.hold))
        if injection is not None and injection.kind == "stall":
            outcome.stall = min(float(injection.options.get("seconds", DEFAULT_STALL_SECONDS)),
                                MAX_STALL_SECONDS)
        return outcome

    def _serve(self, entry, op, params, session, path, alter_return, alter_fields):
        try:
            result = op.handler(Call(self, self.state, params, session, self.base_url(),
                                     entry.get("address", "")))
        except ServiceFault as fault:
            entry["reason"] = fault.faultstring
            entry["faulted"] = True
            return fault_outcome(fault.code, fault.faultstring, path, fault.detail)
        except ServiceException as exception:
            entry["reason"] = f"service exception: {exception}"
            return text_outcome(500, f"{SERVICE_EXCEPTION_PREFIX} {exception}")
        entry["accepted"] = True
        for name in alter_fields:
            if name not in element_names(result):
                entry["note"] = f"no element {name!r} in the reply to alter"
        return Outcome(body=write_response(op, result, alter_return, alter_fields))

    def _injected(self, entry, op, injection, rejected_reason):
        """An injection that keeps the request from the service."""
        entry["injected"] = injection.kind
        entry["reason"] = f"injected {injection.kind}"
        if rejected_reason:
            entry["reason"] += f" (request was also invalid: {rejected_reason})"
        opts = injection.options
        kind = injection.kind
        if kind in ("fault", "fault_no_actor"):
            return Outcome(status=FAULT_HTTP_STATUS, body=write_fault(
                opts.get("faultcode", "Server.userException"),
                opts.get("faultstring", f"{op.name} failed (injected)"),
                None if kind == "fault_no_actor" else opts.get("faultactor", entry["path"]),
                (list(opts.get("detail", DEFAULT_FAULT_DETAIL)) + ["", ""])[:2],
                opts.get("faultcodeNamespace", SOAP_ENV_NS)))
        if kind == "http500":
            message = opts.get("faultstring", f"{op.name} failed (injected)")
            return text_outcome(500, opts.get("body", f"{SERVICE_EXCEPTION_PREFIX} {message}"))
        if kind == "http404":
            return html_outcome(404, "Not Found")
        if kind == "http503":
            return html_outcome(503, "Service Unavailable")
        return Outcome(reset=True)

    # ---- control ------------------------------------------------------------------

    def journal_copy(self):
        with self.lock:
            return copy.deepcopy(self.journal)

    def clear_journal(self):
        with self.lock:
            self.journal = []


def fault_outcome(code, faultstring, path, detail=None):
    return Outcome(status=FAULT_HTTP_STATUS,
                   body=write_fault(code, faultstring, path, detail or DEFAULT_FAULT_DETAIL))


def text_outcome(status, text):
    return Outcome(status=status, content_type="text/plain; charset=utf-8",
                   body=text.encode("utf-8"))


def html_outcome(status, title):
    return Outcome(status=status, content_type="text/html; charset=utf-8",
                   body=f"<html><body><h1>{status} {title}</h1></body></html>".encode())


# --------------------------------------------------------------------------------------
# HTTP: the services under /services/, the control interface under /_control/.
# --------------------------------------------------------------------------------------

CONTROL_PREFIX = "/_control/"
# Pages that read their own request body (path -> function(handler, method, target)),
# and functions run with the emulator on every reset; modules below add to both.
PAGES = {}
RESET_HOOKS = []


class RequestHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "HalvoraEmulator/1.0"

    @property
    def emulator(self):
        return self.server.emulator

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("emulator: " + (format % args) + "\n")

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline().strip():
                        pass  # trailers
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = self.headers.get("Content-Length")
        return self.rfile.read(int(length)) if length else b""

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def dispatch(self, method):
        # The request line as sent: the server's own parsing folds leading "//", and a
        # base URL with a trailing "/" must show up as such.
        target = self.requestline.split(" ")[1] if " " in self.requestline else self.path
        path = urlsplit(target).path if "://" in target else target.split("?", 1)[0]
        if path in PAGES:
            self.emulator.last_activity = time.monotonic()
            PAGES[path](self, method, target)
            return
        body = self.read_body()
        self.emulator.last_activity = time.monotonic()
        if path.startswith(CONTROL_PREFIX):
            self.control(method, path[len(CONTROL_PREFIX):], body)
            return
        try:
            host, port = self.server.server_address[:2]
            outcome = self.emulator.handle_service(method, path, self.headers, body,
                                                   f"http://{host}:{port}")
        except Exception as error:  # a fault of the emulator itself: say so, keep serving
            import traceback
            traceback.print_exc()
            outcome = text_outcome(500, f"emulator error: {error!r}")
        if outcome.reset:
            self.reset_connection()
            return
        if outcome.stall > 0:
            self.emulator.stopping.wait(outcome.stall)
        if outcome.hold is not None:
            deadline = time.monotonic() + MAX_STALL_SECONDS
            while not outcome.hold.wait(0.05):
                if self.emulator.stopping.is_set() or time.monotonic() >= deadline:
                    break
        self.send(outcome.status, outcome.content_type, outcome.body)

    def send(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        if status == 503:
            self.send_header("Retry-After", "600")
        self.end_headers()
        self.close_connection = True
        try:
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up (a stall outlived its time-out)

    def reset_connection(self):
        # Linger 0 makes close() send a reset instead of an orderly end of stream.
        self.close_connection = True
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.rfile.close()
        self.connection.close()

    def send_json(self, status, value):
        self.send(status, "application/json", json.dumps(value).encode("utf-8"))

    def control(self, method, action, body):
        try:
            request = json.loads(body) if body.strip() else {}
        except ValueError as error:
            self.send_json(400, {"ok": False, "error": f"body is not JSON: {error}"})
            return
        handler = CONTROL_ACTIONS.get((method, action))
        if handler is None:
            self.send_json(404, {"ok": False, "error": f"no control action {method} {action}"})
            return
        try:
            reply = handler(self.emulator, request)
        except ControlError as error:
            self.send_json(400, {"ok": False, "error": str(error)})
            return
        self.send_json(200, dict({"ok": True}, **(reply or {})))
        if action == "shutdown":
            threading.Thread(target=self.server.stop, args=("shutdown requested",)).start()


CONTROL_ACTIONS = {
    ("POST", "reset"): lambda emu, req: emu.reset(req),
    ("POST", "state"): lambda emu, req: {"state": emu.set_state(req)},
    ("POST", "inject"): lambda emu, req: emu.inject(req),
    ("GET", "journal"): lambda emu, req: {"journal": emu.journal_copy()},
    ("POST", "journal/clear"): lambda emu, req: emu.clear_journal(),
    ("POST", "release"): lambda emu, req: {"released": emu.release_held(req.get("operation"))},
    ("POST", "shutdown"): lambda emu, req: None,
}


class EmulatorServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, emulator, verbose=False, main_server=None):
        super().__init__(address, RequestHandler)
        self.emulator = emulator
        self.verbose = verbose
        # A process node's server answers the same services; stopping it stops the main one.
        self.main_server = main_server
        if main_server is None:
            emulator.port = self.server_address[1]

    def stop(self, why):
        if self.main_server is not None:
            self.main_server.stop(why)
            return
        if not self.emulator.stopping.is_set():
            self.emulator.stopping.set()
            if self.verbose:
                sys.stderr.write(f"emulator: stopping: {why}\n")
            self.shutdown()


def watch_stdin(server):
    # End of file on stdin: the parent that holds the pipe has gone.
    # os.read, not sys.stdin: a thread blocked inside the buffered reader holds its lock
    # and makes interpreter shutdown abort.
    try:
        while os.read(sys.stdin.fileno(), 4096):
            pass
    except (OSError, ValueError, AttributeError):
        pass
    server.stop("stdin closed")


def watch_idle(server):
    emulator = server.emulator
    while not emulator.stopping.wait(1.0):
        if time.monotonic() - emulator.last_activity > emulator.idle_timeout:
            server.stop("idle limit reached")


# The process node: a second loopback address, so that the node a process token names is
# really another address than the service's.
PROCESS_NODE_HOSTS = ("127.0.0.2", "127.0.0.1")


def start_process_node(server):
    error = None
    for host in PROCESS_NODE_HOSTS:
        try:
            node = EmulatorServer((host, 0), server.emulator, server.verbose, main_server=server)
        except OSError as failure:
            error = failure
            continue
        server.emulator.node_url = f"http://{host}:{node.server_address[1]}"
        threading.Thread(target=node.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()
        return node
    raise error


def parse_arguments(argv):
    defaults = {"port": 0, "idle_timeout": DEFAULT_IDLE_TIMEOUT, "ignore_stdin": False, "verbose": False}
    # The tests start the emulator without arguments: argparse, a tenth of the start, is
    # loaded only when there are some to read.
    if not argv:
        return types.SimpleNamespace(**defaults)
    import argparse
    parser = argparse.ArgumentParser(description="Halvora hosting-service emulator")
    parser.add_argument("--port", type=int, help="0 picks a free port")
    parser.add_argument("--idle-timeout", type=float,
                        help="seconds without any request before the emulator stops")
    parser.add_argument("--ignore-stdin", action="store_true",
                        help="do not stop at end of file on stdin")
    parser.add_argument("--verbose", action="store_true", help="log requests on stderr")
    parser.set_defaults(**defaults)
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(sys.argv[1:] if argv is None else argv)

    emulator = Emulator(idle_timeout=args.idle_timeout)
    server = EmulatorServer(("127.0.0.1", args.port), emulator, args.verbose)
    node = start_process_node(server)
    if not args.ignore_stdin:
        threading.Thread(target=watch_stdin, args=(server,), daemon=True).start()
    threading.Thread(target=watch_idle, args=(server,), daemon=True).start()
    print(f"PORT {emulator.port}", flush=True)
    try:
        server.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass
    finally:
        emulator.stopping.set()
        node.shutdown()
        node.server_close()
        server.server_close()
    return 0


# Operations kept in modules of their own register themselves into this module; when it
# runs as a script they must find it under its own name, not a second copy.
sys.modules.setdefault("emulator", sys.modules[__name__])
import emulator_processes  # noqa: E402,F401  (server processes and themes)
import upload_pages  # noqa: E402,F401  (the asset upload pages and registration)
import emulator_accounts  # noqa: E402,F401  (license server, accounts, termination)
import emulator_asset_library  # noqa: E402,F401  (asset folders, asset queries, thumbnails)
import emulator_reports  # noqa: E402,F401  (audience reports, questions, registrations)
import emulator_setup_pages  # noqa: E402,F401  (custom field pages and pictures)
import emulator_polls  # noqa: E402,F401  (poll and survey reports)


if __name__ == "__main__":
    sys.exit(main())
