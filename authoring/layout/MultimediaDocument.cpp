/*
 * Translates a MultimediaDocument to and from its MULTIMEDIA XML text. Reading goes from fromXml
 * through the parser to readDocument, which fills the fields with small read helpers; each helper
 * takes a fallback, and defaultsOf supplies those on which the two readers differ. Absent elements
 * need no checks, because pugixml answers lookups on a null node with further null nodes, which
 * end in the fallbacks. Writing goes from toXml through the setAttribute overloads, which end in
 * one place that strips characters XML cannot hold. No state is kept between calls.
 */
#include "MultimediaDocument.h"

#include "Module1.h"

#include "NumberText.h"

#include <pugixml.hpp>

#include <QByteArray>

#include <cmath>
#include <limits>

namespace {

// What each reader takes where the document is silent; the two differ.
struct ReaderDefaults {
    std::optional<int> repetitions;
    QString composite;
    int low;
    int high;
    double gamma;
    int colorTolerance;
};

ReaderDefaults defaultsOf(MultimediaDocument::Reader reader)
{
    // These differ from the member initialisers in the class. A dialog document that parses but
    // has no CHROMAKEY gets low 80 and gamma 2, whereas an empty text gives a default-constructed
    // document with low 100 and gamma 1.
    if (reader == MultimediaDocument::Reader::Dialog)
        return {std::nullopt, QStringLiteral("standard"), 80, 200, 2, 20};
    return {0, QStringLiteral("none"), 96, 210, 1, 20};
}

// Keeps an absent attribute (nothing) apart from one that is present but empty (an empty string).
// The reading of `repetitions` depends on that difference. A null element counts as having no
// attributes.
std::optional<QString> attributeText(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        return std::nullopt;
    return QString::fromUtf8(attribute.value());
}

// The fallback stands in for a missing attribute only; an attribute stored as "" comes back as an
// empty string.
QString readText(const pugi::xml_node& element, const char* name, const QString& fallback)
{
    return attributeText(element, name).value_or(fallback);
}

// Unlike readText, this also falls back when the attribute is present but is not a number. The
// range is not checked, so negative values reach the document as stored.
double readDouble(const pugi::xml_node& element, const char* name, double fallback)
{
    const std::optional<QString> text = attributeText(element, name);
    if (!text)
        return fallback;
    return NumberText::tryParse(*text).value_or(fallback);
}

// Whole numbers: a decimal text truncated downwards, as the dialog's boxes do.
std::optional<int> parseWhole(const QString& text)
{
    const std::optional<double> value = NumberText::tryParse(text);
    if (!value)
        return std::nullopt;
    // Floor rounds towards minus infinity, so 7.9 gives 7 but -2.5 gives -3; a plain cast would
    // give -2.
    const double whole = std::floor(*value);
    // Casting a double outside the range of int is undefined behaviour, so the test must come
    // before the cast. A value of 3000000000 counts as unreadable, and readInt then returns its
    // fallback.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(whole);
}

int readInt(const pugi::xml_node& element, const char* name, int fallback)
{
    const std::optional<QString> text = attributeText(element, name);
    if (!text)
        return fallback;
    return parseWhole(*text).value_or(fallback);
}

// Joins the direct text and CDATA children and ignores nested elements. Joining matters because
// one CDATA section cannot contain "]]>", so such a text has to be stored as several sections. A
// null node gives an empty string.
QString textOf(const pugi::xml_node& node)
{
    QString text;
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += QString::fromUtf8(child.value());
    return text;
}

// XML 1.0 cannot carry most control characters, lone surrogates or U+FFFE/U+FFFF,
// not even escaped; they are dropped so the document stays well-formed.
QByteArray xmlSafe(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A complete surrogate pair is one valid character and is copied whole. The extra
        // increment steps over its second half, which the next round would otherwise drop as a
        // lone surrogate.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            safe += c;
            safe += text.at(++i);
            continue;
        }
        const char16_t u = c.unicode();
        // Any surrogate that gets this far has no partner. Tab, line feed and carriage return are
        // the only characters below 0x20 that XML 1.0 allows, so "A", U+0001, "B" becomes "AB".
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF
            || (u < 0x20 && u != '\t' && u != '\n' && u != '\r'))
            continue;
        safe += c;
    }
    return safe.toUtf8();
}

