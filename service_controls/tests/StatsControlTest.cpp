// The statistics report against the emulator: totals, lists and questions of a
// published presentation between two local dates in a zone with daylight
// saving and in one without, tab loading, sorting by value, and question
// moderation reaching the service.

#include "StatsControl.h"

#include "InZone.h"
#include "JournalParams.h"
#include "ListCells.h"
#include "OpenSession.h"
#include "WaitFor.h"
#include "QADialog.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

const QString kPage = QStringLiteral("DEP-P1-PRESENTATION");

QDateTime local(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

}  // namespace

class StatsControlTest : public OpenSessionTest {
protected:
    void SetUp() override
    {
        OpenSessionTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    template <class T>
    T* child(const char* name)
    {
        T* found = control->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString box(const char* name) { return child<QLineEdit>(name)->text(); }
    QTreeWidget* list(const char* name) { return child<QTreeWidget>(name); }

    // Init and the first report, run by the control's timer.
    void initAndWait(const QDateTime& start, const QDateTime& end)
    {
        control = std::make_unique<StatsControl>();
        control->resize(1000, 700);
        control->Init(&service, kPage, start, end);
        EXPECT_TRUE(emulator()->journal().isEmpty()) << "Init itself sends nothing";
        ASSERT_TRUE(waitFor([this] { return control->tabLoaded(StatsControl::Participants); }));
        EXPECT_EQ(child<QPushButton>("runReportCmd")->text(), QStringLiteral("Run New Report"));
    }

    void showTab(int tab)
    {
        child<QTabWidget>("reportsTabs")->setCurrentIndex(tab);
        QApplication::processEvents();
    }

    // Answers the question editor once it is open: edits its texts, then OK or Cancel.
    void answerEditor(const QString& answer, bool ok)
    {
        QTimer::singleShot(0, [answer, ok] {
            waitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
            auto* editor = qobject_cast<QADialog*>(QApplication::activeModalWidget());
            if (!editor)
                return;
            editor->findChild<QPlainTextEdit*>(QStringLiteral("answerTxt"))->setPlainText(answer);
            editor->findChild<QPushButton*>(ok ? "OKButton" : "CancelButton")->click();
        });
    }

    std::unique_ptr<StatsControl> control;
};

// The two zones see the same local period as different UTC moments: Bob's
// visit at 12:00 UTC on 15 July falls in a period ending at 14:00 local time in
// Berlin (summer time, UTC+2) but not in Tokyo (UTC+9).
TEST_F(StatsControlTest, showsTotalsListsAndQuestionsBetweenTwoDatesInEachZone)
{
    struct Case {
        const char* zone;
        const char* startUtc;
        QStringList summary;  // the eleven boxes, top to bottom
        int participants;
        const char* annFirstViewed;
        const char* annLastViewed;
        const char* annRegistered;
        const char* caraRegistered;
    };
    const Case cases[] = {
        {"Europe/Berlin", "2006-12-31T23:00:00Z",
         {"2", "2", "2", "1", "1", "01:03:04", "1", "1", "1", "1", "1"}, 2,
         "1/15/07 1:00:00 PM", "7/16/07 8:00:00 AM", "1/10/07 9:00:00 AM", "7/2/07 12:30:00 AM"},
        {"Asia/Tokyo", "2006-12-31T15:00:00Z",
         {"1", "1", "2", "1", "1", "01:02:05", "1", "0", "0", "1", "1"}, 1,
         "1/15/07 9:00:00 PM", "7/16/07 3:00:00 PM", "1/10/07 5:00:00 PM", "7/2/07 7:30:00 AM"},
    };
    const char* boxes[] = {"summaryTotalHits", "summaryUniqueHits", "summaryReg",
                           "summaryRegPart", "summaryRegNonPart", "totalViewLength",
                           "summaryIEHits", "summaryNetscapeHits", "summary24DepthHits",
                           "summary32DepthHits", "summaryJS13Hits"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        InZone zone(c.zone);
        ASSERT_TRUE(emulator()->clearJournal());
        initAndWait(local(2007, 1, 1, 0), local(2007, 7, 15, 14));
        QStringList shown;
        for (const char* name : boxes)
            shown << box(name);
        EXPECT_EQ(shown, c.summary);
        const QList<QJsonObject> totals = requests(QStringLiteral("getTotalParticipants"));
        ASSERT_EQ(totals.size(), 1);
        EXPECT_EQ(journalParam(totals[0], "startDate"), QString::fromLatin1(c.startUtc));
        // Eleven summary requests and the participants; the other pages wait.
        EXPECT_EQ(emulator()->journal().size(), 12);
        EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join('\n').toStdString();

        QTreeWidget* participants = list("participantList");
        ASSERT_EQ(participants->topLevelItemCount(), c.participants);
        EXPECT_EQ(listRow(participants, 0),
                  (QStringList{"USR-ANN", "Ann", "Lee", "ann@example.com", "True", "1:12:05",
                               c.annFirstViewed, c.annLastViewed, c.annRegistered}));
        if (c.participants == 2) {  // Bob is not registered: no name, address or date
            EXPECT_EQ(listRow(participants, 1),
                      (QStringList{"USR-BOB", "", "", "", "False", "0:00:59", "7/15/07 2:00:00 PM",
                                   "7/15/07 2:00:59 PM", ""}));
        }

        showTab(StatsControl::Registrants);
        QTreeWidget* registrants = list("registrantList");
        ASSERT_EQ(registrants->topLevelItemCount(), 2);
        // Cara never viewed: no viewing dates or time.
        EXPECT_EQ(listRow(registrants, 1).mid(4), (QStringList{"False", c.caraRegistered, "", "", ""}));

        showTab(StatsControl::PageViews);
        QTreeWidget* views = list("pageViewList");
        ASSERT_EQ(views->topLevelItemCount(), c.participants);
        EXPECT_EQ(listRow(views, 0).mid(4), (QStringList{c.annFirstViewed, "1:02:05", "True"}));

        // The questions asked in the period; Refresh asks up to now.
        showTab(StatsControl::QandA);
        QTreeWidget* questions = list("qaListView");
        ASSERT_EQ(questions->topLevelItemCount(), 1);
        EXPECT_EQ(listRow(questions, 0)[0], QStringLiteral("PUBLISHED"));
        EXPECT_EQ(listRow(questions, 0)[6], QStringLiteral("Yes, in <b>March</b>."));
        EXPECT_EQ(journalParam(requests(QStringLiteral("getQAList_Array")).last(), "endDate"),
                  QStringLiteral("2007-07-15T") + (c.zone[0] == 'E' ? "12" : "05") + ":00:00Z");
        child<QPushButton>("refreshCmd")->click();
        ASSERT_EQ(questions->topLevelItemCount(), 2);
        EXPECT_EQ(journalParam(requests(QStringLiteral("getQAList_Array")).last(), "endDate"),
                  QStringLiteral("<nil>"));
        EXPECT_EQ(listRow(questions, 1),
                  (QStringList{"NEW", "USR-BOB", "Bob", "Marsh", "", "Is 3 < 4?", "",
                               c.zone[0] == 'E' ? "7/15/07 2:05:00 PM" : "7/15/07 9:05:00 PM",
                               ""}));

        // Switching back costs nothing until the next report run.
        const qsizetype before = emulator()->journal().size();
        showTab(StatsControl::Participants);
        showTab(StatsControl::PageViews);
        EXPECT_EQ(emulator()->journal().size(), before);
        EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join('|').toStdString();
    }
}

TEST_F(StatsControlTest, moderationReachesTheService)
{
    InZone zone("Europe/Berlin");
    initAndWait(local(2007, 1, 1, 0), local(2030, 1, 1, 0));
    showTab(StatsControl::QandA);
    QTreeWidget* questions = list("qaListView");
    ASSERT_EQ(questions->topLevelItemCount(), 2);

    // Answer: the edited answer and question, the item's own name and location,
    // then staged; the list reloads up to now.
    questions->topLevelItem(1)->setSelected(true);
    ASSERT_TRUE(emulator()->clearJournal());
    answerEditor(QStringLiteral("Yes, it is."), true);
    child<QPushButton>("replyCmd")->click();
    QADialog& editor = QADialog::shared();
    EXPECT_EQ(editor.result(), 1);
    EXPECT_EQ(editor.question(), QStringLiteral("Is 3 < 4?"));
    EXPECT_EQ(editor.findChild<QLabel*>(QStringLiteral("userName"))->text(),
              QStringLiteral("from: USR-BOB"));
    const QList<QJsonObject> updates = requests(QStringLiteral("updateQAItem"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(journalParam(updates[0], "guid"), QStringLiteral("QA-2"));
    EXPECT_EQ(journalParam(updates[0], "answer"), QStringLiteral("Yes, it is."));
    EXPECT_EQ(journalParam(updates[0], "question"), QStringLiteral("Is 3 < 4?"));
    EXPECT_EQ(journalParam(updates[0], "name"), QStringLiteral("Bob"));
    EXPECT_EQ(journalParam(updates[0], "location"), QStringLiteral("Tokyo"));
    ASSERT_EQ(requests(QStringLiteral("updateQAItemStatus")).size(), 1);
    EXPECT_EQ(journalParam(requests(QStringLiteral("updateQAItemStatus"))[0], "status"), QStringLiteral("STAGED"));
    ASSERT_EQ(questions->topLevelItemCount(), 2);
    EXPECT_EQ(listRow(questions, 1)[0], QStringLiteral("STAGED"));
    EXPECT_EQ(listRow(questions, 1)[6], QStringLiteral("Yes, it is."));
    EXPECT_FALSE(listRow(questions, 1)[8].isEmpty());

    // A reply that carries no value is taken all the same: the answer is staged.
    ASSERT_TRUE(emulator()->clearJournal());
    ASSERT_TRUE(emulator()->inject(QStringLiteral("updateQAItem"), QStringLiteral("missing")));
    questions->topLevelItem(0)->setSelected(true);
    answerEditor(QStringLiteral("Soon"), true);
    child<QPushButton>("replyCmd")->click();
    EXPECT_EQ(requests(QStringLiteral("updateQAItem")).size(), 1);
    ASSERT_EQ(requests(QStringLiteral("updateQAItemStatus")).size(), 1);
    EXPECT_EQ(journalParam(requests(QStringLiteral("updateQAItemStatus"))[0], "status"),
              QStringLiteral("STAGED"));

    // A refused answer (a fault) is not staged.
    ASSERT_TRUE(emulator()->clearJournal());
    ASSERT_TRUE(emulator()->inject(QStringLiteral("updateQAItem"), QStringLiteral("fault")));
    questions->topLevelItem(0)->setSelected(true);
    answerEditor(QStringLiteral("Later"), true);
    child<QPushButton>("replyCmd")->click();
    EXPECT_EQ(requests(QStringLiteral("updateQAItem")).size(), 1);
    EXPECT_TRUE(requests(QStringLiteral("updateQAItemStatus")).isEmpty());

    // Cancel sends nothing but reloads.
    ASSERT_TRUE(emulator()->clearJournal());
    questions->topLevelItem(0)->setSelected(true);
    answerEditor(QStringLiteral("Ignored"), false);
    child<QPushButton>("replyCmd")->click();
    EXPECT_EQ(QADialog::shared().result(), 2);
    EXPECT_TRUE(requests(QStringLiteral("updateQAItem")).isEmpty());
    EXPECT_EQ(requests(QStringLiteral("getQAList_Array")).size(), 1);

    // Retract, then Delete: No sends and reloads nothing, Yes deletes.
    questions->topLevelItem(0)->setSelected(true);
    child<QPushButton>("retractCmd")->click();
    EXPECT_EQ(listRow(questions, 0)[0], QStringLiteral("RETRACT"));
    ASSERT_TRUE(emulator()->clearJournal());
    questions->topLevelItem(0)->setSelected(true);
    prompter->answers.push_back(QMessageBox::No);
    child<QPushButton>("deleteCmd")->click();
    EXPECT_TRUE(emulator()->journal().isEmpty());
    ASSERT_FALSE(prompter->prompts.isEmpty());
    EXPECT_EQ(prompter->prompts.last().title, QStringLiteral("Confirm Deletion"));
    prompter->answers.push_back(QMessageBox::Yes);
    child<QPushButton>("deleteCmd")->click();
    EXPECT_EQ(journalParam(requests(QStringLiteral("updateQAItemStatus")).last(), "status"),
              QStringLiteral("DELETE"));
    ASSERT_EQ(questions->topLevelItemCount(), 1);
    EXPECT_EQ(listRow(questions, 0)[1], QStringLiteral("USR-BOB"));
    EXPECT_TRUE(refusedRequests().isEmpty()) << refusedRequests().join('\n').toStdString();
}

TEST_F(StatsControlTest, listsSortDatesAndTimesByValueAndPagesLoadOncePerRun)
{
    InZone zone("UTC");
    ASSERT_TRUE(emulator()->setState(QJsonDocument::fromJson(R"({"reports": {"DEP-P1-PRESENTATION": {
        "pageHits": [
          {"pagehitDate": "2007-10-01T08:00:00Z", "timeSpent": 36000, "closed": false, "client": null},
          {"pagehitDate": "2007-09-01T08:00:00Z", "timeSpent": 32400, "closed": true, "client": null},
          {"pagehitDate": "2007-11-01T08:00:00Z", "timeSpent": 5, "closed": true, "client": null}],
        "participants": [], "registrants": []}}})").object()));
    initAndWait(local(2007, 1, 1, 0), local(2008, 1, 1, 0));
    showTab(StatsControl::PageViews);
    QTreeWidget* views = list("pageViewList");
    ASSERT_EQ(views->topLevelItemCount(), 3);
    EXPECT_EQ(listColumn(views, 4), (QStringList{"10/1/07 8:00:00 AM", "9/1/07 8:00:00 AM", "11/1/07 8:00:00 AM"}));

    // Each click flips the direction, starting from ascending: the first sorts
    // descending. Dates and times compare by value, not by their text.
    QHeaderView* header = views->header();
    emit header->sectionClicked(4);
    EXPECT_EQ(listColumn(views, 4), (QStringList{"11/1/07 8:00:00 AM", "10/1/07 8:00:00 AM", "9/1/07 8:00:00 AM"}));
    emit header->sectionClicked(4);
    EXPECT_EQ(listColumn(views, 4), (QStringList{"9/1/07 8:00:00 AM", "10/1/07 8:00:00 AM", "11/1/07 8:00:00 AM"}));
    emit header->sectionClicked(5);  // another column flips again: descending
    EXPECT_EQ(listColumn(views, 5), (QStringList{"10:00:00", "9:00:00", "0:00:05"}));

    // A new report run refetches the summary and the page on view only.
    ASSERT_TRUE(emulator()->clearJournal());
    child<QPushButton>("runReportCmd")->click();
    EXPECT_EQ(requests(QStringLiteral("getPageHitList_Array")).size(), 1);
    EXPECT_TRUE(requests(QStringLiteral("getParticipantList_Array")).isEmpty());
    EXPECT_FALSE(control->tabLoaded(StatsControl::Participants));
    showTab(StatsControl::Participants);
    EXPECT_EQ(requests(QStringLiteral("getParticipantList_Array")).size(), 1);

    // The poll page loads on its first showing only, once per run.
    showTab(StatsControl::Polls);
    showTab(StatsControl::Participants);
    showTab(StatsControl::Polls);
    EXPECT_EQ(requests(QStringLiteral("getPollSummaryResults_Array")).size(), 1);
    EXPECT_TRUE(control->tabLoaded(StatsControl::Polls));
}

TEST_F(StatsControlTest, initWithoutDatesCoversTheLastDayAndFailedListsStayEmpty)
{
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getParticipantList_Array"), QStringLiteral("http500")));
    const QDateTime before = QDateTime::currentDateTime();
    initAndWait(QDateTime(), QDateTime());
    const auto* start = control->findChild<QDateTimeEdit*>(QStringLiteral("startDateTime"));
    const auto* end = control->findChild<QDateTimeEdit*>(QStringLiteral("endDateTime"));
    ASSERT_TRUE(start && end);
    EXPECT_LE(qAbs(start->dateTime().secsTo(before.addDays(-1))), 5);
    EXPECT_LE(qAbs(end->dateTime().secsTo(before)), 5);
    EXPECT_EQ(list("participantList")->topLevelItemCount(), 0);
    EXPECT_FALSE(service.lastErrMsg().isEmpty());
}

// However narrow the window, each summary box shows its whole value: the total view
// length is longer than the counts beside it.
TEST_F(StatsControlTest, theSummaryShowsEachValueWholeAtItsLeastWidth)
{
    initAndWait(local(2007, 1, 1, 0), local(2007, 12, 31, 0));
    control->show();
    control->resize(control->minimumSizeHint().width(), 700);
    QApplication::processEvents();
    for (const char* name : {"summaryTotalHits", "summaryUniqueHits", "summaryReg", "summaryRegPart",
             "summaryRegNonPart", "totalViewLength", "summaryIEHits", "summaryNetscapeHits",
             "summary24DepthHits", "summary32DepthHits", "summaryJS13Hits"}) {
        SCOPED_TRACE(name);
        auto* box = child<QLineEdit>(name);
        ASSERT_FALSE(box->text().isEmpty());
        // With the cursor at its end, the text's start is not scrolled out of the box.
        box->end(false);
        const int textEnd = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        const int textStart = textEnd - box->fontMetrics().horizontalAdvance(box->text());
        EXPECT_GE(textStart, box->contentsRect().left()) << qPrintable(box->text()) << " in " << box->width();
        EXPECT_LE(textEnd, box->contentsRect().right());
    }
}
