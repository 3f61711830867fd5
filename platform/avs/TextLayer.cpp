/*
 * Collects timed text events and turns them into an ASS subtitle script for ffmpeg's subtitle
 * filter. Copies of a layer share one event list, and each layer counts how many events from its
 * front are its own. path() writes the script on its first successful call and returns the same
 * file afterwards, so events have to be added before it. writeInto() instead makes a new file in
 * the caller's folder each time.
 */
#include "TextLayer.h"

#include "ScriptError.h"
#include "SideFolder.h"

#include <QRegularExpression>

#include <cmath>

namespace avs {

namespace {

// Rounds to whole centiseconds before splitting, so that a carry reaches the minutes: 59.999 gives
// 6000 and "0:01:00.00". Negative times become 0.
QString assTime(double seconds)
{
    const qint64 cs = qMax<qint64>(0, std::llround(seconds * 100));
    return QStringLiteral("%1:%2:%3.%4")
        .arg(cs / 360000)
        .arg((cs / 6000) % 60, 2, 10, QLatin1Char('0'))
        .arg((cs / 100) % 60, 2, 10, QLatin1Char('0'))
        .arg(cs % 100, 2, 10, QLatin1Char('0'));
}

// &HBBGGRR& and &HAA& from $AARRGGBB.
QString assColor(quint32 argb)
{
    // The bytes change order: $FF102030 gives &H302010&.
    return QStringLiteral("&H%1%2%3&")
        .arg(argb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The top byte goes in unchanged, as ASS also counts 00 as opaque and FF as transparent.
QString assAlpha(quint32 argb)
{
    return QStringLiteral("&H%1&").arg((argb >> 24) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Uses a point whatever the locale; a decimal comma would split the arguments of \pos and \move.
QString number(double v)
{
    return QString::number(v, 'f', 2);
}

// The path goes into the filter graph as it stands; only characters that need no quoting
// there are accepted.
QString checkedPath(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (!plain.match(path).hasMatch())
        throw ScriptError(QStringLiteral("the folder of \"%1\" has a name that cannot be passed to ffmpeg's "
                                         "subtitle filter; set TMPDIR to a plain path")
                              .arg(path));
    return path;
}

} // namespace

TextLayer::TextLayer(int width, int height)
    : m_width(width)
    , m_height(height)
{
}

TextLayer::~TextLayer() = default;

// Copies the pointer to the list, not the events. The written file is not taken over: the copy
// makes its own when asked.
std::shared_ptr<TextLayer> TextLayer::copy() const
{
    auto layer = std::make_shared<TextLayer>(m_width, m_height);
    layer->m_events = m_events;
    layer->m_count = m_count;
    layer->rollStart = rollStart;
    layer->rollCount = rollCount;
    return layer;
}

// Returns the bytes newly taken by Event objects. If two layers share 5 events and one adds a
// sixth, the other's add() finds 6 instead of 5, copies its own 5 and reports six events' worth.
qint64 TextLayer::add(const Event& event)
{
    qint64 taken = qint64(sizeof(Event));
    // A layer whose events another copy has added to since starts a list of its own.
    if (m_events->size() != m_count) {
        m_events = std::make_shared<std::vector<Event>>(m_events->begin(), m_events->begin() + qsizetype(m_count));
        taken += qint64(m_count * sizeof(Event));
    }
    m_events->push_back(event);
    ++m_count;
    return taken;
}

// Keeps the text from being read as ASS override tags. A line end "\r\n" becomes a single \N.
QString TextLayer::escaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\u2060"); // a backslash followed by a word joiner starts no command
        else if (c == QLatin1Char('{') || c == QLatin1Char('}'))
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\N");
        else if (c == QLatin1Char('\r'))
            continue;
        else
            out += c;
    }
    return out;
}

QString TextLayer::assText() const
{
    QString t;
    // The play resolution is the layer's size, so event positions count in its pixels. WrapStyle 2
    // breaks lines only at \N.
    t += QStringLiteral("[Script Info]\nScriptType: v4.00+\nPlayResX: %1\nPlayResY: %2\nWrapStyle: 2\n"
                        "ScaledBorderAndShadow: yes\n\n")
             .arg(m_width)
             .arg(m_height);
    t += QStringLiteral("[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                        "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
                        "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                        "Style: Default,Arial,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,"
                        "1,0,0,7,0,0,0,1\n\n");
    t += QStringLiteral("[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
    // In a font name these could end the \fn tag, the override block or the Dialogue line.
    static const QRegularExpression unsafeFont(QStringLiteral("[\\\\{},\\r\\n]"));
    // Stops at m_count, since the shared list may go on with another copy's events.
    for (size_t k = 0; k < m_count; ++k) {
        const Event& e = (*m_events)[k];
        QString font = e.style.font;
        font.remove(unsafeFont);
        QString tags = QStringLiteral("\\an%1\\fn%2\\fs%3\\b%4\\i%5\\u%6\\1c%7\\1a%8\\3c%9")
                           .arg(e.alignment)
                           .arg(font)
                           .arg(number(e.style.size))
                           .arg(e.style.bold ? 1 : 0)
                           .arg(e.style.italic ? 1 : 0)
                           .arg(e.style.underline ? 1 : 0)
                           .arg(assColor(e.style.textColor), assAlpha(e.style.textColor),
                                assColor(e.style.haloColor));
        tags += QStringLiteral("\\3a%1\\bord%2\\shad0").arg(assAlpha(e.style.haloColor), number(e.style.haloWidth));
        // Without times, \move runs over the event's whole duration.
        if (e.moves)
            tags += QStringLiteral("\\move(%1,%2,%3,%4)").arg(number(e.x), number(e.y), number(e.toX), number(e.toY));
        else
            tags += QStringLiteral("\\pos(%1,%2)").arg(number(e.x), number(e.y));
        if (e.fadeInMs > 0 || e.fadeOutMs > 0)
            tags += QStringLiteral("\\fad(%1,%2)").arg(e.fadeInMs).arg(e.fadeOutMs);
        // One arg() call with all four strings fills the places in a single pass, so a "%1" in the
        // text stays as it is.
        t += QStringLiteral("Dialogue: 0,%1,%2,Default,,0,0,0,,{%3}%4\n")
                 .arg(assTime(e.start), assTime(e.end), tags, escaped(e.text));
    }
    return t;
}

// The lock lets one caller write while others wait for the name. If writing throws, m_path stays
// empty and the next call tries again.
QString TextLayer::path() const
{
    const QMutexLocker lock(&m_fileMutex);
    if (m_path.isEmpty())
        write();
    return m_path;
}

void TextLayer::write() const
{
    // Held as a member because the temporary folder, and the file in it, go with the SideFolder
    // object.
    m_folder = std::make_unique<SideFolder>();
    m_path = writeInto(*m_folder);
}

// The name is checked after writing, since the folder chooses it; a refused path throws
// ScriptError with the file already made.
QString TextLayer::writeInto(SideFolder& folder) const
{
    return checkedPath(folder.write(QStringLiteral("text"), QStringLiteral("ass"), assText().toUtf8()));
}

} // namespace avs
