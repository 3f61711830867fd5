// The Polls and Surveys/Quizzes pages of the statistics report: the questions
// of the presentation's polls and surveys, a results grid of the chosen
// question, and "Data Visualization", which builds the statistics workbook
// and shows it in the modal poll or survey results window.

#include "StatsControl.h"

#include "AudienceRecords.h"
#include "Common.h"
#include "HVService.h"
#include "Prompter.h"
#include "ResultsVisualization.h"
#include "StatsWorkbook.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>
#include <memory>

// The widgets and records of the two pages, owned by the control.
class StatsResultsPages : public QObject {
public:
    explicit StatsResultsPages(QObject* parent) : QObject(parent) {}

    // Null until a load returns at least one question. Collection items count from 1 and combo
    // indexes from 0, so the handlers look up index + 1.
    std::unique_ptr<Collection> pollList;
    QComboBox* pollQuestionCombo = nullptr;
    QTableWidget* poll = nullptr;
    QPushButton* pollVis = nullptr;

    std::unique_ptr<Collection> surveyList;
    // The survey picked in surveyListCombo, with its questions and answers; the entry in
    // surveyList supplies the guid to fetch it by. The question combo and dataVis both read from
    // here and do nothing while it is null.
    std::unique_ptr<Survey> currentSurvey;
    QComboBox* surveyListCombo = nullptr;
    QComboBox* surveyQuestionCombo = nullptr;
    QTableWidget* surveyGrid = nullptr;
    QPushButton* dataVis = nullptr;
};

namespace {

// Builds the page's widgets, named as the control's other pages name theirs.
QLabel* namedLabel(QWidget* page, const QString& text, const char* name)
{
    auto* label = new QLabel(text, page);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QComboBox* namedCombo(QWidget* page, const char* name)
{
    auto* combo = new QComboBox(page);
    combo->setObjectName(QString::fromLatin1(name));
    return combo;
}

// "Data Visualization", disabled until the page has something to show.
QPushButton* visualizationButton(QWidget* page, const char* name)
{
    auto* button = new QPushButton(QStringLiteral("Data Visualization"), page);
    button->setObjectName(QString::fromLatin1(name));
    button->setEnabled(false);
    return button;
}

void clearGrid(QTableWidget* grid)
{
    // Spans belong to the view, not to the items, so clearContents leaves them and they are
    // cleared on their own.
    grid->clearContents();
    grid->clearSpans();
    grid->setRowCount(0);
}

QTableWidget* resultsGrid(QWidget* page, const char* name)
{
    // The column count is fixed at six: titleRow and the cell lists of both pages are written for
    // it, and fitColumns tells a title by a join as wide as the grid.
    auto* grid = new QTableWidget(0, 6, page);
    grid->setObjectName(QString::fromLatin1(name));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setShowGrid(false);
    grid->setWordWrap(true);
    return grid;
}

// Column widths are given in twips (15 to a pixel).
void setColumnTwips(QTableWidget* grid, std::initializer_list<int> twips)
{
    // 3000 twips become 200 pixels and 150 become 10; no column gets narrower than 4 pixels.
    int column = 0;
    for (int t : twips)
        grid->setColumnWidth(column++, qMax(4, t / 15));
    grid->horizontalHeader()->setStretchLastSection(false);
    // Kept on the grid so that fitColumns can start again from these widths for each question
    // shown.
    grid->setProperty("twips", QVariant::fromValue(QList<int>(twips)));
}

// Widens the columns whose texts do not fit the given widths; a joined cell
// that does not fit widens its first column. The title row (all six joined) wraps.
void fitColumns(QTableWidget* grid)
{
    const QList<int> twips = grid->property("twips").value<QList<int>>();
    // Back to the given widths first, or a long answer of an earlier question would keep its
    // column wide for the later ones.
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, c < twips.size() ? qMax(4, twips.at(c) / 15) : 40);
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            QTableWidgetItem* item = grid->item(r, c);
            const int span = grid->columnSpan(r, c);
            if (!item || item->text().isEmpty() || span >= grid->columnCount())
                continue;
            // columnSpan reports the width of the join for its covered cells too. Such a cell
            // repeats the text of its left neighbour; measuring it again would start the width sum
            // at the wrong column.
            if (c > 0 && grid->columnSpan(r, c - 1) > 1 && grid->item(r, c - 1)
                && grid->item(r, c - 1)->text() == item->text())
                continue;  // inside a joined cell
            int width = 0;
            for (int k = c; k < c + span; ++k)
                width += grid->columnWidth(k);
            // The 12 pixels leave room around the text. With the poll widths an answer has 200 +
            // 33 = 233 pixels; if 250 are needed, its first column grows by 17 to 217. Later rows
            // are measured against the widened columns.
            const int needed = QFontMetrics(item->font()).horizontalAdvance(item->text()) + 12;
            if (needed > width)
                grid->setColumnWidth(c, grid->columnWidth(c) + needed - width);
        }
    }
}

