// The statistics report while it waits for the service. Each row holds back the answer of
// one call that a report run, a page or a command makes, and during that wait the user
// clicks one of the report's own controls, clicks the main window, presses a key or
// closes a window. What follows must be what the same input made after the wait does, or
// nothing where the input was aimed at what the wait changed (a control disabled meanwhile,
// the editor that closed) or where a modal window refuses it: the same requests in the same
// order, the same pages and the same windows, with no request started inside another and
// no box.

#include "StatsControl.h"

#include "HeldAnswer.h"
#include "HeldInput.h"
#include "JournalParams.h"
#include "OpenSession.h"
#include "QADialog.h"
#include "ResultsVisualization.h"
#include "ScriptedPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QJsonObject>
#include <QJsonValue>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kPage = QStringLiteral("DEP-P1-PRESENTATION");
namespace input = testsupport::userinput;

// What the user starts, whose call is held back.
enum class Action {
    FirstReport,   // the report that Init starts
    RunReport,     // Run New Report
    QandATab,      // the Q and A page on its first showing
    Refresh,       // Refresh of the questions
    Retract,       // Retract of the selected question
    Answer,        // Answer, then OK in the editor
    PollsTab,      // the Polls page on its first showing
    SurveysTab,    // the Surveys/Quizzes page on its first showing
    SurveyChoice,  // another survey chosen
    PollChart,     // Data Visualization of the polls (a modal results window follows)
};

// What the user does during the wait.
enum class Input {
    OwnControl,   // a control of the report (which one depends on the action)
    TwoControls,  // the Q and A tab, then Run New Report
    QandATab,     // the Q and A tab
    MainWindow,   // the main window's button
    Escape,
    Return,
    CloseDialog,  // the close box of the statistics window
    CloseMain,    // the close box of the main window
};

// The input's effect: that of the same input made after the wait, or none at all, where
// it was aimed at what the wait changed (a control disabled while the report waited, a
// window that closed) or a window that opens at the end of the wait is modal and refuses
// it; of two clicks, only the first.
enum class Effect { AsAfter, Refused, FirstOnly };

struct Row {
    const char* name;
    Action action;
    const char* held;
    Input input;
    Effect effect = Effect::AsAfter;
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.name;
}

