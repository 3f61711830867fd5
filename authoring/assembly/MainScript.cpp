/*
 * Builds the text of an AviSynth script that opens, cuts and joins the clips of a CONCAT document.
 * Data runs one way: each FILE element becomes an Entry, the entry picks a source function, and a
 * clip variable c0, c1 and so on is written for it, which a trim expression then cuts. The lines
 * gather in separate strings, because the finished script needs them in an order other than the
 * one in which the loop makes them. Script variables must be assigned before they are used, so c0
 * comes first among the clips and the joining lines come last.
 */
#include "MainScript.h"

#include "Module1.h"
#include "NumberText.h"

#include "Automation.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString crlf = QStringLiteral("\r\n");

// One FILE element: start and end are seconds already rounded to hundredths, type is the
// attribute's text as it stands.
struct Entry {
    QString path;
    double start = 0;
    double end = 0;
    QString type;
};

// Takes the index from 0 but counts from 1 in its messages, so index 0 is reported as "Clip 1". A
// missing attribute and one that is no number get messages of their own.
double readSeconds(const pugi::xml_node& file, int index, const char* attribute)
{
    const QString name = QString::fromLatin1(attribute);
    const pugi::xml_attribute value = file.attribute(attribute);
    if (!value) {
        throw automation::Error(
            QStringLiteral("Clip %1 of the clip list has no %2 time").arg(index + 1).arg(name));
    }
    bool ok = false;
    const double seconds = NumberText::parse(QString::fromUtf8(value.value()), &ok);
    if (!ok) {
        throw automation::Error(
            QStringLiteral("Clip %1 of the clip list: its %2 time \"%3\" is not a number")
                .arg(index + 1)
                .arg(name, QString::fromUtf8(value.value())));
    }
    // Rounding happens here, so the frame arithmetic in the script starts from two decimals:
    // "12.345" becomes 12.34, the even neighbour.
    return MainScript::roundToHundredths(seconds);
}

// The whole path counts as the extension when it has no full stop.
QString extension(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path : path.mid(dot + 1);
}

// What opens a clip: the function's name and the text that follows the quoted path inside the
// brackets. That text therefore begins with its own comma or is empty.
struct Source {
    QString function;
    QString extra;
};

// The first match decides: the DirectShow option outranks the entry's type, and type "2" outranks
// the extension. An AVI file of type "2" is thus opened by DirectShowSource, even in an audio-only
// project.
Source sourceFor(const Entry& entry, bool directShow, bool audioOnly)
{
    if (directShow) {
        if (audioOnly)
            return { QStringLiteral("WAVSource"), {} };
        return { QStringLiteral("DirectShowSource"), QStringLiteral(", convertfps=true") };
    }
    if (entry.type == QLatin1String("2"))
        return { QStringLiteral("DirectShowSource"), {} };
    if (extension(entry.path).compare(QLatin1String("AVI"), Qt::CaseInsensitive) == 0)
        return { audioOnly ? QStringLiteral("WAVSource") : QStringLiteral("AVISource"), {} };
    return { QStringLiteral("DirectShowSource"), {} };
}

// Leaves the step from seconds to frames to the script, since the clip's frame rate is known only
// there: a start of 2.4 at 15 frames a second gives Round(36), frame 36.
QString trimmed(int i, const Entry& entry)
{
    const QString clip = QStringLiteral("c%1").arg(i);
    return QStringLiteral("Trim2(%1, Round(Framerate(%1)*%2), Round(Framerate(%1)*%3))")
        .arg(clip, MainScript::number(entry.start), MainScript::number(entry.end));
}

} // namespace

