// The Polls and Surveys/Quizzes pages of the statistics report against the
// emulator's fixture polls and quiz: the results grids, and the modal results
// windows with the workbook in the chart control, its bar and pie charts.

#include "StatsControl.h"

#include "GridChart.h"
#include "HVService.h"
#include "OpenSession.h"
#include "WaitFor.h"
#include "ResultsVisualization.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <functional>

namespace {

// Init gets this page, and the test that replaces the survey fixture files its survey under the
// same key, so both must name one page for the control to find it.
const QString kPage = QStringLiteral("DEP-P1-PRESENTATION");

// The grid's rows as texts of their cells joined by "|".
QStringList gridRows(QTableWidget* grid)
{
    // The text is taken from every column, also those hidden under a span, and a cell without an
    // item gives an empty string. That is why an answer row reads "||Yes|Yes|5 votes|62%": two
    // empty cells, then one answer text held by two columns.
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

}  // namespace

// Each test calls openTab first, which builds the control and loads one page; child() then finds
// widgets in it by object name, and withResultsWindow() drives the modal window behind a button.
// Emulator state that the page should show has to be set before openTab, because the page reads it
// while loading.
class StatsResultsTest : public OpenSessionTest {
protected:
    // Uses EXPECT because ASSERT macros need a function returning void; a widget that is missing,
    // or is of another type than T, is reported by its name and null is returned.
    template <class T>
    T* child(const char* name)
    {
        T* found = control->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Replaces any earlier control, so the page always starts from a fresh load. It returns void
    // so that the ASSERT macros can be used in it.
    void openTab(int tab)
    {
        control = std::make_unique<StatsControl>();
        control->resize(1000, 700);
        // The range takes in the January 2007 response that one test below supplies.
        control->Init(&service, kPage, QDateTime(QDate(2007, 1, 1), QTime(0, 0)),
                      QDateTime(QDate(2007, 12, 31), QTime(0, 0)));
        // The Participants page is waited for before the switch, so its loading cannot overlap
        // with that of the page under test.
        ASSERT_TRUE(waitFor([this] { return control->tabLoaded(StatsControl::Participants); }));
        child<QTabWidget>("reportsTabs")->setCurrentIndex(tab);
        QApplication::processEvents();
        // No second wait here: the requested page has to be loaded once the pending events are
        // handled, and the tests read its widgets straight after this.
        ASSERT_TRUE(control->tabLoaded(tab));
    }

    // Clicks `button` and runs `look` on the results window it opens, then closes it.
    // False when no window opened.
    bool withResultsWindow(QPushButton* button, const std::function<void(ResultsVisualization*)>& look)
    {
        // The service calls before the window run event loops of their own: look
        // again on every tick until the window is open.
        bool seen = false;
        // click() does not return while the modal window is open, so the window can only be
        // reached from inside its own event loop, where this timer keeps ticking. Declared after
        // `seen`, the timer is destroyed first and its lambda cannot run on a dead variable.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The cast gives null both when nothing modal is open and when the modal widget is of
            // another class, so such a tick just waits for the next one.
            auto* window = qobject_cast<ResultsVisualization*>(QApplication::activeModalWidget());
            if (!window || seen)
                return;
            // Set before `look` runs, since `look` may process events itself and must not be
            // entered twice.
            seen = true;
            poll.stop();
            look(window);
            // Ends the window's event loop so that click() returns. A failing ASSERT in `look`
            // leaves only that function, so the window is still closed.
            window->reject();
        });
        // Has to run before the click, as nothing after the click executes until the window is
        // gone.
        poll.start();
        button->click();
        // Needed when no window came up: the timer is then still running.
        poll.stop();
        return seen;
    }

    // Keeps the pointer to `service` it was given in Init. As a member of the derived class it is
    // destroyed before anything the base class holds.
    std::unique_ptr<StatsControl> control;
};

