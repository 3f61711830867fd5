/*
 * Builds the statistics workbook as XML Spreadsheet text with two sheets: Responses, with a legend
 * of the answers and a row per user, and Summary, with the count of each answer. The poll or
 * survey records are first turned into Column values, from which both sheets take their headers
 * and answers. SortResponse groups the raw responses by user, and getExcelFormat then writes those
 * users as rows; for surveys it depends on the answer keys that SortResponse leaves behind.
 * assemble finally puts both sheets into a fixed template whose style ids the cells refer to.
 * Question order is shared by headers, user rows and formulas and must stay the same in all of
 * them.
 */
#include "StatsWorkbook.h"

#include "AudienceRecords.h"
#include "Collection.h"
#include "Module1.h"

#include <QRegularExpression>

namespace StatsWorkbook {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Question and answer texts, user guids and answer keys pass through here on their way into the
// markup, where a bare & or < would make the workbook unreadable.
QString esc(const QString& text)
{
    return hvsc::Module1::escapeXml(text);
}

QString borders()
{
    return QStringLiteral(
        "<Borders>\r\n"
        "<Border ss:Position=\"Bottom\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>\r\n"
        "<Border ss:Position=\"Left\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>\r\n"
        "<Border ss:Position=\"Right\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>\r\n"
        "<Border ss:Position=\"Top\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>\r\n"
        "</Borders>\r\n");
}

QString centred()
{
    return QStringLiteral("<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\"/>\r\n");
}

QString buildTemplate()
{
    // The ss:ID values below are the ones the sheet functions write as ss:StyleID, so an id has to
    // be changed in both places.
    QString t = QStringLiteral(
        "<?xml version=\"1.0\"?>\r\n"
        "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
        " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
        " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\r\n"
        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
        " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\r\n"
        "<DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">\r\n"
        "<Created>2007-01-25T12:54:31Z</Created>\r\n"
        "<LastSaved>2007-01-25T17:51:00Z</LastSaved>\r\n"
        "<Version>11.6568</Version>\r\n"
        "</DocumentProperties>\r\n"
        "<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">\r\n"
        "<WindowHeight>12075</WindowHeight>\r\n"
        "<WindowWidth>14805</WindowWidth>\r\n"
        "<WindowTopX>0</WindowTopX>\r\n"
        "<WindowTopY>1560</WindowTopY>\r\n"
        "<ProtectStructure>False</ProtectStructure>\r\n"
        "<ProtectWindows>False</ProtectWindows>\r\n"
        "</ExcelWorkbook>\r\n"
        "<Styles>\r\n"
        "<Style ss:ID=\"Default\" ss:Name=\"Normal\">\r\n"
        "<Alignment ss:Vertical=\"Bottom\"/>\r\n<Borders/>\r\n<Font/>\r\n<Interior/>\r\n"
        "<NumberFormat/>\r\n<Protection/>\r\n</Style>\r\n"
        "<Style ss:ID=\"s20\" ss:Name=\"Percent\">\r\n<NumberFormat ss:Format=\"0%\"/>\r\n</Style>\r\n"
        "<Style ss:ID=\"s21\">\r\n<Font ss:Bold=\"1\"/>\r\n</Style>\r\n");
    // Green on light green: a user's survey answer that isCorrect accepts.
    t += QStringLiteral("<Style ss:ID=\"s28\">\r\n") + centred() + borders()
        + QStringLiteral("<Font ss:Color=\"#339966\"/>\r\n"
                         "<Interior ss:Color=\"#CCFFCC\" ss:Pattern=\"Solid\"/>\r\n</Style>\r\n");
    // White with a border: the survey answers not accepted, and the user cells of a poll, which
    // has no correct answers.
    t += QStringLiteral("<Style ss:ID=\"s29\">\r\n") + centred() + borders()
        + QStringLiteral("<Interior ss:Color=\"#FFFFFF\" ss:Pattern=\"Solid\"/>\r\n</Style>\r\n");
    // Marks the correct answers in the legend of a survey.
    t += QStringLiteral("<Style ss:ID=\"s32\">\r\n") + borders()
        + QStringLiteral("<Interior ss:Color=\"#CCFFCC\" ss:Pattern=\"Solid\"/>\r\n</Style>\r\n");
    t += QStringLiteral("<Style ss:ID=\"s34\">\r\n<Borders/>\r\n</Style>\r\n");
    t += QStringLiteral("<Style ss:ID=\"s36\">\r\n") + centred()
        + QStringLiteral("<Font ss:Bold=\"1\"/>\r\n</Style>\r\n");
    t += QStringLiteral("<Style ss:ID=\"s40\">\r\n") + centred()
        + QStringLiteral("<Font ss:Color=\"#339966\"/>\r\n"
                         "<Interior ss:Color=\"#FFCC99\" ss:Pattern=\"Solid\"/>\r\n</Style>\r\n");
    t += QStringLiteral("<Style ss:ID=\"s41\">\r\n"
                        "<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\" ss:WrapText=\"1\"/>\r\n"
                        "<Font x:Family=\"Swiss\" ss:Bold=\"1\"/>\r\n</Style>\r\n");
    t += QStringLiteral("<Style ss:ID=\"s45\">\r\n"
                        "<Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\"/>\r\n"
                        "<Font x:Family=\"Swiss\" ss:Bold=\"1\"/>\r\n</Style>\r\n");
    t += QStringLiteral("<Style ss:ID=\"s53\">\r\n") + centred()
        + QStringLiteral("<Interior ss:Color=\"#C0C0C0\" ss:Pattern=\"Solid\"/>\r\n</Style>\r\n");
    // The format shows a fraction as a percentage, 0.75 as 75.0%, so cells of this style must hold
    // fractions and not values up to 100.
    t += QStringLiteral("<Style ss:ID=\"s55\">\r\n") + centred()
        + QStringLiteral("<Interior ss:Color=\"#969696\" ss:Pattern=\"Solid\"/>\r\n"
                         "<NumberFormat ss:Format=\"0.0%\"/>\r\n</Style>\r\n");
    t += QStringLiteral("<Style ss:ID=\"s56\" ss:Parent=\"s20\">\r\n") + centred()
        + QStringLiteral("<Interior ss:Color=\"#969696\" ss:Pattern=\"Solid\"/>\r\n</Style>\r\n");
    // The empty Worksheet element is the marker that assemble replaces. It has to be spelled
    // exactly as there and occur once.
    t += QStringLiteral("</Styles>\r\n<Worksheet/>\r\n</Workbook>\r\n\t");
    return t;
}

// One question's column in the worksheets: its text and its answers (legend text,
// whether it is correct, count), in answer order.
struct Column {
    QString header;
    struct Answer {
        QString text;
        bool correct = false;
        int count = 0;
    };
    // The position plus one is the number shown in the legend and in the "Answer n" rows of the
    // Summary sheet; the user rows of a poll use the same number.
    QVector<Answer> answers;
};

QString headerPart(const QString& sheetName, const QVector<Column>& columns, bool responses)
{
    // Leaves the Worksheet and Table elements open: the caller adds its rows and then has to close
    // both.
    QString s = QStringLiteral("<Worksheet ss:Name='%1'>").arg(sheetName) + kCrLf
        + QStringLiteral("<Table>") + kCrLf
        + QStringLiteral("<Column ss:AutoFitWidth='0' ss:Width='140'/>") + kCrLf;
    for (int i = 0; i < columns.size(); ++i)
        s += QStringLiteral("<Column ss:AutoFitWidth='0' ss:Width='110'/>") + kCrLf;
    // Two more columns behind the questions, where a survey puts "Correct" and "Percent Correct".
    if (responses)
        for (int i = 0; i < 2; ++i)
            s += QStringLiteral("<Column ss:AutoFitWidth='0' ss:Width='60'/>") + kCrLf;
    // The first cell stays empty because column 1 holds the row labels and user ids; the questions
    // start in column 2.
    s += QStringLiteral("<Row ss:Height='50'>") + kCrLf + QStringLiteral("<Cell ss:StyleID='s41'/>") + kCrLf;
    for (const Column& c : columns)
        s += QStringLiteral("<Cell ss:StyleID='s41'><Data ss:Type='String'>") + esc(c.header)
            + QStringLiteral("</Data></Cell>") + kCrLf;
    return s + QStringLiteral("</Row>") + kCrLf;
}

int mostAnswers(const QVector<Column>& columns)
{
    // The row count of the legend and of the Summary sheet. It is 0 without questions, and then
    // neither writes such rows.
    int m = 0;
    for (const Column& c : columns)
        m = qMax(m, int(c.answers.size()));
    return m;
}

QString legendRows(const QVector<Column>& columns, bool markCorrect)
{
    QString s;
    // Row r holds answer r of each question, so the answers of a question read downwards under its
    // header.
    for (int r = 1; r <= mostAnswers(columns); ++r) {
        s += legendRowStart();
        for (int p = 1; p <= columns.size(); ++p) {
            const Column& c = columns.at(p - 1);
            if (r > c.answers.size())
                continue;
            const Column::Answer& a = c.answers.at(r - 1);
            // Questions with fewer answers write no cell, so the position is given explicitly. The
            // cell of question 2 gets index 3, as column 1 is the label column.
            s += QStringLiteral("<Cell ss:Index='%1'").arg(p + 1);
            if (markCorrect && a.correct)
                s += QStringLiteral(" ss:StyleID='s32'");
            // arg is applied before the answer text is appended, so a "%1" within that text stays
            // as it is.
            s += QStringLiteral("><Data ss:Type='String'>%1 - ").arg(r) + esc(a.text)
                + QStringLiteral("</Data></Cell>") + kCrLf;
        }
        s += rowEnd();
    }
    return s;
}

QString summarySheet(const QVector<Column>& columns)
{
    QString s = headerPart(QStringLiteral("Summary"), columns, false);
    for (int r = 1; r <= mostAnswers(columns); ++r) {
        s += QStringLiteral("<Row>") + kCrLf
            + QStringLiteral("<Cell ss:StyleID='s45'><Data ss:Type='String'>Answer %1</Data></Cell>").arg(r)
            + kCrLf;
        // As in the legend, a question without an answer r is left out and the index keeps the
        // others in place. The counts are written as Number cells so that the spreadsheet can
        // calculate with them.
        for (int p = 1; p <= columns.size(); ++p) {
            const Column& c = columns.at(p - 1);
            if (r <= c.answers.size())
                s += QStringLiteral("<Cell ss:Index='%1'><Data ss:Type='Number'>%2</Data></Cell>")
                         .arg(p + 1)
                         .arg(c.answers.at(r - 1).count)
                    + kCrLf;
        }
        s += rowEnd();
    }
    return s + QStringLiteral("</Table>") + kCrLf + QStringLiteral("</Worksheet>") + kCrLf;
}

QString closeSheet()
{
    return QStringLiteral("</Table>") + kCrLf + QStringLiteral("</Worksheet>") + kCrLf;
}

// Reads the 1-based Collection into a 0-based list, leaving out entries that are not a T; a null
// collection gives an empty list. Headers, keys and user rows all number their questions through
// this function, so they agree even when an entry is left out. The list does not own the records.
template <class T>
QList<T*> itemsOf(Collection* list)
{
    QList<T*> items;
    if (!list)
        return items;
    for (int i = 1; i <= list->Count(); ++i)
        if (T* item = list->itemAs<T>(i))
            items.append(item);
    return items;
}

QVector<Column> pollColumns(Collection* pollList)
{
    QVector<Column> columns;
    for (PollQuestion* q : itemsOf<PollQuestion>(pollList)) {
        Column c;
        c.header = q->questionTxt();
        // Polls know no correct answer, so the flag is false throughout.
        for (PollAnswer* a : itemsOf<PollAnswer>(q->answers()))
            c.answers.append({a->answerTxt(), false, a->count()});
        columns.append(c);
    }
    return columns;
}

QVector<Column> surveyColumns(Survey* survey)
{
    QVector<Column> columns;
    for (SurveyQuestion* q : itemsOf<SurveyQuestion>(survey ? survey->questions() : nullptr)) {
        Column c;
        c.header = q->questionTxt();
        for (SurveyAnswer* a : itemsOf<SurveyAnswer>(q->answers()))
            c.answers.append({a->answerTxt(), a->correct(), a->count()});
        columns.append(c);
    }
    return columns;
}

// A fraction as decimal text with a point, 15 significant digits, no trailing zeros.
QString fractionText(double value)
{
    // The Number cells need a point whatever the locale, which QString::number gives: 2 of 3
    // becomes 0.666666666666667 and 3 of 4 becomes 0.75.
    return value == 0 ? QStringLiteral("0") : QString::number(value, 'g', 15);
}

QString joinNumbers(const QVector<int>& numbers)
{
    // 1 and 3 give "1,3", no numbers give an empty text. Answer keys and user answers are both
    // written this way, which lets isCorrect compare them as text.
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return parts.join(QLatin1Char(','));
}

}  // namespace

