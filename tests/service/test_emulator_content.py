"""Self-tests of the emulator's content operations: nested parameters checked as strictly
as flat ones, nested replies, and the state that projects, templates, deployments and
data records keep."""

import unittest

from test_emulator import EmulatorTestCase

S = 'xsi:type="xsd:string"'
B = 'xsi:type="xsd:boolean"'


def entry(guid="G1", label="Title", value="v", *, extra="", escaped="false"):
    return (f'<entries><guidList {S}>{guid}</guidList><label {S}>{label}</label>'
            f'<description {S}></description><type {S}>text</type><ext {S}></ext>'
            f'<format {S}></format><escaped {B}>{escaped}</escaped><hidden {B}>false</hidden>'
            f'<value><value {S}>{value}</value><assetGuid {S}></assetGuid>'
            f'<assetDependencies {S}></assetDependencies>'
            f'<valueArray xsi:type="E:Array" E:arrayType="xsd:string[0]"></valueArray></value>'
            f'{extra}</entries>')


def data_record(entries, templates=("TPL-P1-PRES",), name="Project"):
    guids = "".join(f'<templateGuidList {S}>{t}</templateGuidList>' for t in templates)
    return (f'<guid {S}></guid><name {S}>{name}</name>'
            f'<assets xsi:type="E:Array" E:arrayType="xsd:string[0]"></assets>'
            f'<entries>{"".join(entries)}</entries><templateGuidList>{guids}</templateGuidList>')