// Pins the grid's layout for one question: a heading row, a row for each answer, the total and an
// empty closing row.
TEST_F(StatsResultsTest, pollPageShowsEachQuestionsVotesWithRoundedPercentages)
{
    openTab(StatsControl::Polls);
    auto* combo = child<QComboBox>("PollQuestionCombo");
    ASSERT_EQ(combo->count(), 2);
    // The tag, ampersand and quotes must come through as plain characters, neither escaped nor
    // taken as markup.
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Best colour for <b> & \"links\"?"));
    EXPECT_TRUE(child<QPushButton>("pollVis")->isEnabled());
    auto* grid = child<QTableWidget>("poll");
    // 5 of 8 is 62.5%, shown 62 (halves to even); 3 of 8 is 37.5%, shown 38.
    EXPECT_EQ(gridRows(grid), (QStringList{
                                  "Was the talk useful?|Was the talk useful?|Was the talk useful?|"
                                  "Was the talk useful?|Was the talk useful?|Was the talk useful?",
                                  "||Yes|Yes|5 votes|62%", "||No|No|3 votes|38%",
                                  "|||Total|8 votes|100%", "|||||"}));
    // All six cells of the heading row hold the question, which is why its text appears six times
    // above; the span makes them show as one.
    EXPECT_EQ(grid->columnSpan(0, 0), 6);
    // The answer text covers columns 2 and 3, hence "Yes|Yes".
    EXPECT_EQ(grid->columnSpan(1, 2), 2);
    EXPECT_TRUE(grid->item(0, 0)->font().bold());
    // The grid is refilled within this call, so it is read again without waiting. The heading row
    // is skipped by mid(1) below.
    combo->setCurrentIndex(1);
    // 1 of 6 is 17%, 2 of 6 33%, 3 of 6 50%.
    EXPECT_EQ(gridRows(grid).mid(1), (QStringList{"||Red|Red|1 votes|17%", "||Green|Green|2 votes|33%",
                                                  "||Blue & 'teal'|Blue & 'teal'|3 votes|50%",
                                                  "|||Total|6 votes|100%", "|||||"}));
}