const QString& excelTemplate()
{
    // Built on the first call and kept for the later ones.
    static const QString text = buildTemplate();
    return text;
}

QString assemble(const QString& responses, const QString& summary)
{
    // Works on a copy, so the kept template still has its marker for the next workbook.
    QString workbook = excelTemplate();
    return workbook.replace(QStringLiteral("<Worksheet/>"), responses + summary, Qt::CaseSensitive);
}

QString legendRowStart()
{
    return QStringLiteral("<Row>") + kCrLf + QStringLiteral("<Cell ss:StyleID='s21'/>") + kCrLf;
}

QString rowEnd()
{
    return QStringLiteral("</Row>") + kCrLf;
}

// ---- polls ---------------------------------------------------------------------------

void PollUserAnswer::AddAnswer(int answerNumber, const QDateTime& answerDate)
{
    // The two lists run in parallel: the date at an index belongs to the number at that index. A
    // further answer to the same poll is added, not put in place of the first.
    answer.append(answerNumber);
    answerDt.append(answerDate);
}

QString PollUserAnswer::GetAnswer() const
{
    return joinNumbers(answer);
}

void PollUser::SetAnswerForQuestion(const QString& pollGuid, int answerNumber, const QDateTime& dt)
{
    // questionKeys_ and questionAnswers_ are parallel too, so a new poll must be appended to both
    // before the index is used.
    qsizetype at = questionKeys_.indexOf(pollGuid);
    if (at < 0) {
        questionKeys_.append(pollGuid);
        questionAnswers_.emplace_back();
        at = questionKeys_.size() - 1;
    }
    questionAnswers_.at(std::size_t(at)).AddAnswer(answerNumber, dt);
}

