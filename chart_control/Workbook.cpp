/*
 * Turns SpreadsheetML text into styles and worksheets held in memory, then answers lookups by cell
 * or by quoted address. Loading goes in a fixed order: styles first, each merged over its parent,
 * then for each worksheet its columns, rows and cells, and last that worksheet's formulas.
 * Evaluation writes its results back into the cells, so the lookups afterwards only read stored
 * values. A formula sees only its own worksheet. Errors inside formulas become cell values such as
 * "#DIV/0!", while a malformed workbook makes the whole load fail.
 */
#include "Workbook.h"

#include "XmlTextHelpers.h"

#include <pugixml.hpp>

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <functional>

namespace chart {

namespace {

// The local part of an element or attribute name ("ss:Index" -> "Index").
QString localName(const char* name)
{
    const QString n = QString::fromUtf8(name);
    const qsizetype colon = n.indexOf(QLatin1Char(':'));
    return colon < 0 ? n : n.mid(colon + 1);
}

// Matching by local part makes the prefix irrelevant. Namespace declarations are skipped because
// "xmlns:Name" would otherwise pass for an attribute called Name.
pugi::xml_attribute attribute(const pugi::xml_node& e, const char* local)
{
    const QString wanted = QString::fromLatin1(local);
    for (pugi::xml_attribute a : e.attributes())
        if (localName(a.name()) == wanted && !QString::fromUtf8(a.name()).startsWith(QLatin1String("xmlns")))
            return a;
    return {};
}

// An absent attribute reads as "", the same as an empty one; callers that must tell them apart
// test attribute() itself.
QString attributeText(const pugi::xml_node& e, const char* local)
{
    return QString::fromUtf8(attribute(e, local).value());
}

// Looks at direct children only. A null node has none, so load can ask for children(child(root,
// "Styles"), "Style") without checking that Styles exists.
QList<pugi::xml_node> children(const pugi::xml_node& e, const char* local)
{
    QList<pugi::xml_node> found;
    const QString wanted = QString::fromLatin1(local);
    for (pugi::xml_node c : e.children())
        if (c.type() == pugi::node_element && localName(c.name()) == wanted)
            found.append(c);
    return found;
}

pugi::xml_node child(const pugi::xml_node& e, const char* local)
{
    const QList<pugi::xml_node> found = children(e, local);
    return found.isEmpty() ? pugi::xml_node() : found.first();
}

// A positive whole number of an index attribute; 0 when it is absent.
int indexOf(const pugi::xml_node& e, const char* name, bool* ok)
{
    const QString text = attributeText(e, name).trimmed();
    if (text.isEmpty())
        return 0;
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    // ok is only ever cleared, never set, so one flag can gather the outcome of many calls. Text
    // that is no integer gives 0 and fails here too. The bad value is still returned, so the
    // caller must check ok before keeping what it built.
    if (!isNumber || value < 1 || value > 32767)
        *ok = false;
    return value;
}

std::optional<double> parseNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

CellStyle readStyle(const pugi::xml_node& e, const CellStyle& parent)
{
    // Starts as a copy of the parent, so whatever the element leaves out is inherited.
    CellStyle s = parent;
    if (const pugi::xml_node a = child(e, "Alignment")) {
        // The two directions are split so that an element naming only one of them keeps the
        // inherited other.
        Qt::Alignment h = s.alignment & Qt::AlignHorizontal_Mask;
        Qt::Alignment v = s.alignment & Qt::AlignVertical_Mask;
        const QString hz = attributeText(a, "Horizontal");
        if (hz == QLatin1String("Center"))
            h = Qt::AlignHCenter;
        else if (hz == QLatin1String("Right"))
            h = Qt::AlignRight;
        else if (hz == QLatin1String("Left"))
            h = Qt::AlignLeft;
        const QString vt = attributeText(a, "Vertical");
        if (vt == QLatin1String("Center"))
            v = Qt::AlignVCenter;
        else if (vt == QLatin1String("Top"))
            v = Qt::AlignTop;
        else if (vt == QLatin1String("Bottom"))
            v = Qt::AlignBottom;
        s.alignment = h | v;
        s.wrap = attributeText(a, "WrapText") == QLatin1String("1");
    }
    if (const pugi::xml_node f = child(e, "Font")) {
        // The attribute's presence is tested, not its text, so that Bold="0" can switch off an
        // inherited bold while a missing Bold leaves it alone.
        if (attribute(f, "Bold"))
            s.bold = attributeText(f, "Bold") == QLatin1String("1");
        const QString color = attributeText(f, "Color");
        if (!color.isEmpty())
            s.fontColor = QColor(color);
    }
    if (const pugi::xml_node i = child(e, "Interior")) {
        const QString color = attributeText(i, "Color");
        if (!color.isEmpty())
            s.interior = QColor(color);
    }
    if (const pugi::xml_node b = child(e, "Borders"))
        s.borders = !children(b, "Border").isEmpty();
    if (const pugi::xml_node n = child(e, "NumberFormat")) {
        const QString format = attributeText(n, "Format");
        // formatNumber knows only literal patterns, so the named format is translated to its
        // pattern here.
        if (!format.isEmpty())
            s.numberFormat = format == QLatin1String("Percent") ? QStringLiteral("0.00%") : format;
    }
    return s;
}

// ---- formulas -----------------------------------------------------------------------

struct Ref {
    int row = 0;     // absolute, from 1
    int column = 0;
};

// The largest row and column number of a worksheet.
constexpr int kMaxIndex = 32767;
// How deep formulas may refer to formulas; a cell deeper down the chain shows
// kTooDeep instead of exhausting the stack.
constexpr int kMaxFormulaDepth = 500;
const QString kTooDeep = QStringLiteral("#NUM!");

// "R[-2]C", "RC[-1]", "R[1]C[3]" relative to (row, column); false when not of that
// form or outside the worksheet.
bool readRef(const QString& text, int row, int column, Ref* ref)
{
    static const QRegularExpression form(QStringLiteral("^R(?:\\[(-?\\d+)\\])?C(?:\\[(-?\\d+)\\])?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    // An offset left out captures as empty text and counts as 0, so "RC[-1]" stays in the same
    // row. The 64-bit sum keeps large offsets from wrapping before the range check: row 2 plus
    // 2147483647 is 2147483649 and is refused.
    const qint64 r = qint64(row) + m.captured(1).toLongLong();
    const qint64 c = qint64(column) + m.captured(2).toLongLong();
    if (r < 1 || c < 1 || r > kMaxIndex || c > kMaxIndex)
        return false;
    ref->row = int(r);
    ref->column = int(c);
    return true;
}

// Needs exactly two ends, so a single reference is no range and =SUM(R[-1]C) ends as "#NAME?". The
// ends may come in either order; rangeValues sorts them.
bool readRange(const QString& text, int row, int column, Ref* from, Ref* to)
{
    const QStringList ends = text.split(QLatin1Char(':'));
    return ends.size() == 2 && readRef(ends[0], row, column, from)
        && readRef(ends[1], row, column, to);
}

// The outcome of one cell. A non-empty error outranks the other two members, and with all three
// unset it stands for an empty place.
struct Value {
    std::optional<double> number;
    QString text;
    QString error;
};

}  // namespace

// Looks up without creating entries. The pointer leads into the worksheet's own map, so it must
// not be kept across a change to that map.
const Cell* Worksheet::cell(int row, int column) const
{
    const auto r = rows.constFind(row);
    if (r == rows.constEnd())
        return nullptr;
    const auto c = r->constFind(column);
    return c == r->constEnd() ? nullptr : &*c;
}

QString Worksheet::valueText(int row, int column) const
{
    const Cell* c = cell(row, column);
    if (!c)
        return {};
    if (!c->error.isEmpty())
        return c->error;
    if (c->number)
        return formatNumber(*c->number, QString());
    return c->text;
}

QString Worksheet::displayText(int row, int column, const QHash<QString, CellStyle>& styles) const
{
    const Cell* c = cell(row, column);
    if (!c)
        return {};
    // An unknown style id yields a default CellStyle, whose empty format means General.
    if (c->number && c->error.isEmpty())
        return formatNumber(*c->number, styles.value(c->styleId).numberFormat);
    return valueText(row, column);
}

QString formatNumber(double value, const QString& numberFormat)
{
    // Rounding is done before printing, with halves going away from zero: 0.125 gives 12.5, then
    // "13%".
    if (numberFormat == QLatin1String("0%"))
        return QString::number(std::round(value * 100.0), 'f', 0) + QLatin1Char('%');
    // Scaled by 1000, rounded, then divided by 10 to keep one decimal: 2/3 gives 666.67, then 667,
    // then "66.7%".
    if (numberFormat == QLatin1String("0.0%"))
        return QString::number(std::round(value * 1000.0) / 10.0, 'f', 1) + QLatin1Char('%');
    if (numberFormat == QLatin1String("0.00%"))
        return QString::number(std::round(value * 10000.0) / 100.0, 'f', 2) + QLatin1Char('%');
    // Negative zero compares equal to zero, so it is caught here and loses its sign.
    if (value == 0.0)
        return QStringLiteral("0");
    // Fifteen digits hide binary residue: 0.1 + 0.2 is written "0.3". COUNTIF compares against
    // this same text.
    return QString::number(value, 'g', 15);
}

// The name must match exactly, including case, and the first of several equal names wins. The
// pointer is good only until the next load.
const Worksheet* Workbook::sheet(const QString& name) const
{
    for (const Worksheet& s : sheets_)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool Workbook::load(const QString& xml, QString* error)
{
    // The former contents go before anything is parsed, so after a failed load sheets() is empty.
    // Styles may already be filled by then.
    sheets_.clear();
    styles_.clear();
    const QByteArray bytes = xml.toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.constData(), bytes.size());
    if (!parsed) {
        *error = QStringLiteral("The workbook is not well-formed XML (%1 at offset %2).")
                     .arg(QString::fromUtf8(parsed.description()))
                     .arg(parsed.offset);
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (localName(root.name()) != QLatin1String("Workbook")) {
        *error = QStringLiteral("The text is not an XML spreadsheet workbook.");
        return false;
    }

    // Styles, each over its parent (a parent defined earlier in the list).
    CellStyle defaults;
    for (const pugi::xml_node& s : children(child(root, "Styles"), "Style")) {
        const QString id = attributeText(s, "ID");
        const QString parentId = attributeText(s, "Parent");
        // A style without a Parent inherits from "Default", provided that one stands earlier in
        // the list; otherwise the built-in defaults apply.
        const CellStyle base = parentId.isEmpty() ? styles_.value(QStringLiteral("Default"), defaults)
                                                  : styles_.value(parentId, defaults);
        styles_.insert(id, readStyle(s, id == QLatin1String("Default") ? defaults : base));
    }

    const QList<pugi::xml_node> worksheets = children(root, "Worksheet");
    // Checked before any worksheet is read, so an oversized workbook costs no cell parsing or
    // evaluation.
    if (worksheets.size() > Workbook::kMaxWorksheets) {
        *error = QStringLiteral("The workbook has %1 worksheets; at most %2 can be shown.")
                     .arg(worksheets.size())
                     .arg(Workbook::kMaxWorksheets);
        return false;
    }
    for (const pugi::xml_node& ws : worksheets) {
        Worksheet sheet;
        sheet.name = attributeText(ws, "Name");
        // Collects the index checks of the whole worksheet; it is looked at once, after all rows
        // are read.
        bool ok = true;
        const pugi::xml_node table = child(ws, "Table");
        int column = 0;
        for (const pugi::xml_node& c : children(table, "Column")) {
            const int index = indexOf(c, "Index", &ok);
            column = index > 0 ? index : column + 1;
            const std::optional<double> width = parseNumber(attributeText(c, "Width"));
            if (width)
                sheet.columnWidths.insert(column, *width);
        }
        int row = 0;
        for (const pugi::xml_node& r : children(table, "Row")) {
            const int rowIndex = indexOf(r, "Index", &ok);
            // An Index jumps ahead and later rows count on from it: rows with no Index, Index 5
            // and no Index become 1, 5 and 6. Columns and cells are numbered the same way.
            row = rowIndex > 0 ? rowIndex : row + 1;
            if (const std::optional<double> height = parseNumber(attributeText(r, "Height")))
                sheet.rowHeights.insert(row, *height);
            int col = 0;
            for (const pugi::xml_node& c : children(r, "Cell")) {
                const int cellIndex = indexOf(c, "Index", &ok);
                col = cellIndex > 0 ? cellIndex : col + 1;
                Cell cell;
                cell.styleId = attributeText(c, "StyleID");
                cell.formula = attributeText(c, "Formula");
                if (const pugi::xml_node data = child(c, "Data")) {
                    cell.type = attributeText(data, "Type");
                    cell.text = GetNodeText(data, {});  // without recursion: any depth
                    // A Number cell is a number only when it holds exactly one.
                    if (cell.type == QLatin1String("Number"))
                        cell.number = parseNumber(cell.text);
                }
                // indexOf bounds only written indexes; this catches positions reached by counting,
                // such as a cell following one with Index 32767.
                if (row > 32767 || col > 32767)
                    ok = false;
                // The row entry is made only when a cell exists, so an empty Row does not extend
                // the used range. A second cell at the same place replaces the first.
                sheet.rows[row].insert(col, cell);
                sheet.usedRows = qMax(sheet.usedRows, row);
                sheet.usedColumns = qMax(sheet.usedColumns, col);
                const int merge = attributeText(c, "MergeAcross").toInt();
                // The columns a merged cell covers have no Cell element of their own: a cell in
                // column 2 with MergeAcross 2 covers 3 and 4, and the next one lands in 5.
                if (merge > 0 && merge < 32767)
                    col += merge;
            }
        }
        if (!ok) {
            *error = QStringLiteral("Worksheet \"%1\" has a row or column index that is not a "
                                    "number from 1 to 32767.")
                         .arg(sheet.name);
            // Worksheets accepted earlier are dropped as well, so a workbook loads whole or not at
            // all.
            sheets_.clear();
            return false;
        }
        // Must come before the append, which stores a copy of the sheet.
        evaluate(sheet);
        sheets_.append(sheet);
    }
    if (sheets_.isEmpty()) {
        *error = QStringLiteral("The workbook has no worksheet.");
        return false;
    }
    return true;
}

void Workbook::evaluate(Worksheet& sheet)
{
    // The formula cells being computed right now. Meeting one again means a cycle, and the size of
    // the set is the current depth of recursion.
    QSet<QPair<int, int>> busy;
    // Declared ahead of its body because rangeValues and compute call it while it in turn calls
    // compute.
    std::function<Value(int, int)> valueAt;

    // The values of the cells the range holds; returns how many of its places hold
    // no cell (a range may span the whole worksheet, so only its cells are visited).
    const auto rangeValues = [&](const Ref& from, const Ref& to, QVector<Value>* out) -> qint64 {
        const int top = qMin(from.row, to.row), bottom = qMax(from.row, to.row);
        const int left = qMin(from.column, to.column), right = qMax(from.column, to.column);
        // Places are listed first and evaluated afterwards, so this loop holds no map iterator
        // while valueAt writes to the same maps.
        QVector<QPair<int, int>> places;
        for (auto r = sheet.rows.lowerBound(top); r != sheet.rows.end() && r.key() <= bottom; ++r)
            for (auto c = r->lowerBound(left); c != r->end() && c.key() <= right; ++c)
                places.append({r.key(), c.key()});
        for (const QPair<int, int>& place : places)
            out->append(valueAt(place.first, place.second));
        // Places in the rectangle less the cells found: three rows of one column holding two cells
        // leave 1.
        return qint64(bottom - top + 1) * (right - left + 1) - places.size();
    };

    // Tries the three known shapes in turn. A formula of the right shape whose reference cannot be
    // read falls through to "#NAME?".
    const auto compute = [&](const QString& formula, int row, int column) -> Value {
        static const QRegularExpression countIf(
            QStringLiteral("^=COUNTIF\\(([^,]+),\"([^\"]*)\"\\)$"), QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression sumAverage(
            QStringLiteral("^=(SUM|AVERAGE)\\(([^,)]+)\\)$"), QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression divide(
            QStringLiteral("^=\\(([^/]+)/(\\d+(?:\\.\\d+)?)\\)$"));
        Ref from, to;
        QRegularExpressionMatch m = countIf.match(formula);
        if (m.hasMatch() && readRange(m.captured(1), row, column, &from, &to)) {
            QVector<Value> values;
            const qint64 empty = rangeValues(from, to, &values);
            // An empty place reads as "".
            qint64 count = m.captured(2).isEmpty() ? empty : 0;
            for (const Value& v : values) {
                // Numbers are compared by their General text, so a Number cell written "1.0"
                // matches the criterion "1". Cells with an error never match.
                const QString text = v.number ? formatNumber(*v.number, QString()) : v.text;
                if (v.error.isEmpty() && text == m.captured(2))
                    ++count;
            }
            return {double(count), {}, {}};
        }
        m = sumAverage.match(formula);
        if (m.hasMatch() && readRange(m.captured(2), row, column, &from, &to)) {
            QVector<Value> values;
            rangeValues(from, to, &values);
            double sum = 0;
            int count = 0;
            for (const Value& v : values) {
                // The first error in row order becomes the result. Texts are passed over and do
                // not count towards an average: 1, "x" and 0.5 average 0.75.
                if (!v.error.isEmpty())
                    return {std::nullopt, {}, v.error};
                if (v.number) {
                    sum += *v.number;
                    ++count;
                }
            }
            if (m.captured(1).compare(QLatin1String("SUM"), Qt::CaseInsensitive) == 0)
                return {sum, {}, {}};
            // Without any number SUM is 0, but AVERAGE has nothing to divide by.
            if (count == 0)
                return {std::nullopt, {}, QStringLiteral("#DIV/0!")};
            return {sum / count, {}, {}};
        }
        m = divide.match(formula);
        if (m.hasMatch() && readRef(m.captured(1), row, column, &from)) {
            const Value v = valueAt(from.row, from.column);
            // Tested before the divisor, so an error in the source cell wins over a division by
            // zero.
            if (!v.error.isEmpty())
                return v;
            const double divisor = m.captured(2).toDouble();
            if (divisor == 0)
                return {std::nullopt, {}, QStringLiteral("#DIV/0!")};
            // Text cannot be divided, but an empty place counts as 0, so a third of it is 0.
            if (!v.number && !v.text.isEmpty())
                return {std::nullopt, {}, QStringLiteral("#VALUE!")};
            return {v.number.value_or(0.0) / divisor, {}, {}};
        }
        return {std::nullopt, {}, QStringLiteral("#NAME?")};
    };

    valueAt = [&](int row, int column) -> Value {
        auto r = sheet.rows.find(row);
        if (r == sheet.rows.end())
            return {};
        auto c = r->find(column);
        if (c == r->end())
            return {};
        Cell& cell = *c;
        // Plain cells and settled formulas return here, so each result is worked out once and then
        // reused. A formula whose Data already held a number keeps that number and is not
        // computed.
        if (cell.formula.isEmpty() || cell.number || !cell.error.isEmpty())
            return {cell.number, cell.number ? QString() : cell.text, cell.error};
        const QPair<int, int> at(row, column);
        if (busy.contains(at))
            return {std::nullopt, {}, QStringLiteral("#REF!")};  // a cycle
        // This cell is not marked, only refused for the chain in progress; the outer loop of
        // evaluate later starts from it afresh with an empty set.
        if (busy.size() >= kMaxFormulaDepth)
            return {std::nullopt, {}, kTooDeep};
        busy.insert(at);
        const Value v = compute(cell.formula, row, column);
        // Left in the set, finished cells would count towards the depth limit, and a sheet with
        // over 500 formulas would start to show "#NUM!".
        busy.remove(at);
        // The cell may have moved while other cells were evaluated: look it up again.
        Cell& stored = sheet.rows[row][column];
        // The stored number or error also marks the formula as settled for the check at the top of
        // valueAt.
        stored.number = v.number;
        stored.error = v.error;
        if (!v.number && v.error.isEmpty())
            stored.text = v.text;
        return v;
    };

    // Cells already settled as inputs of earlier formulas return at once.
    for (auto r = sheet.rows.begin(); r != sheet.rows.end(); ++r)
        for (auto c = r->begin(); c != r->end(); ++c)
            if (!c->formula.isEmpty())
                valueAt(r.key(), c.key());
}

// Letters run from A = 1 with no zero digit, hence the minus one: 28 gives rest 1, "B", then 27 /
// 26 = 1, "A", so "AB"; 26 gives "Z". Zero or less gives "".
QString Workbook::columnLetters(int column)
{
    QString letters;
    while (column > 0) {
        const int rest = (column - 1) % 26;
        letters.prepend(QChar(u'A' + rest));
        column = (column - 1) / 26;
    }
    return letters;
}

// The sheet name is not included; resolve needs it in front, as in 'Responses'!$B$1. The corners
// are written as given, and resolve refuses an end that lies before its start.
QString Workbook::address(int row1, int column1, int row2, int column2)
{
    const auto one = [](int row, int column) {
        return QStringLiteral("$%1$%2").arg(columnLetters(column)).arg(row);
    };
    if (row1 == row2 && column1 == column2)
        return one(row1, column1);
    return one(row1, column1) + QLatin1Char(':') + one(row2, column2);
}

// Appends to both lists without clearing them, one entry in each per place, so equal positions
// belong together. When it returns false neither list has been touched.
bool Workbook::resolve(const QString& reference, QStringList* texts, QVector<double>* numbers) const
{
    static const QRegularExpression form(
        QStringLiteral("^'([^']*)'!\\$([A-Z]+)\\$(\\d+)(?::\\$([A-Z]+)\\$(\\d+))?$"));
    const QRegularExpressionMatch m = form.match(reference);
    if (!m.hasMatch())
        return false;
    const Worksheet* s = sheet(m.captured(1));
    if (!s)
        return false;
    // The reverse of columnLetters: "AB" is 1 * 26 + 2 = 28.
    const auto columnOf = [](const QString& letters) {
        int column = 0;
        for (QChar ch : letters)
            column = column * 26 + (ch.unicode() - u'A' + 1);
        return column;
    };
    const int c1 = columnOf(m.captured(2));
    const int r1 = m.captured(3).toInt();
    // A reference without a second corner is a range of one cell.
    const int c2 = m.captured(4).isEmpty() ? c1 : columnOf(m.captured(4));
    const int r2 = m.captured(5).isEmpty() ? r1 : m.captured(5).toInt();
    // A row number too large for an int reads as 0 and is refused here as well.
    if (r1 < 1 || c1 < 1 || r2 < r1 || c2 < c1)
        return false;
    // Row by row: $B$1:$C$2 yields B1, C1, B2, C2.
    for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c) {
            texts->append(s->valueText(r, c));
            const Cell* cell = s->cell(r, c);
            // Texts, errors and missing cells give 0.0 so that the lists stay in step; only the
            // text shows the difference from a real zero.
            numbers->append(cell && cell->number && cell->error.isEmpty() ? *cell->number : 0.0);
        }
    return true;
}

}  // namespace chart
