#pragma once

// The statistics workbook of the poll and survey results: an XML spreadsheet
// (SpreadsheetML) text with a "Responses" worksheet (question headers, answer
// legends, one row per respondent) and a "Summary" worksheet (answer counts),
// which the results windows hand to the chart control. Also the classes that
// group the single responses by respondent and score quiz answers. Every text
// from the service is escaped before it goes into the workbook.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <memory>
#include <vector>

class Collection;
class PollResponse;
class Survey;
class SurveyQuestion;
class SurveyResponse;

namespace StatsWorkbook {

// The fixed workbook around the worksheets; holds "<Worksheet/>" once.
const QString& excelTemplate();
// The template with "<Worksheet/>" replaced by the two worksheets.
QString assemble(const QString& responses, const QString& summary);
// "<Row>" and an empty bold cell, each with a line break.
QString legendRowStart();
QString rowEnd();

// ---- polls ---------------------------------------------------------------------------

// One user's answers to one poll question: the 1-based answer numbers in
// response order, with their times.
class PollUserAnswer {
public:
    void AddAnswer(int answerNumber, const QDateTime& answerDate);
    // The numbers joined by "," ("" for none).
    QString GetAnswer() const;
    QVector<int> answer;
    QVector<QDateTime> answerDt;
};

class PollUser {
public:
    void Init(const QString& guid) { guid_ = guid; }
    QString guid() const { return guid_; }
    void SetAnswerForQuestion(const QString& pollGuid, int answerNumber, const QDateTime& dt);
    QString GetAnswer(const QString& qGuid) const;

private:
    QString guid_;
    QStringList questionKeys_;  // poll guids, in first-answer order
    std::vector<PollUserAnswer> questionAnswers_;
};

class PollUsers {
public:
    // Groups the responses (PollResponse objects) by user in first-appearance
    // order. A response's answer is numbered by the position of the answer of its
    // poll (in `pollList`, PollQuestion items) whose id it names; a response to an
    // unknown poll or answer is left out. Returns how many were left out.
    int SortResponse(const QVariantList& respList, Collection* pollList);
    int getUserCount() const { return int(users_.size()); }
    // The respondent rows of the Responses worksheet, one cell per poll of the list.
    QString getExcelFormat(Collection* pollList) const;
    const std::vector<PollUser>& users() const { return users_; }

private:
    std::vector<PollUser> users_;
};

// The whole poll workbook. `responses` may be empty: then there is no "User ID"
// row and no respondent rows. `userCount` receives the number of respondents.
QString pollWorkbook(Collection* pollList, const QVariantList& responses, int* userCount);

// ---- surveys and quizzes ------------------------------------------------------------

// One answer set (the responses that share a response guid).
class SurveyUserAnswer {
public:
    QString GetAnswer() const;
    void setCorrect(bool value);
    bool correct() const { return correct_; }
    QVector<int> answer;
    QStringList answerTxt;
    QVector<QDateTime> answerDt;

private:
    bool correct_ = false;
    bool assigned_ = false;
};

class SurveyUserQ {
public:
    // Records one response; false (nothing recorded) when the answer text is
    // neither empty nor "row:column" with whole numbers.
    bool AddAnswer(const QString& guid, const QString& answer, const QDateTime& dt,
                   const QString& answerTxt, const SurveyQuestion& q);
    const std::vector<SurveyUserAnswer>& answers() const { return answers_; }

private:
    QStringList keys_;
    std::vector<SurveyUserAnswer> answers_;
};

class SurveyUser {
public:
    void Init(const QString& guid, int questionCount);
    QString guid() const { return guid_; }
    // `slot` is the position of the response's question in the survey's list.
    bool SetAnswerForQuestion(int slot, const SurveyQuestion& q, const SurveyResponse& sr);
    const SurveyUserQ* GetQuestion(int index) const;
    int GetQuestionCount() const { return int(slots_.size()) - 1; }

private:
    QString guid_;
    std::vector<SurveyUserQ> slots_;
};

class SurveyUsers {
public:
    // Groups the responses (SurveyResponse objects) by user and question and
    // builds the answer keys. Responses to questions the survey lacks and
    // answer texts that do not read are left out; returns how many.
    int SortResponse(const QVariantList& respList, Survey* survey);
    int getUsetCount() const { return int(users_.size()); }
    // The respondent rows and the Correct and Percent Correct rows.
    QString getExcelFormat() const;
    const QStringList& answerKeys() const { return answerKeys_; }
    const std::vector<SurveyUser>& users() const { return users_; }

    // Whether a respondent's answer text for the question at `slot` is correct.
    bool isCorrect(const SurveyUser& user, int slot, QString* text) const;

private:
    std::vector<SurveyUser> users_;
    QStringList answerKeys_;
};

// The answer number of an answer at (row, column) of a grid of `colCount` columns.
int answerNumber(int row, int column, int colCount);
// The numbers of the answers marked correct, in answer order, joined by ",".
QString answerKey(const SurveyQuestion& q);

// The header part and legend rows of the survey's Responses worksheet, with the
// "User ID" row; the survey workbook is this, the rows of `users`, and the rest.
QString surveyResponsesHead(Survey* survey);
QString surveyWorkbook(Survey* survey, const SurveyUsers& users);

}  // namespace StatsWorkbook
