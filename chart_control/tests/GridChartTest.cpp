// The chart control: reading XML spreadsheet workbooks with their formulas,
// measuring them, the chart models of the bar and pie charts, rotation, and
// pictures of each chart kind drawn offscreen whose bars and slices are
// measured in pixels.

#include "Automation.h"
#include "ChartPainter.h"
#include "GridChart.h"
#include "ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTableWidget>
#include <QTabWidget>

#include <cmath>

namespace {

QString workbook(const QString& responses, const QString& summary = QString())
{
    QString xml = QStringLiteral(
        "<?xml version='1.0'?>\r\n<Workbook xmlns='urn:schemas-microsoft-com:office:spreadsheet' "
        "xmlns:ss='urn:schemas-microsoft-com:office:spreadsheet'>"
        "<Styles><Style ss:ID='Default' ss:Name='Normal'><Alignment ss:Vertical='Bottom'/></Style>"
        "<Style ss:ID='s20' ss:Name='Percent'><NumberFormat ss:Format='0%'/></Style>"
        "<Style ss:ID='s21'><Font ss:Bold='1'/></Style>"
        "<Style ss:ID='s55'><Interior ss:Color='#969696' ss:Pattern='Solid'/>"
        "<NumberFormat ss:Format='0.0%'/></Style></Styles>"
        "<Worksheet ss:Name='Responses'><Table>%1</Table></Worksheet>")
                      .arg(responses);
    if (!summary.isNull())
        xml += QStringLiteral("<Worksheet ss:Name='Summary'><Table>%1</Table></Worksheet>").arg(summary);
    return xml + QStringLiteral("</Workbook>");
}

QString str(const QString& text, int index = 0, const QString& style = QString())
{
    QString cell = QStringLiteral("<Cell");
    if (index)
        cell += QStringLiteral(" ss:Index='%1'").arg(index);
    if (!style.isEmpty())
        cell += QStringLiteral(" ss:StyleID='%1'").arg(style);
    return cell + QStringLiteral("><Data ss:Type='String'>%1</Data></Cell>").arg(text);
}

QString num(const QString& text, int index = 0)
{
    return (index ? QStringLiteral("<Cell ss:Index='%1'>").arg(index) : QStringLiteral("<Cell>"))
        + QStringLiteral("<Data ss:Type='Number'>%1</Data></Cell>").arg(text);
}

QString formula(const QString& f, const QString& style = QStringLiteral("s55"))
{
    return QStringLiteral("<Cell ss:StyleID='%1' ss:Formula='%2'></Cell>").arg(style, f);
}

QString row(const QString& cells)
{
    return QStringLiteral("<Row>") + cells + QStringLiteral("</Row>\r\n");
}

// A quiz of two questions answered by three respondents, as the statistics report
// writes it: header (row 1), two legend rows, "User ID" (row 4), three
// respondents (5 to 7), Correct (8) and Percent Correct (9).
QString quizResponses()
{
    return row(QStringLiteral("<Cell/>") + str("Q one") + str("Q two"))
        + row(QStringLiteral("<Cell ss:StyleID='s21'/>") + str("1 - Paris", 2) + str("1 - 2", 3))
        + row(QStringLiteral("<Cell ss:StyleID='s21'/>") + str("2 - Lyon", 2) + str("2 - 4", 3))
        + row(str("User ID", 0, "s21") + str("Correct", 4) + str("Percent Correct", 5))
        + row(str("USR-ANN") + num("1") + str("1,3") + num("2") + num("1"))
        + row(str("USR-BOB") + num("1") + num("2") + num("1") + num("0.5"))
        + row(str("USR-CARA") + num("2") + str("(skipped)") + num("0") + num("0"))
        + row(str("Correct") + formula("=COUNTIF(R[-3]C:R[-1]C,\"1\")", "s21")
              + formula("=COUNTIF(R[-3]C:R[-1]C,\"1,3\")", "s21") + formula("=SUM(R[-3]C:R[-1]C)", "s21")
              + formula("=AVERAGE(R[-3]C:R[-1]C)"))
        + row(str("Percent Correct") + formula("=(R[-1]C/3)") + formula("=(R[-1]C/3)")
              + formula("=AVERAGE(RC[-2]:RC[-1])"));
}

QString quizSummary()
{
    return row(QStringLiteral("<Cell/>") + str("Q one") + str("Q two"))
        + row(str("Answer 1") + num("2", 2) + num("2", 3))
        + row(str("Answer 2") + num("0", 2) + num("1", 3));
}

class GridChartTest : public ::testing::Test {
protected:
    ScopedScriptedPrompter prompter;
};

}  // namespace