TEST_F(StatsResultsTest, pollResultsWindowChartsTheVotesOfTheFixture)
{
    openTab(StatsControl::Polls);
    // Drops the requests made while the page loaded, so that the count at the end covers the
    // results window alone.
    ASSERT_TRUE(emulator()->clearJournal());
    const bool opened = withResultsWindow(child<QPushButton>("pollVis"), [](ResultsVisualization* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Poll Results"));
        EXPECT_EQ(w->questionCount(), 2);
        EXPECT_EQ(w->userCount(), 2);
        auto* list = w->findChild<QComboBox*>(QStringLiteral("questionList"));
        ASSERT_EQ(list->count(), 2);
        // The list numbers the questions; their text appears as the chart's title instead.
        EXPECT_EQ(list->itemText(1), QStringLiteral("Question 2"));
        GridChart* chart = w->chart();
        // Opens on the first question's pie: 5 yes, 3 no.
        EXPECT_EQ(chart->chartModel().kind, chart::ChartModel::Pie3D);
        EXPECT_EQ(chart->chartModel().categories, (QStringList{"1 - Yes", "2 - No"}));
        // These are the vote counts stored with the poll, not a tally of the respondents: there
        // are only two of those, against eight votes.
        EXPECT_EQ(chart->chartModel().values, (QVector<double>{5, 3}));
        // 5 of 8 is 62.5%, which the chart label rounds up to 63 while the grid on the page shows
        // 62. The two roundings differ, so neither expectation can be copied to the other.
        EXPECT_EQ(chart::pointLabel(chart->chartModel(), 0), QStringLiteral("5 - 63%"));
        // The chart follows the list at once, with no new request to the service.
        list->setCurrentIndex(1);
        EXPECT_EQ(chart->chartModel().title, QStringLiteral("Best colour for <b> & \"links\"?"));
        EXPECT_EQ(chart->chartModel().values, (QVector<double>{1, 2, 3}));
        // Respondents' rows: Ann chose Yes and Red then Blue, Bob chose No.
        const chart::Worksheet& responses = chart->workbook().sheets().first();
        // Rows and columns count from 1. The question headings take row 1, the answer legends rows
        // 2 to 4 (the longer question has three answers), "User ID" row 5, so the first respondent
        // is in row 6.
        EXPECT_EQ(responses.valueText(6, 1), QStringLiteral("USR-ANN"));
        EXPECT_EQ(responses.valueText(6, 2), QStringLiteral("1"));
        // Several choices of one user share a cell, as answer numbers counted from 1: Red is 1 and
        // Blue is 3.
        EXPECT_EQ(responses.valueText(6, 3), QStringLiteral("1,3"));
        EXPECT_EQ(responses.valueText(7, 2), QStringLiteral("2"));
        // An unanswered poll question leaves an empty text, unlike the "(skipped)" of a quiz
        // workbook.
        EXPECT_EQ(responses.valueText(7, 3), QString());
        // The bar charts read the result row and column of a quiz workbook; a poll
        // workbook has neither, so its bar charts stay empty.
        w->findChild<QRadioButton*>(QStringLiteral("sortByUser"))->setChecked(true);
        EXPECT_EQ(chart->chartModel().kind, chart::ChartModel::ClusteredBar3D);
        EXPECT_TRUE(chart->chartModel().values.isEmpty());
        w->findChild<QRadioButton*>(QStringLiteral("sortByQuestion"))->setChecked(true);
        EXPECT_EQ(chart->chartModel().kind, chart::ChartModel::ClusteredBar3D);
        EXPECT_TRUE(chart->chartModel().values.isEmpty());
        w->findChild<QCheckBox*>(QStringLiteral("rotateChart"))->setChecked(true);
        EXPECT_TRUE(chart->rotating());
        EXPECT_EQ(chart->rotationStep(), 1);
        w->findChild<QCheckBox*>(QStringLiteral("showGraph"))->setChecked(false);
        EXPECT_FALSE(chart->graphShown());
    });
    // Without this check the test would pass even if no window opened, since none of the
    // expectations in the lambda would run.
    EXPECT_TRUE(opened);
    // One read serves the whole window: changing the question or the chart type does not ask
    // again.
    EXPECT_EQ(requests(QStringLiteral("getPollResponseList_Array")).size(), 1);
}

