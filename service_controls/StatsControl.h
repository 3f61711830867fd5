#pragma once

// The statistics report of one published presentation (ProgID
// "ZelvoWebServiceControls.StatsControl"): the totals of a period and six pages
// (participants, registrants, page views, questions and answers, polls,
// surveys/quizzes), each fetched when it is first on view after a report run.
// The host hands over a connected service object, which the control only uses.

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class Collection;
class HVService;
class QAItem;
class StatsResultsPages;
class QDateTimeEdit;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;

class StatsControl : public QWidget {
    Q_OBJECT
public:
    explicit StatsControl(QWidget* parent = nullptr);
    ~StatsControl() override;

    // Keeps the service and the deployment, sets the period (a zero or missing
    // start is now minus one day, a zero or missing end is now) and runs the
    // first report 100 ms later.
    Q_INVOKABLE void Init(HVService* hvs, const QString& deploymentGuid,
                          const QDateTime& start_dt = QDateTime(),
                          const QDateTime& end_dt = QDateTime());

    enum Tab { Participants, Registrants, PageViews, QandA, Polls, Surveys, TabCount };

    int currentTab() const { return currentTab_; }
    bool tabLoaded(int tab) const { return tabLoaded_.at(static_cast<std::size_t>(tab)); }

private:
    void buildReportParameters(QGridLayout* layout);
    void buildSummary(QGridLayout* layout);
    QWidget* buildQuestionsPage();

    void runReport();
    void tabChanged(int index);
    void loadCurrentTab();
    void loadList(int tab);
    // `end` invalid: the questions up to now (Refresh).
    void loadQuestions(const QDateTime& end);
    void answerQuestion();
    void retractQuestion();
    void deleteQuestion();
    QAItem* selectedQuestion() const;

    // The poll and survey pages (StatsControlPolls.cpp).
    void loadPolls();
    void loadSurveys();
    StatsResultsPages* resultsPages();

    void setBusy(bool busy);
    void updateQuestionButtons();

    QPointer<HVService> service_;
    QString deploymentGuid_;
    int currentTab_ = 0;
    std::array<bool, TabCount> tabLoaded_{};
    // The records of each list's rows, kept while the rows show them.
    std::array<std::unique_ptr<Collection>, TabCount> records_;

    QDateTimeEdit* startDateTime_;
    QDateTimeEdit* endDateTime_;
    QPushButton* runReportCmd_;
    QLineEdit* summaryTotalHits_;
    QLineEdit* summaryUniqueHits_;
    QLineEdit* summaryReg_;
    QLineEdit* summaryRegPart_;
    QLineEdit* summaryRegNonPart_;
    QLineEdit* totalViewLength_;
    QLineEdit* summaryIEHits_;
    QLineEdit* summaryNetscapeHits_;
    QLineEdit* summary24DepthHits_;
    QLineEdit* summary32DepthHits_;
    QLineEdit* summaryJS13Hits_;
    QTabWidget* reportsTabs_;
    QTreeWidget* participantList_;
    QTreeWidget* registrantList_;
    QTreeWidget* pageViewList_;
    QTreeWidget* qaListView_;
    QPushButton* replyCmd_;
    QPushButton* retractCmd_;
    QPushButton* deleteCmd_;
    QPushButton* refreshCmd_;
    QWidget* pollsPage_;
    QWidget* surveysPage_;
    StatsResultsPages* resultsPages_ = nullptr;  // built on first use
    QTimer* timer1_;
    int firstReport_ = 0;  // counts the Inits: which first report is due
    bool busy_ = false;
};
