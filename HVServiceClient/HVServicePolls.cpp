// The poll and survey reports of HVService: the poll questions of a published
// page with their tallies and single votes, and its surveys with their
// questions, answer tallies and single answers.

#include "HVService.h"

#include "ReplyFields.h"

#include <memory>
#include <vector>

using hvsc::ServiceFailure;
using hvsc::SoapParam;
using hvsc::SoapReply;
using Kind = hvsc::ServiceFailure::Kind;

namespace {

using hvsc::ReplyFields::flag;
using hvsc::ReplyFields::number;
using hvsc::ReplyFields::text;

// getPollResponses hands this to validVersion first, and makes its own call only if the result
// converts to true.
const QString kPollResponsesVersion = QStringLiteral("3.2.4.60");

// Lists are walked with a 16-bit index: one list holds at most this many records.
constexpr int kMaxRecords = 32767;

// Builds a string parameter from a plain literal name. The name goes through Latin-1, so it has to
// stay within that character set, while the value keeps its full Unicode text.
SoapParam str(const char* name, const QString& value)
{
    return SoapParam::string(QString::fromLatin1(name), value);
}

// The element children of `parent`, failing beyond the largest list.
std::vector<pugi::xml_node> records(const pugi::xml_node& parent)
{
    // All nodes are gathered before any is read, so when a list is too long the failure comes
    // before a single record object exists. Tag names are not checked: every element child counts
    // as a record.
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node item : parent.children()) {
        // In pugixml, text and comment nodes are children too, and would otherwise be counted and
        // read as records.
        if (item.type() != pugi::node_element)
            continue;
        // Tested before the push, so exactly 32767 records pass: the last goes in at size 32766,
        // and one more element meets size 32767 and throws.
        if (static_cast<int>(found.size()) == kMaxRecords)
            throw ServiceFailure(Kind::Other, QStringLiteral("Overflow"));
        found.push_back(item);
    }
    return found;
}

// A new list of what `read` makes of each record under `parent`.
template <class Read>
Collection* listOf(const pugi::xml_node& parent, Read read)
{
    // Held by a unique_ptr because records() and `read` can throw. A parent without element
    // children gives an empty Collection, never nullptr.
    auto list = std::make_unique<Collection>();
    // Each object is stored as a plain QObject*, whatever its own type, so code taking items out
    // must ask the QVariant for QObject* and cast from there.
    for (const pugi::xml_node& item : records(parent))
        list->Add(QVariant::fromValue<QObject*>(read(item).release()));
    // Ownership passes to the caller as a raw pointer; the setAnswers and setQuestions calls below
    // take it directly.
    return list.release();
}

// An array of what `read` makes of each record of the return element; on a
// failure part way, the records read so far are dropped.
template <class Read>
QVariantList arrayOf(const SoapReply& reply, Read read)
{
    // A QVariant holding a QObject* does not delete the object, so neither does dropping the
    // array. That is why the failure path frees by hand, and why after success the receiver has to
    // see to the objects.
    QVariantList array;
    try {
        for (const pugi::xml_node& item : records(reply.returnElement()))
            array.append(QVariant::fromValue<QObject*>(read(item).release()));
    } catch (...) {
        // The pointers were stored as QObject*, so value<QObject*>() gives back the same ones. The
        // record that failed is not among them: its own unique_ptr frees it.
        for (const QVariant& made : array)
            delete made.value<QObject*>();
        // Rethrown unchanged, so the failure keeps its type and no shortened array is mistaken for
        // a full one.
        throw;
    }
    return array;
}

// Reads one question together with its nested answers. If an answer fails to read, the exception
// leaves through here and the unique_ptr drops the half-filled question.
std::unique_ptr<PollQuestion> readPollQuestion(const pugi::xml_node& e)
{
    auto q = std::make_unique<PollQuestion>();
    q->setGuid(text(e, "guid"));
    q->setQuestionTxt(text(e, "questionTxt"));
    q->setResponseCount(number(e, "responseCount"));
    // The answers sit one level down in their own element, so the 32767 limit applies to each
    // question's answers separately, not to the reply as a whole.
    q->setAnswers(listOf(SoapReply::child(e, "answers"), [](const pugi::xml_node& a) {
        auto answer = std::make_unique<PollAnswer>();
        answer->setAnswerID(number(a, "answerID"));
        answer->setAnswerTxt(text(a, "answerTxt"));
        answer->setCount(number(a, "count"));
        return answer;
    }));
    return q;
}

// Reads one single vote. It carries identifiers and a time but no question or answer text, unlike
// the tallies from readPollQuestion.
std::unique_ptr<PollResponse> readPollResponse(const pugi::xml_node& e)
{
    auto r = std::make_unique<PollResponse>();
    r->setPollGuid(text(e, "pollGuid"));
    r->setAnswerGuid(text(e, "answerGuid"));
    r->setUserGuid(text(e, "userGuid"));
    r->setResponseDt(SoapReply::toLocalDateTime(SoapReply::child(e, "responseDt")));
    return r;
}

