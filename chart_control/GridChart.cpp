/*
 * Shows a workbook as tabs of read-only grids beside a chart pane and builds charts from its
 * cells. LoadXML() and Load() parse into a local workbook and replace workbook_ only after the
 * checks have passed; LoadXML() also records the row and column bounds from which the default and
 * summary charts find their cells, so it belongs before them. The chart methods blank the pane
 * through prepareChart(), fill a copy of its model and hand that back when complete. A timer turns
 * whatever chart the pane holds, and the model kept there is the only copy of the current chart.
 */
#include "GridChart.h"

#include "Automation.h"
#include "ChartPainter.h"
#include "Prompter.h"
#include "ReadableFile.h"

#include <QFile>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

// Widths and heights of the workbook are in points; the grid shows them at 96 dpi.
int pixels(double points)
{
    // Adding 0.5 before the cast rounds to the nearest pixel: 15 points become 20. The floor of 8
    // keeps a row or column of size 0 visible.
    return qMax(8, int(points * 96.0 / 72.0 + 0.5));
}

// The grid keeps a place for every cell of a worksheet's used range; a larger
// range (a lone cell far down and to the right, say) is refused, not shown.
constexpr qint64 kMaxGridCells = 10'000'000;

// Why the workbook cannot be shown, or "".
QString tooLargeToShow(const chart::Workbook& workbook)
{
    // The product is taken in 64 bits, since 100,000 rows by 100,000 columns would overflow an
    // int. The lower limit of 1 matches the smallest grid that showWorkbook() creates. The first
    // sheet over the limit is the one reported.
    for (const chart::Worksheet& sheet : workbook.sheets())
        if (qint64(qMax(sheet.usedRows, 1)) * qMax(sheet.usedColumns, 1) > kMaxGridCells)
            return QStringLiteral("Worksheet \"%1\" is too large to show: %2 rows by %3 columns.")
                .arg(sheet.name)
                .arg(sheet.usedRows)
                .arg(sheet.usedColumns);
    return {};
}

}  // namespace

GridChart::GridChart(QWidget* parent)
    : QWidget(parent), spreadsheet_(new QTabWidget(this)), chartSpace_(new chart::ChartView(this)),
      rotationTimer_(new QTimer(this))
{
    spreadsheet_->setObjectName(QStringLiteral("Spreadsheet1"));
    spreadsheet_->setTabPosition(QTabWidget::South);
    spreadsheet_->setDocumentMode(true);
    spreadsheet_->setContextMenuPolicy(Qt::PreventContextMenu);
    chartSpace_->setObjectName(QStringLiteral("ChartSpace1"));
    chartSpace_->setContextMenuPolicy(Qt::PreventContextMenu);
    rotationTimer_->setObjectName(QStringLiteral("rotationTimer"));
    // Connected once here; StartRotateChart() and StopRotateChart() merely start and stop the
    // timer.
    connect(rotationTimer_, &QTimer::timeout, this, &GridChart::rotateOnce);

    // The empty grid and the empty 3-D bar chart of a new control.
    chart::Workbook empty;
    QString unused;
    // Goes through the normal parser so that the control has a first worksheet from the start,
    // which firstSheet() relies on.
    empty.load(QStringLiteral("<Workbook xmlns='urn:schemas-microsoft-com:office:spreadsheet' "
                              "xmlns:ss='urn:schemas-microsoft-com:office:spreadsheet'>"
                              "<Worksheet ss:Name='Sheet1'><Table/></Worksheet></Workbook>"),
               &unused);
    workbook_ = empty;
    showWorkbook();
    chart::ChartModel model;
    model.kind = chart::ChartModel::None;
    chartSpace_->setModel(model);
    resize(600, 400);
}

GridChart::~GridChart() = default;

const chart::ChartModel& GridChart::chartModel() const
{
    return chartSpace_->model();
}

bool GridChart::rotating() const
{
    return rotationTimer_->isActive();
}

QWidget* GridChart::gridPane() const
{
    return spreadsheet_;
}

QWidget* GridChart::chartPane() const
{
    return chartSpace_;
}

void GridChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPanes();
}

void GridChart::layoutPanes()
{
    // Side by side with a small gap; the chart pane keeps its place when hidden.
    const int w = width(), h = height();
    const int gap = 4;
    // At a width of 600 with the chart shown, the grid takes 0 to 300 and the chart starts at 304
    // with a width of 296. The lower limit of 0 covers a control narrower than the gap.
    spreadsheet_->setGeometry(0, 0, graphShown_ ? w / 2 : w, h);
    chartSpace_->setGeometry(w / 2 + gap, 0, qMax(0, w / 2 - gap), h);
}