QString PollUser::GetAnswer(const QString& qGuid) const
{
    const qsizetype at = questionKeys_.indexOf(qGuid);
    // A poll the user did not answer gives an empty text and so an empty cell.
    return at < 0 ? QString() : questionAnswers_.at(std::size_t(at)).GetAnswer();
}

int PollUsers::SortResponse(const QVariantList& respList, Collection* pollList)
{
    // Counts the responses that could not be used: a wrong record type, an unknown poll, or an
    // answer id that the poll does not have.
    int skipped = 0;
    const QList<PollQuestion*> polls = itemsOf<PollQuestion>(pollList);
    for (const QVariant& item : respList) {
        auto* pr = qobject_cast<PollResponse*>(item.value<QObject*>());
        if (!pr) {
            ++skipped;
            continue;
        }
        // The answer is the one of its poll whose id the response names.
        int number = 0;
        for (PollQuestion* q : polls) {
            if (q->guid() != pr->pollGuid())
                continue;
            // The response names the answer by its id written as text, while the sheet shows its
            // position. With the ids 41, 42 and 43, a response naming "42" gets number 2.
            const QList<PollAnswer*> answers = itemsOf<PollAnswer>(q->answers());
            for (int i = 0; i < answers.size() && number == 0; ++i)
                if (QString::number(answers.at(i)->answerID()) == pr->answerGuid().trimmed())
                    number = i + 1;
            break;
        }
        // Numbers start at 1, so 0 means nothing was found. Leaving before the user is looked up
        // keeps someone without a usable response out of the sheet.
        if (number == 0) {
            ++skipped;
            continue;
        }
        // Users stay in the order of their first usable response.
        auto user = std::find_if(users_.begin(), users_.end(),
                                 [pr](const PollUser& u) { return u.guid() == pr->userGuid(); });
        if (user == users_.end()) {
            users_.emplace_back();
            users_.back().Init(pr->userGuid());
            // Adding an element can invalidate iterators, so this one is taken anew from the end.
            user = users_.end() - 1;
        }
        user->SetAnswerForQuestion(pr->pollGuid(), number, pr->responseDt());
    }
    return skipped;
}