const Row kRows[] = {
    {"FirstReportQandATab", Action::FirstReport, "getTotalPageHits", Input::OwnControl},
    {"FirstReportMainWindow", Action::FirstReport, "getTotalPageHits", Input::MainWindow},
    {"FirstReportEscape", Action::FirstReport, "getTotalPageHits", Input::Escape},
    {"FirstReportCloseDialog", Action::FirstReport, "getTotalParticipants", Input::CloseDialog},
    {"FirstReportCloseMain", Action::FirstReport, "getParticipantList_Array", Input::CloseMain},
    {"RunReportTwice", Action::RunReport, "getTotalPageHits", Input::OwnControl, Effect::Refused},
    {"RunReportQandATab", Action::RunReport, "getTotalPageHits", Input::QandATab},
    {"RunReportQandATabThenRunAgain", Action::RunReport, "getTotalPageHits", Input::TwoControls,
     Effect::FirstOnly},
    {"RunReportMainWindow", Action::RunReport, "getTotalPageHits", Input::MainWindow},
    {"RunReportEscape", Action::RunReport, "getUniquePageHits", Input::Escape},
    {"RunReportReturn", Action::RunReport, "getTotalPageHits", Input::Return, Effect::Refused},
    {"RunReportCloseDialog", Action::RunReport, "getTotalPageHits", Input::CloseDialog},
    {"RunReportCloseMain", Action::RunReport, "getTotalPageViewTime", Input::CloseMain},
    {"QandATabRefresh", Action::QandATab, "getQAList_Array", Input::OwnControl, Effect::Refused},
    {"QandATabTwoControls", Action::QandATab, "getQAList_Array", Input::TwoControls},
    {"QandATabMainWindow", Action::QandATab, "getQAList_Array", Input::MainWindow},
    {"QandATabEscape", Action::QandATab, "getQAList_Array", Input::Escape},
    {"QandATabCloseDialog", Action::QandATab, "getQAList_Array", Input::CloseDialog},
    {"RefreshRunReport", Action::Refresh, "getQAList_Array", Input::OwnControl},
    {"RefreshMainWindow", Action::Refresh, "getQAList_Array", Input::MainWindow},
    {"RefreshReturn", Action::Refresh, "getQAList_Array", Input::Return},
    {"RefreshCloseDialog", Action::Refresh, "getQAList_Array", Input::CloseDialog},
    {"RetractAgain", Action::Retract, "updateQAItemStatus", Input::OwnControl, Effect::Refused},
    {"RetractMainWindow", Action::Retract, "updateQAItemStatus", Input::MainWindow},
    {"RetractEscape", Action::Retract, "updateQAItemStatus", Input::Escape},
    {"RetractCloseMain", Action::Retract, "getQAList_Array", Input::CloseMain},
    {"AnswerAgain", Action::Answer, "updateQAItem", Input::OwnControl, Effect::Refused},
    {"AnswerMainWindow", Action::Answer, "updateQAItemStatus", Input::MainWindow},
    {"AnswerEscape", Action::Answer, "updateQAItem", Input::Escape, Effect::Refused},
    {"AnswerCloseDialog", Action::Answer, "getQAList_Array", Input::CloseDialog},
    {"PollsTabSurveysTab", Action::PollsTab, "getPollSummaryResults_Array", Input::OwnControl},
    {"PollsTabMainWindow", Action::PollsTab, "getPollSummaryResults_Array", Input::MainWindow},
    {"PollsTabEscape", Action::PollsTab, "getPollSummaryResults_Array", Input::Escape},
    {"PollsTabCloseDialog", Action::PollsTab, "getPollSummaryResults_Array", Input::CloseDialog},
    {"SurveysTabRunReport", Action::SurveysTab, "getSurveyList_Array", Input::OwnControl},
    {"SurveysTabCloseMain", Action::SurveysTab, "getSurveyList_Array", Input::CloseMain},
    {"SurveyChoiceParticipantsTab", Action::SurveyChoice, "getSurveySummary", Input::OwnControl},
    {"SurveyChoiceEscape", Action::SurveyChoice, "getSurveySummary", Input::Escape},
    {"SurveyChoiceCloseDialog", Action::SurveyChoice, "getSurveySummary", Input::CloseDialog},
    {"PollChartAgain", Action::PollChart, "getPollResponseList_Array", Input::OwnControl, Effect::Refused},
    {"PollChartMainWindow", Action::PollChart, "getPollResponseList_Array", Input::MainWindow, Effect::Refused},
    {"PollChartEscape", Action::PollChart, "getPollResponseList_Array", Input::Escape, Effect::Refused},
    {"PollChartCloseDialog", Action::PollChart, "getPollResponseList_Array", Input::CloseDialog, Effect::Refused},
};

}  // namespace