TEST_F(GridChartTest, formulasOfTheStatisticsWorkbookAreEvaluatedAndOthersAreNot)
{
    chart::Workbook book;
    QString error;
    ASSERT_TRUE(book.load(workbook(quizResponses() + row(formula("=NOW()") + num("1,3") + str("a &amp; &lt;b&gt;"))),
                          &error))
        << error.toStdString();
    const chart::Worksheet& s = book.sheets().first();
    EXPECT_EQ(s.usedRows, 10);
    EXPECT_EQ(s.usedColumns, 5);
    struct Case {
        int row, column;
        const char* shown;
    };
    const Case cases[] = {
        {8, 2, "2"},      // COUNTIF of "1" counts the Number cells 1 (Ann, Bob)
        {8, 3, "1"},      // "1,3" matches Ann's text only
        {8, 4, "3"},      // SUM 2 + 1 + 0
        {8, 5, "50.0%"},  // AVERAGE of 1, 0.5, 0
        {9, 2, "66.7%"},  // 2 / 3
        {9, 3, "33.3%"},
        {9, 4, "50.0%"},  // AVERAGE of the two formula cells to its left
        {10, 1, "#NAME?"},
        {10, 2, "1,3"},   // a Number cell that holds no single number stays text
        {10, 3, "a & <b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row * 100 + c.column);
        EXPECT_EQ(s.displayText(c.row, c.column, book.styles()), QString::fromUtf8(c.shown));
    }
    EXPECT_FALSE(s.cell(10, 2)->number.has_value());

    EXPECT_FALSE(book.load(QStringLiteral("<Workbook><Worksheet>"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(book.load(QStringLiteral("<html/>"), &error));
}

TEST_F(GridChartTest, loadXmlMeasuresTheWorkbookAndReportsWhatItCannotLoad)
{
    GridChart chart;
    EXPECT_EQ(chart.firstDataRow(), 0);
    ASSERT_TRUE(chart.LoadXML(workbook(quizResponses(), quizSummary())));
    EXPECT_EQ(chart.lastRow(), 9);
    EXPECT_EQ(chart.lastColumn(), 5);
    // Column A: first text in row 4 ("User ID"), so the data starts in row 5.
    EXPECT_EQ(chart.firstDataRow(), 5);
    auto* tabs = qobject_cast<QTabWidget*>(chart.gridPane());
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Summary"));
    auto* responses = qobject_cast<QTableWidget*>(tabs->widget(0));
    ASSERT_NE(responses, nullptr);
    EXPECT_EQ(responses->item(7, 4)->text(), QStringLiteral("50.0%"));
    EXPECT_TRUE(responses->item(3, 0)->font().bold());

    // Column A empty everywhere: firstDataRow keeps the earlier value.
    ASSERT_TRUE(chart.LoadXML(workbook(row(QStringLiteral("<Cell/>") + str("x")))));
    EXPECT_EQ(chart.firstDataRow(), 5);
    EXPECT_EQ(chart.lastRow(), 1);
    EXPECT_TRUE(prompter->prompts.isEmpty());

    EXPECT_FALSE(chart.LoadXML(QStringLiteral("<Workbook><oops></Workbook>")));
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_EQ(prompter->prompts[0].title, QStringLiteral("Visualization Could Not Initialize"));
    EXPECT_EQ(chart.lastRow(), 1);
}

// Workbooks that once exhausted the stack, the memory or the patience of the reader:
// each now loads in bounded time, with its values or a clear error where no value can be.
TEST_F(GridChartTest, extremeWorkbooksLoadWithValuesOrClearErrors)
{
    chart::Workbook book;
    QString error;

    // Markup nested 200,000 deep inside a cell's data is read as its text.
    const int depth = 200000;
    const QString deep = QStringLiteral("<b>").repeated(depth) + QStringLiteral("text")
                         + QStringLiteral("</b>").repeated(depth);
    ASSERT_TRUE(book.load(workbook(row(QStringLiteral("<Cell><Data ss:Type='String'>%1</Data></Cell>")
                                           .arg(deep))),
                          &error))
        << error.toStdString();
    EXPECT_EQ(book.sheets()[0].valueText(1, 1), QStringLiteral("text"));

    // Ranges across the whole worksheet visit only the cells it holds, and a reference
    // outside the worksheet is no reference.
    ASSERT_TRUE(book.load(workbook(row(num("2") + num("3", 5)) + row(formula("=SUM(R[-1]C:R[-1]C[32766])")
                                       + formula("=COUNTIF(R[-1]C[-1]:R[32765]C[32765],\"\")")
                                       + formula("=(R[2147483647]C/2)") + formula("=(R[-1]C[-4294967295]/2)"))),
                          &error))
        << error.toStdString();
    const chart::Worksheet& sheet = book.sheets()[0];
    EXPECT_EQ(sheet.valueText(2, 1), QStringLiteral("5"));
    // Every place but the two numbers and the formula cells (with a number or an
    // error, the counting cell's own place a cycle) reads as "".
    EXPECT_EQ(sheet.valueText(2, 2), QString::number(32767.0 * 32767.0 - 2 - 4, 'g', 15));
    EXPECT_EQ(sheet.valueText(2, 3), QStringLiteral("#NAME?"));
    EXPECT_EQ(sheet.valueText(2, 4), QStringLiteral("#NAME?"));

    // A chain of formulas each taking the next: the first 500 links are followed, a cell
    // further down the chain shows "#NUM!" rather than exhausting the stack; a chain
    // within that depth has its value.
    const auto chain = [](int length) {
        QString rows;
        for (int i = 0; i < length; ++i)
            rows += row(formula("=(R[1]C/1)"));
        return rows + row(num("7"));
    };
    ASSERT_TRUE(book.load(workbook(chain(100)), &error)) << error.toStdString();
    EXPECT_EQ(book.sheets()[0].valueText(1, 1), QStringLiteral("7"));
    ASSERT_TRUE(book.load(workbook(chain(20000)), &error)) << error.toStdString();
    EXPECT_EQ(book.sheets()[0].valueText(1, 1), QStringLiteral("#NUM!"));

    // One cell far down and to the right would make a grid of a thousand million
    // places: the control refuses it with a clear message instead.
    GridChart chart;
    EXPECT_FALSE(chart.LoadXML(workbook(QStringLiteral("<Row ss:Index='32767'>") + num("1", 32767)
                                        + QStringLiteral("</Row>"))));
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_TRUE(prompter->prompts[0].text.contains(QStringLiteral("too large to show")))
        << prompter->prompts[0].text.toStdString();
}

// A workbook of many one-cell worksheets: as many as can be shown load, each on a page
// of its own; one more is refused with a clear message and the shown workbook stays.
TEST_F(GridChartTest, worksheetCountIsBounded)
{
    const auto sheets = [](int count) {
        QString extra;
        for (int k = 2; k <= count; ++k)
            extra += QStringLiteral("<Worksheet ss:Name='S%1'><Table>%2</Table></Worksheet>")
                         .arg(k)
                         .arg(row(num(QString::number(k))));
        return workbook(row(num("1"))).replace(QStringLiteral("</Workbook>"), extra + QStringLiteral("</Workbook>"));
    };
    GridChart chart;
    chart.resize(800, 600);
    chart.show();
    ASSERT_TRUE(chart.LoadXML(sheets(256)));
    auto* tabs = qobject_cast<QTabWidget*>(chart.gridPane());
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->isVisible());
    ASSERT_EQ(tabs->count(), 256);
    EXPECT_EQ(tabs->tabText(255), QStringLiteral("S256"));
    auto* last = qobject_cast<QTableWidget*>(tabs->widget(255));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->item(0, 0)->text(), QStringLiteral("256"));
    EXPECT_TRUE(prompter->prompts.isEmpty());

    EXPECT_FALSE(chart.LoadXML(sheets(257)));
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_EQ(prompter->prompts[0].text, QStringLiteral("The workbook has 257 worksheets; at most 256 can be shown."));
    EXPECT_EQ(tabs->count(), 256);
}

TEST_F(GridChartTest, barChartsTakeThePerQuestionOrPerRespondentResults)
{
    GridChart chart;
    ASSERT_TRUE(chart.LoadXML(workbook(quizResponses(), quizSummary())));

    chart.SetDefaultChartRanges(true, QStringLiteral("Percentage Correct By Question"));
    chart::ChartModel m = chart.chartModel();
    EXPECT_EQ(m.kind, chart::ChartModel::ClusteredBar3D);
    // lastColumn 5: the question columns 2 to 3.
    EXPECT_EQ(m.categoriesRef, QStringLiteral("'Responses'!$B$1:$C$1"));
    EXPECT_EQ(m.valuesRef, QStringLiteral("'Responses'!$B$9:$C$9"));
    EXPECT_EQ(m.categories, (QStringList{"Q one", "Q two"}));
    ASSERT_EQ(m.values.size(), 2);
    EXPECT_NEAR(m.values[0], 2.0 / 3, 1e-12);
    EXPECT_NEAR(m.values[1], 1.0 / 3, 1e-12);
    EXPECT_EQ(m.title, QStringLiteral("Percentage Correct By Question"));
    EXPECT_TRUE(m.titleBold);
    EXPECT_EQ(m.seriesCaption, QStringLiteral(" "));
    EXPECT_EQ(chart::pointLabel(m, 0), QStringLiteral("67%"));
    EXPECT_EQ(m.axisMaximum, 1.0);
    EXPECT_EQ(m.majorUnit, 0.2);
    EXPECT_EQ(m.labelColor, QColor(QStringLiteral("#aaffaa")));

    // Left out, the direction is per respondent and there is no title.
    chart.SetDefaultChartRanges();
    m = chart.chartModel();
    // Rows 5 to lastRow - 2: the respondents, without the closing rows.
    EXPECT_EQ(m.categoriesRef, QStringLiteral("'Responses'!$A$5:$A$7"));
    EXPECT_EQ(m.valuesRef, QStringLiteral("'Responses'!$E$5:$E$7"));
    EXPECT_EQ(m.categories, (QStringList{"USR-ANN", "USR-BOB", "USR-CARA"}));
    EXPECT_EQ(m.values[0], 1.0);
    EXPECT_EQ(m.values[1], 0.5);
    EXPECT_TRUE(m.title.isEmpty());

    chart.SetChartRanges(1, 2, 1, 2, 9, 2, 9, 2);
    EXPECT_EQ(chart.chartModel().valuesRef, QStringLiteral("'Responses'!$B$9"));
    EXPECT_EQ(chart.chartModel().categories, QStringList{"Q one"});
}

TEST_F(GridChartTest, pieChartShowsOneQuestionsAnswerCountsFromTheSummary)
{
    GridChart chart;
    ASSERT_TRUE(chart.LoadXML(workbook(quizResponses(), quizSummary())));
    chart.ShowSummaryPieChart(1);
    const chart::ChartModel& m = chart.chartModel();
    EXPECT_EQ(m.kind, chart::ChartModel::Pie3D);
    EXPECT_EQ(m.title, QStringLiteral("Q one"));
    EXPECT_EQ(m.categoriesRef, QStringLiteral("'Responses'!$B$2:$B$3"));
    EXPECT_EQ(m.valuesRef, QStringLiteral("'Summary'!$B$2:$B$3"));
    EXPECT_EQ(m.categories, (QStringList{"1 - Paris", "2 - Lyon"}));
    EXPECT_EQ(m.values, (QVector<double>{2, 0}));
    EXPECT_TRUE(m.legend);
    // An empty slice carries no label.
    EXPECT_EQ(chart::pointLabel(m, 0), QStringLiteral("2 - 100%"));
    EXPECT_EQ(chart::pointLabel(m, 1), QString());
    const chart::PieGeometry g = chart::pieGeometry(m, QRectF(0, 0, 400, 300));
    EXPECT_EQ(g.slices[0].spanDegrees, 360.0);
    EXPECT_EQ(g.slices[1].spanDegrees, 0.0);
}

TEST_F(GridChartTest, showGraphHidesTheChartAndWidensTheGrid)
{
    GridChart chart;
    chart.resize(800, 400);
    chart.show();
    EXPECT_EQ(chart.gridPane()->width(), 400);
    chart.ShowGraph(QStringLiteral("False"));
    EXPECT_FALSE(chart.graphShown());
    EXPECT_TRUE(chart.chartPane()->isHidden());
    EXPECT_EQ(chart.gridPane()->width(), 800);
    chart.resize(1000, 400);
    EXPECT_EQ(chart.gridPane()->width(), 1000);
    chart.ShowGraph(QStringLiteral("-1"));
    EXPECT_TRUE(chart.graphShown());
    EXPECT_EQ(chart.gridPane()->width(), 500);
    EXPECT_THROW(chart.ShowGraph(QStringLiteral("maybe")), automation::Error);
}

TEST_F(GridChartTest, rotationTurnsTheChartByItsStepEveryTick)
{
    struct Case {
        int rotation, step, next;
    };
    const Case cases[] = {{23, 1, 24}, {359, 1, 0}, {0, -1, -1}, {-359, -1, 0}, {10, 725, 15}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(chart::nextRotation(c.rotation, c.step), c.next) << c.rotation << " + " << c.step;

    GridChart chart;
    chart.rotateOnce();  // no chart yet: nothing happens
    ASSERT_TRUE(chart.LoadXML(workbook(quizResponses(), quizSummary())));
    chart.ShowSummaryPieChart(2);
    EXPECT_EQ(chart.chartModel().rotation, 23);
    chart.StartRotateChart(1);
    EXPECT_TRUE(chart.rotating());
    chart.StartRotateChart(5);  // a second start only changes the step
    EXPECT_EQ(chart.rotationStep(), 5);
    for (int i = 0; i < 3; ++i)
        chart.rotateOnce();
    EXPECT_EQ(chart.chartModel().rotation, 38);
    // A new chart keeps turning from where the pane was.
    chart.SetDefaultChartRanges(true);
    EXPECT_EQ(chart.chartModel().rotation, 38);
    chart.StopRotateChart();
    EXPECT_FALSE(chart.rotating());
    EXPECT_EQ(chart.chartModel().rotation, 38);
}

// ---- pictures ---------------------------------------------------------------------------

namespace {

QImage render(const chart::ChartModel& model, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    chart::paintChart(model, painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

int countColour(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    const QRgb wanted = colour.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) == wanted)
                ++count;
    return count;
}

}  // namespace

TEST_F(GridChartTest, barPictureShowsBarsInProportionToTheirValues)
{
    chart::ChartModel m;
    m.kind = chart::ChartModel::ClusteredBar3D;
    m.title = QStringLiteral("Percentage Correct By Question");
    m.categories = QStringList{"A", "B", "C", "D"};
    m.values = {0.25, 0.5, 1.0, 0.0};
    m.labels = m.labelValue = true;
    const QSize size(640, 420);
    const QImage image = render(m, size);
    const chart::BarGeometry g = chart::barGeometry(m, QRectF(0, 0, size.width(), size.height()));
    const double full = g.plot.height();
    ASSERT_GT(full, 200);
    const double expected[] = {0.25, 0.5, 1.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The bar's colour up the middle of its slot, over the whole height of the plot.
        const int x = int(g.fronts[i].center().x());
        const int count = countColour(image, QRect(x, 0, 1, size.height()), chart::barColor());
        EXPECT_NEAR(count / full, expected[i], 0.02);
    }
}

TEST_F(GridChartTest, piePictureShowsSlicesInProportionAndTurnsWithRotation)
{
    chart::ChartModel m;
    m.kind = chart::ChartModel::Pie3D;
    m.categories = QStringList{"1 - Yes", "2 - No", "3 - Maybe"};
    m.values = {1, 2, 3};
    m.legend = true;
    m.labels = m.labelValue = m.labelPercent = true;
    m.labelSeparator = QStringLiteral(" - ");
    const QSize size(640, 420);
    for (int rotation : {0, 90, 200}) {
        SCOPED_TRACE(rotation);
        m.rotation = rotation;
        const QImage image = render(m, size);
        const chart::PieGeometry g = chart::pieGeometry(m, QRectF(0, 0, size.width(), size.height()));
        const QRect top = g.top.toAlignedRect();
        const double counts[] = {double(countColour(image, top, chart::sliceColor(0))),
                                 double(countColour(image, top, chart::sliceColor(1))),
                                 double(countColour(image, top, chart::sliceColor(2)))};
        const double total = counts[0] + counts[1] + counts[2];
        EXPECT_NEAR(counts[0] / total, 1.0 / 6, 0.02);
        EXPECT_NEAR(counts[1] / total, 2.0 / 6, 0.02);
        EXPECT_NEAR(counts[2] / total, 3.0 / 6, 0.02);
        // The first slice starts at the rotation: just past it lies slice 0, just
        // before it the last slice.
        const auto at = [&](double degrees) {
            const double a = degrees * M_PI / 180;
            return image.pixel(int(g.top.center().x() + 0.6 * g.top.width() / 2 * std::cos(a)),
                               int(g.top.center().y() - 0.6 * g.top.height() / 2 * std::sin(a)));
        };
        EXPECT_EQ(at(rotation + 20), chart::sliceColor(0).rgb());
        EXPECT_EQ(at(rotation - 20), chart::sliceColor(2).rgb());
    }
}