MainScript::Result MainScript::build(
    const pugi::xml_document& concat, const QString& appFolder, const Options& options)
{
    // The predicate asks only that the attribute exists; its value is not checked here.
    const pugi::xml_node root = SelectSingleNode(concat, QStringLiteral("CONCAT[@target]"));
    if (!root)
        throw automation::Error(QStringLiteral("No target specified"));

    Result result;
    result.target = GetXmlAttribute(root, QStringLiteral("target"));
    // Matched exactly, in lower case, unlike the source type below, which may be in any case.
    const bool audioOnly
        = GetXmlAttribute(root, QStringLiteral("audioOnly")) == QLatin1String("true");
    const bool directShow
        = options.sourceType.compare(QLatin1String("DIRECTSHOW"), Qt::CaseInsensitive) == 0;
    const bool transitions = options.joining == Joining::Transitions;

    // Every entry is read before anything is written, so that a bad entry
    // leaves no half-made script.
    QList<Entry> entries;
    for (pugi::xml_node file = root.child("FILE"); file; file = file.next_sibling("FILE")) {
        // The entry's place in the list, which gives the number in error messages now and the
        // clip's variable name in the loop below.
        const int i = int(entries.size());
        Entry entry;
        entry.path = GetNodeText(file);
        entry.start = readSeconds(file, i, "start");
        entry.end = readSeconds(file, i, "end");
        entry.type = GetXmlAttribute(file, QStringLiteral("type"));
        entries.append(entry);
    }
    result.clipCount = int(entries.size());

    // Sources define the clips; pictures then redefine the audio-only ones with a picture added,
    // so they must follow the sources in the script. Of items and joined, only the one that suits
    // the chosen joining is filled.
    QString sources;
    QString pictures;
    QStringList items;
    QString joined; // the out lines of the transition form
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries.at(i);
        const Source source = sourceFor(entry, directShow, audioOnly);
        const QString clip = QStringLiteral("c%1").arg(i);
        const QString opened
            = QStringLiteral("%1(\"%2\"%3)").arg(source.function, entry.path, source.extra);

        if (audioOnly) {
            sources
                += QStringLiteral("%1 = %2(\"%3\")").arg(clip, source.function, entry.path) + crlf;
            // Both forms take the number of sound samples as the number of frames. That is far
            // more than the sound lasts at these frame rates, so the picture does not run out
            // before the trim cuts it.
            if (options.stillImage.isEmpty()) {
                pictures
                    += QStringLiteral("%1 = AudioDubEx(BlankClip(Length = Int(AudioLengthF(%1)), "
                                      "width = 320, height = 240), %1)")
                           .arg(clip)
                    + crlf;
            } else {
                pictures += QStringLiteral(
                                "%1 = AudioDubEx(ImageSource(\"%2\",end=Int(AudioLengthF(%1)), "
                                "fps = 15, pixel_type = \"RGB32\").ResizeMaintainAspectRatio("
                                "320,240), %1)")
                                .arg(clip, options.stillImage)
                    + crlf;
            }
        } else if (i == 0) {
            // One pass, so that a "%2" in a path stays as it is.
            sources
                += QStringLiteral("c0 = BilinearResize(%1.ConvertToRGB32(),%2,%3)")
                       .arg(opened, QString::number(options.width), QString::number(options.height))
                + crlf;
        } else {
            // Refers to c0, which the first pass of the loop has already written above it.
            sources
                += QStringLiteral("%1 = ConvertToFormat(%2,c0).ConvertToRGB32()").arg(clip, opened)
                + crlf;
        }

        if (transitions) {
            if (i == 0) {
                joined += QStringLiteral("out = ") + trimmed(i, entry) + crlf;
            } else {
                // The variable tc is reused for each further clip, and out grows by one clip at a
                // time. The two lines must stay together and in clip order.
                joined += QStringLiteral("tc = ") + trimmed(i, entry) + crlf;
                // The wipe may not be longer than the incoming clip: with trLen at 8 and a clip of
                // 5 frames it takes 5.
                joined += QStringLiteral(
                              "out = TransWipe(out,tc, trLen>FrameCount(tc)?FrameCount(tc):trLen)")
                    + crlf;
            }
        } else {
            items << (i == 0 ? trimmed(i, entry)
                             : QStringLiteral("ConvertToFormat(%1,c0)").arg(trimmed(i, entry)));
        }
    }
    // A first clip without sound gets silent stereo, so that the sound shift at the end has a
    // track to work on. The line reads c0 and so has to follow the line that defines it.
    sources += crlf
        + QStringLiteral("c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0") + crlf;

    const QString scripts = appFolder + QStringLiteral("/scripts/");
    // DelayAudio takes the opposite sign: a sync of 0.4 is written as -0.4.
    const QString delay = number(-options.sync);
    if (transitions) {
        sources += QStringLiteral("trLen = Round(0.5 * FrameRate(c0))") + crlf;
        // Half a second in frames, but at least 2: a first clip at 30 frames a second gives 15,
        // one at 2 frames a second gives 1, raised to 2.
        sources += QStringLiteral("trLen =  trLen<2?2:trLen") + crlf;
        const QString head = QStringLiteral("LoadPlugin(\"%1TransAll.dll\")").arg(scripts) + crlf
            + QStringLiteral("Import (\"%1shared.avsi\")").arg(scripts) + crlf + crlf;
        joined += QStringLiteral("return DelayAudio(out,%1)").arg(delay) + crlf;
        result.text = head + crlf + sources + crlf + pictures + crlf + joined;
        return result;
    }

    const QString head = QStringLiteral("Import (\"%1shared.avsi\")").arg(scripts) + crlf + crlf
        + QStringLiteral("Import (\"%1jdl-util.avsi\")").arg(scripts) + crlf + crlf;
    // A single clip has no neighbour to fade into and stands without Dissolve.
    const QString expression = items.size() > 1
        ? QStringLiteral("Dissolve(%1, 10)").arg(items.join(QStringLiteral(" , ")))
        : items.value(0);
    const QString out = QStringLiteral("out = ") + expression + crlf
        + QStringLiteral("out = DelayAudio(out,%1)").arg(delay) + crlf
        + QStringLiteral("return ChangeFPS(out,15.0,true)") + crlf;
    result.text = head + crlf + sources + crlf + pictures + crlf + out;
    return result;
}

