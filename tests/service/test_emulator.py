"""Self-tests of the hosting-service emulator, over real HTTP with hand-written SOAP."""

import hashlib
import http.client
import json
import os
import socket
import subprocess
import sys
import threading
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
EMULATOR = os.path.join(HERE, "emulator.py")
with open(os.path.join(HERE, "wire_constants.json"), encoding="utf-8") as f:
    WIRE = json.load(f)

NS = WIRE["serviceNamespaces"]
ENV = WIRE["soapEnvelopeNamespace"]
XSI = WIRE["xsiNamespace"]
USER, PASSWORD = "presenter@example.com", "secret"


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def start_emulator(*extra):
    proc = subprocess.Popen([sys.executable, EMULATOR, *extra], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("PORT "):
        proc.kill()
        raise RuntimeError(f"emulator did not report its port: {line!r}")
    return proc, int(line.split()[1])


def envelope(service, operation, params, *, op_ns=None, param_ns="", style_on="Envelope",
             extra_body=""):
    """params: [(name, type, value)]; type None leaves xsi:type out, "nil" sends nil."""
    op_ns = NS[service] if op_ns is None else op_ns
    style = f' S:encodingStyle="{WIRE["encodingStyle"]}"'
    parts = []
    for name, ptype, value in params:
        tag = f"m:{name}" if param_ns else name
        if ptype == "nil" or (ptype or "").startswith("nil:"):
            nil_type = ptype[4:] if ptype != "nil" else "string"
            parts.append(f'<{tag} xsi:type="xsd:{nil_type}" xsi:nil="true"/>')
        elif ptype is None:
            parts.append(f"<{tag}>{value}</{tag}>")
        elif ptype == "string[]":
            items = "".join(f'<item xsi:type="xsd:string">{v}</item>' for v in value)
            parts.append(f'<{tag} xsi:type="E:Array" E:arrayType="xsd:string[{len(value)}]">'
                         f"{items}</{tag}>")
        else:
            parts.append(f'<{tag} xsi:type="xsd:{ptype}">{value}</{tag}>')
    return (f'<?xml version="1.0" encoding="UTF-8"?>'
            f'<S:Envelope xmlns:S="{ENV}" xmlns:E="{WIRE["soapEncodingNamespace"]}" '
            f'xmlns:xsd="{WIRE["xsdNamespace"]}" xmlns:xsi="{XSI}"'
            f'{style if style_on == "Envelope" else ""}>'
            f'<S:Body{style if style_on == "Body" else ""}>'
            f'<m:{operation} xmlns:m="{op_ns}">{"".join(parts)}</m:{operation}>{extra_body}'
            f"</S:Body></S:Envelope>").encode("utf-8")


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body
        self.fault = None
        self.response = None
        if headers.get("Content-Type", "").startswith("text/xml"):
            body_el = ET.fromstring(body).find(f"{{{ENV}}}Body")
            first = body_el[0]
            if first.tag == f"{{{ENV}}}Fault":
                self.fault = first
            else:
                self.response = first

    @property
    def text(self):
        return self.body.decode("utf-8")

    def return_element(self):
        assert self.response is not None, f"no response: {self.status} {self.text}"
        return self.response[0] if len(self.response) else None

    def value(self):
        return self.return_element().text or ""

    def items(self):
        """List items as dicts of child element name -> text (None when nil)."""
        return [{c.tag: (None if c.get(f"{{{XSI}}}nil") == "true" else c.text or "")
                 for c in item} for item in self.return_element()]

    def fault_children(self):
        return [c.tag for c in self.fault]

    def faultstring(self):
        return self.fault.find("faultstring").text


class EmulatorTestCase(unittest.TestCase):
    """One emulator for the class, reset before each test."""

    @classmethod
    def setUpClass(cls):
        cls.proc, cls.port = start_emulator("--idle-timeout", "120")

    @classmethod
    def tearDownClass(cls):
        cls.proc.stdin.close()
        cls.proc.wait(timeout=10)
        cls.proc.stdout.close()

    def setUp(self):
        self.control("POST", "reset", {})

    def http(self, method, path, body=b"", headers=None, timeout=10):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return Reply(resp.status, dict(resp.getheaders()), resp.read())
        finally:
            conn.close()

    def control(self, method, action, payload=None, expect=200):
        body = json.dumps(payload).encode() if payload is not None else b""
        reply = self.http(method, "/_control/" + action, body)
        self.assertEqual(reply.status, expect, reply.text)
        return json.loads(reply.body)

    def inject(self, operation, kind, count=1, **extra):
        self.control("POST", "inject", dict(operation=operation, kind=kind, count=count, **extra))

    def journal(self):
        return self.control("GET", "journal")["journal"]

    def call(self, service, operation, params=(), *, path=None, action=None, timeout=10, **kw):
        ns = NS[service]
        headers = {"Content-Type": "text/xml; charset=utf-8",
                   "SOAPAction": f'"{ns}"' if action is None else action}
        if action is False:
            del headers["SOAPAction"]
        return self.http("POST", path or f"/services/{service}",
                         envelope(service, operation, list(params), **kw), headers, timeout)

    # ---- login helpers, as the client computes them ---------------------------------

    def login(self, username=USER, password=PASSWORD, prefix=None):
        challenge = self.call("Login", "getChallenge").value()
        self.secret = md5(challenge + md5(password))
        response = md5((prefix or WIRE["loginResponsePrefix"]) + self.secret)
        reply = self.call("Login", "userLogin", [("challenge", "string", challenge),
                                                  ("response", "string", response),
                                                  ("username", "string", username)])
        if reply.response is not None:
            self.session = reply.value()
            self.counter = 1
        return reply

    def key(self, n=None, secret=None, session=None):
        n = self.counter if n is None else n
        self.counter = n + 1
        digest = md5(str(n) + (self.secret if secret is None else secret))
        return f"{self.session if session is None else session}:{n}:{digest}"

    def keyed(self, service, operation, params=(), key=None):
        return self.call(service, operation,
                         [("key", "string", key or self.key())] + list(params))

    def login_and_select(self, account_id=1001):
        self.assertIsNotNone(self.login().response)
        self.assertEqual(
            self.keyed("Login", "selectAccount", [("account_id", "int", account_id)]).value(),
            "true")

    def assertRejected(self, reply, reason_part):
        self.assertEqual(reply.status, WIRE["faultHttpStatus"], reply.text)
        self.assertIsNotNone(reply.fault, reply.text)
        self.assertIn(reason_part, reply.faultstring())
        self.assertFalse(self.journal()[-1]["accepted"])


class LoginAndSessionKeyTest(EmulatorTestCase):
    def test_login_selects_account_and_reads_with_increasing_keys(self):
        reply = self.login()
        self.assertEqual(reply.status, 200, reply.text)
        self.assertRegex(self.session, r"^[0-9a-f]{32}$")
        self.assertEqual(self.call("Halvora", "getVersion").value(), "3.2.4.60")

        accounts = self.keyed("Login", "getUserAccounts").items()
        self.assertEqual([(a["accountID"], a["accountName"]) for a in accounts],
                         [("1001", "Example Presentations"), ("1002", "Second Account")])
        self.assertEqual(self.keyed("Login", "selectAccount",
                                    [("account_id", "int", 1001)]).value(), "true")
        quotas = self.keyed("Accounts", "getQuotaList_Array",
                            [("excludeProjectGuid", "string", "")]).items()
        # The web-hosting quota and one without a limit (nil, not 0), both in the
        # service's unit words.
        self.assertEqual([(q["type"], q["units"]) for q in quotas],
                         [("WH", "HOURS"), ("VIEWERHOURS", "MINUTES")])
        self.assertEqual([q["limit"] for q in quotas], ["500.0", None])
        self.assertEqual(list(quotas[0]), ["guid", "name", "type", "failAction", "limit",
                                           "used", "units", "defaultLimit"])
        self.assertEqual([e.get("keyCounter") for e in self.journal()],
                         [None, None, None, 1, 2, 3])

    def test_refused_logins_answer_with_exception_text(self):
        cases = [  # (user, password, prefix, text after "Exception: ")
            (USER, "wrong", None, "The user id or password you have entered is invalid."),
            ("stranger@example.com", PASSWORD, None,
             "The user id or password you have entered is invalid."),
            (USER, PASSWORD, "X", "The user id or password you have entered is invalid."),
            ("", PASSWORD, None, "User Name cannot be empty."),
        ]
        for user, password, prefix, text in cases:
            with self.subTest(user=user, password=password, prefix=prefix):
                reply = self.login(user, password, prefix)
                self.assertEqual(reply.status, 500)
                self.assertTrue(reply.headers["Content-Type"].startswith("text/plain"))
                self.assertEqual(reply.text.split("Exception: ", 1)[1], text)
                self.assertFalse(self.journal()[-1]["accepted"])

    def test_refused_logins_can_answer_with_a_fault(self):
        self.control("POST", "state", {"loginRefusal": "fault"})
        for user, password, text in [
                (USER, "wrong", "The user id or password you have entered is invalid."),
                ("", PASSWORD, "User Name cannot be empty.")]:
            with self.subTest(user=user):
                reply = self.login(user, password)
                self.assertEqual(reply.status, 500)
                self.assertEqual(reply.faultstring(), f"LoginException: {text}")
                self.assertTrue(self.journal()[-1]["faulted"])
        self.assertEqual(self.login().status, 200)
        self.assertIn("text or fault", self.control("POST", "state", {"loginRefusal": "maybe"},
                                                    expect=400)["error"])

    def test_challenge_is_good_for_one_login(self):
        challenge = self.call("Login", "getChallenge").value()
        response = md5(WIRE["loginResponsePrefix"] + md5(challenge + md5(PASSWORD)))
        params = [("challenge", "string", challenge), ("response", "string", response),
                  ("username", "string", USER)]
        self.assertEqual(self.call("Login", "userLogin", params).status, 200)
        self.assertRejected(self.call("Login", "userLogin", params), "already used")

    def test_key_counters_are_not_limited_to_sixteen_bits(self):
        self.login()
        self.assertEqual(self.keyed("Login", "getUserAccounts", key=self.key(40000)).status, 200)
        self.assertRejected(self.keyed("Login", "getUserAccounts", key=self.key(40000)),
                            "replayed or not increasing")

    def test_bad_session_keys_are_refused_and_do_not_use_up_the_counter(self):
        self.login()
        self.assertEqual(self.keyed("Login", "getUserAccounts", key=self.key(5)).status, 200)
        cases = [  # (name, key, reason)
            ("wrong digest", lambda: self.key(6, secret="not the secret"), "wrong key digest"),
            ("replayed", lambda: self.key(5), "replayed or not increasing"),
            ("lower", lambda: self.key(4), "replayed or not increasing"),
            ("zero", lambda: self.key(0), "out of range"),
            ("leading zero", lambda: self.key(6).replace(":6:", ":06:"), "out of range"),
            ("unknown session", lambda: self.key(6, session="f" * 32), "no session"),
            ("malformed", lambda: "no colons here", "malformed session key"),
        ]
        for name, make_key, reason in cases:
            with self.subTest(name):
                self.assertRejected(self.keyed("Login", "getUserAccounts", key=make_key()),
                                    reason)
        # A gap is fine: logout draws two keys and sends the second.
        self.assertEqual(self.keyed("Login", "getUserAccounts", key=self.key(7)).status, 200)

    def test_logout_ends_the_session(self):
        self.login()
        self.key()  # logout draws a key it does not send
        self.assertEqual(self.keyed("Login", "userLogout").value(), "true")
        self.assertRejected(self.keyed("Login", "getUserAccounts"), "no session")


class RequestCheckTest(EmulatorTestCase):
    """Each case changes one thing in an otherwise good isUserAccountValid request."""

    GOOD = [("accountKey", "string", "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01"), ("email", "string", USER),
            ("passwordHash", "string", "0" * 32)]

    def with_param(self, index, replacement):
        params = list(self.GOOD)
        params[index] = replacement
        return params

    def test_well_formed_variants_are_accepted(self):
        ns = NS["Accounts"]
        cases = [
            ("unqualified parameters", {}),
            ("parameters in the service namespace", {"param_ns": ns}),
            ("bare SOAPAction", {"action": ns}),
            ("encodingStyle on Body", {"style_on": "Body"}),
        ]
        for name, options in cases:
            with self.subTest(name):
                reply = self.call("Accounts", "isUserAccountValid", self.GOOD, **options)
                self.assertEqual(reply.status, 200, reply.text)
                self.assertTrue(self.journal()[-1]["accepted"])

    def test_faulty_requests_are_refused_with_the_reason(self):
        login_ns = NS["Login"]
        cases = [  # (name, call options, reason part)
            ("misspelt parameter",
             {"params": self.with_param(1, ("e_mail", "string", USER))}, "parameters"),
            ("parameters out of order",
             {"params": [self.GOOD[1], self.GOOD[0], self.GOOD[2]]}, "parameters"),
            ("missing parameter", {"params": self.GOOD[:2]}, "parameters"),
            ("extra parameter",
             {"params": self.GOOD + [("extra", "string", "x")]}, "parameters"),
            ("wrong type", {"params": self.with_param(0, ("accountKey", "int", "1001"))},
             "has type int, expected string"),
            ("no xsi:type", {"params": self.with_param(0, ("accountKey", None, "K"))},
             "no xsi:type"),
            ("nil parameter", {"params": self.with_param(0, ("accountKey", "nil", ""))},
             "marked nil"),
            ("wrong operation namespace", {"params": self.GOOD, "op_ns": login_ns},
             "operation namespace"),
            ("wrong SOAPAction", {"params": self.GOOD, "action": f'"{login_ns}"'}, "SOAPAction"),
            ("no SOAPAction", {"params": self.GOOD, "action": False}, "no SOAPAction"),
            ("no encodingStyle", {"params": self.GOOD, "style_on": None}, "encodingStyle"),
            ("operation of another service",
             {"params": self.GOOD, "path": "/services/Login", "action": f'"{login_ns}"',
              "op_ns": login_ns}, "has no operation"),
            ("two operation elements",
             {"params": self.GOOD, "extra_body": "<second/>"}, "one operation element"),
        ]
        for name, options, reason in cases:
            with self.subTest(name):
                options = dict(options)
                self.assertRejected(
                    self.call("Accounts", "isUserAccountValid", options.pop("params"), **options),
                    reason)

    def test_int_and_array_values_are_checked(self):
        cases = [  # (params of isCompatible after clientCode, reason or None when accepted)
            ([("major", "int", "4"), ("minor", "int", "0"), ("revision", "int", "289")], None),
            ([("major", "int", "four"), ("minor", "int", "0"), ("revision", "int", "289")],
             "is not a 32-bit int"),
            ([("major", "int", "2147483648"), ("minor", "int", "0"), ("revision", "int", "1")],
             "is not a 32-bit int"),
            ([("major", "string", "4"), ("minor", "int", "0"), ("revision", "int", "289")],
             "has type string, expected int"),
            ([("major", "string[]", ["4"]), ("minor", "int", "0"), ("revision", "int", "289")],
             "has type string[], expected int"),
        ]
        for params, reason in cases:
            with self.subTest(params=params):
                reply = self.call("Login", "isCompatible",
                                  [("clientCode", "string", "HVSC")] + params)
                if reason is None:
                    self.assertEqual(reply.value(), "true")
                else:
                    self.assertRejected(reply, reason)

    def test_transport_level_mistakes(self):
        body = envelope("Halvora", "getVersion", [])
        action = {"SOAPAction": f'"{NS["Halvora"]}"'}
        cases = [  # (name, method, path, body, headers, status, journal reason part)
            ("unknown endpoint", "POST", "/services/Nowhere", body,
             {"Content-Type": "text/xml", **action}, 404, "no service"),
            ("doubled slash", "POST", "//services/Halvora", body,
             {"Content-Type": "text/xml", **action}, 404, "no service"),
            ("GET", "GET", "/services/Halvora", b"", {}, 405, "method GET"),
            ("not XML", "POST", "/services/Halvora", b"<oops",
             {"Content-Type": "text/xml", **action}, 500, "not well-formed"),
            ("wrong content type", "POST", "/services/Halvora", body,
             {"Content-Type": "application/json", **action}, 500, "Content-Type"),
        ]
        for name, method, path, data, headers, status, reason in cases:
            with self.subTest(name):
                reply = self.http(method, path, data, headers)
                self.assertEqual(reply.status, status, reply.text)
                entry = self.journal()[-1]
                self.assertFalse(entry["accepted"])
                self.assertIn(reason, entry["reason"])

    def test_keyed_account_operations_need_a_selected_account(self):
        self.login()
        self.assertRejected(self.keyed("Accounts", "areDeploymentsDisabled"),
                            "needs a selected account")


class InjectionTest(EmulatorTestCase):
    def get_version(self, timeout=10):
        return self.call("Halvora", "getVersion", timeout=timeout)

    def test_each_kind_is_served_for_the_next_n_calls_only(self):
        def fault_with_actor(test, reply):
            test.assertEqual(reply.status, 500)
            test.assertEqual(reply.fault_children(),
                             ["faultcode", "faultstring", "faultactor", "detail"])
            test.assertEqual(reply.faultstring(), "scripted")
            test.assertEqual(len(reply.fault.find("detail")), 2)

        def fault_without_actor(test, reply):
            test.assertEqual(reply.fault_children(), ["faultcode", "faultstring", "detail"])

        def nil_return(test, reply):
            test.assertEqual(reply.return_element().get(f"{{{XSI}}}nil"), "true")

        def missing_return(test, reply):
            test.assertEqual(reply.status, 200)
            test.assertIsNone(reply.return_element())

        def exception_text(test, reply):
            test.assertEqual(reply.status, 500)
            test.assertEqual(reply.text.split("Exception: ", 1)[1], "scripted")

        def status(code):
            return lambda test, reply: test.assertEqual(reply.status, code)

        cases = [  # (kind, check of the reply, whether the service carried the request out)
            ("fault", fault_with_actor, False),
            ("fault_no_actor", fault_without_actor, False),
            ("nil", nil_return, True),
            ("missing", missing_return, True),
            ("http500", exception_text, False),
            ("http404", status(404), False),
            ("http503", status(503), False),
        ]
        for kind, check, carried_out in cases:
            with self.subTest(kind):
                self.control("POST", "journal/clear")
                self.inject("getVersion", kind, count=2, faultstring="scripted")
                for _ in range(2):
                    check(self, self.get_version())
                self.assertEqual(self.get_version().value(), "3.2.4.60")
                journal = self.journal()
                self.assertEqual([e["injected"] for e in journal], [kind, kind, None])
                self.assertEqual([e["accepted"] for e in journal], [carried_out] * 2 + [True])

    def test_reset_closes_the_connection_without_a_reply(self):
        self.inject("getVersion", "reset")
        with self.assertRaises((ConnectionResetError, http.client.RemoteDisconnected)):
            self.get_version()
        self.assertEqual(self.journal()[-1]["reason"], "injected reset")

    def test_stall_outlives_the_client_time_out(self):
        self.inject("getVersion", "stall", seconds=1.5)
        with self.assertRaises(socket.timeout):
            self.get_version(timeout=0.3)
        self.assertEqual(self.journal()[-1]["injected"], "stall")
        self.assertEqual(self.get_version().value(), "3.2.4.60")

    def test_a_held_reply_waits_for_its_release_and_the_request_is_journalled_first(self):
        self.inject("getVersion", "hold")
        answers = []
        worker = threading.Thread(target=lambda: answers.append(self.get_version(timeout=30).value()))
        worker.start()
        deadline = time.monotonic() + 30
        while not (self.journal() and self.journal()[-1].get("held")):
            self.assertLess(time.monotonic(), deadline, "the request never reached the service")
            time.sleep(0.02)
        time.sleep(0.3)
        self.assertEqual(answers, [], "the reply came before its release")
        self.assertEqual(self.control("POST", "release", {"operation": "getVersion"})["released"], 1)
        worker.join(30)
        self.assertEqual(answers, ["3.2.4.60"])
        self.assertFalse(self.journal()[-1]["held"])
        self.assertEqual(self.control("POST", "release", {})["released"], 0)

    def test_nil_and_missing_fields_of_list_items(self):
        self.login_and_select()
        for kind, expect in (("nil", [None, None]), ("missing", [False, False])):
            with self.subTest(kind):
                self.inject("getQuotaList_Array", kind, field="limit")
                items = self.keyed("Accounts", "getQuotaList_Array",
                                   [("excludeProjectGuid", "string", "")]).items()
                if kind == "nil":
                    self.assertEqual([q["limit"] for q in items], expect)
                else:
                    self.assertEqual(["limit" in q for q in items], expect)
                self.assertEqual(items[0]["name"], "Web Hosting")

    def test_fault_fires_even_for_a_request_the_service_would_refuse(self):
        self.inject("getUserAccounts", "fault", faultstring="scripted")
        reply = self.call("Login", "getUserAccounts", [("key", "string", "bad")])
        self.assertEqual(reply.faultstring(), "scripted")
        self.assertIn("request was also invalid", self.journal()[-1]["reason"])

    def test_injection_can_be_limited_to_one_service(self):
        self.inject("getVersion", "http503", service="Halvora")
        self.assertEqual(self.get_version().status, 503)

    def test_bad_control_requests_are_refused(self):
        cases = [
            ("inject", {"operation": "noSuchOperation", "kind": "fault"}),
            ("inject", {"operation": "getVersion", "kind": "explode"}),
            ("inject", {"operation": "getVersion", "kind": "fault", "count": 0}),
            ("inject", {"operation": "getVersion", "kind": "fault", "service": "Login"}),
            ("state", {"versoin": "1.0.0.0"}),
            ("reset", {"users": [{"username": "no password"}]}),
        ]
        for action, payload in cases:
            with self.subTest(action=action, payload=payload):
                self.assertFalse(self.control("POST", action, payload, expect=400)["ok"])


class JournalTest(EmulatorTestCase):
    def test_entry_records_the_request_as_sent(self):
        self.login_and_select()
        self.control("POST", "journal/clear")
        key = self.key()
        self.keyed("Accounts", "getServiceOrderPeriod", [("quotaType", "string", "WH")],
                   key=key)
        (entry,) = self.journal()
        self.assertEqual({k: entry[k] for k in ("service", "operation", "soapAction",
                                                 "accepted", "reason", "keyCounter")},
                         {"service": "Accounts", "operation": "getServiceOrderPeriod",
                          "soapAction": f'"{NS["Accounts"]}"', "accepted": True, "reason": "",
                          "keyCounter": 2})
        self.assertEqual([(p["name"], p["type"], p["value"]) for p in entry["params"]],
                         [("key", "string", key), ("quotaType", "string", "WH")])


class AccountOperationsTest(EmulatorTestCase):
    def test_scalar_operations_answer_from_the_state(self):
        def keyed_after_select(account_id, op, params=()):
            self.login_and_select(account_id)
            return self.keyed("Accounts", op, params).value()

        def valid(email, password, key):
            return self.call("Accounts", "isUserAccountValid", [
                ("accountKey", "string", key), ("email", "string", email),
                ("passwordHash", "string", md5(md5(password) + email + key))]).value()

        cases = [  # (name, call, expected value)
            ("account name", lambda: self.call("Accounts", "getAccountNameFromKey", [
                ("accountKey", "string", "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E02")]).value(), "Second Account"),
            ("account name, unknown key", lambda: self.call("Accounts", "getAccountNameFromKey", [
                ("accountKey", "string", "nope")]).value(), ""),
            ("server url", lambda: self.call("License", "getServerUrl", [
                ("accountKey", "string", "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01")]).value(),
             f"http://127.0.0.1:{self.port}"),
            ("server url, unknown key", lambda: self.call("License", "getServerUrl", [
                ("accountKey", "string", "nope")]).value(), ""),
            ("valid user", lambda: valid(USER, PASSWORD, "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01"), "true"),
            ("wrong password", lambda: valid(USER, "wrong", "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01"), "false"),
            ("user of another account",
             lambda: valid("nobody@example.com", PASSWORD, "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01"), "false"),
            ("deployments enabled", lambda: keyed_after_select(1001, "areDeploymentsDisabled"),
             "false"),
            ("deployments disabled", lambda: keyed_after_select(1002, "areDeploymentsDisabled"),
             "true"),
            ("service order", lambda: keyed_after_select(1001, "initiateServiceOrder"),
             "SO-1001-0001"),
            ("fixed url", lambda: self.call("Halvora", "getFixedUrl").value(),
             f"http://127.0.0.1:{self.port}"),
            ("incompatible client code", lambda: self.call("Login", "isCompatible", [
                ("clientCode", "string", "XXXX"), ("major", "int", 4), ("minor", "int", 0),
                ("revision", "int", 289)]).value(), "false"),
        ]
        for name, run, expected in cases:
            with self.subTest(name):
                self.assertEqual(run(), expected)

    def test_state_changes_version_compatibility_and_quotas(self):
        accounts = self.control("POST", "state", {})["state"]["accounts"]
        accounts[0]["quotas"] = [{"guid": "g", "name": "Bandwidth", "type": "BANDWIDTH",
                                  "failAction": "DENY", "limit": None, "used": 1.5,
                                  "units": "GB", "defaultLimit": False}]
        self.control("POST", "state", {"version": "3.2.1.0", "compatible": False,
                                       "accounts": accounts})
        self.assertEqual(self.call("Halvora", "getVersion").value(), "3.2.1.0")
        self.assertEqual(self.call("Login", "isCompatible", [
            ("clientCode", "string", "HVSC"), ("major", "int", 4), ("minor", "int", 0),
            ("revision", "int", 289)]).value(), "false")
        self.login_and_select()
        (quota,) = self.keyed("Accounts", "getQuotaList_Array",
                              [("excludeProjectGuid", "string", "")]).items()
        self.assertEqual((quota["limit"], quota["used"], quota["defaultLimit"]),
                         (None, "1.5", "false"))

    def test_service_order_period_is_a_list_of_datetimes(self):
        self.login_and_select()
        reply = self.keyed("Accounts", "getServiceOrderPeriod", [("quotaType", "string", "")])
        ret = reply.return_element()
        self.assertEqual([i.text for i in ret], ["2007-03-01T05:00:00Z", "2007-03-31T05:00:00Z"])
        self.assertEqual({i.get(f"{{{XSI}}}type") for i in ret}, {"xsd:dateTime"})

    def test_changed_password_is_the_one_login_takes(self):
        self.login()
        self.assertEqual(self.keyed("Accounts", "changeUserPassword",
                                    [("passwordHash", "string", md5("new secret"))]).value(),
                         "true")
        self.assertEqual(self.login(password=PASSWORD).status, 500)
        self.assertEqual(self.login(password="new secret").status, 200)
        self.assertRejected(self.keyed("Accounts", "changeUserPassword",
                                       [("passwordHash", "string", "new secret")]),
                            "not an MD5 digest")

    def test_account_selection(self):
        self.login()
        cases = [
            ("selectAccount", [("account_id", "int", 1002)], "true"),
            ("selectAccount", [("account_id", "int", 4711)], "false"),
            # The guid is the account key in braces, and only that form selects.
            ("selectAccountByGuid", [("account_guid", "string",
                                      "{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01}")], "true"),
            ("selectAccountByGuid", [("account_guid", "string",
                                      "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01")], "false"),
            ("selectAccountByGuid", [("account_guid", "string",
                                      "{{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01}}")], "false"),
            ("selectAccountByGuid", [("account_guid", "string", "unknown")], "false"),
        ]
        for op, params, expected in cases:
            with self.subTest(op=op, params=params):
                self.assertEqual(self.keyed("Login", op, params).value(), expected)
        self.control("POST", "reset", {})
        self.login("nobody@example.com")
        self.assertEqual(self.keyed("Login", "getUserAccounts").items(), [])

    def test_debug_info_has_an_empty_response(self):
        self.login()
        reply = self.keyed("Halvora", "sendClientDebugInfo", [("debugInfo", "string", "x")])
        self.assertEqual(reply.status, 200)
        self.assertIsNone(reply.return_element())


class LifecycleTest(unittest.TestCase):
    def test_stops_when_stdin_closes(self):
        proc, _ = start_emulator()
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=10), 0)
        proc.stdout.close()

    def test_stops_after_the_idle_limit(self):
        proc, _ = start_emulator("--idle-timeout", "0.5")
        self.assertEqual(proc.wait(timeout=10), 0)
        proc.stdin.close()
        proc.stdout.close()

    def test_stops_on_shutdown_request(self):
        proc, port = start_emulator()
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        conn.request("POST", "/_control/shutdown", body=b"")
        self.assertEqual(conn.getresponse().status, 200)
        conn.close()
        self.assertEqual(proc.wait(timeout=10), 0)
        proc.stdin.close()
        proc.stdout.close()

    def test_wire_constants_file_matches_the_emulator(self):
        sys.path.insert(0, HERE)
        sys.dont_write_bytecode = True
        import emulator
        self.assertEqual(emulator.wire_constants(), WIRE)


if __name__ == "__main__":
    unittest.main()
