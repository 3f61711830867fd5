// The statistics workbook: the template and its one placeholder, the poll
// worksheets of a small example written out by hand, grouping of poll votes
// by the answer they name, and survey grouping and quiz scoring.

#include "StatsWorkbook.h"

#include "AudienceRecords.h"
#include "Collection.h"
#include "Workbook.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace StatsWorkbook;

// The objects of one test, freed together.
struct Records {
    // Holding the objects as QObject works because its destructor is virtual, so each is destroyed
    // as its real class. An entry becomes null when a list takes its object over.
    std::vector<std::unique_ptr<QObject>> owned;
    // The pointer returned stays owned by this struct and is valid only while it lives, unless
    // ownership is released to a list.
    template <class T>
    T* make()
    {
        owned.push_back(std::make_unique<T>());
        return static_cast<T*>(owned.back().get());
    }
};

// Builds a question from (answer id, text, stored count) tuples. The id is independent of the
// position in the list, which lets a test use ids such as 17 and 42.
PollQuestion* poll(Records& r, const QString& guid, const QString& text,
                   const QList<std::tuple<int, QString, int>>& answers)
{
    auto* q = r.make<PollQuestion>();
    q->setGuid(guid);
    q->setQuestionTxt(text);
    // The list and its answers are not put in Records, which therefore never frees them; only the
    // question is registered there.
    auto* list = new Collection;
    for (const auto& [id, answerText, count] : answers) {
        auto* a = new PollAnswer;
        a->setAnswerID(id);
        a->setAnswerTxt(answerText);
        a->setCount(count);
        // The type is spelled out so that the variant holds a QObject*; deduced from `a` it would
        // hold a PollAnswer*, which is a different variant type.
        list->Add(QVariant::fromValue<QObject*>(a));
    }
    q->setAnswers(list);
    return q;
}

// `answer` is the answer's id written as text, so a test can also pass something that is no
// number. The variant holds a bare pointer: the Records must outlive the votes.
QVariant vote(Records& r, const QString& pollGuid, const QString& answer, const QString& user)
{
    auto* v = r.make<PollResponse>();
    v->setPollGuid(pollGuid);
    v->setAnswerGuid(answer);
    v->setUserGuid(user);
    return QVariant::fromValue<QObject*>(v);
}

// One answer of a survey question. `row` and `col` count from 1 and, with the question's column
// count, decide the answer's number; `correct` puts that number in the key.
struct AnswerRow {
    const char* guid;
    int row, col;
    const char* text;
    bool correct;
};

// `seqNo` is given separately from the list position so that a test can list questions out of
// order.
SurveyQuestion* question(Records& r, const QString& guid, int seqNo, int colCount,
                         const QList<AnswerRow>& answers)
{
    auto* q = r.make<SurveyQuestion>();
    q->setGuid(guid);
    q->setSeqNo(seqNo);
    q->setColCount(colCount);
    q->setQuestionTxt(QStringLiteral("Question ") + guid);
    auto* list = new Collection;
    for (const AnswerRow& row : answers) {
        auto* a = new SurveyAnswer;
        a->setGuid(QString::fromLatin1(row.guid));
        a->setRow(row.row);
        a->setCol(row.col);
        a->setAnswerTxt(QString::fromLatin1(row.text));
        a->setCorrect(row.correct);
        list->Add(QVariant::fromValue<QObject*>(a));
    }
    q->setAnswers(list);
    return q;
}

// Takes the questions over from the Records, so each may go into one survey only.
Survey* survey(Records& r, const QList<SurveyQuestion*>& questions)
{
    auto* s = r.make<Survey>();
    s->setGuid(QStringLiteral("S"));
    auto* list = new Collection;
    for (SurveyQuestion* q : questions) {
        // The survey's list owns its questions from here on.
        for (auto& o : r.owned)
            if (o.get() == q)
                o.release();
        list->Add(QVariant::fromValue<QObject*>(q));
    }
    s->setQuestions(list);
    return s;
}

