"""Self-tests of the emulator's poll and survey reports."""

import unittest

from test_emulator import EmulatorTestCase

PAGE = [("pageGuid", "string", "DEP-P1-PRESENTATION")]


class PollsTest(EmulatorTestCase):
    def setUp(self):
        super().setUp()
        self.login_and_select()

    def test_polls_list_their_answers_and_votes(self):
        polls = self.keyed("Reports", "getPollSummaryResults_Array", PAGE).return_element()
        self.assertEqual([q.find("guid").text for q in polls], ["POLL-1", "POLL-2"])
        self.assertEqual([a.find("count").text for a in polls[1].find("answers")], ["1", "2", "3"])
        votes = self.keyed("Reports", "getPollResponseList_Array", PAGE).items()
        self.assertEqual([(v["userGuid"], v["pollGuid"], v["answerGuid"]) for v in votes][:2],
                         [("USR-ANN", "POLL-1", "0"), ("USR-ANN", "POLL-2", "0")])
        self.assertEqual(len(votes), 4)

    def test_older_service_has_no_poll_votes_and_unknown_pages_fault(self):
        self.control("POST", "state", {"version": "3.2.4.59"})
        self.assertIsNotNone(self.keyed("Reports", "getPollResponseList_Array", PAGE).fault)
        self.assertIsNotNone(self.keyed("Reports", "getPollSummaryResults_Array",
                                        [("pageGuid", "string", "DEP-NONE")]).fault)

    def test_surveys_list_summary_and_responses(self):
        surveys = self.keyed("Reports", "getSurveyList_Array", PAGE).items()
        self.assertEqual([s["guid"] for s in surveys], ["SURV-1", "SURV-EMPTY"])
        one = PAGE + [("surveyGuid", "string", "SURV-1")]
        summary = self.keyed("Reports", "getSurveySummary", one).return_element()
        questions = summary.find("questions")
        self.assertEqual([q.find("seqNo").text for q in questions], ["1", "2"])
        self.assertEqual([a.find("correct").text for a in questions[1].find("answers")],
                         ["true", "false", "true", "false"])
        responses = self.keyed("Reports", "getSurveyResponseList_Array", one).items()
        self.assertEqual(len(responses), 6)
        self.assertEqual((responses[2]["answerGuid"], responses[2]["answerTxt"]), ("3:1", "5"))
        missing = PAGE + [("surveyGuid", "string", "SURV-NONE")]
        self.assertIsNotNone(self.keyed("Reports", "getSurveySummary", missing).fault)


if __name__ == "__main__":
    unittest.main()