class StatsControlWaitTest : public OpenSessionTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        OpenSessionTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        closeWindows();
        QLocale::setDefault(QLocale::system());
    }

    // The main window with a button of its own, and the modal statistics window over it.
    void openWindows()
    {
        main = heldinput::standInMainWindow(mainButton, mainClicks);
        dialog = new QDialog(main.get());
        dialog->setWindowTitle(QStringLiteral("Statistics"));
        dialog->setWindowModality(Qt::ApplicationModal);
        control = new StatsControl(dialog);
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(control);
        dialog->resize(1000, 700);
        dialog->show();
        ASSERT_TRUE(testsupport::waitUntil(
            [this] { return dialog->windowHandle() && dialog->windowHandle()->isExposed(); }, 10000));
        heldinput::pointerInto(dialog);
        // Answers the question editor whenever it opens; closes a results window once the
        // input made before it opened has come.
        helper.setInterval(10);
        QObject::connect(&helper, &QTimer::timeout, [this] { help(); });
        helper.start();
    }

    void closeWindows()
    {
        helper.stop();
        helper.disconnect();
        if (QADialog::shared().isVisible())
            QADialog::shared().reject();
        main.reset();
        dialog = nullptr;
        control = nullptr;
        mainClicks = 0;
        chartSeen = false;
    }

    void help()
    {
        if (waiting::depth() > 0)
            return;
        QADialog& editor = QADialog::shared();
        // The user answers once the editor is up, in front.
        if (editor.isVisible() && editor.isActiveWindow()) {
            editor.findChild<QPlainTextEdit*>(QStringLiteral("answerTxt"))->setPlainText(QStringLiteral("Soon."));
            editor.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
            return;
        }
        auto* chart = qobject_cast<ResultsVisualization*>(QApplication::activeModalWidget());
        if (!chart)
            return;
        // The input held during the wait reaches the windows on the window's first round;
        // the user closes it later.
        if (chartSeen && QWindowSystemInterface::windowSystemEventsQueued() == 0) {
            chartSeen = false;
            chart->reject();
            return;
        }
        chartSeen = true;
    }

    template <class T>
    T* child(const char* name)
    {
        T* found = control->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QTabWidget* tabs() { return child<QTabWidget>("reportsTabs"); }

    // Every input handled, every wait and every window the action opened over.
    void settle()
    {
        ASSERT_TRUE(heldinput::settle([this] {
            // The first report has run once the page on view at its start is loaded.
            return !QADialog::shared().isVisible()
                   && !qobject_cast<ResultsVisualization*>(QApplication::activeModalWidget())
                   && (control->tabLoaded(StatsControl::Participants)
                       || control->currentTab() != StatsControl::Participants);
        }));
    }

    void clickTab(int tab)
    {
        QTabBar* bar = tabs()->findChild<QTabBar*>();
        input::click(bar, bar->tabRect(tab).center());
    }

    // Brings the report to where the action starts.
    void prepare(Action action)
    {
        openWindows();
        if (HasFatalFailure())
            return;
        if (action == Action::FirstReport)
            return;
        init();
        settle();
        switch (action) {
        case Action::Refresh:
        case Action::Retract:
        case Action::Answer:
            tabs()->setCurrentIndex(StatsControl::QandA);
            settle();
            ASSERT_GE(child<QTreeWidget>("qaListView")->topLevelItemCount(), 1);
            child<QTreeWidget>("qaListView")->topLevelItem(0)->setSelected(true);
            break;
        case Action::SurveyChoice:
            tabs()->setCurrentIndex(StatsControl::Surveys);
            settle();
            break;
        case Action::PollChart:
            tabs()->setCurrentIndex(StatsControl::Polls);
            settle();
            break;
        default:
            break;
        }
    }

    void init()
    {
        control->Init(&service, kPage, QDateTime(QDate(2007, 1, 1), QTime(0, 0)),
                      QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    }

    void act(Action action)
    {
        switch (action) {
        case Action::FirstReport:
            init();
            break;
        case Action::RunReport: child<QPushButton>("runReportCmd")->click(); break;
        case Action::QandATab: tabs()->setCurrentIndex(StatsControl::QandA); break;
        case Action::Refresh: child<QPushButton>("refreshCmd")->click(); break;
        case Action::Retract: child<QPushButton>("retractCmd")->click(); break;
        case Action::Answer: child<QPushButton>("replyCmd")->click(); break;
        case Action::PollsTab: tabs()->setCurrentIndex(StatsControl::Polls); break;
        case Action::SurveysTab: tabs()->setCurrentIndex(StatsControl::Surveys); break;
        case Action::SurveyChoice: child<QComboBox>("surveyListCombo")->setCurrentIndex(1); break;
        case Action::PollChart: child<QPushButton>("pollVis")->click(); break;
        }
    }

    // The input comes in steps: two clicks are two steps.
    static int steps(const Row& row) { return row.input == Input::TwoControls ? 2 : 1; }

    void give(const Row& row, int step)
    {
        switch (row.input) {
        case Input::OwnControl:
            switch (row.action) {
            case Action::FirstReport: clickTab(StatsControl::QandA); break;
            case Action::RunReport:
            case Action::Refresh:
            case Action::SurveysTab: input::click(child<QPushButton>("runReportCmd")); break;
            case Action::QandATab: input::click(child<QPushButton>("refreshCmd")); break;
            case Action::Retract: input::click(child<QPushButton>("retractCmd")); break;
            case Action::Answer: input::click(child<QPushButton>("replyCmd")); break;
            case Action::PollsTab: clickTab(StatsControl::Surveys); break;
            case Action::SurveyChoice: clickTab(StatsControl::Participants); break;
            case Action::PollChart: input::click(child<QPushButton>("pollVis")); break;
            }
            break;
        case Input::TwoControls:
            if (step == 0)
                clickTab(StatsControl::QandA);
            else
                input::click(child<QPushButton>("runReportCmd"));
            break;
        case Input::QandATab: clickTab(StatsControl::QandA); break;
        case Input::MainWindow: input::click(mainButton); break;
        case Input::Escape: input::key(dialog, Qt::Key_Escape); break;
        case Input::Return: input::key(dialog, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); break;
        case Input::CloseDialog: input::closeWindow(dialog); break;
        case Input::CloseMain: input::closeWindow(main.get()); break;
        }
    }

    // The requests since the action, the pages and the windows, line by line.
    QStringList snapshot()
    {
        QStringList lines;
        for (const QJsonValue& value : emulator()->journal()) {
            const QJsonObject entry = value.toObject();
            QString line = entry[QStringLiteral("operation")].toString();
            if (line == QLatin1String("getQAList_Array"))
                line += journalParam(entry, QStringLiteral("endDate")) == QLatin1String("<nil>") ? " up to now"
                                                                                                 : " in the period";
            if (!entry[QStringLiteral("accepted")].toBool())
                line += QStringLiteral(" REFUSED ") + entry[QStringLiteral("reason")].toString();
            lines << line;
        }
        QString loaded;
        for (int t = 0; t < StatsControl::TabCount; ++t)
            loaded += control->tabLoaded(t) ? QLatin1Char('1') : QLatin1Char('0');
        lines << QStringLiteral("tab %1, loaded %2").arg(control->currentTab()).arg(loaded);
        auto* run = child<QPushButton>("runReportCmd");
        lines << QStringLiteral("run button \"%1\" %2").arg(run->text(), run->isEnabled() ? "on" : "off");
        lines << QStringLiteral("total hits %1").arg(child<QLineEdit>("summaryTotalHits")->text());
        for (const char* name : {"participantList", "registrantList", "pageViewList", "qaListView"}) {
            QTreeWidget* list = child<QTreeWidget>(name);
            QStringList first;
            for (int r = 0; r < list->topLevelItemCount(); ++r)
                first << list->topLevelItem(r)->text(0);
            lines << QStringLiteral("%1: %2").arg(QString::fromLatin1(name), first.join(QLatin1Char(',')));
        }
        // The poll and survey pages are built on their first showing.
        const auto* questions = control->findChild<QComboBox*>(QStringLiteral("surveyQuestionCombo"));
        lines << QStringLiteral("survey questions %1").arg(questions ? questions->count() : -1);
        lines << heldinput::shownWindows();
        lines << QStringLiteral("main window clicks %1").arg(mainClicks);
        lines << QStringLiteral("boxes: ") + prompter->messages().join(QStringLiteral(" | "));
        return lines;
    }

    // The case from a reset service: the report brought to the action's start, the action,
    // and the input (left out of the run after the wait when the input is refused).
    heldinput::Run run(const Row& row, bool withInput)
    {
        heldinput::Run r;
        r.start = [this, row] {
            freshStart();
            if (!HasFatalFailure())
                prepare(row.action);
            if (!HasFatalFailure())
                emulator()->clearJournal();
        };
        r.act = [this, row] { act(row.action); };
        const int given = !withInput ? 0 : row.effect == Effect::FirstOnly ? 1 : steps(row);
        for (int step = 0; step < given; ++step)
            r.input.push_back([this, row, step] { give(row, step); });
        r.settle = [this] { settle(); };
        r.outcome = [this] { return snapshot(); };
        r.finish = [this] { closeWindows(); };
        return r;
    }

    void freshStart()
    {
        ASSERT_TRUE(emulator()->reset()) << emulator()->errorString().toStdString();
        openSession();
        ASSERT_TRUE(emulator()->clearJournal());
        prompter->prompts.clear();
        service.ShowAlerts(true);
    }

    input::KeyboardFallback windowManager;
    std::unique_ptr<QWidget> main;
    QPushButton* mainButton = nullptr;
    QDialog* dialog = nullptr;
    StatsControl* control = nullptr;
    int mainClicks = 0;
    QTimer helper;
    bool chartSeen = false;
};

TEST_P(StatsControlWaitTest, InputDuringAWaitActsAsAfterIt)
{
    const Row& row = GetParam();
    const QStringList after = heldinput::after(run(row, row.effect != Effect::Refused));
    ASSERT_FALSE(HasFatalFailure());
    const QStringList during = heldinput::during(run(row, true), *emulator(), QString::fromLatin1(row.held));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(during.join(QLatin1Char('\n')).toStdString(), after.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, StatsControlWaitTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The first report starts on a timer. A tick that comes while the program waits for
// another call of the same service object (its host's) runs the report after that wait,
// never inside it.
TEST_F(StatsControlWaitTest, TheFirstReportWaitsForACallInProgress)
{
    freshStart();
    openWindows();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getGuid"), QStringLiteral("stall"), 1,
                                   {{QStringLiteral("seconds"), 0.4}}));
    init();
    EXPECT_FALSE(service.getGuid().isEmpty()) << service.lastErrMsg().toStdString();
    settle();
    QStringList operations;
    for (const QJsonValue& entry : emulator()->journal())
        operations << entry[QStringLiteral("operation")].toString();
    ASSERT_FALSE(operations.isEmpty());
    EXPECT_EQ(operations.first(), QStringLiteral("getGuid"));
    EXPECT_EQ(operations.size(), 13) << operations.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(control->tabLoaded(StatsControl::Participants));
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(QLatin1Char('|')).toStdString();
}

// Delete asks before it deletes. A second Delete made while the first one's request waits
// does nothing (the button was disabled then); once the list is reloaded no question is
// chosen, so Answer, Retract and Delete are disabled, and a fresh Delete asks nothing.
TEST_F(StatsControlWaitTest, DeleteTwiceAsksOnceAndLeavesNothingToActOn)
{
    freshStart();
    prepare(Action::Retract);  // the Q and A page with its first question chosen
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(emulator()->clearJournal());
    auto* answer = child<QPushButton>("replyCmd");
    auto* retract = child<QPushButton>("retractCmd");
    auto* remove = child<QPushButton>("deleteCmd");
    const auto buttons = [&] {
        return QStringLiteral("answer %1, retract %2, delete %3")
            .arg(answer->isEnabled() ? "on" : "off", retract->isEnabled() ? "on" : "off",
                 remove->isEnabled() ? "on" : "off");
    };
    EXPECT_EQ(buttons(), QStringLiteral("answer on, retract on, delete on"));
    const auto confirmations = [&] {
        int asked = 0;
        for (const ScriptedPrompter::Prompt& p : prompter->prompts)
            asked += p.title == QLatin1String("Confirm Deletion") ? 1 : 0;
        return asked;
    };
    {
        HeldAnswer held(*emulator(), QStringLiteral("updateQAItemStatus"), [&] { input::click(remove); });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        input::click(remove);
        settle();
        EXPECT_TRUE(held.arrived());
    }
    EXPECT_EQ(confirmations(), 1);
    QStringList operations;
    for (const QJsonValue& entry : emulator()->journal())
        operations << entry[QStringLiteral("operation")].toString();
    EXPECT_EQ(operations.count(QStringLiteral("updateQAItemStatus")), 1) << operations.join(u' ').toStdString();
    EXPECT_EQ(buttons(), QStringLiteral("answer off, retract off, delete off"));
    EXPECT_TRUE(child<QPushButton>("refreshCmd")->isEnabled());

    input::click(remove);
    settle();
    EXPECT_EQ(confirmations(), 1);

    // Choosing a question offers them again.
    QTreeWidget* list = child<QTreeWidget>("qaListView");
    ASSERT_GE(list->topLevelItemCount(), 1);
    input::click(list->viewport(), list->visualItemRect(list->topLevelItem(0)).center());
    settle();
    EXPECT_EQ(buttons(), QStringLiteral("answer on, retract on, delete on"));
}
