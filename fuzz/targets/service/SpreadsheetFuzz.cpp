// XML spreadsheet workbooks as the chart control reads them: styles, worksheets,
// cells and the formulas it evaluates, then the ranges a chart takes from them.
#include "FuzzSupport.h"
#include "Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    chart::Workbook workbook;
    QString error;
    if (!workbook.load(fuzz::text(data, size), &error))
        return 0;
    for (const chart::Worksheet& sheet : workbook.sheets()) {
        int shown = 0;
        for (auto r = sheet.rows.constBegin(); r != sheet.rows.constEnd() && shown < 5000; ++r)
            for (auto c = r->constBegin(); c != r->constEnd() && shown < 5000; ++c, ++shown)
                sheet.displayText(r.key(), c.key(), workbook.styles());
        QStringList texts;
        QVector<double> numbers;
        const int rows = qMin(sheet.usedRows, 200), columns = qMin(sheet.usedColumns, 50);
        if (rows > 0 && columns > 0)
            workbook.resolve(QStringLiteral("'%1'!").arg(sheet.name)
                                 + chart::Workbook::address(1, 1, rows, columns),
                             &texts, &numbers);
    }
    return 0;
}