QString PollUsers::getExcelFormat(Collection* pollList) const
{
    const QList<PollQuestion*> polls = itemsOf<PollQuestion>(pollList);
    QString s;
    for (const PollUser& user : users_) {
        s += QStringLiteral("<Row>") + kCrLf + QStringLiteral("<Cell><Data ss:Type='String'>")
            + esc(user.guid()) + QStringLiteral("</Data></Cell>");
        // Writes a cell for each poll, empty or not, so the cells line up with the headers without
        // an index. The type is String because several answers are joined as in "1,3".
        for (PollQuestion* q : polls)
            s += QStringLiteral("<Cell ss:StyleID='s29'><Data ss:Type='String'>")
                + esc(user.GetAnswer(q->guid())) + QStringLiteral("</Data></Cell>");
        s += QStringLiteral("</Row>") + kCrLf;
    }
    return s;
}

QString pollWorkbook(Collection* pollList, const QVariantList& responses, int* userCount)
{
    // The same columns serve both sheets. userCount must not be null: it is set to 0 first and
    // raised only when there are responses.
    const QVector<Column> columns = pollColumns(pollList);
    QString sheet = headerPart(QStringLiteral("Responses"), columns, true) + legendRows(columns, false);
    *userCount = 0;
    if (!responses.isEmpty()) {
        sheet += QStringLiteral("<Row>")
            + QStringLiteral("<Cell ss:StyleID='s21'><Data ss:Type='String'>User ID</Data></Cell></Row>");
        PollUsers users;
        users.SortResponse(responses, pollList);
        sheet += users.getExcelFormat(pollList);
        *userCount = users.getUserCount();
    }
    sheet += closeSheet();
    return assemble(sheet, summarySheet(columns));
}

