"""Self-tests of the emulator's server processes (tokens, polls on the process node,
results and their work) and themes (four scopes, nil fields, apply)."""

import http.client
import unittest
from urllib.parse import urlsplit

from test_emulator import NS, EmulatorTestCase, Reply, envelope

P1 = "PRJ-1001-0001"


class ProcessTest(EmulatorTestCase):
    def setUp(self):
        super().setUp()
        self.login_and_select()

    def at(self, base, service, operation, params):
        """A request to another address than the emulator's main one."""
        url = urlsplit(base)
        conn = http.client.HTTPConnection(url.hostname, url.port, timeout=10)
        try:
            conn.request("POST", f"/services/{service}", envelope(service, operation, params),
                         {"Content-Type": "text/xml", "SOAPAction": f'"{NS[service]}"'})
            resp = conn.getresponse()
            return Reply(resp.status, dict(resp.getheaders()), resp.read())
        finally:
            conn.close()

    def start(self, operation="clearProject_Async", service="Halvora", params=None):
        if params is None:
            params = [("projectGuid", "string", P1), ("doUndeploy", "boolean", "true")]
        token = self.keyed(service, operation, params).value()
        guid, node = token.split(";")
        return guid, node

    def poll(self, node, operation, guid):
        return self.at(node, "Halvora", operation, [("procGuid", "string", guid)])

    def test_a_process_runs_on_the_node_through_its_steps_then_does_its_work(self):
        guid, node = self.start()
        self.assertNotEqual(urlsplit(node).netloc, f"127.0.0.1:{self.port}")
        seen = []
        for _ in range(10):
            seen.append((self.poll(node, "getProcessMessage", guid).value(),
                         self.poll(node, "getProcessPercentComplete", guid).value()))
            if self.poll(node, "isProcessComplete", guid).value() == "true":
                break
        self.assertEqual(seen, [("Working:0", "0"), ("Working:40;Removing templates:50", "40"),
                                ("Working:80;Removing data records:100", "80")])
        self.assertEqual(self.poll(node, "getProcessMessage", guid).value(), "Complete:100")
        reply = self.at(node, "Halvora", "clearProject_Result",
                        [("key", "string", self.key()), ("procGuid", "string", guid)])
        self.assertEqual(reply.value(), "true")
        state = self.control("POST", "state", {})["state"]
        self.assertFalse([t for t in state["templates"] if t.get("project") == P1])
        self.assertFalse([r for r in state["dataRecords"] if r.get("project") == P1])
        self.assertTrue(all(e["address"] == node for e in self.journal()
                            if e["operation"] in ("isProcessComplete", "clearProject_Result")))

    def test_polls_and_results_are_answered_only_by_the_node_the_token_names(self):
        guid, node = self.start()
        main = f"http://127.0.0.1:{self.port}"
        self.assertIn("does not run on", self.poll(main, "isProcessComplete", guid).faultstring())
        self.assertIn("no process", self.poll(node, "isProcessComplete", "PROC-X").faultstring())
        reply = self.at(node, "Halvora", "clearProject_Result",
                        [("key", "string", self.key()), ("procGuid", "string", guid)])
        self.assertIn("still running", reply.faultstring())

    def test_a_failing_process_answers_false_and_leaves_the_work_undone(self):
        self.control("POST", "state", {"process": {"steps": ["Only:50"],
                                                   "results": {"undeployProject": False}}})
        guid, node = self.start("undeployProject_Async",
                                params=[("projectGuid", "string", P1)])
        self.assertEqual(self.poll(node, "isProcessComplete", guid).value(), "true")
        reply = self.at(node, "Halvora", "undeployProject_Result",
                        [("key", "string", self.key()), ("procGuid", "string", guid)])
        self.assertEqual(reply.value(), "false")
        state = self.control("POST", "state", {})["state"]
        self.assertTrue([d for d in state["deployments"] if d["templateGuid"] == "TPL-P1-PRES"])

    def test_account_termination_is_collected_from_the_nodes_accounts_service(self):
        self.control("POST", "state", {"process": {"steps": []}})
        guid, node = self.start("terminateUserAccount_Async", "Accounts", [])
        self.assertEqual(self.poll(node, "isProcessComplete", guid).value(), "true")
        reply = self.at(node, "Accounts", "terminateUserAccount_Result",
                        [("key", "string", self.key()), ("procGuid", "string", guid)])
        self.assertEqual(reply.value(), "true")
        users = self.control("POST", "state", {})["state"]["users"]
        self.assertEqual(users[0]["accounts"], [1002])

    def test_the_token_form_can_be_scripted(self):
        self.control("POST", "state", {"process": {"tokenFormat": "{guid}"}})
        token = self.keyed("Halvora", "clearProject_Async",
                           [("projectGuid", "string", P1), ("doUndeploy", "boolean", "1")]).value()
        self.assertRegex(token, r"^PROC-[0-9A-F-]+$")