// Follows one quiz from the page's grid into the results window, where the same answers are scored
// by question and by user, then turns to a survey that has nothing to show.
TEST_F(StatsResultsTest, surveyPageMarksCorrectAnswersAndTheWindowScoresTheQuiz)
{
    openTab(StatsControl::Surveys);
    auto* surveys = child<QComboBox>("surveyListCombo");
    ASSERT_EQ(surveys->count(), 2);
    EXPECT_EQ(surveys->itemText(0), QStringLiteral("Geography & maths quiz"));
    auto* questions = child<QComboBox>("surveyQuestionCombo");
    ASSERT_EQ(questions->count(), 2);
    auto* grid = child<QTableWidget>("surveyGrid");
    // The X in the second column marks a correct answer. The share is of those who answered: 2 of
    // 3 gives 67%, 1 of 3 gives 33%.
    EXPECT_EQ(gridRows(grid).mid(1),
              (QStringList{"|X|Paris|Paris|67%|2", "||Lyon|Lyon|33%|1",
                           "|||Total Respondents|Total Respondents|3",
                           "|||(skipped question)|(skipped question)|0", "|||||"}));
    questions->setCurrentIndex(1);
    // Two of the three respondents answered this question, so 2 votes are 100% and 1 vote is 50%.
    // Several answers may be chosen, so the shares can add up to more than 100%. The four rows
    // taken leave out the totals.
    EXPECT_EQ(gridRows(grid).mid(1, 4), (QStringList{"|X|2|2|100%|2", "||4|4|50%|1", "|X|5|5|50%|1",
                                                     "||9|9|0%|0"}));

    const bool opened = withResultsWindow(child<QPushButton>("dataVis"), [](ResultsVisualization* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Survey/Quiz Results"));
        EXPECT_EQ(w->questionCount(), 2);
        EXPECT_EQ(w->userCount(), 3);
        GridChart* chart = w->chart();
        w->findChild<QRadioButton*>(QStringLiteral("sortByQuestion"))->setChecked(true);
        const chart::ChartModel& byQuestion = chart->chartModel();
        EXPECT_EQ(byQuestion.title, QStringLiteral("Percentage Correct By Question"));
        EXPECT_EQ(byQuestion.categories, (QStringList{"Capital of France?", "Which are prime?"}));
        // Paris: Ann and Bob of three; the primes 1,3: Ann only.
        ASSERT_EQ(byQuestion.values.size(), 2);
        // A third has no exact double, so these shares are compared with a tolerance.
        EXPECT_NEAR(byQuestion.values[0], 2.0 / 3, 1e-9);
        // Scoring divides by all three respondents, also the one who skipped the question, whereas
        // the page's grid divides by the two who answered.
        EXPECT_NEAR(byQuestion.values[1], 1.0 / 3, 1e-9);
        EXPECT_EQ(chart::pointLabel(byQuestion, 0), QStringLiteral("67%"));
        w->findChild<QRadioButton*>(QStringLiteral("sortByUser"))->setChecked(true);
        const chart::ChartModel& byUser = chart->chartModel();
        EXPECT_EQ(byUser.title, QStringLiteral("Percentage Correct By User"));
        EXPECT_EQ(byUser.categories, (QStringList{"USR-ANN", "USR-BOB", "USR-CARA"}));
        // Each user's share of the two questions: 2 of 2, 1 of 2 and 0 of 2. These are exact as
        // doubles, so no tolerance is needed.
        EXPECT_EQ(byUser.values, (QVector<double>{1.0, 0.5, 0.0}));
        w->findChild<QRadioButton*>(QStringLiteral("sortByQuestionDetails"))->setChecked(true);
        // The votes for each answer of the first question, Paris 2 and Lyon 1, matching the grid
        // on the page.
        EXPECT_EQ(chart->chartModel().values, (QVector<double>{2, 1}));
    });
    EXPECT_TRUE(opened);

    // The survey without questions or respondents: an empty grid and a message.
    surveys->setCurrentIndex(1);
    EXPECT_EQ(questions->count(), 0);
    EXPECT_EQ(grid->rowCount(), 0);
    // Earlier prompts are dropped so that the single one expected below can only come from the
    // click.
    prompter->prompts.clear();
    // Qt ignores click() on a disabled button, so the prompt also shows that the button stays
    // enabled for a survey without questions.
    child<QPushButton>("dataVis")->click();
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_EQ(prompter->prompts[0].text, QStringLiteral("There are currently no respondents to the survey/quiz"));
    EXPECT_EQ(prompter->prompts[0].title, QStringLiteral("No respondents"));
}

TEST_F(StatsResultsTest, aSurveyWhoseResponsesAreAllUnreadableHasNoRespondents)
{
    // Every response names a question the survey does not have: nobody is left,
    // so no workbook of empty ranges is shown.
    const QJsonObject question{{"guid", "SQ-1"}, {"colCount", 1}, {"rowCount", 1}, {"seqNo", 1},
                               {"questionType", 1}, {"questionTxt", "Only question"},
                               {"answers", QJsonArray{QJsonObject{{"guid", "1:1"}, {"col", 1}, {"row", 1},
                                                                  {"answerTxt", "Yes"}, {"answerType", 0},
                                                                  {"correct", true}, {"count", 1}}}}};
    // Only the question's guid is wrong; the answer's cell exists in the survey, so the response
    // can only be dropped for its question.
    const QJsonObject response{{"guid", "R-1"}, {"questionGuid", "SQ-GONE"}, {"answerGuid", "1:1"},
                               {"answerTxt", "Yes"}, {"userGuid", "USR-ANN"},
                               {"responseDt", "2007-01-15T12:20:00Z"}};
    const QJsonObject survey{{"guid", "SURV-X"}, {"name", "Stale quiz"},
                             {"questions", QJsonArray{question}}, {"responses", QJsonArray{response}}};
    // Has to come before openTab, which reads the surveys. They are filed by page, then listed.
    ASSERT_TRUE(emulator()->setState({{QStringLiteral("surveys"), QJsonObject{{kPage, QJsonArray{survey}}}}}));
    openTab(StatsControl::Surveys);
    prompter->prompts.clear();
    // The look function is empty, but the helper still matters: should a window open, it is closed
    // and reported instead of blocking the test.
    bool opened = withResultsWindow(child<QPushButton>("dataVis"), [](ResultsVisualization*) {});
    EXPECT_FALSE(opened);
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_EQ(prompter->prompts[0].title, QStringLiteral("No respondents"));
}