// ---- surveys -------------------------------------------------------------------------

int answerNumber(int row, int column, int colCount)
{
    // Counts the cells of the answer grid row by row from 1: with 3 columns, row 2, column 1 is (2
    // - 1) * 3 + 1 = 4. With a single column the number is the row.
    return (row - 1) * colCount + column;
}

QString answerKey(const SurveyQuestion& q)
{
    // The numbers of the correct answers in the order of the answer list, for example "1,3". A
    // question with no correct answer gets an empty key.
    QVector<int> numbers;
    for (SurveyAnswer* a : itemsOf<SurveyAnswer>(q.answers()))
        if (a->correct())
            numbers.append(answerNumber(a->row(), a->col(), q.colCount()));
    return joinNumbers(numbers);
}

QString SurveyUserAnswer::GetAnswer() const
{
    return joinNumbers(answer);
}

void SurveyUserAnswer::setCorrect(bool value)
{
    // The first call sets the value, later ones can only lower it: true and then false gives
    // false, and a further true does not bring it back.
    correct_ = assigned_ ? (correct_ && value) : value;
    assigned_ = true;
}

bool SurveyUserQ::AddAnswer(const QString& guid, const QString& answer, const QDateTime& dt,
                            const QString& answerTxt, const SurveyQuestion& q)
{
    int number = 0;
    // An empty answer is accepted and makes an entry without numbers, which differs from no entry
    // at all: isCorrect reports the latter as "(skipped)".
    if (!answer.isEmpty()) {
        // Expects "row:column", with spaces allowed around the numbers. At most five digits each
        // means that toInt cannot overflow.
        static const QRegularExpression cell(QStringLiteral("^\\s*(\\d{1,5})\\s*:\\s*(\\d{1,5})\\s*$"));
        const QRegularExpressionMatch m = cell.match(answer);
        // Refused before the lists are touched, so a malformed answer leaves nothing behind.
        if (!m.hasMatch())
            return false;
        number = answerNumber(m.captured(1).toInt(), m.captured(2).toInt(), q.colCount());
    }
    // Answers with the same guid are collected in one entry; keys_ and answers_ grow together and
    // share their index.
    qsizetype at = keys_.indexOf(guid);
    if (at < 0) {
        keys_.append(guid);
        answers_.emplace_back();
        at = keys_.size() - 1;
    }
    SurveyUserAnswer& set = answers_.at(std::size_t(at));
    // An answer that matches none of the question's answers leaves the correct state unchanged,
    // though its number is still added below.
    for (SurveyAnswer* a : itemsOf<SurveyAnswer>(q.answers()))
        if (a->guid() == answer)
            set.setCorrect(a->correct());
    if (!answer.isEmpty()) {
        // Three parallel lists: number, date and text of one answer share an index.
        set.answer.append(number);
        set.answerDt.append(dt);
        set.answerTxt.append(answerTxt);
    }
    return true;
}