class ThemeTest(EmulatorTestCase):
    def setUp(self):
        super().setUp()
        self.login_and_select()

    def names(self, operation, type_="Orbette"):
        return [t["name"] for t in self.keyed("Halvora", operation,
                                              [("type", "string", type_)]).items()]

    def test_lists_by_scope_show_what_the_session_may_see(self):
        self.assertEqual(self.names("getFullThemeList_Array"),
                         ["Corporate Blue", "Sales Kit", "Plain", "Bare"])
        self.assertEqual(self.names("getAccountThemeList_Array"), ["Sales Kit"])
        self.assertEqual(self.names("getGlobalThemeList_Array"), ["Corporate Blue", "Bare"])
        self.assertEqual(self.names("getUserThemeList_Array"), ["Plain"])
        self.assertEqual(self.names("getFullThemeList_Array", "Other"), [])

    def test_a_theme_goes_out_with_nil_dates_and_lists(self):
        bare = self.keyed("Halvora", "getThemeInfo", [("guid", "string", "THM-GLOBAL-BARE")])
        element = bare.return_element()
        self.assertEqual([c.tag for c in element],
                         ["created", "modified", "name", "description", "xml", "guid", "width",
                          "height", "smIconUrl", "lgIconUrl", "themeTemplateList"])
        nil = "{http://www.w3.org/2001/XMLSchema-instance}nil"
        self.assertEqual(element.find("themeTemplateList").get(nil), "true")
        self.assertEqual(element.find("created").get(nil), "true")
        self.assertIn("no theme", self.keyed("Halvora", "getThemeInfo",
                                             [("guid", "string", "THM-ACCOUNT-OTHER")]).faultstring())

    def test_a_theme_applies_only_to_a_cleared_project(self):
        apply = [("themeGuid", "string", "THM-CORPORATE"), ("projectGuid", "string", P1)]
        self.assertIn("clear it", self.keyed("Halvora", "applyTheme", apply).faultstring())
        self.assertEqual(self.keyed("Halvora", "clearProject",
                                    [("projectGuid", "string", P1),
                                     ("doUndeploy", "boolean", "true")]).value(), "true")
        self.assertEqual(self.keyed("Halvora", "applyTheme", apply).value(), "true")
        templates = self.keyed("Halvora", "getProjectTemplateList_Array",
                               [("projectGuid", "string", P1),
                                ("includeDeploymentInfo", "boolean", "false")]).items()
        self.assertEqual([t["name"] for t in templates], ["Standard Presentation", "Standard Lobby"])
        # A copied template shows the components of the one it was made from.
        components = self.keyed("Halvora", "getComponents", [
            ("templateGuid", "string", templates[0]["guid"]), ("cGuid", "string", ""),
            ("cLabel", "string", ""), ("cClass", "string", "Video")]).items()
        self.assertEqual([c["guid"] for c in components], ["CMP-VIDEO"])


if __name__ == "__main__":
    unittest.main()