// Reads one answer with its place in the question's grid and its tally. It is passed by name to
// listOf, so it must keep taking a node and returning a unique_ptr to a QObject type.
std::unique_ptr<SurveyAnswer> readSurveyAnswer(const pugi::xml_node& e)
{
    auto a = std::make_unique<SurveyAnswer>();
    a->setGuid(text(e, "guid"));
    a->setCol(number(e, "col"));
    a->setRow(number(e, "row"));
    a->setAnswerTxt(text(e, "answerTxt"));
    a->setAnswerType(number(e, "answerType"));
    a->setCorrect(flag(e, "correct"));
    a->setCount(number(e, "count"));
    return a;
}

// Reads one survey question with its grid size, its counts of responses and nonresponses, and its
// list of answers.
std::unique_ptr<SurveyQuestion> readSurveyQuestion(const pugi::xml_node& e)
{
    auto q = std::make_unique<SurveyQuestion>();
    q->setGuid(text(e, "guid"));
    q->setColCount(number(e, "colCount"));
    q->setRowCount(number(e, "rowCount"));
    q->setSeqNo(number(e, "seqNo"));
    q->setQuestionTxt(text(e, "questionTxt"));
    q->setQuestionType(number(e, "questionType"));
    q->setResponseCount(number(e, "responseCount"));
    q->setNonresponseCount(number(e, "nonresponseCount"));
    q->setAnswers(listOf(SoapReply::child(e, "answers"), readSurveyAnswer));
    return q;
}

// Reads one person's answer. Besides the guids of question, answer and user it has a text of its
// own, which PollResponse lacks.
std::unique_ptr<SurveyResponse> readSurveyResponse(const pugi::xml_node& e)
{
    auto r = std::make_unique<SurveyResponse>();
    r->setGuid(text(e, "guid"));
    r->setQuestionGuid(text(e, "questionGuid"));
    r->setAnswerGuid(text(e, "answerGuid"));
    r->setAnswerTxt(text(e, "answerTxt"));
    r->setResponseDt(SoapReply::toLocalDateTime(SoapReply::child(e, "responseDt")));
    r->setUserGuid(text(e, "userGuid"));
    return r;
}

}  // namespace

// Gives the tallies per question. A return element without records yields an empty Collection,
// which differs from the nullptr passed to perform as the other result.
Collection* HVService::getPollSummaryResults(const QString& pageGuid)
{
    Call call = reportCall(QStringLiteral("getPollSummaryResults_Array"), {str("pageGuid", pageGuid)});
    call.faultForm = FaultForm::Long;  // the list form
    return perform<Collection*>(
        call,
        nullptr, [](const SoapReply& reply) { return listOf(reply.returnElement(), readPollQuestion); });
}

QVariantList HVService::getPollResponses(const QString& pageGuid)
{
    // Leaves before the call is built. The caller gets the same empty list as for a page without
    // votes.
    if (!validVersion(kPollResponsesVersion).toBool())
        return {};
    Call call = reportCall(QStringLiteral("getPollResponseList_Array"), {str("pageGuid", pageGuid)});
    call.faultForm = FaultForm::Long;  // the list form
    return perform<QVariantList>(
        call,
        QVariantList(), [](const SoapReply& reply) { return arrayOf(reply, readPollResponse); });
}

// Lists the surveys of a page by guid and name only. The questions are not set here;
// getSurveySummary reads them for one survey, picked by its guid.
Collection* HVService::getSurveyList(const QString& pageGuid)
{
    Call call = reportCall(QStringLiteral("getSurveyList_Array"), {str("pageGuid", pageGuid)});
    call.faultForm = FaultForm::Long;  // the list form
    return perform<Collection*>(
        call, nullptr,
        [](const SoapReply& reply) {
            return listOf(reply.returnElement(), [](const pugi::xml_node& e) {
                auto survey = std::make_unique<Survey>();
                survey->setGuid(text(e, "guid"));
                survey->setName(text(e, "name"));
                return survey;
            });
        });
}

Survey* HVService::getSurveySummary(const QString& pageGuid, const QString& surveyGuid)
{
    Call call = reportCall(QStringLiteral("getSurveySummary"), {str("pageGuid", pageGuid), str("surveyGuid", surveyGuid)});
    call.faultForm = FaultForm::Long;  // the list form
    return perform<Survey*>(
        call,
        nullptr, [](const SoapReply& reply) {
            // Here the return element is the survey itself, not a parent of records, so its fields
            // are read straight from it.
            const pugi::xml_node e = reply.returnElement();
            auto survey = std::make_unique<Survey>();
            survey->setGuid(text(e, "guid"));
            survey->setName(text(e, "name"));
            // Nests two lists: each question is read by readSurveyQuestion, which in turn reads
            // its answers. A failure at either depth unwinds through here and frees the survey.
            survey->setQuestions(listOf(SoapReply::child(e, "questions"), readSurveyQuestion));
            return survey.release();
        });
}

// Gives the single answers to one survey as an array of raw pointers, which arrayOf leaves to the
// receiver.
QVariantList HVService::getSurveyResponses(const QString& pageGuid, const QString& surveyGuid)
{
    Call call = reportCall(QStringLiteral("getSurveyResponseList_Array"), {str("pageGuid", pageGuid), str("surveyGuid", surveyGuid)});
    call.faultForm = FaultForm::Long;  // the list form
    return perform<QVariantList>(
        call,
        QVariantList(), [](const SoapReply& reply) { return arrayOf(reply, readSurveyResponse); });
}