void SurveyUser::Init(const QString& guid, int questionCount)
{
    guid_ = guid;
    // One slot per question in survey order. Answers held from before are dropped, and a negative
    // count is taken as 0.
    slots_.assign(std::size_t(qMax(0, questionCount)), SurveyUserQ());
}

bool SurveyUser::SetAnswerForQuestion(int slot, const SurveyQuestion& q, const SurveyResponse& sr)
{
    if (slot < 0 || slot >= int(slots_.size()))
        return false;
    return slots_.at(std::size_t(slot)).AddAnswer(sr.guid(), sr.answerGuid(), sr.responseDt(),
                                                  sr.answerTxt(), q);
}

const SurveyUserQ* SurveyUser::GetQuestion(int index) const
{
    return index >= 0 && index < int(slots_.size()) ? &slots_.at(std::size_t(index)) : nullptr;
}

int SurveyUsers::SortResponse(const QVariantList& respList, Survey* survey)
{
    const QList<SurveyQuestion*> questions = itemsOf<SurveyQuestion>(survey ? survey->questions() : nullptr);
    int skipped = 0;
    for (const QVariant& item : respList) {
        auto* sr = qobject_cast<SurveyResponse*>(item.value<QObject*>());
        int slot = -1;
        // The slot is the position of the question in the survey. A record of another type makes
        // sr null, so the loop does not run and the response counts as skipped.
        for (int i = 0; sr && i < questions.size() && slot < 0; ++i)
            if (questions.at(i)->guid() == sr->questionGuid())
                slot = i;
        if (slot < 0) {
            ++skipped;
            continue;
        }
        auto user = std::find_if(users_.begin(), users_.end(),
                                 [sr](const SurveyUser& u) { return u.guid() == sr->userGuid(); });
        // A new user is filled on the side and stored only after the answer was accepted.
        // Otherwise one malformed response would add a user without answers to the rows and to the
        // user count.
        SurveyUser candidate;
        const bool isNew = user == users_.end();
        if (isNew)
            candidate.Init(sr->userGuid(), int(questions.size()));
        SurveyUser& target = isNew ? candidate : *user;
        if (!target.SetAnswerForQuestion(slot, *questions.at(slot), *sr)) {
            ++skipped;
            continue;
        }
        if (isNew)
            users_.push_back(std::move(candidate));
    }
    // One key per question, in slot order. getExcelFormat takes its number of questions from this
    // list, so SortResponse has to run before it, even with no responses at all.
    answerKeys_.clear();
    for (SurveyQuestion* q : questions)
        answerKeys_ << answerKey(*q);
    return skipped;
}

bool SurveyUsers::isCorrect(const SurveyUser& user, int slot, QString* text) const
{
    // Reads the first entry of the slot and compares its joined numbers with the key as text: for
    // the key "1,3" neither "1" nor "1,2" is right.
    const SurveyUserQ* q = user.GetQuestion(slot);
    if (!q || q->answers().empty()) {
        *text = QStringLiteral("(skipped)");
        return false;
    }
    *text = q->answers().front().GetAnswer();
    return *text == answerKeys_.value(slot);
}

