"""Polls and surveys of published presentations in the hosting-service emulator.

Reports service, on the selected account, read from state "polls" (page guid ->
{"questions": [...], "responses": [...]}) and "surveys" (page guid -> list of surveys, each
with "guid", "name", "questions" (with their "answers") and "responses"). Only a page of
state "reports" is a published page; a page without polls or surveys has empty lists.

getPollResponseList_Array is offered from service version 3.2.4.60 on.

Registered into emulator.py, which imports this module once it has defined everything.
"""

import emulator as emu
from emulator import ListOf, Record, Scalar, ServiceFault, operation, string

import emulator_reports

PAGE = emulator_reports.PAGE

# Two polls: 8 votes on the first (5 yes, 3 no), 6 on the second. Answer ids are the
# service's own numbers, not positions. Texts carry markup characters on purpose.
DEFAULT_POLLS = {
    PAGE: {
        "questions": [
            {"guid": "POLL-1", "questionTxt": "Was the talk useful?", "responseCount": 8,
             "answers": [{"answerID": 0, "answerTxt": "Yes", "count": 5},
                         {"answerID": 1, "answerTxt": "No", "count": 3}]},
            {"guid": "POLL-2", "questionTxt": "Best colour for <b> & \"links\"?",
             "responseCount": 6,
             "answers": [{"answerID": 0, "answerTxt": "Red", "count": 1},
                         {"answerID": 1, "answerTxt": "Green", "count": 2},
                         {"answerID": 2, "answerTxt": "Blue & 'teal'", "count": 3}]},
        ],
        "responses": [
            {"pollGuid": "POLL-1", "answerGuid": "0", "userGuid": "USR-ANN",
             "responseDt": "2007-01-15T12:10:00Z"},
            {"pollGuid": "POLL-2", "answerGuid": "0", "userGuid": "USR-ANN",
             "responseDt": "2007-01-15T12:11:00Z"},
            {"pollGuid": "POLL-2", "answerGuid": "2", "userGuid": "USR-ANN",
             "responseDt": "2007-01-15T12:12:00Z"},
            {"pollGuid": "POLL-1", "answerGuid": "1", "userGuid": "USR-BOB",
             "responseDt": "2007-07-15T12:10:00Z"},
        ],
    },
}

# A quiz of two questions (keys "1" and "1,3") answered by three viewers, and a survey
# without questions. An answer's guid, and the answer a response names, is the answer's
# cell in the question's grid, "row:column".
QUIZ_QUESTIONS = [
    {"guid": "SQ-1", "colCount": 1, "rowCount": 2, "seqNo": 1, "questionType": 1,
     "questionTxt": "Capital of France?", "responseCount": 3, "nonresponseCount": 0,
     "answers": [
         {"guid": "1:1", "col": 1, "row": 1, "answerTxt": "Paris", "answerType": 0,
          "correct": True, "count": 2},
         {"guid": "2:1", "col": 1, "row": 2, "answerTxt": "Lyon", "answerType": 0,
          "correct": False, "count": 1}]},
    {"guid": "SQ-2", "colCount": 1, "rowCount": 4, "seqNo": 2, "questionType": 2,
     "questionTxt": "Which are prime?", "responseCount": 2, "nonresponseCount": 1,
     "answers": [
         {"guid": "1:1", "col": 1, "row": 1, "answerTxt": "2", "answerType": 0,
          "correct": True, "count": 2},
         {"guid": "2:1", "col": 1, "row": 2, "answerTxt": "4", "answerType": 0,
          "correct": False, "count": 1},
         {"guid": "3:1", "col": 1, "row": 3, "answerTxt": "5", "answerType": 0,
          "correct": True, "count": 1},
         {"guid": "4:1", "col": 1, "row": 4, "answerTxt": "9", "answerType": 0,
          "correct": False, "count": 0}]},
]


def _response(guid, question, answer_guid, answer, user, when):
    return {"guid": guid, "questionGuid": question, "answerGuid": answer_guid,
            "answerTxt": answer, "userGuid": user, "responseDt": when}


QUIZ_RESPONSES = [
    # Ann: both right.
    _response("R-1", "SQ-1", "1:1", "Paris", "USR-ANN", "2007-01-15T12:20:00Z"),
    _response("R-2", "SQ-2", "1:1", "2", "USR-ANN", "2007-01-15T12:21:00Z"),
    _response("R-2", "SQ-2", "3:1", "5", "USR-ANN", "2007-01-15T12:21:00Z"),
    # Bob: first right, second wrong.
    _response("R-3", "SQ-1", "1:1", "Paris", "USR-BOB", "2007-07-15T12:20:00Z"),
    _response("R-4", "SQ-2", "2:1", "4", "USR-BOB", "2007-07-15T12:21:00Z"),
    # Cara: first wrong, skipped the second.
    _response("R-5", "SQ-1", "2:1", "Lyon", "USR-CARA", "2007-07-16T08:00:00Z"),
]

DEFAULT_SURVEYS = {
    PAGE: [
        {"guid": "SURV-1", "name": "Geography & maths quiz", "questions": QUIZ_QUESTIONS,
         "responses": QUIZ_RESPONSES},
        {"guid": "SURV-EMPTY", "name": "Feedback (no questions yet)", "questions": [],
         "responses": []},
    ],
}


