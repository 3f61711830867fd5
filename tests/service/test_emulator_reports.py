"""Self-tests of the emulator's audience reports, questions and registrations."""

import unittest

from test_emulator import EmulatorTestCase

PAGE = "DEP-P1-PRESENTATION"
WHOLE_YEAR = [("pageGuid", "string", PAGE), ("startDate", "dateTime", "2007-01-01T00:00:00Z"),
              ("endDate", "dateTime", "2007-12-31T00:00:00Z")]
SUMMER = [("pageGuid", "string", PAGE), ("startDate", "dateTime", "2007-07-01T00:00:00Z"),
          ("endDate", "dateTime", "2007-07-15T23:00:00Z")]


class ReportsTest(EmulatorTestCase):
    def setUp(self):
        super().setUp()
        self.login_and_select()

    def test_totals_and_lists_count_only_the_period(self):
        cases = [
            ("getTotalPageHits", WHOLE_YEAR, "3"), ("getTotalPageHits", SUMMER, "1"),
            ("getTotalPageViewTime", WHOLE_YEAR, "4384"), ("getTotalParticipants", SUMMER, "2"),
            ("getTotalParticipantRegistrants", SUMMER, "1"),
            ("getTotalNonparticipants", WHOLE_YEAR, "1"),
        ]
        for op, period, expected in cases:
            with self.subTest(op=op, period=period[1][2]):
                self.assertEqual(self.keyed("Reports", op, period).value(), expected)
        self.assertEqual(self.keyed("Reports", "getTotalRegistrants",
                                    [("pageGuid", "string", PAGE)]).value(), "2")
        unique = self.keyed("Reports", "getUniquePageHits", WHOLE_YEAR + [
            ("filter", "string", "BrowserType"), ("filterOperator", "string", "="),
            ("filterValue", "string", "NS")])
        self.assertEqual(unique.value(), "1")
        hits = self.keyed("Reports", "getPageHitList_Array", SUMMER).items()
        self.assertEqual([h["pagehitDate"] for h in hits], ["2007-07-15T12:00:00Z"])

    def test_scripted_totals_replace_the_counted_ones(self):
        self.control("POST", "state", {"reports": {PAGE: {"totals": {"getTotalPageHits": 40000}}}})
        self.assertEqual(self.keyed("Reports", "getTotalPageHits", WHOLE_YEAR).value(), "40000")

    def test_an_unknown_page_faults(self):
        reply = self.keyed("Reports", "getTotalPageHits",
                           [("pageGuid", "string", "NOPE")] + WHOLE_YEAR[1:])
        self.assertIn("No published page", reply.faultstring())

    def test_questions_are_moderated_and_a_nil_end_means_now(self):
        qa = [("pageGuid", "string", PAGE), ("startDate", "dateTime", "2007-01-01T00:00:00Z")]
        listed = self.keyed("Reports", "getQAList_Array", qa + [("endDate", "nil:dateTime", "")]).items()
        self.assertEqual([q["guid"] for q in listed], ["QA-1", "QA-2"])
        self.assertEqual(self.keyed("Reports", "updateQAItem", [
            ("guid", "string", "QA-2"), ("answer", "string", "Yes"),
            ("question", "string", "Is 3 &lt; 4?"), ("name", "string", "Bob"),
            ("location", "string", "Tokyo")]).value(), "true")
        self.assertEqual(self.keyed("Reports", "updateQAItemStatus", [
            ("guid", "string", "QA-2"), ("status", "string", "STAGED")]).value(), "true")
        self.assertEqual(self.keyed("Reports", "updateQAItemStatus", [
            ("guid", "string", "QA-1"), ("status", "string", "DELETE")]).value(), "true")
        listed = self.keyed("Reports", "getQAList_Array",
                            qa + [("endDate", "dateTime", "2030-01-01T00:00:00Z")]).items()
        self.assertEqual([(q["guid"], q["status"], q["answerTxt"]) for q in listed],
                         [("QA-2", "STAGED", "Yes")])
        self.assertIsNotNone(listed[0]["answerDt"])

    def test_registrations_and_mail(self):
        added = self.keyed("Halvora", "addRegisteredUser", [
            ("projectGuid", "string", "PRJ-1001-0001"), ("userGuid", "string", ""),
            ("email", "string", "dan@example.com"), ("firstName", "string", "Dan"),
            ("lastName", "string", "Roe"), ("password", "string", "pw"),
            ("customXML", "string", ""), ("userIP", "string", ""),
            ("userHostName", "string", "")])
        self.assertTrue(added.value())
        listed = self.keyed("Halvora", "getRegistrationList_Array", [
            ("projectGuid", "string", "PRJ-1001-0001"), ("maxRecords", "int", 0),
            ("sortBy", "string", "firstName")]).items()
        self.assertEqual([c["firstName"] for c in listed], ["Ann", "Cara", "Dan"])
        self.assertEqual(self.keyed("Halvora", "deleteRegisteredUser", [
            ("projectGuid", "string", "PRJ-1001-0001"), ("userGuid", "string", ""),
            ("email", "string", "dan@example.com")]).value(), "true")
        self.assertEqual(self.keyed("Halvora", "sendEmail", [
            ("to", "string", "x@example.com"), ("subject", "string", ""),
            ("msg", "string", "Hi")]).value(), "true")
        self.assertEqual(self.control("POST", "state", {})["state"]["emails"],
                         [{"to": "x@example.com", "subject": "", "msg": "Hi"}])


if __name__ == "__main__":
    unittest.main()
