// The poll and survey reports against the emulator: records read field by
// field with local times, the version gate of the poll votes, faults in the
// list form, and failures that leave nothing half read.

#include "InZone.h"
#include "InjectedFault.h"
#include "JournalParams.h"
#include "OpenSession.h"

#include <QJsonDocument>

#include <memory>

namespace {

using Form = hvsc::SoapFault::Form;

const QString kPage = QStringLiteral("DEP-P1-PRESENTATION");

template <class T>
T* at(const QVariantList& array, int i)
{
    return qobject_cast<T*>(array.value(i).value<QObject*>());
}

void deleteAll(const QVariantList& array)
{
    for (const QVariant& v : array)
        delete v.value<QObject*>();
}

}  // namespace

class PollsTest : public OpenSessionTest {};

TEST_F(PollsTest, pollQuestionsAndVotesAreReadInReplyOrderWithLocalTimes)
{
    InZone zone("Europe/Berlin");
    std::unique_ptr<Collection> polls(service.getPollSummaryResults(kPage));
    ASSERT_NE(polls, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(polls->Count(), 2);
    PollQuestion* second = polls->itemAs<PollQuestion>(2);
    EXPECT_EQ(second->guid(), QStringLiteral("POLL-2"));
    EXPECT_EQ(second->questionTxt(), QStringLiteral("Best colour for <b> & \"links\"?"));
    EXPECT_EQ(second->responseCount(), 6);
    ASSERT_EQ(second->answers()->Count(), 3);
    EXPECT_EQ(second->answers()->itemAs<PollAnswer>(3)->answerID(), 2);
    EXPECT_EQ(second->answers()->itemAs<PollAnswer>(3)->answerTxt(), QStringLiteral("Blue & 'teal'"));
    EXPECT_EQ(second->answers()->itemAs<PollAnswer>(3)->count(), 3);
    EXPECT_EQ(journalParamNames(requests(QStringLiteral("getPollSummaryResults_Array"))[0]),
              (QStringList{"key", "pageGuid"}));

    const QVariantList votes = service.getPollResponses(kPage);
    ASSERT_EQ(votes.size(), 4);
    PollResponse* first = at<PollResponse>(votes, 0);
    EXPECT_EQ(first->pollGuid(), QStringLiteral("POLL-1"));
    EXPECT_EQ(first->answerGuid(), QStringLiteral("0"));
    EXPECT_EQ(first->userGuid(), QStringLiteral("USR-ANN"));
    // 12:10 UTC in a Berlin winter is 13:10, in its summer 14:10.
    EXPECT_EQ(first->responseDt(), QDateTime(QDate(2007, 1, 15), QTime(13, 10)));
    EXPECT_EQ(at<PollResponse>(votes, 3)->responseDt(), QDateTime(QDate(2007, 7, 15), QTime(14, 10)));
    const QVariantList again = service.getPollResponses(kPage);
    EXPECT_NE(again.value(0).value<QObject*>(), votes.value(0).value<QObject*>());
    deleteAll(votes);
    deleteAll(again);
}

TEST_F(PollsTest, pollVotesNeedVersion3_2_4_60AndEmptyRepliesGiveEmptyResults)
{
    ASSERT_TRUE(emulator()->setState({{QStringLiteral("version"), QStringLiteral("3.2.4.59")},
                                      {QStringLiteral("polls"), QJsonObject()}}));
    openSession();  // the version is read at login
    ASSERT_TRUE(emulator()->clearJournal());
    EXPECT_TRUE(service.getPollResponses(kPage).isEmpty());
    EXPECT_TRUE(requests(QStringLiteral("getPollResponseList_Array")).isEmpty());
    std::unique_ptr<Collection> polls(service.getPollSummaryResults(kPage));
    ASSERT_NE(polls, nullptr);
    EXPECT_EQ(polls->Count(), 0);
    EXPECT_EQ(requests(QStringLiteral("getPollSummaryResults_Array")).size(), 1);
}

TEST_F(PollsTest, surveysAreListedSummarisedAndAnswered)
{
    InZone zone("UTC");
    std::unique_ptr<Collection> surveys(service.getSurveyList(kPage));
    ASSERT_NE(surveys, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(surveys->Count(), 2);
    EXPECT_EQ(surveys->itemAs<Survey>(1)->name(), QStringLiteral("Geography & maths quiz"));
    EXPECT_FALSE(surveys->itemAs<Survey>(1)->questionsOccurs());

    std::unique_ptr<Survey> quiz(service.getSurveySummary(kPage, QStringLiteral("SURV-1")));
    ASSERT_NE(quiz, nullptr) << service.lastErrMsg().toStdString();
    EXPECT_EQ(journalParamNames(requests(QStringLiteral("getSurveySummary"))[0]),
              (QStringList{"key", "pageGuid", "surveyGuid"}));
    ASSERT_EQ(quiz->questions()->Count(), 2);
    SurveyQuestion* primes = quiz->questions()->itemAs<SurveyQuestion>(2);
    EXPECT_EQ(primes->seqNo(), 2);
    EXPECT_EQ(primes->rowCount(), 4);
    EXPECT_EQ(primes->questionType(), 2);
    EXPECT_EQ(primes->responseCount(), 2);
    EXPECT_EQ(primes->nonresponseCount(), 1);
    ASSERT_EQ(primes->answers()->Count(), 4);
    SurveyAnswer* five = primes->answers()->itemAs<SurveyAnswer>(3);
    EXPECT_EQ(five->guid(), QStringLiteral("3:1"));
    EXPECT_EQ(five->row(), 3);
    EXPECT_EQ(five->col(), 1);
    EXPECT_TRUE(five->correct());
    EXPECT_FALSE(primes->answers()->itemAs<SurveyAnswer>(2)->correct());

    std::unique_ptr<Survey> empty(service.getSurveySummary(kPage, QStringLiteral("SURV-EMPTY")));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->questionsOccurs());
    EXPECT_EQ(empty->questions()->Count(), 0);

    const QVariantList answers = service.getSurveyResponses(kPage, QStringLiteral("SURV-1"));
    ASSERT_EQ(answers.size(), 6);
    SurveyResponse* r = at<SurveyResponse>(answers, 2);
    EXPECT_EQ(r->guid(), QStringLiteral("R-2"));
    EXPECT_EQ(r->questionGuid(), QStringLiteral("SQ-2"));
    EXPECT_EQ(r->answerGuid(), QStringLiteral("3:1"));
    EXPECT_EQ(r->answerTxt(), QStringLiteral("5"));
    EXPECT_EQ(r->userGuid(), QStringLiteral("USR-ANN"));
    EXPECT_EQ(r->responseDt(), QDateTime(QDate(2007, 1, 15), QTime(12, 21)));
    deleteAll(answers);
    EXPECT_TRUE(service.getSurveyResponses(kPage, QStringLiteral("SURV-EMPTY")).isEmpty());
}

TEST_F(PollsTest, faultsShowTheListFormAndFailuresReturnNothingHalfRead)
{
    const QStringList ops{"getPollSummaryResults_Array", "getPollResponseList_Array",
                          "getSurveyList_Array", "getSurveySummary", "getSurveyResponseList_Array"};
    for (const QString& op : ops) {
        SCOPED_TRACE(op.toStdString());
        ASSERT_TRUE(emulator()->inject(op, QStringLiteral("fault"), 1, kFaultExtra));
        prompter->prompts.clear();
        service.setLastErrID(0);
        bool empty = false;
        if (op == QLatin1String("getPollSummaryResults_Array"))
            empty = service.getPollSummaryResults(kPage) == nullptr;
        else if (op == QLatin1String("getPollResponseList_Array"))
            empty = service.getPollResponses(kPage).isEmpty();
        else if (op == QLatin1String("getSurveyList_Array"))
            empty = service.getSurveyList(kPage) == nullptr;
        else if (op == QLatin1String("getSurveySummary"))
            empty = service.getSurveySummary(kPage, QStringLiteral("SURV-1")) == nullptr;
        else
            empty = service.getSurveyResponses(kPage, QStringLiteral("SURV-1")).isEmpty();
        EXPECT_TRUE(empty);
        EXPECT_EQ(prompter->messages(), QStringList{faultText(Form::Long)});
        EXPECT_EQ(service.lastErrID(), HVService::ServiceFault);
    }

    // A response whose date does not read fails the whole array.
    ASSERT_TRUE(emulator()->setState(QJsonDocument::fromJson(R"({"surveys": {"DEP-P1-PRESENTATION":
        [{"guid": "S", "name": "n", "questions": [], "responses": [
          {"guid": "R-1", "questionGuid": "Q", "userGuid": "U", "responseDt": "2007-01-15T12:00:00Z"},
          {"guid": "R-2", "questionGuid": "Q", "userGuid": "U", "responseDt": "not a date"}]}]}})")
                                         .object()));
    service.setLastErrID(0);
    EXPECT_TRUE(service.getSurveyResponses(kPage, QStringLiteral("S")).isEmpty());
    EXPECT_NE(service.lastErrID(), 0);
}
