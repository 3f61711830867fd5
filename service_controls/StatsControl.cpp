/*
 * Runs the statistics report of one deployment over a date range. Init stores the service and
 * starts a timer; its tick leads to runReport, which fills the summary, marks every page as not
 * loaded and loads the page on view. The other pages load when their tab is next chosen. The
 * service calls for the summary, lists and questions run between setBusy(true) and setBusy(false),
 * which disables the question buttons and turns away a second report. records_ holds the
 * collections behind the rows, so a list is emptied before its collection is replaced.
 */
#include "StatsControl.h"

#include "Automation.h"
#include "Common.h"
#include "HVService.h"
#include "Prompter.h"
#include "QADialog.h"
#include "ReportList.h"
#include "Wait.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The caption of the button at rest; runReport changes it while loading and then puts it back.
const QString kRunReport = QStringLiteral("Run New Report");
// With AP in the format, hh runs from 01 to 12.
const QString kPickerFormat = QStringLiteral("MM/dd/yyyy  hh:mm:ss AP");

QTreeWidget* newList(QWidget* parent, const char* name, const QStringList& columns)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    // The view may take one row's height for all of them, which spares it measuring every row of a
    // long list.
    list->setUniformRowHeights(true);
    // selectedQuestion relies on this: it looks only at the first selected row.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    return list;
}

QWidget* listPage(QTreeWidget* list)
{
    // Made without a parent: addTab hands the page to the tab widget, and the layout moves the
    // list into the page.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list);
    return page;
}

// The name and e-mail cells of a client; all empty for a row without one.
void clientCells(ReportListItem* row, const Client* client, bool withDetails)
{
    // The guid is shown even without details; loadList uses this for participants who did not
    // register.
    row->setCell(0, client ? client->guid() : QString());
    if (!withDetails || !client)
        return;
    row->setCell(1, client->firstName());
    row->setCell(2, client->lastName());
    row->setCell(3, client->email());
}

// Widens each column to its longest text (and its caption).
void fitColumns(QTreeWidget* list)
{
    // The widths come from the rows present at the call, so the rows have to be added first.
    for (int c = 0; c < list->columnCount(); ++c)
        list->resizeColumnToContents(c);
}

QString statusText(const QString& status)
{
    if (status == QLatin1String("PUBLISH"))
        return QStringLiteral("PUBLISHED");
    // An answered question shows a blank status. Other values, such as STAGED, pass through
    // unchanged.
    if (status == QLatin1String("ANSWERED"))
        return QString();
    return status;
}

QString summaryNumber(double value)
{
    // The default of 6 digits would turn 1234567 into 1.23457e+06; with 15 it stays 1234567.
    return QString::number(value, 'g', 15);
}

// Makes a box no narrower than its text needs, so that a value is shown whole.
void fitToText(QLineEdit* box)
{
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    option.state |= QStyle::State_Sunken;
    // The line edit keeps two pixels beside its text, and a pixel for the cursor.
    constexpr int kBesideText = 2 * 2 + 1;
    // The text is not all that takes up width: the margins of the text and of the box are added
    // before the style adds its frame.
    const QMargins text = box->textMargins();
    const QMargins contents = box->contentsMargins();
    const int width = box->fontMetrics().horizontalAdvance(box->text()) + kBesideText + text.left() + text.right()
        + contents.left() + contents.right();
    const QSize needed
        = box->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, box->sizeHint().height()), box);
    // Measured against the size hint and not the current minimum, so a box widened for a long
    // value can shrink again with the next report.
    box->setMinimumWidth(std::max(box->minimumSizeHint().width(), needed.width()));
}

}  // namespace