TEST_F(StatsResultsTest, pagesWithoutPollsOrSurveysStayAsTheyWere)
{
    // Neither object has an entry for the page, which is different from a page whose survey is
    // empty: here the buttons are disabled, there a click gives a message.
    ASSERT_TRUE(emulator()->setState({{QStringLiteral("polls"), QJsonObject()},
                                      {QStringLiteral("surveys"), QJsonObject()}}));
    openTab(StatsControl::Polls);
    EXPECT_EQ(child<QComboBox>("PollQuestionCombo")->count(), 0);
    EXPECT_FALSE(child<QPushButton>("pollVis")->isEnabled());
    // Switches within the same control, so both empty pages are checked after a single load.
    child<QTabWidget>("reportsTabs")->setCurrentIndex(StatsControl::Surveys);
    QApplication::processEvents();
    EXPECT_FALSE(child<QPushButton>("dataVis")->isEnabled());
    // Having no polls or surveys is not an error, so nothing may be prompted.
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

// A read of the survey's responses that fails tells nothing of the respondents: the user is
// told what failed, once (by the service object's alert, or by the page when alerts are off),
// never that nobody responded.
TEST_F(StatsResultsTest, aSurveyReadThatFailsSaysWhatFailedNotThatNobodyResponded)
{
    // `kind` is the failure the emulator is told to produce, `says` the beginning of the one
    // prompt expected, and `name` labels the case in failure output.
    struct Case {
        const char* name;
        const char* kind;
        bool alerts;
        const char* says;
    };
    // The stall runs with alerts off and on because a different part speaks in each; both must
    // give the same text exactly once.
    const Case cases[] = {
        {"no answer in time, alerts off", "stall", false, "The Halvora service did not answer within 1 second"},
        {"no answer in time, alerts on", "stall", true, "The Halvora service did not answer within 1 second"},
        {"a fault of the service", "fault", false, "Fault:"},
    };
    // The page is opened once, before any failure is injected, so only the read behind the button
    // fails. Each case then clicks again in the same control.
    openTab(StatsControl::Surveys);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.ShowAlerts(c.alerts);
        prompter->prompts.clear();
        ASSERT_TRUE(emulator()->inject(QStringLiteral("getSurveyResponseList_Array"), QString::fromLatin1(c.kind), 1,
                                       {{QStringLiteral("seconds"), 3}}));
        // One second is shorter than the three second stall, so the call times out first; it is
        // also the "1 second" quoted in the expected text.
        service.setDefaultTimeoutMs(1000);
        const bool opened = withResultsWindow(child<QPushButton>("dataVis"), [](ResultsVisualization*) {});
        // Restored before the checks, because a failing ASSERT would leave the test with the short
        // timeout still set.
        service.setDefaultTimeoutMs(HVService::kDefaultTimeoutMs);
        EXPECT_FALSE(opened);
        ASSERT_EQ(prompter->prompts.size(), 1) << prompter->messages().join(u'|').toStdString();
        // Only the beginning is compared, as the service's own fault text follows it.
        EXPECT_TRUE(prompter->prompts[0].text.startsWith(QLatin1String(c.says)))
            << prompter->prompts[0].text.toStdString();
        EXPECT_NE(prompter->prompts[0].title, QStringLiteral("No respondents"));
    }
    // The last case leaves alerts off.
    service.ShowAlerts(true);
}