def _extend_default_state():
    emu.DEFAULT_STATE.setdefault("polls", DEFAULT_POLLS)
    emu.DEFAULT_STATE.setdefault("surveys", DEFAULT_SURVEYS)
    emu.STATE_KEYS = frozenset(emu.DEFAULT_STATE)


_extend_default_state()


def page_of(call):
    emulator_reports.report_of(call)  # refuses a page that is not published
    return call.params["pageGuid"]


def polls_of(call):
    return call.state["polls"].get(page_of(call), {})


def surveys_of(call):
    return call.state["surveys"].get(page_of(call), [])


def survey_of(call):
    for survey in surveys_of(call):
        if survey["guid"] == call.params["surveyGuid"]:
            return survey
    raise ServiceFault(f"No survey has the guid {call.params['surveyGuid']!r}")


def poll_question_record(q):
    return Record("PollQuestion", [
        ("guid", string(q["guid"])),
        ("questionTxt", string(q.get("questionTxt", ""))),
        ("responseCount", Scalar("int", q.get("responseCount", 0))),
        ("answers", ListOf([Record("PollAnswer", [
            ("answerID", Scalar("int", a["answerID"])),
            ("answerTxt", string(a.get("answerTxt", ""))),
            ("count", Scalar("int", a.get("count", 0))),
        ]) for a in q.get("answers", [])], "PollAnswer")),
    ])


def poll_response_record(r):
    return Record("PollResponse", [
        ("pollGuid", string(r["pollGuid"])),
        ("answerGuid", string(r["answerGuid"])),
        ("userGuid", string(r["userGuid"])),
        ("responseDt", Scalar("dateTime", r.get("responseDt"))),
    ])


def survey_answer_record(a):
    return Record("SurveyAnswer", [
        ("guid", string(a["guid"])),
        ("col", Scalar("int", a.get("col", 1))),
        ("row", Scalar("int", a.get("row", 1))),
        ("answerTxt", string(a.get("answerTxt", ""))),
        ("answerType", Scalar("int", a.get("answerType", 0))),
        ("correct", Scalar("boolean", a.get("correct", False))),
        ("count", Scalar("int", a.get("count", 0))),
    ])


def survey_question_record(q):
    return Record("SurveyQuestion", [
        ("guid", string(q["guid"])),
        ("colCount", Scalar("int", q.get("colCount", 1))),
        ("rowCount", Scalar("int", q.get("rowCount", 0))),
        ("seqNo", Scalar("int", q.get("seqNo", 0))),
        ("questionTxt", string(q.get("questionTxt", ""))),
        ("questionType", Scalar("int", q.get("questionType", 0))),
        ("responseCount", Scalar("int", q.get("responseCount", 0))),
        ("nonresponseCount", Scalar("int", q.get("nonresponseCount", 0))),
        ("answers", ListOf([survey_answer_record(a) for a in q.get("answers", [])],
                           "SurveyAnswer")),
    ])


def survey_response_record(r):
    return Record("SurveyResponse", [
        ("guid", string(r["guid"])),
        ("questionGuid", string(r["questionGuid"])),
        ("answerGuid", string(r.get("answerGuid", ""))),
        ("answerTxt", string(r.get("answerTxt", ""))),
        ("responseDt", Scalar("dateTime", r.get("responseDt"))),
        ("userGuid", string(r["userGuid"])),
    ])


PAGE_ONLY = [("pageGuid", "string")]
PAGE_AND_SURVEY = [("pageGuid", "string"), ("surveyGuid", "string")]


@operation("Reports", "getPollSummaryResults_Array", PAGE_ONLY, needs_account=True)
def get_poll_summary_results(call):
    return ListOf([poll_question_record(q) for q in polls_of(call).get("questions", [])],
                  "PollQuestion")


@operation("Reports", "getPollResponseList_Array", PAGE_ONLY, needs_account=True)
def get_poll_response_list(call):
    if emulator_reports.emu_version(call) < (3, 2, 4, 60):
        raise ServiceFault("getPollResponseList is not offered by this service version")
    return ListOf([poll_response_record(r) for r in polls_of(call).get("responses", [])],
                  "PollResponse")


@operation("Reports", "getSurveyList_Array", PAGE_ONLY, needs_account=True)
def get_survey_list(call):
    return ListOf([Record("Survey", [("guid", string(s["guid"])), ("name", string(s["name"]))])
                   for s in surveys_of(call)], "Survey")


@operation("Reports", "getSurveySummary", PAGE_AND_SURVEY, needs_account=True)
def get_survey_summary(call):
    survey = survey_of(call)
    return Record("Survey", [
        ("guid", string(survey["guid"])),
        ("name", string(survey["name"])),
        ("questions", ListOf([survey_question_record(q) for q in survey.get("questions", [])],
                             "SurveyQuestion")),
    ])


@operation("Reports", "getSurveyResponseList_Array", PAGE_AND_SURVEY, needs_account=True)
def get_survey_response_list(call):
    return ListOf([survey_response_record(r) for r in survey_of(call).get("responses", [])],
                  "SurveyResponse")