StatsControl::StatsControl(QWidget* parent) : QWidget(parent)
{
    auto* top = new QHBoxLayout;
    auto* parameters = new QGroupBox(QStringLiteral("Report Parameters"), this);
    auto* parametersLayout = new QGridLayout(parameters);
    buildReportParameters(parametersLayout);
    auto* summary = new QGroupBox(QStringLiteral("Summary"), this);
    auto* summaryLayout = new QGridLayout(summary);
    buildSummary(summaryLayout);
    top->addWidget(parameters, 0, Qt::AlignTop);
    top->addWidget(summary, 1);

    // The order of the captions fixes the column numbers that loadList writes to; for
    // participants, column 4 is "Registered" and column 8 "Date Registered". Moving a caption
    // means moving its cell there too.
    participantList_ = newList(this, "participantList",
                               {"User ID", "First Name", "Last Name", "Email", "Registered",
                                "Time Spent", "First Viewed", "Last Viewed", "Date Registered"});
    registrantList_ = newList(this, "registrantList",
                              {"User ID", "First Name", "Last Name", "Email", "Participated",
                               "Date Registered", "First Viewed", "Last Viewed", "Time Spent"});
    pageViewList_ = newList(this, "pageViewList",
                            {"User ID", "First Name", "Last Name", "Email", "Date", "Tme Spent",
                             "Closed"});
    // Here the status comes first, so the client cells start at column 1. That is why
    // loadQuestions fills them itself instead of calling clientCells.
    qaListView_ = newList(this, "qaListView",
                          {"Status", "User ID", "First Name", "Last Name", "Email", "Question",
                           "Answer", "Submitted", "Answered"});
    // The question list is left out, so its rows stay in the order in which the service returned
    // them.
    for (QTreeWidget* list : {participantList_, registrantList_, pageViewList_})
        ReportList::sortOnHeaderClicks(list);

    // The tab index doubles as the page value that loadCurrentTab switches on and as the index
    // into tabLoaded_. Tabs must therefore be added in the order of those values.
    reportsTabs_ = new QTabWidget(this);
    reportsTabs_->setObjectName(QStringLiteral("reportsTabs"));
    reportsTabs_->addTab(listPage(participantList_), QStringLiteral("Participants"));
    reportsTabs_->addTab(listPage(registrantList_), QStringLiteral("Registrants"));
    reportsTabs_->addTab(listPage(pageViewList_), QStringLiteral("Page Views"));
    reportsTabs_->addTab(buildQuestionsPage(), QStringLiteral("Q and A"));
    pollsPage_ = new QWidget;
    pollsPage_->setObjectName(QStringLiteral("pollsPage"));
    reportsTabs_->addTab(pollsPage_, QStringLiteral("Polls"));
    surveysPage_ = new QWidget;
    surveysPage_->setObjectName(QStringLiteral("surveysPage"));
    reportsTabs_->addTab(surveysPage_, QStringLiteral("Surveys/Quizzes"));
    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged.
    connect(reportsTabs_, &QTabWidget::currentChanged, this, &StatsControl::tabChanged);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(reportsTabs_, 1);

    timer1_ = new QTimer(this);
    timer1_->setInterval(100);
    connect(timer1_, &QTimer::timeout, this, [this] {
        // Stopping at the first tick makes the repeating timer fire once per Init.
        timer1_->stop();
        // A tick that falls into a wait (of another call of the host on the same service
        // object, say) runs the report after that wait, as a click made during it would.
        const int due = firstReport_;
        // If Init is called again during the wait, firstReport_ goes from, say, 1 to 2 while due
        // is still 1. This run is then skipped, and the timer restarted by that Init brings the
        // report for the new values.
        waiting::afterWaits(this, [this, due] {
            if (due == firstReport_)
                runReport();
        });
    });
}

StatsControl::~StatsControl() = default;

void StatsControl::buildReportParameters(QGridLayout* layout)
{
    startDateTime_ = new QDateTimeEdit(this);
    startDateTime_->setObjectName(QStringLiteral("startDateTime"));
    endDateTime_ = new QDateTimeEdit(this);
    endDateTime_->setObjectName(QStringLiteral("endDateTime"));
    for (QDateTimeEdit* picker : {startDateTime_, endDateTime_}) {
        picker->setDisplayFormat(kPickerFormat);
        picker->setCalendarPopup(true);
        // The picker's own lower limit lies in 1752; without this an earlier date passed to Init
        // would not be kept.
        picker->setMinimumDate(QDate(100, 1, 1));
    }
    layout->addWidget(new QLabel(QStringLiteral("Start Date"), this), 0, 0);
    layout->addWidget(startDateTime_, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("End Date"), this), 1, 0);
    layout->addWidget(endDateTime_, 1, 1);
    runReportCmd_ = new QPushButton(kRunReport, this);
    runReportCmd_->setObjectName(QStringLiteral("runReportCmd"));
    layout->addWidget(runReportCmd_, 2, 1);
    connect(runReportCmd_, &QPushButton::clicked, this, &StatsControl::runReport);
}