// `answerGuid` names the chosen answer's cell ("row:column"), `answer` its text.
QVariant response(Records& r, const QString& guid, const QString& questionGuid,
                  const QString& answerGuid, const QString& answer, const QString& user)
{
    // Responses that share a `guid` form one answer set, which is how several choices for one
    // question are given; a new guid for the same question and user starts another set.
    auto* v = r.make<SurveyResponse>();
    v->setGuid(guid);
    v->setQuestionGuid(questionGuid);
    v->setAnswerGuid(answerGuid);
    v->setAnswerTxt(answer);
    v->setUserGuid(user);
    return QVariant::fromValue<QObject*>(v);
}

// Moves the polls from the Records into the list, in the order given. That order decides the
// columns of the workbook.
std::unique_ptr<Collection> listOf(const QList<PollQuestion*>& polls, Records& r)
{
    auto list = std::make_unique<Collection>();
    for (PollQuestion* q : polls) {
        for (auto& o : r.owned)
            if (o.get() == q)
                o.release();
        list->Add(QVariant::fromValue<QObject*>(q));
    }
    return list;
}

}  // namespace

// Guards the fixed text around the worksheets: exactly one place to fill, and everything before
// and after it unchanged.
TEST(StatsWorkbookTest, templateHoldsOnePlaceholderAndAssemblyKeepsTheRest)
{
    const QString& t = excelTemplate();
    EXPECT_EQ(t.count(QStringLiteral("<Worksheet/>")), 1);
    EXPECT_TRUE(t.startsWith(QStringLiteral("<?xml version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>")));
    EXPECT_TRUE(t.endsWith(QStringLiteral("</Workbook>\r\n\t")));
    EXPECT_TRUE(t.contains(QStringLiteral("<WindowTopY>1560</WindowTopY>")));
    EXPECT_EQ(t.count(QStringLiteral("<Style ss:ID=")), 14);
    const QString whole = assemble(QStringLiteral("[R]"), QStringLiteral("[S]"));
    const qsizetype at = t.indexOf(QStringLiteral("<Worksheet/>"));
    // 12 is the length of "<Worksheet/>". The two arguments go in its place in the order passed,
    // with nothing between them.
    EXPECT_EQ(whole, t.left(at) + QStringLiteral("[R][S]") + t.mid(at + 12));
    // The legend row begins with an empty first cell, the column of the user ids, so the legends
    // themselves start at column 2.
    EXPECT_EQ(legendRowStart(), QStringLiteral("<Row>\r\n<Cell ss:StyleID='s21'/>\r\n"));
    EXPECT_EQ(rowEnd(), QStringLiteral("</Row>\r\n"));
}

