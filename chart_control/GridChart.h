#pragma once

// GridChart (ProgID "ZelvoDataVisualization.GridChart"): an XML spreadsheet
// workbook shown as a grid, with one chart drawn from its cells beside it: a
// 3-D bar chart of the per-question or per-respondent results of the
// 'Responses' sheet, or a 3-D pie chart of one question's answer counts from the
// 'Summary' sheet. The chart can turn slowly about its vertical axis.

#include "ChartModel.h"
#include "Workbook.h"

#include <QWidget>

class QTabWidget;
class QTimer;

namespace chart {
class ChartView;
}

class GridChart : public QWidget {
    Q_OBJECT
    Q_PROPERTY(short firstDataRow READ firstDataRow)
    Q_PROPERTY(short lastRow READ lastRow)
    Q_PROPERTY(short lastColumn READ lastColumn)
public:
    explicit GridChart(QWidget* parent = nullptr);
    ~GridChart() override;

    short firstDataRow() const { return firstDataRow_; }
    short lastRow() const { return lastRow_; }
    short lastColumn() const { return lastColumn_; }

    // `val` is read as a Boolean: "True"/"False" (any case) or a number, non-zero
    // meaning true; anything else raises automation::Error.
    Q_INVOKABLE void ShowGraph(const QVariant& val);
    Q_INVOKABLE void SetChartRanges(short catStartRow, short catStartCol, short catEndRow,
                                    short catEndCol, short valStartRow, short valStartCol,
                                    short valEndRow, short valEndCol);
    // vertical: one bar per question (row 1 against the last row); otherwise one bar
    // per respondent (column A against the last column).
    Q_INVOKABLE void SetDefaultChartRanges(bool vertical = false, const QString& chartTitle = QString());
    Q_INVOKABLE void ShowSummaryPieChart(short question);
    Q_INVOKABLE bool LoadXML(const QString& xmlData);
    Q_INVOKABLE void Load(const QString& fileName);
    Q_INVOKABLE void StopRotateChart();
    Q_INVOKABLE void StartRotateChart(short h_offset);

    // For the host and for tests.
    const chart::ChartModel& chartModel() const;
    const chart::Workbook& workbook() const { return workbook_; }
    bool graphShown() const { return graphShown_; }
    bool rotating() const;
    int rotationStep() const { return rotationStep_; }
    QWidget* gridPane() const;
    QWidget* chartPane() const;
    // One rotation tick, as the timer runs it every 40 ms.
    void rotateOnce();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPanes();
    void showWorkbook();
    void prepareChart();
    void setBarSeries(chart::ChartModel& model, const QString& categories, const QString& values);
    const chart::Worksheet& firstSheet() const;

    QTabWidget* spreadsheet_;
    chart::ChartView* chartSpace_;
    QTimer* rotationTimer_;
    chart::Workbook workbook_;
    bool graphShown_ = true;
    short lastRow_ = 0;
    short lastColumn_ = 0;
    short firstDataRow_ = 0;
    short rotationStep_ = 0;
};