void StatsControl::buildSummary(QGridLayout* layout)
{
    // Each caption is paired with the address of a member pointer, so the loop below can create
    // the box and store it in its member in one step.
    const std::pair<const char*, QLineEdit**> rows[] = {
        {"Total Page Views (Hits)", &summaryTotalHits_},
        {"Total Participants (Unique Viewers)", &summaryUniqueHits_},
        {"Total Registrants", &summaryReg_},
        {"Total Registered Participants", &summaryRegPart_},
        {"Total Registered Nonparticipants", &summaryRegNonPart_},
        {"Total Page View Length (hh:mm:ss)", &totalViewLength_},
        {"Visitors Using IE", &summaryIEHits_},
        {"Visitors Using Netscape", &summaryNetscapeHits_},
        {"Vistors Using 24 bit", &summary24DepthHits_},
        {"Vistors Using 32 bit", &summary32DepthHits_},
        {"Visitors Using JS 1.3", &summaryJS13Hits_},
    };
    // Matched to the rows above by position only: a row added or moved there needs the same change
    // here.
    const char* names[] = {"summaryTotalHits", "summaryUniqueHits", "summaryReg",
                           "summaryRegPart", "summaryRegNonPart", "totalViewLength",
                           "summaryIEHits", "summaryNetscapeHits", "summary24DepthHits",
                           "summary32DepthHits", "summaryJS13Hits"};
    int row = 0;
    for (const auto& [caption, box] : rows) {
        *box = new QLineEdit(this);
        (*box)->setReadOnly(true);
        (*box)->setObjectName(QString::fromLatin1(names[row]));
        // Half the rows in each of two columns keeps the summary short.
        const int column = row < 6 ? 0 : 2;
        const int line = row < 6 ? row : row - 6;
        layout->addWidget(new QLabel(QString::fromLatin1(caption), this), line, column);
        layout->addWidget(*box, line, column + 1);
        ++row;
    }
}

