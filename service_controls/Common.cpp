/*
 * Stateless helpers that turn loosely typed or incomplete input into plain Qt values. Bad or
 * absent input yields a defined result, such as an empty list, zero time or the caller's default,
 * rather than an error. FormatHms builds its text with PadTwoDigits; the other routines stand
 * alone.
 */
#include "Common.h"

#include "Prompter.h"

#include <QSequentialIterable>

#include <algorithm>
#include <cmath>

namespace Common {

QString XmlUnescape(const QVariant& text)
{
    static const struct {
        QLatin1String entity;
        QChar character;
    } entities[] = {
        {QLatin1String("&amp;"), QLatin1Char('&')},   {QLatin1String("&lt;"), QLatin1Char('<')},
        {QLatin1String("&gt;"), QLatin1Char('>')},    {QLatin1String("&quot;"), QLatin1Char('"')},
        {QLatin1String("&apos;"), QLatin1Char('\'')},
    };
    const QString in = text.toString();
    QString out;
    out.reserve(in.size());
    // The step varies, so the loop header has none: a match skips the whole entity, anything else
    // copies one character. In "&&lt;" the first ampersand is copied and the rest becomes "<".
    for (qsizetype i = 0; i < in.size();) {
        bool decoded = false;
        if (in[i] == QLatin1Char('&')) {
            for (const auto& e : entities) {
                if (QStringView(in).sliced(i).startsWith(e.entity)) {
                    out += e.character;
                    i += e.entity.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded)
            out += in[i++];
    }
    return out;
}

QStringList ShowOpenFileDialog(QWidget* parent, const QString& title, const QString& defaultExt,
                               const QString& filter, const QString& initDir, bool multiSelect)
{
    Prompter& prompter = Prompter::instance();
    const QString qtFilter = Prompter::toQtFilter(filter);
    if (multiSelect)
        return prompter.openFiles(parent, title, initDir, qtFilter);
    const QString file = prompter.openFile(parent, title, initDir, qtFilter, defaultExt);
    // Cancelling gives an empty list, not a list with one empty name, so callers need only test
    // isEmpty().
    return file.isEmpty() ? QStringList() : QStringList{file};
}

QString FormatHms(double seconds)
{
    // Rounded once, before splitting, so that 59.6 s is a whole minute.
    // Beyond a hundred million hours (or not a number at all) a report's
    // figure is nonsense; it is held there rather than overflowing.
    constexpr double limit = 100'000'000.0 * 3600;
    const double rounded = std::nearbyint(seconds);
    // Negative numbers and NaN fail the comparison and give 00:00:00. The cap is applied before
    // the cast, since converting an oversized double to an integer is undefined.
    const qint64 total = rounded > 0 ? static_cast<qint64>(std::min(rounded, limit)) : 0;
    // For 3725.5 the tie rounds to 3726, which splits into 1 hour, 2 minutes and 6 seconds:
    // "01:02:06".
    return PadTwoDigits(total / 3600) + QLatin1Char(':') + PadTwoDigits(total / 60 % 60)
        + QLatin1Char(':') + PadTwoDigits(total % 60);
}

QString PadTwoDigits(qint64 n)
{
    return n >= 0 && n < 10 ? QLatin1Char('0') + QString::number(n) : QString::number(n);
}

bool IsArrayUnallocated(const QVariant& arr)
{
    // Text converts to a list of its characters; it is no array all the same.
    const int type = arr.typeId();
    if (!arr.isValid() || type == QMetaType::QString || type == QMetaType::QByteArray)
        return true;
    // Asks whether the type can be viewed as a sequence, not how many items it holds, so an empty
    // list still counts as allocated.
    return !arr.canView<QSequentialIterable>();
}

QString GetAttributeOr(const pugi::xml_node& element, const char* name, const QString& def)
{
    if (!element)
        return def;
    const pugi::xml_attribute attribute = element.attribute(name);
    // Tests whether the attribute exists, not its text, so an empty value does not fall back to
    // `def`.
    if (!attribute)
        return def;
    return QString::fromUtf8(attribute.value());
}

}  // namespace Common