int addRow(QTableWidget* grid, const QStringList& cells)
{
    const int row = grid->rowCount();
    grid->insertRow(row);
    // Texts beyond the last column are dropped, and columns without a text get no item, which is
    // why the other helpers test item() for null.
    for (int c = 0; c < cells.size() && c < grid->columnCount(); ++c)
        grid->setItem(row, c, new QTableWidgetItem(cells.at(c)));
    return row;
}

// Joins the row's neighbouring cells that hold the same text into one.
void mergeRow(QTableWidget* grid, int row)
{
    int start = 0;
    const auto textAt = [grid, row](int c) { return grid->item(row, c) ? grid->item(row, c)->text() : QString(); };
    // The loop runs one step past the last column so that a run ending there is closed too. For
    // the cells "", "", "Red", "Red", "3 votes", "30%" the run from column 2 ends at c = 4 and
    // gets a span of 2. Empty cells are not joined, so the indent columns stay separate.
    for (int c = 1; c <= grid->columnCount(); ++c) {
        if (c < grid->columnCount() && textAt(c) == textAt(start) && !textAt(start).isEmpty())
            continue;
        if (c - start > 1)
            grid->setSpan(row, start, 1, c - start);
        start = c;
    }
}

void setBold(QTableWidget* grid, int row, int column)
{
    // font() returns a copy, so the changed font has to be set again. A cell without an item is
    // left alone.
    if (QTableWidgetItem* item = grid->item(row, column)) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
}

// count out of total as a whole percentage, halves to the even number; 0 without responses.
int percentOf(int count, int total)
{
    if (total <= 0)
        return 0;
    // nearbyint follows the current rounding mode, by default to the nearest even number: 1 of 8
    // is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38. Each row is rounded alone, so three
    // answers with one vote each show 33% three times above a total of 100%.
    return int(std::nearbyint(double(count) * 100.0 / double(total)));
}

void titleRow(QTableWidget* grid, const QString& title)
{
    // The title is put in all six columns so that mergeRow makes one cell of them. The joined cell
    // shows the item of column 0, so that is the one set bold; the double height gives a wrapped
    // title room.
    const int row = addRow(grid, QStringList(6, title));
    setBold(grid, row, 0);
    mergeRow(grid, row);
    grid->setRowHeight(row, grid->rowHeight(row) * 2);
}

// Owns the records of a result array for the time it is used.
struct OwnedArray {
    // The variants hold plain object pointers, which the list does not delete by itself. Use one
    // instance per array: a copy would delete the same objects a second time.
    explicit OwnedArray(QVariantList items) : items(std::move(items)) {}
    ~OwnedArray()
    {
        // A variant without an object yields null, and deleting null does nothing.
        for (const QVariant& v : items)
            delete v.value<QObject*>();
    }
    QVariantList items;
};

}  // namespace

