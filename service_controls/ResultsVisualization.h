#pragma once

// The poll results window ("Poll Results") and the survey/quiz results window
// ("Survey/Quiz Results"): the statistics workbook in a GridChart, a question
// list, the chart choices (per question, per user, one question's answers as a
// pie), "Rotate Graph" and "Show Graph". Shown modally by the statistics report.

#include <QDialog>

class GridChart;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;

class ResultsVisualization : public QDialog {
    Q_OBJECT
public:
    // Loads the workbook into the chart and shows the first question's pie. False
    // (after the chart control's own message) when the workbook does not load.
    Q_INVOKABLE bool Init(const QString& excelXML, int questionCount, int userCount);

    int questionCount() const { return questionCount_; }
    int userCount() const { return userCount_; }
    GridChart* chart() const { return gridChart_; }

protected:
    struct Captions {
        QString window, byQuestion, byUser, questionDetails;
        // Titles of the two bar charts ("" for none).
        QString byQuestionTitle, byUserTitle;
    };
    ResultsVisualization(const Captions& captions, QWidget* parent);

private:
    void chartChosen();
    void showQuestionPie();

    Captions captions_;
    int questionCount_ = 0;
    int userCount_ = 0;
    GridChart* gridChart_;
    QComboBox* questionList_;
    QGroupBox* graphOptionsFrame_;
    QRadioButton* sortByQuestion_;
    QRadioButton* sortByUser_;
    QRadioButton* sortByQuestionDetails_;
    QCheckBox* rotateChart_;
    QCheckBox* showGraph_;
};

class PollVisualization : public ResultsVisualization {
    Q_OBJECT
public:
    explicit PollVisualization(QWidget* parent = nullptr);
};

class SurveyVisualization : public ResultsVisualization {
    Q_OBJECT
public:
    explicit SurveyVisualization(QWidget* parent = nullptr);
};