QString SurveyUsers::getExcelFormat() const
{
    static const QRegularExpression oneNumber(QStringLiteral("^\\d+$"));
    const int n = int(answerKeys_.size());
    QString s;
    for (const SurveyUser& user : users_) {
        s += QStringLiteral("<Row>") + kCrLf + QStringLiteral("<Cell><Data ss:Type='String'>")
            + esc(user.guid()) + QStringLiteral("</Data></Cell>");
        int correct = 0;
        for (int k = 0; k < n; ++k) {
            QString text;
            const bool right = isCorrect(user, k, &text);
            if (right)
                ++correct;
            // A Number cell only for a single answer number.
            const bool number = oneNumber.match(text).hasMatch();
            // "4" becomes a Number cell, while "1,3" and "(skipped)" must be String, since they do
            // not parse as numbers.
            s += QStringLiteral("<Cell ss:StyleID='%1'><Data ss:Type='%2'>")
                     .arg(right ? QStringLiteral("s28") : QStringLiteral("s29"),
                          number ? QStringLiteral("Number") : QStringLiteral("String"))
                + esc(text) + QStringLiteral("</Data></Cell>");
        }
        s += QStringLiteral("<Cell ss:StyleID='s53'><Data ss:Type='Number'>%1</Data></Cell>").arg(correct);
        // The share of right answers as a fraction: 3 of 4 is written as 0.75 and shown as 75.0%.
        // Without questions it is 0, which avoids a division by zero.
        s += QStringLiteral("<Cell ss:StyleID='s55'><Data ss:Type='Number'>")
            + fractionText(n > 0 ? double(correct) / n : 0.0) + QStringLiteral("</Data></Cell>");
        s += QStringLiteral("</Row>") + kCrLf;
    }

    // The formulas below reach back u rows, so the Correct row has to follow the user rows
    // directly. There must be at least one user, as u is also a divisor; the survey page checks
    // this before it builds the workbook.
    const int u = int(users_.size());
    s += QStringLiteral("<Row>") + kCrLf
        + QStringLiteral("<Cell ss:StyleID='s45'><Data ss:Type='String'>Correct</Data></Cell>");
    // Counts the users whose cell equals the key. With 5 users and key 4 the formula is
    // =COUNTIF(R[-5]C:R[-1]C,"4"); the quotes around the key are escaped along with it for the
    // attribute.
    for (const QString& key : answerKeys_)
        s += QStringLiteral("<Cell ss:StyleID='s53' ss:Formula='=COUNTIF(R[-%1]C:R[-1]C,").arg(u)
            + esc(QStringLiteral("\"") + key + QStringLiteral("\"")) + QStringLiteral(")'></Cell>");
    // Under the two result columns: the sum of the users' right answers, then the average of their
    // percentages.
    s += QStringLiteral("<Cell ss:StyleID='s53' ss:Formula='=SUM(R[-%1]C:R[-1]C)'></Cell>").arg(u);
    s += QStringLiteral("<Cell ss:StyleID='s55' ss:Formula='=AVERAGE(R[-%1]C:R[-1]C)'></Cell>").arg(u);
    s += QStringLiteral("</Row>");

    s += QStringLiteral("<Row>") + kCrLf
        + QStringLiteral("<Cell ss:StyleID='s45'><Data ss:Type='String'>Percent Correct</Data></Cell>");
    // R[-1]C is the count in the Correct row just above, so this row must come straight after it.
    for (int k = 0; k < n; ++k)
        s += QStringLiteral("<Cell ss:StyleID='s55' ss:Formula='=(R[-1]C/%1)'></Cell>").arg(u);
    // Without questions there is nothing to average.
    if (n > 0)
        s += QStringLiteral("<Cell ss:StyleID='s55' ss:Formula='=AVERAGE(RC[-%1]:RC[-1])'></Cell>").arg(n);
    s += QStringLiteral("</Row>");
    return s;
}

QString surveyResponsesHead(Survey* survey)
{
    const QVector<Column> columns = surveyColumns(survey);
    const int n = int(columns.size());
    return headerPart(QStringLiteral("Responses"), columns, true) + legendRows(columns, true)
        + QStringLiteral("<Row>") + kCrLf
        + QStringLiteral("<Cell ss:StyleID='s21'><Data ss:Type='String'>User ID</Data></Cell>")
        + QStringLiteral("<Cell ss:StyleID='s41' ss:Index='%1'><Data ss:Type='String'>Correct</Data></Cell>")
              .arg(n + 2)
        + QStringLiteral("<Cell ss:StyleID='s41' ss:Index='%1'><Data ss:Type='String'>Percent Correct</Data>"
                         "</Cell></Row>")
              .arg(n + 3)
        + kCrLf;
}

QString surveyWorkbook(Survey* survey, const SurveyUsers& users)
{
    // The users must have been sorted with this same survey, since their slots and keys follow its
    // question order and the headers do too. closeSheet ends the elements that headerPart opened.
    const QString responses = surveyResponsesHead(survey) + users.getExcelFormat() + closeSheet();
    return assemble(responses, summarySheet(surveyColumns(survey)));
}

}  // namespace StatsWorkbook