class ContentOperationsTest(EmulatorTestCase):
    def setUp(self):
        super().setUp()
        self.login_and_select()

    def create_record(self, dr_xml, overwrite="true"):
        return self.keyed("Halvora", "createDataRecord", [
            ("dr", None, dr_xml), ("projectGuid", "string", "PRJ-1001-0001"),
            ("overwriteExisting", "boolean", overwrite)])

    def test_a_data_record_is_stored_and_read_back(self):
        reply = self.create_record(data_record([entry(value="a]]&gt;b &amp; c"),
                                                entry(guid="", label="Free")]))
        self.assertIsNone(reply.fault, reply.text)
        guid = reply.value()
        back = self.keyed("Halvora", "getDataRecord", [
            ("guid", "string", ""), ("templateGuidList", "string[]", ["TPL-P1-PRES"])])
        record = back.return_element()
        self.assertEqual(record.find("guid").text, guid)
        entries = list(record.find("entries"))
        self.assertEqual([e.find("label").text for e in entries], ["Title", "Free"])
        self.assertEqual(entries[0].find("value").find("value").text, "a]]>b & c")
        self.assertEqual([i.text for i in entries[0].find("guidList")], ["G1"])
        self.assertEqual(list(entries[1].find("guidList")), [])

    def test_a_data_record_that_differs_from_the_wire_form_is_refused(self):
        cases = [
            ("a misspelt entry member", data_record([entry().replace("<label ", "<lable ")
                                                     .replace("</label>", "</lable>")]), "members"),
            ("an extra entry member", data_record([entry(extra=f"<src {S}>x</src>")]), "members"),
            ("a flag that is not boolean", data_record([entry().replace(f"<escaped {B}>false",
                                                                        f"<escaped {S}>no")]),
             "escaped"),
            ("an item of another name", data_record([entry().replace("<entries>", "<entry>", 1)
                                                     .replace("</entries>", "</entry>", 1)]),
             "item"),
            ("a value array sent as text", data_record([entry().replace(
                'xsi:type="E:Array" E:arrayType="xsd:string[0]"></valueArray>',
                f'{S}>x</valueArray>')]), "valueArray"),
            ("members out of order", data_record([]).replace(
                f'<guid {S}></guid><name {S}>Project</name>',
                f'<name {S}>Project</name><guid {S}></guid>'), "members"),
        ]
        for what, dr, reason in cases:
            with self.subTest(what):
                self.assertRejected(self.create_record(dr), reason)

    def test_a_duplicate_project_name_faults_with_detail_id_1(self):
        reply = self.keyed("Halvora", "createProject", [("name", "string", "quarterly review"),
                                                        ("description", "string", "")])
        self.assertIsNotNone(reply.fault)
        detail = reply.fault.find("detail")
        self.assertEqual(detail.find("id").text, "1")
        entry_ = self.journal()[-1]
        self.assertTrue(entry_["faulted"])
        self.assertFalse(entry_["accepted"])

    def test_deployments_run_to_their_end(self):
        self.control("POST", "state", {"deployment": {"polls": 1, "fails": []}})
        guids = [i.text for i in self.keyed("Halvora", "deploy", [
            ("datarecordGuidList", "string[]", ["DR-P1"]),
            ("templateGuidList", "string[]", ["TPL-P1-LOBBY"])]).return_element()]
        self.assertEqual(len(guids), 1)
        states = []
        for _ in range(3):
            items = self.keyed("Halvora", "getDeploymentStatusList_Array", [
                ("deploymentGuidList", "string[]", guids)]).items()
            states.append((items[0]["state"], items[0]["progress"]))
        self.assertEqual(states, [("2", "50"), ("1", "100"), ("1", "100")])
        info = self.keyed("Halvora", "getDeploymentInfo", [("templateGuid", "string",
                                                            "TPL-P1-LOBBY")]).return_element()
        self.assertEqual(info.find("deployed").text, "true")

    def test_a_deploy_without_templates_deploys_those_the_record_serves(self):
        guids = [i.text for i in self.keyed("Halvora", "deploy", [
            ("datarecordGuidList", "string[]", ["DR-P1"]),
            ("templateGuidList", "string[]", [])]).return_element()]
        self.assertEqual(len(guids), 2)
        started = [self.keyed("Halvora", "getDeploymentStatusList_Array", [
            ("deploymentGuidList", "string[]", [g])]).items()[0]["versionGuid"] for g in guids]
        self.assertEqual(len(set(started)), 2)

    def test_nested_replies_carry_records_and_lists(self):
        items = self.keyed("Halvora", "getProjectTemplateList_Array", [
            ("projectGuid", "string", "PRJ-1001-0001"),
            ("includeDeploymentInfo", "boolean", "false")]).return_element()
        self.assertEqual(len(items), 2)
        self.assertEqual(items[0].find("deploymentInfo").get(
            "{http://www.w3.org/2001/XMLSchema-instance}nil"), "true")
        components = self.keyed("Halvora", "getComponents", [
            ("templateGuid", "string", "TPL-P1-PRES"), ("cGuid", "string", ""),
            ("cLabel", "string", ""), ("cClass", "string", "PowerPoint")]).return_element()
        self.assertEqual(len(components), 1)
        self.assertEqual([p.find("name").text for p in components[0].find("properties")],
                         ["WIDTH", "Height", "width"])

    def test_the_themes_form_fields_carry_the_services_type_words(self):
        record = self.keyed("Halvora", "getThemeDataRecord", [
            ("themeGuid", "string", "THM-CORPORATE")]).return_element()
        types = {e.find("label").text: e.find("type").text for e in record.find("entries")}
        self.assertEqual(types["Title"], "TEXT")
        self.assertEqual(types["Logo"], "CUSTOM")
        # Form fields are typed in capitals: TEXT, TEXTASSET, TEXTAREA, CHECKBOX, CUSTOM.
        for label, kind in types.items():
            if kind.lower() in ("text", "textasset", "textarea", "checkbox", "custom"):
                self.assertEqual(kind, kind.upper(), label)

    def test_template_lists_are_operations_of_their_own(self):
        reply = self.keyed("Halvora", "getGlobalTemplateList_Array", [("type", "string", "")])
        self.assertEqual([i["guid"] for i in reply.items()], ["TPL-GLOBAL-STD", "TPL-GLOBAL-LOBBY"])
        reply = self.keyed("Halvora", "getSomeTemplateList_Array", [("type", "string", "")])
        self.assertRejected(reply, "no operation")


if __name__ == "__main__":
    unittest.main()
