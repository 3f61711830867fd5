/*
 * Shows a results workbook as a chart and lets the user pick which chart. The radio buttons lead
 * to chartChosen, which draws one of two bar charts or, through showQuestionPie, the pie of the
 * question picked in the list; the check boxes act on the chart directly. Init has to load the
 * workbook before a choice can draw anything from it. The poll and survey windows differ only in
 * the captions they pass.
 */
#include "ResultsVisualization.h"

#include "GridChart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

// Members are initialised in the order of their declaration, and the frame is declared before the
// buttons that take it as parent. Sharing that parent is also what makes the three radio buttons
// exclude each other.
ResultsVisualization::ResultsVisualization(const Captions& captions, QWidget* parent)
    : QDialog(parent), captions_(captions), gridChart_(new GridChart(this)),
      questionList_(new QComboBox(this)), graphOptionsFrame_(new QGroupBox(this)),
      sortByQuestion_(new QRadioButton(captions.byQuestion, graphOptionsFrame_)),
      sortByUser_(new QRadioButton(captions.byUser, graphOptionsFrame_)),
      sortByQuestionDetails_(new QRadioButton(captions.questionDetails, graphOptionsFrame_)),
      rotateChart_(new QCheckBox(QStringLiteral("Rotate Graph"), graphOptionsFrame_)),
      showGraph_(new QCheckBox(QStringLiteral("Show Graph"), graphOptionsFrame_))
{
    setWindowTitle(captions.window);
    setModal(true);
    gridChart_->setObjectName(QStringLiteral("GridChart1"));
    questionList_->setObjectName(QStringLiteral("questionList"));
    graphOptionsFrame_->setObjectName(QStringLiteral("graphOptionsFrame"));
    graphOptionsFrame_->setTitle(QStringLiteral("Graph"));
    sortByQuestion_->setObjectName(QStringLiteral("sortByQuestion"));
    sortByUser_->setObjectName(QStringLiteral("sortByUser"));
    sortByQuestionDetails_->setObjectName(QStringLiteral("sortByQuestionDetails"));
    rotateChart_->setObjectName(QStringLiteral("rotateChart"));
    showGraph_->setObjectName(QStringLiteral("showGraph"));
    // Set before its toggled signal is connected, so the chart gets no ShowGraph call during
    // construction.
    showGraph_->setChecked(true);

    auto* options = new QHBoxLayout(graphOptionsFrame_);
    auto* choices = new QVBoxLayout;
    choices->addWidget(sortByQuestion_);
    choices->addWidget(sortByUser_);
    auto* details = new QHBoxLayout;
    details->addWidget(sortByQuestionDetails_);
    // Created as a child of the dialog, the list moves into the frame when this layout joins the
    // frame's layout.
    details->addWidget(questionList_, 1);
    choices->addLayout(details);
    options->addLayout(choices, 1);
    auto* switches = new QVBoxLayout;
    switches->addWidget(rotateChart_);
    switches->addWidget(showGraph_);
    switches->addStretch();
    options->addLayout(switches);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gridChart_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(graphOptionsFrame_);
    layout->addLayout(bottom);

    // A change of choice toggles two buttons, one off and one on. Reacting only to the one going
    // on draws the chart once.
    connect(sortByQuestion_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            chartChosen();
    });
    connect(sortByUser_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            chartChosen();
    });
    connect(sortByQuestionDetails_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            chartChosen();
    });
    // While a bar chart is on view, a new question must not replace it with a pie.
    connect(questionList_, &QComboBox::currentIndexChanged, this, [this] {
        if (sortByQuestionDetails_->isChecked())
            showQuestionPie();
    });
    connect(showGraph_, &QCheckBox::toggled, this, [this](bool on) {
        gridChart_->ShowGraph(on ? QStringLiteral("True") : QStringLiteral("False"));
    });
    connect(rotateChart_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            gridChart_->StartRotateChart(1);
        else
            gridChart_->StopRotateChart();
    });
    resize(1000, 640);
}

bool ResultsVisualization::Init(const QString& excelXML, int questionCount, int userCount)
{
    questionCount_ = questionCount;
    userCount_ = userCount;
    {
        // Clearing and refilling changes the current index. With "Question Details" already
        // checked, each such signal would draw a pie before the new workbook is loaded.
        const QSignalBlocker quiet(questionList_);
        questionList_->clear();
        for (int k = 1; k <= questionCount; ++k)
            questionList_->addItem(QStringLiteral("Question %1").arg(k));
        if (questionList_->count() > 0)
            questionList_->setCurrentIndex(0);
    }
    // On failure the counts and the question list already hold the new values, but no chart is
    // chosen.
    if (!gridChart_->LoadXML(excelXML))
        return false;
    // setChecked emits nothing when the button is already checked, as on a second Init, so the
    // chart is then drawn by a direct call. Otherwise the toggled signal does it.
    if (sortByQuestionDetails_->isChecked())
        chartChosen();
    else
        sortByQuestionDetails_->setChecked(true);
    return true;
}

void ResultsVisualization::chartChosen()
{
    questionList_->setEnabled(sortByQuestionDetails_->isChecked());
    // The direction of each bar chart is given, never left to the chart's default.
    if (sortByQuestion_->isChecked())
        gridChart_->SetDefaultChartRanges(true, captions_.byQuestionTitle);
    else if (sortByUser_->isChecked())
        gridChart_->SetDefaultChartRanges(false, captions_.byUserTitle);
    else
        showQuestionPie();
}

void ResultsVisualization::showQuestionPie()
{
    // The chart counts questions from 1 and the list from 0, so entry 0, "Question 1", asks for
    // pie 1. An empty list has index -1 and draws nothing.
    if (questionList_->currentIndex() >= 0)
        gridChart_->ShowSummaryPieChart(short(questionList_->currentIndex() + 1));
}

// The two empty texts at the end leave the poll bar charts without a title.
PollVisualization::PollVisualization(QWidget* parent)
    : ResultsVisualization({QStringLiteral("Poll Results"), QStringLiteral("Of Question Results"),
                            QStringLiteral("Of User Responses"), QStringLiteral("Question Details"),
                            QString(), QString()},
                           parent)
{
}

// The texts follow the order of the Captions members: window, three choices, two chart titles. All
// are strings, so a swapped pair would compile unnoticed.
SurveyVisualization::SurveyVisualization(QWidget* parent)
    : ResultsVisualization({QStringLiteral("Survey/Quiz Results"),
                            QStringLiteral("Percentage Correct by Question"),
                            QStringLiteral("Percentage Correct by User"),
                            QStringLiteral("Question Details"),
                            QStringLiteral("Percentage Correct By Question"),
                            QStringLiteral("Percentage Correct By User")},
                           parent)
{
}
