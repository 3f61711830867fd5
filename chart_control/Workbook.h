#pragma once

// A SpreadsheetML (XML Spreadsheet 2003) workbook read into memory: its
// worksheets with their cells, styles, column widths and row heights. The
// formulas the statistics workbooks carry (COUNTIF, SUM and AVERAGE over a
// relative R1C1 range, and one cell divided by a number) are evaluated; any
// other formula is kept as text and shows "#NAME?".

#include <QColor>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace chart {

struct CellStyle {
    bool bold = false;
    QColor fontColor;       // invalid: the default
    QColor interior;        // invalid: none
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignBottom;
    bool wrap = false;
    bool borders = false;
    QString numberFormat;   // "" General, "0%", "0.0%"
};

struct Cell {
    QString styleId;
    QString type;     // "String", "Number", "Boolean", "DateTime", "Error" or "" (no data)
    QString text;     // the data as written
    QString formula;  // "" when none
    // The value: a number, or a text; an error shows as its text ("#NAME?", "#DIV/0!").
    std::optional<double> number;
    QString error;
    bool empty() const { return !number && text.isEmpty() && error.isEmpty(); }
};

struct Worksheet {
    QString name;
    QMap<int, QMap<int, Cell>> rows;  // row -> column -> cell, both from 1
    QMap<int, double> columnWidths;   // points
    QMap<int, double> rowHeights;     // points
    int usedRows = 0;                 // the extent of the used range from A1
    int usedColumns = 0;

    const Cell* cell(int row, int column) const;
    // The value of a cell as the grid shows it ("" for none).
    QString displayText(int row, int column, const QHash<QString, CellStyle>& styles) const;
    // The value as text without number formatting ("1", "0.5", "Yes").
    QString valueText(int row, int column) const;
};

class Workbook {
public:
    // The most worksheets a workbook may have: the statistics workbooks have two,
    // and each worksheet becomes a grid page of its own.
    static constexpr int kMaxWorksheets = 256;

    // Reads the workbook; false with `error` set when the text is not a
    // SpreadsheetML workbook or a worksheet is malformed.
    bool load(const QString& xml, QString* error);

    const QVector<Worksheet>& sheets() const { return sheets_; }
    const Worksheet* sheet(const QString& name) const;
    const QHash<QString, CellStyle>& styles() const { return styles_; }
    CellStyle styleOf(const Cell& cell) const { return styles_.value(cell.styleId); }

    // The A1-style absolute address of a range as the grid gives it: "$B$1:$C$1",
    // or "$A$5" for one cell.
    static QString address(int row1, int column1, int row2, int column2);
    static QString columnLetters(int column);
    // A reference such as "'Responses'!$B$1:$C$1": the cells' value texts and
    // numbers in row order; false when the sheet or the address is unknown.
    bool resolve(const QString& reference, QStringList* texts, QVector<double>* numbers) const;

private:
    void evaluate(Worksheet& sheet);
    QVector<Worksheet> sheets_;
    QHash<QString, CellStyle> styles_;
};

// A number as the grid writes it under a number format: "0%" 38%, "0.0%" 37.5%,
// General the shortest text (15 significant digits).
QString formatNumber(double value, const QString& numberFormat);

}  // namespace chart