// The attribute is appended without looking for an existing one, so call this once per name and
// element; a repeated name would make the XML malformed. pugixml copies the value, so the
// temporary byte array may die after the statement, and it escapes markup characters when the
// document is saved.
void setAttribute(pugi::xml_node& element, const char* name, const QString& value)
{
    element.append_attribute(name).set_value(xmlSafe(value).constData());
}

void setAttribute(pugi::xml_node& element, const char* name, double value)
{
    setAttribute(element, name, NumberText::format(value));
}

void setAttribute(pugi::xml_node& element, const char* name, int value)
{
    setAttribute(element, name, QString::number(value));
}

// Reads the first TRANSITION whose type matches, "in" or "out"; later ones of the same type are
// ignored. Without a match the result is "Dissolve" with no options.
MultimediaDocument::Transition readTransition(const pugi::xml_node& interleave, const char* type,
                                              MultimediaDocument::Reader reader)
{
    MultimediaDocument::Transition transition;
    transition.name = QStringLiteral("Dissolve");
    pugi::xml_node element;
    for (const pugi::xml_node& candidate : interleave.children("TRANSITION"))
        if (QLatin1String(candidate.attribute("type").value()) == QLatin1String(type)) {
            element = candidate;
            break;
        }
    if (!element)
        return transition;
    const QString name = readText(element, "name", QStringLiteral("Dissolve"));
    const bool known = MultimediaDocument::TransitionNames().contains(name);
    // The dialog accepts only listed names, the builder any name that is not empty. A stored "Foo"
    // therefore becomes "Dissolve" for the dialog and stays "Foo" for the builder.
    if (reader == MultimediaDocument::Reader::Dialog ? known : !name.isEmpty())
        transition.name = name;
    const pugi::xml_node param = element.child("PARAM");
    // Options are interpreted under the accepted name, not the stored one, so the name must be
    // settled before this step.
    if (param && TransitionParam::HasTransitionOptions(transition.name))
        transition.param = TransitionParam::fromElement(transition.name, param);
    return transition;
}

// The element is written even when the name is empty, as in a default-constructed document. Both
// readers turn that empty name into "Dissolve", so such a document does not compare equal after a
// round trip.
void writeTransition(pugi::xml_node& interleave, const char* type,
                     const MultimediaDocument::Transition& transition)
{
    pugi::xml_node element = interleave.append_child("TRANSITION");
    element.append_attribute("type").set_value(type);
    setAttribute(element, "name", transition.name);
    // Options belong to the name they were set for; a stale set is not written.
    if (transition.param && transition.param->name == transition.name)
        transition.param->appendTo(element);
}