StatsResultsPages* StatsControl::resultsPages()
{
    // Both pages are built together on the first call, whichever of them is loaded first. Later
    // calls return the same object, so the connections below are made once.
    if (resultsPages_)
        return resultsPages_;
    auto* p = new StatsResultsPages(this);
    resultsPages_ = p;

    // Polls.
    auto* polls = new QGridLayout(pollsPage_);
    p->pollQuestionCombo = namedCombo(pollsPage_, "PollQuestionCombo");
    p->poll = resultsGrid(pollsPage_, "poll");
    setColumnTwips(p->poll, {150, 200, 3000, 500, 1100, 600});
    p->pollVis = visualizationButton(pollsPage_, "pollVis");
    polls->addWidget(namedLabel(pollsPage_, QStringLiteral("Poll Question"), "Label15"), 0, 0);
    polls->addWidget(p->pollQuestionCombo, 0, 1);
    polls->addWidget(p->pollVis, 0, 2);
    polls->addWidget(p->poll, 1, 0, 1, 3);
    polls->setColumnStretch(1, 1);
    // Runs on a choice by the user and when loadPolls emits the signal itself. It draws the whole
    // grid anew from the record; nothing is fetched here.
    connect(p->pollQuestionCombo, &QComboBox::currentIndexChanged, this, [this, p](int index) {
        PollQuestion* q = p->pollList ? p->pollList->itemAs<PollQuestion>(index + 1) : nullptr;
        if (!q)
            return;
        QTableWidget* grid = p->poll;
        clearGrid(grid);
        titleRow(grid, q->questionTxt());
        // The percentages are taken of the question's own response count, not of the sum of the
        // answer counts.
        const int total = q->responseCount();
        for (int i = 1; q->answers() && i <= q->answers()->Count(); ++i) {
            PollAnswer* a = q->answers()->itemAs<PollAnswer>(i);
            if (!a)
                continue;
            // The answer text stands in columns 2 and 3 so that mergeRow gives it the width of
            // both, while the Total row below uses column 3 alone.
            const int row = addRow(grid, {QString(), QString(), a->answerTxt(), a->answerTxt(),
                                          QStringLiteral("%1 votes").arg(a->count()),
                                          QStringLiteral("%1%").arg(percentOf(a->count(), total))});
            mergeRow(grid, row);
        }
        addRow(grid, {QString(), QString(), QString(), QStringLiteral("Total"),
                      QStringLiteral("%1 votes").arg(total),
                      total == 0 ? QStringLiteral("0%") : QStringLiteral("100%")});
        addRow(grid, QStringList(6, QString()));
        // Must come after the rows and their joins are complete, since it measures the texts and
        // reads the spans.
        fitColumns(grid);
    });
    connect(p->pollVis, &QPushButton::clicked, this, [this, p] {
        if (!p->pollList || !service_)
            return;
        // Fetched at each click. The records are deleted when this handler ends, which is after
        // the modal window has closed.
        const OwnedArray responses(service_->getPollResponses(deploymentGuid_));
        int userCount = 0;
        const QString workbook = StatsWorkbook::pollWorkbook(p->pollList.get(), responses.items, &userCount);
        PollVisualization window(this);
        if (window.Init(workbook, p->pollList->Count(), userCount))
            window.exec();
    });

    // Surveys and quizzes.
    auto* surveys = new QGridLayout(surveysPage_);
    p->surveyListCombo = namedCombo(surveysPage_, "surveyListCombo");
    p->surveyQuestionCombo = namedCombo(surveysPage_, "surveyQuestionCombo");
    p->surveyGrid = resultsGrid(surveysPage_, "surveyGrid");
    setColumnTwips(p->surveyGrid, {130, 220, 3000, 850, 600, 600});
    p->dataVis = visualizationButton(surveysPage_, "dataVis");
    surveys->addWidget(namedLabel(surveysPage_, QStringLiteral("Survey Name"), "Label10"), 0, 0);
    surveys->addWidget(p->surveyListCombo, 0, 1);
    surveys->addWidget(p->dataVis, 0, 2);
    surveys->addWidget(namedLabel(surveysPage_, QStringLiteral("Question"), "qlabel"), 1, 0);
    surveys->addWidget(p->surveyQuestionCombo, 1, 1, 1, 2);
    surveys->addWidget(p->surveyGrid, 2, 0, 1, 3);
    surveys->setColumnStretch(1, 1);
    connect(p->surveyListCombo, &QComboBox::currentIndexChanged, this, [this, p](int index) {
        Survey* chosen = p->surveyList ? p->surveyList->itemAs<Survey>(index + 1) : nullptr;
        if (!chosen || !service_)
            return;
        // The previous survey is deleted here, even when the service returns nothing. The question
        // combo then still lists its texts, but its handler finds no survey and leaves the grid
        // alone.
        p->currentSurvey.reset(service_->getSurveySummary(deploymentGuid_, chosen->guid()));
        if (!p->currentSurvey)
            return;  // the questions and the grid stay as they were
        // A survey without questions shows an empty grid, not the last survey's.
        clearGrid(p->surveyGrid);
        {
            // Clearing and filling the combo changes its current index, which would run the
            // question handler on a half-filled list. The block ends with this scope, before the
            // emit below.
            const QSignalBlocker quiet(p->surveyQuestionCombo);
            p->surveyQuestionCombo->clear();
            Collection* questions = p->currentSurvey->questions();
            for (int i = 1; questions && i <= questions->Count(); ++i)
                if (SurveyQuestion* q = questions->itemAs<SurveyQuestion>(i))
                    p->surveyQuestionCombo->addItem(q->questionTxt());
            if (p->surveyQuestionCombo->count() > 0)
                p->surveyQuestionCombo->setCurrentIndex(0);
        }
        // The index change was made silently, so the signal is sent by hand to draw the first
        // question.
        if (p->surveyQuestionCombo->count() > 0)
            emit p->surveyQuestionCombo->currentIndexChanged(0);
    });
    connect(p->surveyQuestionCombo, &QComboBox::currentIndexChanged, this, [p](int index) {
        Collection* questions = p->currentSurvey ? p->currentSurvey->questions() : nullptr;
        SurveyQuestion* q = questions ? questions->itemAs<SurveyQuestion>(index + 1) : nullptr;
        if (!q)
            return;
        QTableWidget* grid = p->surveyGrid;
        clearGrid(grid);
        titleRow(grid, q->questionTxt());
        const int total = q->responseCount();
        for (int i = 1; q->answers() && i <= q->answers()->Count(); ++i) {
            SurveyAnswer* a = q->answers()->itemAs<SurveyAnswer>(i);
            if (!a)
                continue;
            // Column 1 marks a correct answer with an X, set bold after the row is joined. The
            // text is doubled for mergeRow as on the poll page; percentage and count follow.
            const int row = addRow(grid, {QString(), a->correct() ? QStringLiteral("X") : QString(),
                                          a->answerTxt(), a->answerTxt(),
                                          QStringLiteral("%1%").arg(percentOf(a->count(), total)),
                                          QString::number(a->count())});
            mergeRow(grid, row);
            setBold(grid, row, 1);
        }
        // The label fills columns 3 and 4, which are joined; the joined cell takes the alignment
        // of its first item, the one in column 3. Skipped questions are listed apart and do not
        // enter the total used for the percentages.
        for (const auto& [label, count] :
             {std::pair{QStringLiteral("Total Respondents"), total},
              std::pair{QStringLiteral("(skipped question)"), q->nonresponseCount()}}) {
            const int row = addRow(grid, {QString(), QString(), QString(), label, label, QString::number(count)});
            grid->item(row, 3)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            mergeRow(grid, row);
        }
        addRow(grid, QStringList(6, QString()));
        fitColumns(grid);
    });
    connect(p->dataVis, &QPushButton::clicked, this, [this, p] {
        if (!p->currentSurvey || !service_)
            return;
        // Cleared before the read, so that an error found afterwards comes from this read and not
        // from an earlier call.
        service_->clearLastError();
        const OwnedArray responses(service_->getSurveyResponses(deploymentGuid_, p->currentSurvey->guid()));
        // A read that failed tells nothing of the respondents: it says what failed instead.
        if (service_->lastErrID() != HVService::NoError) {
            service_->showLastFailure();
            return;
        }
        StatsWorkbook::SurveyUsers users;
        // SortResponse passes over responses it cannot assign, so users may stay empty even with a
        // filled array. The count below is therefore tested on the users, not on the array.
        if (!Common::IsArrayUnallocated(responses.items))
            users.SortResponse(responses.items, p->currentSurvey.get());
        // Responses that could all not be read leave nobody to show either.
        if (users.getUsetCount() == 0) {
            Prompter::instance().message(this, QStringLiteral("There are currently no respondents to the survey/quiz"),
                                         QStringLiteral("No respondents"), QMessageBox::Ok);
            return;
        }
        const QString workbook = StatsWorkbook::surveyWorkbook(p->currentSurvey.get(), users);
        Collection* questions = p->currentSurvey->questions();
        SurveyVisualization window(this);
        if (window.Init(workbook, questions ? questions->Count() : 0, users.getUsetCount()))
            window.exec();
    });
    return p;
}