// Accepts a boolean, the words True and False in any case, or a number, where anything but 0 means
// on, so "-1" shows the chart. Other text throws before graphShown_ or the panes change.
void GridChart::ShowGraph(const QVariant& val)
{
    bool on = false;
    const QString text = val.toString().trimmed();
    if (val.typeId() == QMetaType::Bool) {
        on = val.toBool();
    } else if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        on = true;
    } else if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        on = false;
    } else {
        bool number = false;
        const double v = text.toDouble(&number);
        if (!number)
            throw automation::Error(QStringLiteral("Type mismatch: \"%1\" is not True or False.").arg(text));
        on = v != 0;
    }
    // The flag is stored as well as applied, because layoutPanes() needs it at the next resize.
    graphShown_ = on;
    chartSpace_->setVisible(on);
    spreadsheet_->setGeometry(0, 0, on ? width() / 2 : width(), height());
}

// Reports failure with a message box and false, whereas Load() throws. On failure the workbook and
// the recorded bounds stay as they were.
bool GridChart::LoadXML(const QString& xmlData)
{
    chart::Workbook loaded;
    QString error;
    bool ok = loaded.load(xmlData, &error);
    // Points into loaded rather than workbook_, so it remains usable after the assignment below.
    const chart::Worksheet* active = ok ? &loaded.sheets().first() : nullptr;
    // The bounds are kept as shorts, whose largest value is 32767. Checking first keeps the casts
    // below from changing the number. The first worksheet alone counts, since the bounds come from
    // it.
    if (ok && (active->usedRows > 32767 || active->usedColumns > 32767)) {
        ok = false;
        error = QStringLiteral("Overflow");
    }
    if (ok) {
        error = tooLargeToShow(loaded);
        ok = error.isEmpty();
    }
    if (!ok) {
        Prompter::instance().message(this, error, QStringLiteral("Visualization Could Not Initialize"));
        return false;
    }
    workbook_ = loaded;
    lastRow_ = short(active->usedRows);
    lastColumn_ = short(active->usedColumns);
    // Looks for the first text in column 1, takes it for the heading and lets the data start one
    // row below. A heading in row 1 is found at i = 0 and gives row 2; one in row 3 gives row 4.
    for (int i = 0; i <= lastRow_; ++i) {
        if (!active->valueText(i + 1, 1).isEmpty()) {
            firstDataRow_ = short(i + 2);
            break;
        }
    }
    showWorkbook();
    return true;
}

void GridChart::Load(const QString& fileName)
{
    QFile file;
    Unreadable why;
    // openReadable() returns text when it fails and nothing on success, so a result that isn't
    // empty means failure.
    if (!openReadable(file, fileName, &why).isEmpty())
        throw automation::Error(QStringLiteral("Cannot open \"%1\": %2").arg(fileName, why.reason));
    chart::Workbook loaded;
    QString error;
    if (!loaded.load(QString::fromUtf8(file.readAll()), &error))
        throw automation::Error(error);
    // Checked before the assignment, so a refused file leaves the shown workbook alone.
    error = tooLargeToShow(loaded);
    if (!error.isEmpty())
        throw automation::Error(error);
    workbook_ = loaded;
    showWorkbook();
}

void GridChart::showWorkbook()
{
    // A shown tab bar lays out all its tabs again for every tab added or removed, which
    // makes a workbook of many worksheets take time growing with the square of their
    // number: the pages change while the tabs are hidden, and are laid out once after.
    const bool shown = !spreadsheet_->isHidden();
    // The state above is read with isHidden() because isVisible() is also false while the parent
    // isn't shown yet. With that, the call from the constructor would hide the grid for good.
    spreadsheet_->hide();
    while (spreadsheet_->count() > 0) {
        QWidget* page = spreadsheet_->widget(spreadsheet_->count() - 1);
        // removeTab() doesn't delete the page, so the grid has to be deleted here. Working from
        // the end avoids moving the remaining tabs.
        spreadsheet_->removeTab(spreadsheet_->count() - 1);
        delete page;
    }
    for (const chart::Worksheet& sheet : workbook_.sheets()) {
        // An empty worksheet still gets one cell, so there is a current cell to set at the end.
        auto* grid = new QTableWidget(qMax(sheet.usedRows, 1), qMax(sheet.usedColumns, 1), spreadsheet_);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setContextMenuPolicy(Qt::PreventContextMenu);
        grid->setWordWrap(true);
        QStringList letters;
        for (int c = 1; c <= grid->columnCount(); ++c)
            letters << chart::Workbook::columnLetters(c);
        grid->setHorizontalHeaderLabels(letters);
        // Workbook columns and rows count from 1, the table's from 0, hence the - 1 here and
        // below. Widths and heights may be given beyond the used range; those have no place in the
        // grid and are skipped.
        for (auto w = sheet.columnWidths.constBegin(); w != sheet.columnWidths.constEnd(); ++w)
            if (w.key() <= grid->columnCount())
                grid->setColumnWidth(w.key() - 1, pixels(w.value()));
        for (auto h = sheet.rowHeights.constBegin(); h != sheet.rowHeights.constEnd(); ++h)
            if (h.key() <= grid->rowCount())
                grid->setRowHeight(h.key() - 1, pixels(h.value()));
        for (auto r = sheet.rows.constBegin(); r != sheet.rows.constEnd(); ++r) {
            for (auto c = r->constBegin(); c != r->constEnd(); ++c) {
                const chart::CellStyle style = workbook_.styleOf(c.value());
                auto* item = new QTableWidgetItem(sheet.displayText(r.key(), c.key(), workbook_.styles()));
                QFont font = item->font();
                font.setBold(style.bold);
                item->setFont(font);
                item->setTextAlignment(style.alignment);
                // An invalid colour means the cell sets none, and the table's own colours stay.
                if (style.interior.isValid())
                    item->setBackground(style.interior);
                if (style.fontColor.isValid())
                    item->setForeground(style.fontColor);
                // The table takes ownership of the item and deletes it along with the page.
                grid->setItem(r.key() - 1, c.key() - 1, item);
            }
        }
        spreadsheet_->addTab(grid, sheet.name);
    }
    spreadsheet_->setVisible(shown);
    spreadsheet_->setCurrentIndex(0);
    // The cast gives null if there is no first tab, and then nothing is selected.
    if (auto* grid = qobject_cast<QTableWidget*>(spreadsheet_->widget(0)))
        grid->setCurrentCell(0, 0);
}