// Question A (Yes, No) and B (Red, Green, Blue); one user chose 2 on A and 1
// then 3 on B.
TEST(StatsWorkbookTest, pollWorkbookWritesLegendsRespondentsAndCounts)
{
    Records r;
    // The stored counts differ on purpose from the three votes below, so a number on the Summary
    // sheet shows which of the two it came from.
    std::unique_ptr<Collection> polls = listOf(
        {poll(r, "PA", "A", {{0, "Yes", 4}, {1, "No", 1}}),
         poll(r, "PB", "B", {{0, "Red", 2}, {1, "Green", 0}, {2, "Blue", 7}})},
        r);
    // The votes give answer ids, the workbook shows positions counted from 1: id 1 on A becomes
    // "2", ids 0 and 2 on B become "1,3".
    const QVariantList votes{vote(r, "PA", "1", "U1"), vote(r, "PB", "0", "U1"),
                             vote(r, "PB", "2", "U1")};
    // Starts at a value no count can have, so the next check proves that pollWorkbook sets it.
    int users = -1;
    const QString xml = pollWorkbook(polls.get(), votes, &users);
    EXPECT_EQ(users, 1);
    // There are as many legend rows as the longer question has answers. A has no third answer, so
    // the third row holds only B's cell and needs ss:Index='3' to land in B's column.
    const QString responses = QStringLiteral(
        "<Worksheet ss:Name='Responses'>\r\n<Table>\r\n"
        "<Column ss:AutoFitWidth='0' ss:Width='140'/>\r\n"
        "<Column ss:AutoFitWidth='0' ss:Width='110'/>\r\n<Column ss:AutoFitWidth='0' ss:Width='110'/>\r\n"
        "<Column ss:AutoFitWidth='0' ss:Width='60'/>\r\n<Column ss:AutoFitWidth='0' ss:Width='60'/>\r\n"
        "<Row ss:Height='50'>\r\n<Cell ss:StyleID='s41'/>\r\n"
        "<Cell ss:StyleID='s41'><Data ss:Type='String'>A</Data></Cell>\r\n"
        "<Cell ss:StyleID='s41'><Data ss:Type='String'>B</Data></Cell>\r\n</Row>\r\n"
        "<Row>\r\n<Cell ss:StyleID='s21'/>\r\n"
        "<Cell ss:Index='2'><Data ss:Type='String'>1 - Yes</Data></Cell>\r\n"
        "<Cell ss:Index='3'><Data ss:Type='String'>1 - Red</Data></Cell>\r\n</Row>\r\n"
        "<Row>\r\n<Cell ss:StyleID='s21'/>\r\n"
        "<Cell ss:Index='2'><Data ss:Type='String'>2 - No</Data></Cell>\r\n"
        "<Cell ss:Index='3'><Data ss:Type='String'>2 - Green</Data></Cell>\r\n</Row>\r\n"
        "<Row>\r\n<Cell ss:StyleID='s21'/>\r\n"
        "<Cell ss:Index='3'><Data ss:Type='String'>3 - Blue</Data></Cell>\r\n</Row>\r\n"
        "<Row><Cell ss:StyleID='s21'><Data ss:Type='String'>User ID</Data></Cell></Row>"
        "<Row>\r\n<Cell><Data ss:Type='String'>U1</Data></Cell>"
        "<Cell ss:StyleID='s29'><Data ss:Type='String'>2</Data></Cell>"
        "<Cell ss:StyleID='s29'><Data ss:Type='String'>1,3</Data></Cell></Row>\r\n"
        "</Table>\r\n</Worksheet>\r\n");
    EXPECT_TRUE(xml.contains(responses)) << xml.toStdString();
    // The same gap on the Summary sheet: "Answer 3" exists for B only, and 7 is its stored count.
    EXPECT_TRUE(xml.contains(QStringLiteral(
        "<Row>\r\n<Cell ss:StyleID='s45'><Data ss:Type='String'>Answer 3</Data></Cell>\r\n"
        "<Cell ss:Index='3'><Data ss:Type='Number'>7</Data></Cell>\r\n</Row>\r\n")));

    // The chart control reads it: the counts on Summary, the answers on Responses.
    chart::Workbook book;
    QString error;
    ASSERT_TRUE(book.load(xml, &error)) << error.toStdString();
    // Row 1 holds the headings and column 1 the labels, so row 2, column 3 is the first answer of
    // B: Red with 2.
    EXPECT_EQ(book.sheet(QStringLiteral("Summary"))->valueText(2, 3), QStringLiteral("2"));
    // One heading row, three legend rows and the "User ID" row come first, so the only user is in
    // row 6.
    EXPECT_EQ(book.sheet(QStringLiteral("Responses"))->valueText(6, 3), QStringLiteral("1,3"));

    // Without votes: no "User ID" row, still a workbook.
    const QString none = pollWorkbook(polls.get(), {}, &users);
    // The count is written also when it is zero, replacing the 1 left from the call above.
    EXPECT_EQ(users, 0);
    EXPECT_FALSE(none.contains(QStringLiteral("User ID")));
    EXPECT_TRUE(book.load(none, &error));
}