// `root` may be a null node; every field then takes the reader's default. fromXml relies on this
// for the builder's empty text and for a document with a different root element.
MultimediaDocument readDocument(const pugi::xml_node& root, MultimediaDocument::Reader reader)
{
    using Reader = MultimediaDocument::Reader;
    const ReaderDefaults defaults = defaultsOf(reader);
    MultimediaDocument document;

    document.type = readText(root, "type", QStringLiteral("interleave"));
    if (reader == Reader::Dialog && !MultimediaDocument::Methods().contains(document.type))
        document.type = QStringLiteral("interleave");
    document.videoImage = textOf(root.child("VIDEOIMAGE"));

    const pugi::xml_node interleave = root.child("INTERLEAVE");
    document.startOffset = readDouble(interleave, "startOffset", 5);
    document.duration = readDouble(interleave, "duration", 10);
    // Only the exact text "false" switches repeating off. "False", "0" and an empty attribute all
    // count as true.
    document.repeat = readText(interleave, "repeat", QStringLiteral("false")) != QLatin1String("false");
    // Four cases: a missing attribute takes the reader's default, a blank one means no limit, a
    // number is floored ("3.7" gives 3), and other text takes the default again. For "abc" that is
    // no limit in the dialog and 0 in the builder.
    const std::optional<QString> repetitions = attributeText(interleave, "repetitions");
    if (!repetitions)
        document.repetitions = defaults.repetitions;
    else if (repetitions->trimmed().isEmpty())
        document.repetitions = std::nullopt;
    else if (const std::optional<int> limit = parseWhole(*repetitions))
        document.repetitions = limit;
    else
        document.repetitions = defaults.repetitions;
    document.gapDuration = readDouble(interleave, "gapDuration", 10);
    document.transitionLength = readDouble(interleave, "transitionLength", 0.5);
    document.transitionIn = readTransition(interleave, "in", reader);
    document.transitionOut = readTransition(interleave, "out", reader);

    const pugi::xml_node overlay = root.child("OVERLAY");
    document.width = readDouble(overlay, "width", 160);
    document.height = readDouble(overlay, "height", 120);
    document.left = readDouble(overlay, "left", 0);
    document.top = readDouble(overlay, "top", 0);
    document.opacity = readDouble(overlay, "opacity", 100);
    document.trimLeft = readDouble(overlay, "trimLeft", 0);
    document.trimTop = readDouble(overlay, "trimTop", 0);
    document.trimRight = readDouble(overlay, "trimRight", 0);
    document.trimBottom = readDouble(overlay, "trimBottom", 0);
    document.composite = readText(overlay, "composite", defaults.composite);
    // The comparison is case-sensitive. The builder skips this check and receives an unknown value
    // unchanged.
    if (reader == Reader::Dialog
        && !QStringList{"none", "standard", "greenscreen", "bluescreen"}.contains(document.composite))
        document.composite = QStringLiteral("standard");

    const pugi::xml_node composite = overlay.child("COMPOSITE");
    const pugi::xml_node chromakey = composite.child("CHROMAKEY");
    document.low = readInt(chromakey, "low", defaults.low);
    document.high = readInt(chromakey, "high", defaults.high);
    document.gamma = readDouble(chromakey, "gamma", defaults.gamma);
    document.compositeMode = readText(chromakey, "compositeMode", QStringLiteral("Multiply"));
    if (reader == Reader::Dialog
        && !QStringList{"Multiply", "HardLight", "Softlight"}.contains(document.compositeMode))
        document.compositeMode = QStringLiteral("Multiply");
    document.transparentColor = readText(chromakey, "transparentColor", QStringLiteral("FFFFFF"));
    document.transparentTolerance = readInt(chromakey, "transparentTolerance", 30);

    // The dialog has nine swatches and ignores surplus colours; the builder
    // takes every colour the document holds.
    if (reader == Reader::Builder)
        document.colors.clear();
    // For the dialog this is the swatch position. Three COLOR elements replace swatches 0 to 2 and
    // leave the other six at their initial values, so the list keeps its nine entries.
    qsizetype index = 0;
    for (const pugi::xml_node& color : composite.child("STANDARD").children("COLOR")) {
        const transColor entry{textOf(color), readInt(color, "tolerance", defaults.colorTolerance)};
        if (reader == Reader::Builder)
            document.colors.append(entry);
        else if (index < document.colors.size())
            document.colors[index] = entry;
        ++index;
    }
    return document;
}

}  // namespace

// Besides filling the dialog's list, these names are the ones readTransition accepts for the
// dialog. Renaming or removing one makes the dialog read stored documents that use it as
// "Dissolve".
QStringList MultimediaDocument::TransitionNames()
{
    return {QStringLiteral("None"),           QStringLiteral("Dissolve"),
            QStringLiteral("Bubbles"),        QStringLiteral("Central"),
            QStringLiteral("Crumple"),        QStringLiteral("Disco"),
            QStringLiteral("Flip Page"),      QStringLiteral("Flip Turn"),
            QStringLiteral("Funnel"),         QStringLiteral("Marbles"),
            QStringLiteral("Paint"),          QStringLiteral("Peel"),
            QStringLiteral("Push"),           QStringLiteral("Ripple"),
            QStringLiteral("Scratch"),        QStringLiteral("Shuffle"),
            QStringLiteral("Slant Roll In"),  QStringLiteral("Slant Roll Out"),
            QStringLiteral("Slant Wipe"),     QStringLiteral("Slide In"),
            QStringLiteral("Slide Out"),      QStringLiteral("Sprite"),
            QStringLiteral("Swing"),          QStringLiteral("Swirl"),
            QStringLiteral("Twin Doors"),     QStringLiteral("Venetian Blinds"),
            QStringLiteral("Weave"),          QStringLiteral("Wipe")};
}