const chart::Worksheet& GridChart::firstSheet() const
{
    // Needs at least one worksheet, as first() must not be called on an empty list.
    return workbook_.sheets().first();
}

void GridChart::prepareChart()
{
    // One new chart replaces whatever the pane showed; it keeps the pane's rotation.
    chart::ChartModel fresh;
    // A pane without a chart starts at the model's default rotation. The fresh model has kind
    // None, so if the calling method fails afterwards, the pane stays blank.
    fresh.rotation = chartSpace_->model().kind == chart::ChartModel::None ? fresh.rotation
                                                                          : chartSpace_->model().rotation;
    chartSpace_->setModel(fresh);
}

// Fills the model as a bar chart from two addresses on the worksheet 'Responses'; for example,
// $B$1:$C$1 becomes 'Responses'!$B$1:$C$1. Empty categories mean a chart without data, whatever
// values holds. It throws when a range can't be resolved, which leaves only the caller's copy half
// filled.
void GridChart::setBarSeries(chart::ChartModel& model, const QString& categories, const QString& values)
{
    model.kind = chart::ChartModel::ClusteredBar3D;
    model.seriesCaption = QStringLiteral(" ");
    model.categoriesRef = QStringLiteral("'Responses'!") + categories;
    model.valuesRef = QStringLiteral("'Responses'!") + values;
    QVector<double> unusedNumbers;
    QStringList unusedTexts;
    if (categories.isEmpty()) {
        model.categoriesRef.clear();
        model.valuesRef.clear();
    } else if (!workbook_.resolve(model.categoriesRef, &model.categories, &unusedNumbers)
        || !workbook_.resolve(model.valuesRef, &unusedTexts, &model.values))
        throw automation::Error(QStringLiteral("The chart ranges are not on the worksheet."));
    model.labels = true;
    model.labelValue = true;
    model.labelBold = true;
    model.labelPointSize = 10;
    model.labelColor = QColor(QStringLiteral("#aaffaa"));
    // The values are expected to be fractions: 1.0 is the top of the axis at 100%, with a line
    // every 20%, and 0.5 is labelled "50%".
    model.axisMaximum = 1.0;
    model.majorUnit = 0.2;
    model.axisNumberFormat = QStringLiteral("#%");
    model.legend = false;
}

void GridChart::SetDefaultChartRanges(bool vertical, const QString& chartTitle)
{
    prepareChart();
    chart::ChartModel model = chartSpace_->model();
    if (!chartTitle.isEmpty()) {
        model.title = chartTitle;
        model.titleBold = true;
    }
    // An error from setBarSeries() is caught here, unlike in SetChartRanges(). The pane then keeps
    // the blank model set by prepareChart().
    try {
        // A workbook without results in those places gets bars of nothing.
        const bool none = vertical ? lastColumn_ - 2 < 2
                                   : firstDataRow_ < 1 || lastRow_ - 2 < firstDataRow_ || lastColumn_ < 1;
        // The ranges stop two before the last row or column. Vertical charts start at column 2, so
        // they need at least 4 columns; others need a data row no later than lastRow_ - 2.
        if (none) {
            setBarSeries(model, QString(), QString());
            chartSpace_->setModel(model);
            return;
        }
        QString categories, values;
        if (vertical) {
            // With 6 columns and 10 rows, the categories are row 1, columns 2 to 4, and the values
            // are row 10 in the same columns.
            categories = chart::Workbook::address(1, 2, 1, lastColumn_ - 2);
            values = chart::Workbook::address(lastRow_, 2, lastRow_, lastColumn_ - 2);
        } else {
            // With data from row 2 and 10 rows, the categories are rows 2 to 8 of column 1, and
            // the values are the same rows of the last column.
            categories = chart::Workbook::address(firstDataRow_, 1, lastRow_ - 2, 1);
            values = chart::Workbook::address(firstDataRow_, lastColumn_, lastRow_ - 2, lastColumn_);
        }
        setBarSeries(model, categories, values);
        chartSpace_->setModel(model);
    } catch (const automation::Error&) {
        // Ends silently, as a chart that cannot be drawn shows nothing.
    }
}