TEST(StatsWorkbookTest, pollVotesGroupByTheAnswerTheyNameAndTextsAreEscaped)
{
    Records r;
    // Answer ids that are not positions; a question without answers.
    std::unique_ptr<Collection> polls =
        listOf({poll(r, "P1", "Is 3 < 4 & 'so'?", {{17, "<b>yes</b>", 1}, {42, "no", 1}}),
                poll(r, "P2", "Empty", {})},
               r);
    // Three of the five votes cannot be matched: id 99, poll P9 and "x", which is no id.
    const QVariantList votes{vote(r, "P1", "42", "U&1"), vote(r, "P1", "17", "U2"),
                             vote(r, "P1", "99", "U3"),  // no such answer: left out
                             vote(r, "P9", "17", "U4"),  // no such poll: left out
                             vote(r, "P1", "x", "U2")};
    PollUsers users;
    // The return value is the number of votes left out, not of those accepted.
    EXPECT_EQ(users.SortResponse(votes, polls.get()), 3);
    // Users whose votes were all left out, U3 and U4, do not appear. U2 stays through the vote
    // that names id 17.
    ASSERT_EQ(users.getUserCount(), 2);
    // Id 42 belongs to the second answer, so the text is its position "2" and not the id.
    EXPECT_EQ(users.users()[0].GetAnswer("P1"), QStringLiteral("2"));
    EXPECT_EQ(users.users()[1].GetAnswer("P1"), QStringLiteral("1"));
    // A question the user did not vote on gives an empty string.
    EXPECT_EQ(users.users()[1].GetAnswer("P2"), QString());

    int count = 0;
    const QString xml = pollWorkbook(polls.get(), votes, &count);
    // Question, answer and user texts each need escaping, as any one of them could otherwise break
    // the XML.
    EXPECT_TRUE(xml.contains(QStringLiteral(">Is 3 &lt; 4 &amp; &apos;so&apos;?<")));
    EXPECT_TRUE(xml.contains(QStringLiteral(">1 - &lt;b&gt;yes&lt;/b&gt;<")));
    EXPECT_TRUE(xml.contains(QStringLiteral(">U&amp;1<")));
    chart::Workbook book;
    QString error;
    ASSERT_TRUE(book.load(xml, &error)) << error.toStdString();
    // Loading undoes the escaping, so the original text comes back. Column 1 is for the user ids,
    // so the first question is in column 2.
    EXPECT_EQ(book.sheets().first().valueText(1, 2), QStringLiteral("Is 3 < 4 & 'so'?"));
    // The question without answers keeps its header and column.
    EXPECT_EQ(book.sheets().first().valueText(1, 3), QStringLiteral("Empty"));
}

TEST(StatsWorkbookTest, answerNumbersAndKeysFollowTheAnswerGrid)
{
    // Answers are numbered along the rows of the grid: (row - 1) * columns + column. Row 2, column
    // 1 of a single column is 2; row 2, column 3 of three columns is 3 + 3 = 6.
    EXPECT_EQ(answerNumber(2, 1, 1), 2);
    EXPECT_EQ(answerNumber(2, 3, 3), 6);
    Records r;
    SurveyQuestion* grid = question(r, "G", 1, 2,
                                    {{"a", 2, 1, "x", true}, {"b", 1, 1, "y", false}, {"c", 4, 2, "z", true}});
    // With two columns, `a` at row 2, column 1 is 2 + 1 = 3 and `c` at row 4, column 2 is 6 + 2 =
    // 8; `b` is not correct and is left out.
    EXPECT_EQ(answerKey(*grid), QStringLiteral("3,8"));
    SurveyQuestion* none = question(r, "N", 2, 1, {{"a", 1, 1, "x", false}});
    // A question without a correct answer has an empty key.
    EXPECT_EQ(answerKey(*none), QString());
}