QWidget* StatsControl::buildQuestionsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(qaListView_);
    auto* buttons = new QHBoxLayout;
    replyCmd_ = new QPushButton(QStringLiteral("Answer"), page);
    replyCmd_->setObjectName(QStringLiteral("replyCmd"));
    retractCmd_ = new QPushButton(QStringLiteral("Retract"), page);
    retractCmd_->setObjectName(QStringLiteral("retractCmd"));
    deleteCmd_ = new QPushButton(QStringLiteral("Delete"), page);
    deleteCmd_->setObjectName(QStringLiteral("deleteCmd"));
    refreshCmd_ = new QPushButton(QStringLiteral("Refresh"), page);
    refreshCmd_->setObjectName(QStringLiteral("refreshCmd"));
    for (QPushButton* b : {replyCmd_, retractCmd_, deleteCmd_, refreshCmd_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Answer, Retract and Delete act on the chosen question: without one they are disabled.
    connect(qaListView_, &QTreeWidget::itemSelectionChanged, this, &StatsControl::updateQuestionButtons);
    // No selection signal has come yet, so the first state is set by hand. All four buttons must
    // exist by now, since the call touches each of them.
    updateQuestionButtons();
    connect(replyCmd_, &QPushButton::clicked, this, &StatsControl::answerQuestion);
    connect(retractCmd_, &QPushButton::clicked, this, &StatsControl::retractQuestion);
    connect(deleteCmd_, &QPushButton::clicked, this, &StatsControl::deleteQuestion);
    // An invalid date makes loadQuestions leave the end out of its request, whereas the first load
    // of the page passes the End Date.
    connect(refreshCmd_, &QPushButton::clicked, this, [this] { loadQuestions(QDateTime()); });
    return page;
}

void StatsControl::Init(HVService* hvs, const QString& deploymentGuid, const QDateTime& start_dt,
                        const QDateTime& end_dt)
{
    deploymentGuid_ = deploymentGuid;
    service_ = hvs;
    // A date counts as not given when it is invalid or falls on the zero date, 30 December 1899,
    // whatever its time.
    const auto isZero = [](const QDateTime& d) {
        return !d.isValid() || d.date() == QDate(1899, 12, 30);
    };
    // Read once, so that with both dates missing the range is exactly one day: a call on 5 March
    // at 14:00 gives 4 March 14:00 to 5 March 14:00. A missing start counts back from now, even
    // when an end is given.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime end = isZero(end_dt) ? now : end_dt;
    startDateTime_->setDateTime(isZero(start_dt) ? now.addDays(-1) : start_dt);
    endDateTime_->setDateTime(end);
    ++firstReport_;  // a first report of an earlier Init that still waits for its turn is dropped
    // Init returns before the report runs. Starting a timer that is already running begins its 100
    // ms anew, so two quick calls of Init give one tick.
    timer1_->start();
    // The first report fills the first page: bring it on view without loading it now.
    const QSignalBlocker quiet(reportsTabs_);
    reportsTabs_->setCurrentIndex(0);
    // Set by hand, because tabChanged does not hear of the switch while the signals are blocked.
    currentTab_ = 0;
}

void StatsControl::setBusy(bool busy)
{
    // A plain flag, not a counter: an inner setBusy(false) would end the busy state of the outer
    // caller. Callers therefore clear it before they call a method that sets it again.
    busy_ = busy;
    // Override cursors form a stack, so each true needs exactly one false; a missed one would
    // leave the wait cursor on the whole application.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    updateQuestionButtons();
}

void StatsControl::updateQuestionButtons()
{
    const bool chosen = !busy_ && selectedQuestion();
    for (QPushButton* b : {replyCmd_, retractCmd_, deleteCmd_})
        b->setEnabled(chosen);
    // Refresh needs no chosen question, only that no service call is under way.
    refreshCmd_->setEnabled(!busy_);
}

void StatsControl::runReport()
{
    // A run requested while the service is busy is dropped, not queued.
    if (!service_ || busy_)
        return;
    runReportCmd_->setText(QStringLiteral("Loading data..."));
    runReportCmd_->setEnabled(false);
    setBusy(true);
    // The page and both dates are read once, so that all figures of the summary cover the same
    // range even if a picker changes meanwhile.
    const QString page = deploymentGuid_;
    const QDateTime start = startDateTime_->dateTime();
    const QDateTime end = endDateTime_->dateTime();
    // Asks for the unique page hits whose filter field equals one value, for example BrowserType =
    // IE.
    const auto unique = [&](const char* filter, const char* value) {
        return QString::number(service_->getUniquePageHits(page, start, end,
                                                           QString::fromLatin1(filter),
                                                           QStringLiteral("="),
                                                           QString::fromLatin1(value)));
    };
    summaryTotalHits_->setText(
        summaryNumber(service_->getReport(QStringLiteral("TotalPageHits"), page, start, end)));
    summaryUniqueHits_->setText(QString::number(service_->getTotalParticipants(page, start, end)));
    // This figure takes no dates: unlike its neighbours it does not follow the chosen range.
    summaryReg_->setText(QString::number(service_->getTotalRegistrants(page)));
    summaryRegPart_->setText(
        QString::number(service_->getTotalParticipantRegistrants(page, start, end)));
    summaryRegNonPart_->setText(
        QString::number(service_->getTotalNonparticipants(page, start, end)));
    summaryIEHits_->setText(unique("BrowserType", "IE"));
    summaryNetscapeHits_->setText(unique("BrowserType", "NS"));
    summaryJS13Hits_->setText(unique("JSVersion", "1.3"));
    summary24DepthHits_->setText(unique("ScreenDepth", "24"));
    summary32DepthHits_->setText(unique("ScreenDepth", "32"));
    totalViewLength_->setText(Common::FormatHms(
        service_->getReport(QStringLiteral("TotalPageViewTime"), page, start, end)));
    // Done once all texts are set, since each width is computed from the text now in the box.
    for (QLineEdit* box : {summaryTotalHits_, summaryUniqueHits_, summaryReg_, summaryRegPart_, summaryRegNonPart_,
             totalViewLength_, summaryIEHits_, summaryNetscapeHits_, summary24DepthHits_, summary32DepthHits_,
             summaryJS13Hits_})
        fitToText(box);
    // Must come before loadCurrentTab, which skips pages marked as loaded. The pages not on view
    // keep their old rows until their tab is chosen.
    tabLoaded_.fill(false);
    // Cleared here because loading a list or the questions sets and clears the busy state itself.
    setBusy(false);
    loadCurrentTab();
    // The button comes back only after the page has loaded too, so it cannot be clicked in the
    // gaps where busy_ is already false.
    runReportCmd_->setText(kRunReport);
    runReportCmd_->setEnabled(true);
}

void StatsControl::tabChanged(int index)
{
    // The tab widget reports -1 when it has no current page; as an index into tabLoaded_ that
    // would be out of range.
    if (index == currentTab_ || index < 0)
        return;
    currentTab_ = index;
    // The page on view repaints before and after it loads; clicks wait for the load.
    waiting::pump();
    loadCurrentTab();
    waiting::pump();
}

void StatsControl::loadCurrentTab()
{
    // Kept in a local, so that the mark at the end goes to the page whose load began here, even if
    // currentTab_ changes during it.
    const auto tab = static_cast<std::size_t>(currentTab_);
    // Without a service the page is not marked, so it can still load later.
    if (tabLoaded_[tab] || !service_)
        return;
    switch (currentTab_) {
    case Participants:
    case Registrants:
    case PageViews: loadList(currentTab_); break;
    case QandA: loadQuestions(endDateTime_->dateTime()); break;
    case Polls: loadPolls(); break;
    case Surveys: loadSurveys(); break;
    }
    // A page whose list came back null counts as loaded too; the next report clears the marks and
    // asks again.
    tabLoaded_[tab] = true;
}

void StatsControl::loadList(int tab)
{
    QTreeWidget* list = tab == Participants ? participantList_
                        : tab == Registrants ? registrantList_
                                             : pageViewList_;
    // The rows point into the old collection, so they go first and the collection after them.
    list->clear();
    auto& kept = records_[static_cast<std::size_t>(tab)];
    kept.reset();
    setBusy(true);
    const QDateTime start = startDateTime_->dateTime();
    const QDateTime end = endDateTime_->dateTime();
    Collection* records = tab == Participants ? service_->getParticipantList(deploymentGuid_, start, end)
                          : tab == Registrants ? service_->getRegistrantList(deploymentGuid_, start, end)
                                               : service_->getPageHitList(deploymentGuid_, start, end);
    setBusy(false);
    // kept takes over the returned collection, which has to live as long as the rows made from it.
    kept.reset(records);
    if (!records)
        return;
    QList<QTreeWidgetItem*> rows;
    for (const QVariant& value : records->items()) {
        auto* row = new ReportListItem;
        QObject* record = value.value<QObject*>();
        row->setRecord(record);
        // The type of the record decides the layout: PageHitInfo fills the page view columns,
        // PageViewerInfo those of participants or registrants. A record of neither type leaves a
        // row with empty cells.
        if (auto* hit = qobject_cast<PageHitInfo*>(record)) {
            clientCells(row, hit->client(), true);
            row->setDateCell(4, hit->pagehitDate());
            // The seconds go in as the sort value, because as text "10:00:00" would come before
            // "2:00:00".
            row->setCell(5, ReportList::timeSpentText(hit->timeSpent()), hit->timeSpent());
            row->setCell(6, ReportList::booleanText(hit->closed()));
        } else if (auto* viewer = qobject_cast<PageViewerInfo*>(record)) {
            const Client* client = viewer->client();
            const QString spent = ReportList::timeSpentText(viewer->totalTimeOnPage());
            if (tab == Participants) {
                clientCells(row, client, viewer->registered());
                row->setCell(4, ReportList::booleanText(viewer->registered()));
                row->setCell(5, spent, viewer->totalTimeOnPage());
                row->setDateCell(6, viewer->firstViewed());
                row->setDateCell(7, viewer->lastViewed());
                // The registration date is the creation date of the client, shown only for a
                // registered viewer.
                if (viewer->registered() && client)
                    row->setDateCell(8, client->created());
            } else {
                clientCells(row, client, true);
                row->setCell(4, ReportList::booleanText(viewer->participated()));
                if (client)
                    row->setDateCell(5, client->created());
                // Registrants who did not take part keep these three cells without a sort value,
                // so they stand before all others when one of the columns is sorted ascending.
                if (viewer->participated()) {
                    row->setDateCell(6, viewer->firstViewed());
                    row->setDateCell(7, viewer->lastViewed());
                    row->setCell(8, spent, viewer->totalTimeOnPage());
                }
            }
        }
        rows << row;
    }
    // Added in one call, so the view handles a single insertion instead of one per row. The list
    // owns the rows from here on.
    list->addTopLevelItems(rows);
    fitColumns(list);
}

void StatsControl::loadQuestions(const QDateTime& end)
{
    if (!service_)
        return;
    // As in loadList, the rows go before the collection they point into.
    qaListView_->clear();
    auto& kept = records_[QandA];
    kept.reset();
    setBusy(true);
    // A valid end limits the request to the range; without one only the start is passed.
    Collection* items = end.isValid()
                            ? service_->getQAList(deploymentGuid_, startDateTime_->dateTime(), end)
                            : service_->getQAList(deploymentGuid_, startDateTime_->dateTime());
    setBusy(false);
    kept.reset(items);
    if (!items)
        return;
    QList<QTreeWidgetItem*> rows;
    for (const QVariant& value : items->items()) {
        auto* item = qobject_cast<QAItem*>(value.value<QObject*>());
        // Unlike loadList, an object of another type gets no row at all, so each row here has a
        // QAItem behind it.
        if (!item)
            continue;
        auto* row = new ReportListItem;
        row->setRecord(item);
        row->setCell(0, statusText(item->status()));
        if (const Client* client = item->client()) {
            row->setCell(1, client->guid());
            row->setCell(2, client->firstName());
            row->setCell(3, client->lastName());
            row->setCell(4, client->email());
        }
        // Question and answer are unescaped for display; answerQuestion does the same before it
        // fills the editor.
        row->setCell(5, Common::XmlUnescape(item->questionTxt()));
        row->setCell(6, Common::XmlUnescape(item->answerTxt()));
        // A date cell is filled only if the item carries that date, so a question without an
        // answer date shows a blank there.
        if (item->questionDtOccurs())
            row->setDateCell(7, item->questionDt());
        if (item->answerDtOccurs())
            row->setDateCell(8, item->answerDt());
        rows << row;
    }
    qaListView_->addTopLevelItems(rows);
    fitColumns(qaListView_);
    // None of the new rows is selected yet, so Answer, Retract and Delete stay disabled until the
    // user picks one.
    updateQuestionButtons();
}

QAItem* StatsControl::selectedQuestion() const
{
    const QList<QTreeWidgetItem*> selected = qaListView_->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    // The cast holds because loadQuestions puts only ReportListItem rows into this list. The
    // returned item belongs to the collection in records_, so the pointer must not be kept across
    // a reload.
    return qobject_cast<QAItem*>(static_cast<ReportListItem*>(selected.first())->record());
}

void StatsControl::answerQuestion()
{
    if (QAItem* item = selectedQuestion()) {
        const Client* client = item->client();
        // The sender is shown by e-mail address, failing that by guid, and as an empty text when
        // the question has no client.
        const QString sender = client && !client->email().isEmpty() ? client->email()
                               : client                             ? client->guid()
                                                                    : QString();
        QADialog& editor = QADialog::shared();
        editor.Init(Common::XmlUnescape(item->questionTxt()),
                    Common::XmlUnescape(item->answerTxt()), sender);
        editor.showModal();
        // Lets the windows repaint after the editor has closed, before the service calls begin.
        waiting::pump();
        // Result 1 means OK; after any other way of closing nothing is sent. The texts come from
        // the editor, which holds them after it has closed.
        if (editor.result() == 1 && service_) {
            // Note the order of the texts in the call below: the answer comes before the question,
            // while the editor's Init takes the question first.
            setBusy(true);
            // The item keeps its own name and location; it is staged only once
            // the service has taken the answer.
            if (service_->updateQAItem(item->guid(), editor.answer(), editor.question(),
                                       item->name(), item->location()))
                service_->updateQAItemStatus(item->guid(), QStringLiteral("STAGED"));
            setBusy(false);
        }
    }
    // Runs after a Cancel too, so the list then shows the current state of the service and the
    // selection is gone.
    loadQuestions(QDateTime());
}

void StatsControl::retractQuestion()
{
    if (QAItem* item = selectedQuestion(); item && service_) {
        setBusy(true);
        service_->updateQAItemStatus(item->guid(), QStringLiteral("RETRACT"));
        setBusy(false);
    }
    // The new status is not written into the row; it appears through this reload.
    loadQuestions(QDateTime());
}

void StatsControl::deleteQuestion()
{
    const QMessageBox::StandardButton answer = Prompter::instance().message(
        this,
        QStringLiteral("Are you sure you want to delete this question from the list? This "
                       "action cannot be reversed."),
        QStringLiteral("Confirm Deletion"), QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::No)
        return;
    // The selection is looked up after the prompt has closed, so the item comes from the list as
    // it stands then. If nothing is selected any more, only the reload follows.
    if (QAItem* item = selectedQuestion(); item && service_) {
        setBusy(true);
        // Deletion is a change of status sent to the service; the row itself goes with the reload
        // below.
        service_->updateQAItemStatus(item->guid(), QStringLiteral("DELETE"));
        setBusy(false);
    }
    loadQuestions(QDateTime());
}

ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.StatsControl", StatsControl);