void GridChart::SetChartRanges(short catStartRow, short catStartCol, short catEndRow, short catEndCol,
                               short valStartRow, short valStartCol, short valEndRow, short valEndCol)
{
    // The old chart is gone before the ranges are resolved, so an error that reaches the caller
    // leaves a blank pane.
    prepareChart();
    chart::ChartModel model = chartSpace_->model();
    setBarSeries(model, chart::Workbook::address(catStartRow, catStartCol, catEndRow, catEndCol),
                 chart::Workbook::address(valStartRow, valStartCol, valEndRow, valEndCol));
    chartSpace_->setModel(model);
}

void GridChart::ShowSummaryPieChart(short question)
{
    prepareChart();
    // Column 1 belongs to question 0, so question 1 is in column 2. The sum is an int and can't
    // overflow a short; negative questions end in the error below.
    const int column = question + 1;
    if (column < 1)
        throw automation::Error(QStringLiteral("There is no question %1.").arg(question));
    const chart::Worksheet& sheet = firstSheet();
    int answers = 0;
    // Counts the filled cells below the title in row 1. With answers in rows 2 to 4, the empty row
    // 5 is found at i = 4, which gives 3. The scan goes one row past lastRow_, so a column filled
    // to its end still meets an empty cell. An empty title gives -1 and a pie without data.
    for (int i = 0; i <= lastRow_; ++i) {
        if (sheet.valueText(1 + i, column).isEmpty()) {
            answers = i - 1;
            break;
        }
    }
    chart::ChartModel model = chartSpace_->model();
    model.kind = chart::ChartModel::Pie3D;
    model.title = sheet.valueText(1, column);
    model.titleBold = true;
    model.seriesCaption = QStringLiteral(" ");
    if (answers >= 1) {
        // One address serves both worksheets: the answer texts in 'Responses' and their numbers in
        // 'Summary' must stand in the same cells.
        const QString range = chart::Workbook::address(2, column, answers + 1, column);
        model.categoriesRef = QStringLiteral("'Responses'!") + range;
        model.valuesRef = QStringLiteral("'Summary'!") + range;
        QVector<double> unusedNumbers;
        QStringList unusedTexts;
        if (!workbook_.resolve(model.categoriesRef, &model.categories, &unusedNumbers)
            || !workbook_.resolve(model.valuesRef, &unusedTexts, &model.values))
            throw automation::Error(QStringLiteral("The workbook has no 'Summary' worksheet."));
    }
    model.labels = true;
    model.labelValue = true;
    model.labelPercent = true;
    model.labelSeparator = QStringLiteral(" - ");
    model.labelBold = true;
    model.labelPointSize = 12;
    // One flag per value, in the same order. Answers with 0 get no label, as their slices have no
    // width, but they still appear in the legend.
    model.pointLabelVisible.clear();
    for (double v : model.values)
        model.pointLabelVisible.append(v != 0);
    model.legend = true;
    chartSpace_->setModel(model);
}

void GridChart::StartRotateChart(short h_offset)
{
    // The step is in degrees per tick. At 25 ticks a second, a step of 1 takes 14.4 seconds for a
    // full turn, and a negative step turns the other way. Calling this while the chart turns just
    // changes the step and restarts the interval.
    rotationStep_ = h_offset;
    rotationTimer_->setInterval(40);
    rotationTimer_->start();
}

void GridChart::StopRotateChart()
{
    // The chart stays at the angle it has reached, and prepareChart() carries that angle over to
    // the next one.
    rotationTimer_->stop();
}

void GridChart::rotateOnce()
{
    // Before the first chart there is nothing to turn.
    if (chartSpace_->model().kind == chart::ChartModel::None)
        return;
    // The angle is read back from the pane at each tick, so a chart replaced during the rotation
    // goes on turning from its own angle.
    chartSpace_->setRotation(chart::nextRotation(chartSpace_->model().rotation, rotationStep_));
}

ORBETTE_REGISTER_CLASS("ZelvoDataVisualization.GridChart", GridChart);