// Picks the decimals by the value's size to keep 15 significant digits: 12.5 has magnitude 1, is
// printed with 13 decimals, and then loses its trailing zeros.
QString MainScript::number(double value)
{
    // Zero has no logarithm, so it must leave before the magnitude is taken; infinities and NaN
    // are written as 0 too.
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    const int magnitude = int(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::clamp(14 - magnitude, 0, 340);
    QString text = QString::number(value, 'f', decimals);
    // Zeros are cut only behind a point; without this test 100 printed with no decimals would
    // shrink to 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        return QStringLiteral("0");
    // A whole number past the script language's 32-bit integers is written as
    // a float: as an integer it would make the whole script unreadable.
    if (!text.contains(QLatin1Char('.')) && std::fabs(value) > std::numeric_limits<qint32>::max())
        text += QStringLiteral(".0");
    return text;
}

// Rounds halves to the even neighbour and everything else to the nearest: 2.675 scales to about
// 267.5, 267 is odd, so the result is 2.68.
double MainScript::roundToHundredths(double value)
{
    const double scaled = value * 100;
    const double below = std::floor(scaled);
    // 0.125 and 2.675 are halfway in decimal though the binary value may lie
    // a hair to either side; the tolerance is far below the text's precision.
    if (std::fabs(scaled - below - 0.5) <= 1e-9 * std::max(1.0, std::fabs(scaled))) {
        // Comparing with 0 also serves negative values, where fmod gives -1 for odd numbers:
        // -0.125 has -13 below it, which is odd, and becomes -0.12.
        const double even = std::fmod(below, 2.0) == 0 ? below : below + 1;
        return even / 100;
    }
    return std::round(scaled) / 100;
}