// Takes one set of responses through sorting, scoring, the generated rows and finally the chart
// control's evaluation of the formulas.
TEST(StatsWorkbookTest, quizScoringKeysByQuestionAndSkipsBadResponses)
{
    Records r;
    // Listed out of sequence order: scoring must still pair each answer with its own key.
    SurveyQuestion* q2 = question(r, "Q2", 2, 1,
                                  {{"1:1", 1, 1, "2", true}, {"2:1", 2, 1, "4", false}, {"3:1", 3, 1, "5", true}});
    SurveyQuestion* q1 = question(r, "Q1", 1, 1, {{"1:1", 1, 1, "Paris", true}, {"2:1", 2, 1, "Lyon", false}});
    // Q2 comes first, so index 0 means Q2 and index 1 means Q1 in all the calls below.
    Survey* s = survey(r, {q2, q1});
    const QVariantList responses{
        response(r, "R1", "Q2", "1:1", "2", "ann"), response(r, "R1", "Q2", "3:1", "5", "ann"),
        response(r, "R2", "Q1", "1:1", "Paris", "ann"),
        // Bob: 3 then 1 is not the key 1,3; two answer sets for Q1, scored on the first.
        response(r, "R3", "Q2", "3:1", "5", "bob"), response(r, "R3", "Q2", "1:1", "2", "bob"),
        response(r, "R4", "Q1", "1:1", "Paris", "bob"), response(r, "R5", "Q1", "2:1", "Lyon", "bob"),
        // Bad ones: an unknown question, an answer that is no grid cell.
        response(r, "R6", "Q9", "1:1", "Paris", "cara"), response(r, "R7", "Q1", "first", "Paris", "cara"),
        // Cara: a wrong answer to Q1, nothing for Q2.
        response(r, "R8", "Q1", "2:1", "Lyon", "cara")};
    SurveyUsers users;
    // The two responses counted as bad are R6 and R7.
    EXPECT_EQ(users.SortResponse(responses, s), 2);
    // The keys follow the survey's list, not the sequence numbers.
    EXPECT_EQ(users.answerKeys(), (QStringList{"1,3", "1"}));
    // Cara counts as a user because of R8, although her two other responses were dropped.
    ASSERT_EQ(users.getUsetCount(), 3);
    QString text;
    // `text` receives the user's answer as the worksheet shows it, whether or not it is right.
    EXPECT_TRUE(users.isCorrect(users.users()[0], 0, &text));
    EXPECT_EQ(text, QStringLiteral("1,3"));
    EXPECT_TRUE(users.isCorrect(users.users()[0], 1, &text));
    EXPECT_FALSE(users.isCorrect(users.users()[1], 0, &text));
    // The numbers stay in the order they were chosen and are compared as a whole with "1,3", so
    // the right answers in another order score as wrong.
    EXPECT_EQ(text, QStringLiteral("3,1"));
    EXPECT_TRUE(users.isCorrect(users.users()[1], 1, &text));
    // Both answer sets are kept, although only the first one, Paris, is scored.
    EXPECT_EQ(users.users()[1].GetQuestion(1)->answers().size(), 2u);
    EXPECT_FALSE(users.isCorrect(users.users()[2], 0, &text));
    // A skipped question scores as wrong and gets this text in place of an empty one.
    EXPECT_EQ(text, QStringLiteral("(skipped)"));

    // A user's row holds the id, one cell for each question, the number right and the share right.
    // Style s28 goes with a right answer, s29 with a wrong or skipped one.
    const QString rows = users.getExcelFormat();
    // One number: a Number cell; a list of numbers or "(skipped)": String.
    EXPECT_TRUE(rows.contains(QStringLiteral(
        "<Row>\r\n<Cell><Data ss:Type='String'>ann</Data></Cell>"
        "<Cell ss:StyleID='s28'><Data ss:Type='String'>1,3</Data></Cell>"
        "<Cell ss:StyleID='s28'><Data ss:Type='Number'>1</Data></Cell>"
        "<Cell ss:StyleID='s53'><Data ss:Type='Number'>2</Data></Cell>"
        "<Cell ss:StyleID='s55'><Data ss:Type='Number'>1</Data></Cell></Row>\r\n")))
        << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral(
        "<Cell><Data ss:Type='String'>cara</Data></Cell>"
        "<Cell ss:StyleID='s29'><Data ss:Type='String'>(skipped)</Data></Cell>"
        "<Cell ss:StyleID='s29'><Data ss:Type='Number'>2</Data></Cell>"
        "<Cell ss:StyleID='s53'><Data ss:Type='Number'>0</Data></Cell>"
        "<Cell ss:StyleID='s55'><Data ss:Type='Number'>0</Data></Cell>")));
    // Bob's share: one of his two questions is right.
    EXPECT_TRUE(rows.contains(QStringLiteral("<Data ss:Type='Number'>0.5</Data>")));
    // Counts, in the three user rows directly above, the cells equal to the key of Q2. The
    // relative range has to grow with the number of users. Bob's "3,1" does not match.
    EXPECT_TRUE(rows.contains(QStringLiteral(
        "<Cell ss:StyleID='s53' ss:Formula='=COUNTIF(R[-3]C:R[-1]C,&quot;1,3&quot;)'></Cell>")));
    // The closing row divides the count above by the three users, then averages the two question
    // columns to its left; it must be the very end of the text, with no line break after it.
    EXPECT_TRUE(rows.endsWith(QStringLiteral(
        "<Cell ss:StyleID='s55' ss:Formula='=(R[-1]C/3)'></Cell>"
        "<Cell ss:StyleID='s55' ss:Formula='=AVERAGE(RC[-2]:RC[-1])'></Cell></Row>")));

    // The chart control evaluates the closing rows: 1 of 3 right on Q2, 2 of 3 on Q1.
    chart::Workbook book;
    QString error;
    ASSERT_TRUE(book.load(surveyWorkbook(s, users), &error)) << error.toStdString();
    const chart::Worksheet& sheet = book.sheets().first();
    // The last used row holds the shares and the one before it the counts they are computed from.
    const int last = sheet.usedRows;
    EXPECT_EQ(sheet.valueText(last - 1, 2), QStringLiteral("1"));
    EXPECT_EQ(sheet.valueText(last - 1, 3), QStringLiteral("2"));
    // displayText needs the workbook's styles because the percent format belongs to the cell's
    // style; 1 of 3 is shown as 33.3%.
    EXPECT_EQ(sheet.displayText(last, 2, book.styles()), QStringLiteral("33.3%"));
    EXPECT_EQ(sheet.displayText(last, 3, book.styles()), QStringLiteral("66.7%"));
    // Column 4 of the closing row is the average over both questions: 33.3% and 66.7% give 50.0%.
    EXPECT_EQ(sheet.displayText(last, 4, book.styles()), QStringLiteral("50.0%"));
}

TEST(StatsWorkbookTest, surveyWithoutQuestionsStillMakesAWorkbook)
{
    Records r;
    Survey* s = survey(r, {});
    SurveyUsers users;
    // With no questions in the survey no response can be matched, so the only one counts as bad
    // and its user is not listed.
    EXPECT_EQ(users.SortResponse({response(r, "R1", "Q1", "1:1", "x", "ann")}, s), 1);
    EXPECT_EQ(users.getUsetCount(), 0);
    chart::Workbook book;
    QString error;
    EXPECT_TRUE(book.load(surveyWorkbook(s, users), &error)) << error.toStdString();
    // The average formula reaches back as many columns as there are questions, RC[-2] for two;
    // with none it would become RC[-0], so it must not be written.
    EXPECT_FALSE(surveyWorkbook(s, users).contains(QStringLiteral("RC[-0]")));
}
