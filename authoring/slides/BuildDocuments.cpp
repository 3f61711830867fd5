/*
 * Turns a slide list into two XML texts: one with a timed entry per slide, one with a media entry
 * per unbroken run of slides in the same file. Both walks number the slides from 1, pass over a
 * slide whose adjusted end is 0 and finish in the same serializer. No state is kept between calls.
 * Durations that had to be raised travel back beside the XML, and a separate step words them for
 * the user.
 */
#include "BuildDocuments.h"

#include "Module1.h"
#include "NumberText.h"
#include "SlideShow.h"

#include <pugixml.hpp>


namespace {

// pugixml takes its text as UTF-8 char pointers and copies it. The string returned here is a
// temporary, so its c_str() may be used only within the same statement.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Both documents are single lines without declaration; an element without
// content still has its end tag.
QString serialize(const pugi::xml_document& document, unsigned extraFlags)
{
    return QString::fromUtf8(XmlBytes(document,
        pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags
            | extraFlags));
}

void addAction(pugi::xml_node sequence, const char* type, const QString& value)
{
    pugi::xml_node action = sequence.append_child("ACTION");
    action.append_attribute("type") = type;
    action.append_child("PARAM").append_child(pugi::node_cdata).set_value(utf8(value).c_str());
}

} // namespace

BuildDocuments::Sequences BuildDocuments::sequenceXML(
    const SlideShow* slides, double skew, double introDuration)
{
    Sequences result;
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("SEQUENCES");

    bool first = true;
    const int count = slides ? slides->count() : 0;
    for (int n = 1; n <= count; ++n) {
        const double start = slides->GetAdjustedStartTime(n);
        const double end = slides->GetAdjustedEndTime(n);
        if (end == 0)
            continue; // never timed
        double duration = end - start;
        // The flag stays set until an entry is written, so with slide 1 untimed and slide 2 timed
        // the intro goes to slide 2.
        if (first)
            duration += introDuration;
        // With a skew of 0.2, a slide from 10 to 14 that ends a clip gets 4 - (0.2 + 0.5) = 3.3
        // seconds.
        if (slides->HasBreak_Out(n))
            duration -= skew + BreakPad;
        // Tested last, once intro and break are counted. The computed value is recorded before it
        // is overwritten: a later slide from 10 to 10.25 before a break, with no skew, is reported
        // as -0.25 and shown for 0.1.
        if (duration <= 0) {
            result.clamped.append({short(n), slides->GetLabel(n), duration});
            duration = MinimumSlideDuration;
        }

        pugi::xml_node sequence = root.append_child("SEQUENCE");
        sequence.append_attribute("name") = utf8(EscapeText(slides->GetLabel(n))).c_str();
        sequence.append_attribute("assetid") = "0";
        sequence.append_attribute("type") = utf8(QString::number(slides->GetVideoType(n))).c_str();
        addAction(sequence, "slidenumber", QString::number(n));
        addAction(sequence, "slideduration", NumberText::format(duration));
        first = false;
    }
    result.xml = serialize(document, 0);
    return result;
}

QString BuildDocuments::concatXML(
    const SlideShow* slides, const QString& mediaPath, short mediaType)
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("CONCAT");
    root.append_attribute("target") = utf8(mediaPath + QStringLiteral("/out.avi")).c_str();
    root.append_attribute("width") = "320";
    root.append_attribute("height") = "240";
    root.append_attribute("resize") = "Normal";
    root.append_attribute("audioOnly") = mediaType == 1 ? "true" : "false";

    const int count = slides ? slides->count() : 0;
    for (int n = 1; n <= count; ++n) {
        const double start = slides->GetAdjustedStartTime(n);
        double end = slides->GetAdjustedEndTime(n);
        QString file = slides->GetVideoFilename(n);
        if (end == 0)
            continue;
        // The same test as HasBreak_Out, so that each FILE ends where a
        // SEQUENCES break falls.
        while (n < count && slides->GetAdjustedStartTime(n + 1) == end
            && slides->GetVideoFilename(n + 1) == file) {
            // Moving n itself makes the outer loop go on after the run: slides of 0 to 5 and 5 to
            // 9 in one file become a single entry from 0 to 9. The times are compared exactly, so
            // even a tiny gap starts a new entry.
            ++n;
            end = slides->GetAdjustedEndTime(n);
            file = slides->GetVideoFilename(n);
        }
        pugi::xml_node entry = root.append_child("FILE");
        entry.append_attribute("start") = utf8(NumberText::format(start)).c_str();
        entry.append_attribute("end") = utf8(NumberText::format(end)).c_str();
        entry.append_attribute("type") = utf8(QString::number(slides->GetVideoType(n))).c_str();
        entry.text().set(utf8(file).c_str());
    }
    return serialize(document, pugi::format_attribute_single_quote);
}

bool BuildDocuments::hasScreenCapture(const SlideShow* slides)
{
    const int count = slides ? slides->count() : 0;
    for (int n = 1; n <= count; ++n)
        if (slides->GetVideoType(n) == 1)
            return true;
    return false;
}

QString BuildDocuments::clampReport(const QList<ClampedSlide>& clamped)
{
    if (clamped.isEmpty())
        return {};
    QStringList lines;
    for (const ClampedSlide& c : clamped) {
        // Label and duration go in through one arg call, so a label that contains "%3" is kept as
        // it is.
        lines << QStringLiteral("Slide %1 \"%2\": %3 seconds")
                     .arg(c.slide)
                     .arg(c.label, NumberText::format(c.duration));
    }
    return QStringLiteral("These slides are too short to be shown in the video and will be shown "
                          "for %1 seconds instead:\n%2")
        .arg(NumberText::format(MinimumSlideDuration), lines.join(QLatin1Char('\n')));
}