void StatsControl::loadPolls()
{
    StatsResultsPages* p = resultsPages();
    // The new list is held locally and replaces the old one only when it has entries, so the combo
    // and its records keep matching after a failed or empty read.
    std::unique_ptr<Collection> list(service_ ? service_->getPollSummaryResults(deploymentGuid_) : nullptr);
    if (!list || list->Count() == 0)
        return;  // the page keeps what it showed
    // The records must be in place before the signal is emitted, because the handler looks the
    // question up in them.
    p->pollList = std::move(list);
    {
        const QSignalBlocker quiet(p->pollQuestionCombo);
        p->pollQuestionCombo->clear();
        for (int i = 1; i <= p->pollList->Count(); ++i)
            if (PollQuestion* q = p->pollList->itemAs<PollQuestion>(i))
                p->pollQuestionCombo->addItem(q->questionTxt());
        p->pollQuestionCombo->setCurrentIndex(0);
    }
    // Sent by hand since the block above swallowed the index change; it draws the first poll.
    emit p->pollQuestionCombo->currentIndexChanged(0);
    p->pollVis->setEnabled(true);
}

void StatsControl::loadSurveys()
{
    StatsResultsPages* p = resultsPages();
    std::unique_ptr<Collection> list(service_ ? service_->getSurveyList(deploymentGuid_) : nullptr);
    if (!list || list->Count() == 0)
        return;
    p->surveyList = std::move(list);
    {
        const QSignalBlocker quiet(p->surveyListCombo);
        p->surveyListCombo->clear();
        for (int i = 1; i <= p->surveyList->Count(); ++i)
            if (Survey* s = p->surveyList->itemAs<Survey>(i))
                p->surveyListCombo->addItem(s->name());
        p->surveyListCombo->setCurrentIndex(0);
    }
    // Starts a chain: the survey handler fetches the summary of the first survey and fills the
    // question combo, then emits that combo's signal, which draws the grid.
    emit p->surveyListCombo->currentIndexChanged(0);
    p->dataVis->setEnabled(true);
}