// The dialog reader also checks the stored type against this list. The empty type is not in it, so
// a document saved with no method chosen reads back as "interleave" there.
QStringList MultimediaDocument::Methods()
{
    return {QStringLiteral("none"), QStringLiteral("slidesonly"), QStringLiteral("interleave"),
            QStringLiteral("overlay")};
}

std::optional<MultimediaDocument> MultimediaDocument::fromXml(const QString& xml, Reader reader,
                                                              QString* error)
{
    if (xml.isEmpty()) {
        if (reader == Reader::Dialog)
            return MultimediaDocument();
        // The null root yields the builder's defaults, including an empty colour list instead of
        // nine entries.
        return readDocument(pugi::xml_node(), reader);
    }
    pugi::xml_document parsed;
    const QByteArray utf8 = xml.toUtf8();
    // The encoding is named because the buffer was just encoded as UTF-8. Detection could
    // otherwise follow a differing encoding named in the text's own XML declaration.
    const pugi::xml_parse_result result = parsed.load_buffer(
        utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        // `error` is optional and is written only on failure. The offset counts UTF-8 bytes, so it
        // can exceed the character position in `xml` after non-ASCII text.
        if (error)
            *error = QStringLiteral("%1 at offset %2")
                         .arg(QString::fromUtf8(result.description()))
                         .arg(result.offset);
        return std::nullopt;
    }
    // Well-formed XML without a MULTIMEDIA root is no failure: it reads as a document in which
    // everything is missing.
    return readDocument(parsed.child("MULTIMEDIA"), reader);
}

QString MultimediaDocument::toXml() const
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("MULTIMEDIA");
    setAttribute(root, "type", type);
    // The CDATA section is written also when empty.
    root.append_child("VIDEOIMAGE").append_child(pugi::node_cdata).set_value(xmlSafe(videoImage).constData());

    pugi::xml_node interleave = root.append_child("INTERLEAVE");
    setAttribute(interleave, "startOffset", startOffset);
    setAttribute(interleave, "duration", duration);
    setAttribute(interleave, "repeat", repeat ? QStringLiteral("true") : QStringLiteral("false"));
    // No limit is written as an empty attribute rather than left out, since the builder reads a
    // missing one as 0.
    setAttribute(interleave, "repetitions",
                 repetitions ? QString::number(*repetitions) : QString());
    setAttribute(interleave, "gapDuration", gapDuration);
    setAttribute(interleave, "transitionLength", transitionLength);
    // Repeats the name held by the "out" TRANSITION element below; readDocument takes the name
    // from that element and does not look at this attribute.
    setAttribute(interleave, "transitionOut", transitionOut.name);
    writeTransition(interleave, "in", transitionIn);
    writeTransition(interleave, "out", transitionOut);

    pugi::xml_node overlay = root.append_child("OVERLAY");
    setAttribute(overlay, "width", width);
    setAttribute(overlay, "height", height);
    setAttribute(overlay, "left", left);
    setAttribute(overlay, "top", top);
    setAttribute(overlay, "opacity", opacity);
    setAttribute(overlay, "trimLeft", trimLeft);
    setAttribute(overlay, "trimTop", trimTop);
    setAttribute(overlay, "trimRight", trimRight);
    setAttribute(overlay, "trimBottom", trimBottom);
    setAttribute(overlay, "composite", composite);

    pugi::xml_node compositeElement = overlay.append_child("COMPOSITE");
    pugi::xml_node chromakey = compositeElement.append_child("CHROMAKEY");
    setAttribute(chromakey, "low", low);
    setAttribute(chromakey, "high", high);
    setAttribute(chromakey, "gamma", gamma);
    setAttribute(chromakey, "compositeMode", compositeMode);

    pugi::xml_node standard = compositeElement.append_child("STANDARD");
    // Position identifies a swatch, so entries without a colour still get their COLOR element. If
    // they were skipped, a colour in the third swatch would move forward when the dialog reads the
    // document back.
    for (const transColor& color : colors) {
        pugi::xml_node element = standard.append_child("COLOR");
        setAttribute(element, "tolerance", color.tolerance);
        if (!color.clr.isEmpty())
            element.append_child(pugi::node_pcdata).set_value(xmlSafe(color.clr).constData());
    }

    return QString::fromUtf8(XmlBytes(document));
}
