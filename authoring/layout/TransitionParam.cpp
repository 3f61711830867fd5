/*
 * Converts the options of one transition to PARAM attributes and back, steered throughout by the
 * transition's name. layoutOf maps the name to a layout, and presets, reading, limits and writing
 * each switch on it, so an attribute has to be handled in both fromElement and appendTo to survive
 * a round trip. Reading starts from defaults(name) and overwrites the fields of the layout,
 * keeping the preset for each number or choice it cannot use. clamped is a separate step that
 * works on a copy; neither reading nor writing calls it.
 */
#include "TransitionParam.h"

#include "Module1.h"

#include "NumberText.h"

#include <pugixml.hpp>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// An attribute that is present but empty gives an empty text, not the preset. The callers then
// differ: a boolean reads as false, while a number or a choice falls back to its preset.
QString attributeText(const pugi::xml_node& element, const char* name, const QString& preset)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    return attribute ? QString::fromUtf8(attribute.value()) : preset;
}

// Only the exact lower-case word counts as true; "True" reads as false.
bool readBoolean(const pugi::xml_node& element, const char* name, bool preset)
{
    return attributeText(element, name, preset ? QStringLiteral("true") : QStringLiteral("false"))
        == QLatin1String("true");
}

// The preset goes in twice: as text for a missing attribute, and as the fallback for text that
// parseNumber refuses.
int readNumber(const pugi::xml_node& element, const char* name, int preset)
{
    return TransitionParam::parseNumber(attributeText(element, name, QString::number(preset)),
                                        preset);
}

// A value the list does not offer can only come from a hand-edited file; the
// preset entry stays selected then.
QString readChoice(const pugi::xml_node& element, const char* name, const QString& preset,
                   const QStringList& choices)
{
    const QString value = attributeText(element, name, preset);
    return choices.contains(value) ? value : preset;
}

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The UTF-8 bytes are a temporary that lives until the end of the statement, which is enough
// because pugixml copies the value.
void setAttribute(pugi::xml_node& element, const char* name, const QString& value)
{
    element.append_attribute(name).set_value(value.toUtf8().constData());
}

void setAttribute(pugi::xml_node& element, const char* name, int value)
{
    element.append_attribute(name).set_value(value);
}

// Without this overload a bool would be promoted to int and written as 1 or 0, both of which
// readBoolean takes as false.
void setAttribute(pugi::xml_node& element, const char* name, bool value)
{
    element.append_attribute(name).set_value(boolText(value));
}

int makeEven(int n)
{
    // The remainder carries the sign of n, so odd counts move away from zero.
    return n + n % 2;
}

}  // namespace

// The one table of names; case and blanks count. A name missing here gets None, so it reads as
// presets and writes no PARAM. A new layout also needs its case in fromElement and appendTo, or
// its PARAM would be written without attributes and its stored values ignored.
TransitionParam::Layout TransitionParam::layoutOf(const QString& name)
{
    if (name == QLatin1String("Central"))
        return Layout::Central;
    if (name == QLatin1String("Twin Doors"))
        return Layout::TwinDoors;
    if (name == QLatin1String("Slant Roll In") || name == QLatin1String("Slant Roll Out"))
        return Layout::SlantRoll;
    if (name == QLatin1String("Slant Wipe"))
        return Layout::SlantWipe;
    if (name == QLatin1String("Disco"))
        return Layout::Disco;
    // Six names share one attribute and one direction list but not one preset: defaults picks out
    // Funnel and Shuffle by name.
    if (name == QLatin1String("Push") || name == QLatin1String("Sprite")
        || name == QLatin1String("Wipe") || name == QLatin1String("Flip Page")
        || name == QLatin1String("Funnel") || name == QLatin1String("Shuffle"))
        return Layout::Wipe;
    if (name == QLatin1String("Slide In") || name == QLatin1String("Slide Out"))
        return Layout::SlideIn;
    if (name == QLatin1String("Scratch"))
        return Layout::Scratch;
    if (name == QLatin1String("Flip Turn"))
        return Layout::FlipTurn;
    if (name == QLatin1String("Peel"))
        return Layout::Peel;
    return Layout::None;
}

// Uses the same table as appendTo, so the answer is true exactly when appendTo adds a PARAM.
bool TransitionParam::HasTransitionOptions(const QString& name)
{
    return layoutOf(name) != Layout::None;
}

// Serves as the filter for reading as well: readChoice keeps a stored direction when it is in this
// list and drops it otherwise.
QStringList TransitionParam::dirChoices(const QString& name)
{
    switch (layoutOf(name)) {
    case Layout::SlantRoll:
    case Layout::SlantWipe:
        return {QStringLiteral("ne"), QStringLiteral("nw"), QStringLiteral("se"),
                QStringLiteral("sw")};
    case Layout::Peel:
        return {QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"),
                QStringLiteral("right")};
    // The same four words as for Peel, but with right before left, so merging the two cases would
    // reorder one of the lists.
    case Layout::Wipe:
        return {QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("right"),
                QStringLiteral("left")};
    case Layout::SlideIn:
        return {QStringLiteral("north"), QStringLiteral("south"), QStringLiteral("east"),
                QStringLiteral("west"),  QStringLiteral("ne"),    QStringLiteral("se"),
                QStringLiteral("nw"),    QStringLiteral("sw"),    QStringLiteral("center")};
    default:
        return {};
    }
}

QStringList TransitionParam::styleChoices()
{
    return {QStringLiteral("rain"),  QStringLiteral("tv"),    QStringLiteral("fount"),
            QStringLiteral("laser"), QStringLiteral("dust"),  QStringLiteral("oring"),
            QStringLiteral("hline"), QStringLiteral("vline"), QStringLiteral("merge")};
}

// Starts from the member initialisers in the header and sets just what depends on the name. Fields
// outside the layout keep their initial values, and the defaulted operator== compares them too.
TransitionParam TransitionParam::defaults(const QString& name)
{
    TransitionParam param;
    param.name = name;
    switch (layoutOf(name)) {
    case Layout::SlantRoll:
    case Layout::SlantWipe:
        param.dir = QStringLiteral("se");
        break;
    case Layout::Peel:
        param.dir = QStringLiteral("up");
        break;
    case Layout::Wipe:
        if (name == QLatin1String("Funnel"))
            param.dir = QStringLiteral("right");
        else if (name == QLatin1String("Shuffle"))
            param.dir = QStringLiteral("up");
        else
            param.dir = QStringLiteral("left");
        break;
    case Layout::SlideIn:
        param.dir = name == QLatin1String("Slide In") ? QStringLiteral("center")
                                                        : QStringLiteral("nw");
        break;
    case Layout::FlipTurn:
        param.nturns = 4;
        break;
    default:
        break;
    }
    return param;
}

TransitionParam TransitionParam::fromXml(const QString& name, const QString& paramXml)
{
    pugi::xml_document document;
    // Kept in a variable because both the pointer and the length come from it. The length counts
    // UTF-8 bytes, which can be more than the characters of the QString.
    const QByteArray utf8 = paramXml.toUtf8();
    if (paramXml.isEmpty()
        || !document.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()),
                                 pugi::parse_default, pugi::encoding_utf8))
        return defaults(name);
    // child gives an empty node when there is no PARAM at the top level, and fromElement turns
    // that into the presets. The values are copied out before the document is destroyed.
    return fromElement(name, document.child("PARAM"));
}

TransitionParam TransitionParam::fromElement(const QString& name, const pugi::xml_node& param)
{
    TransitionParam result = defaults(name);
    // fromXml has already selected the element by name; this test matters for callers that pass a
    // node of their own.
    if (!param || QLatin1String(param.name()) != QLatin1String("PARAM"))
        return result;
    switch (layoutOf(name)) {
    case Layout::Central:
        result.emerge = readBoolean(param, "emerge", result.emerge);
        result.resize = readBoolean(param, "resize", result.resize);
        result.nturns = readNumber(param, "nturns", result.nturns);
        break;
    case Layout::TwinDoors:
        result.vert = readBoolean(param, "vert", result.vert);
        result.open = readBoolean(param, "open", result.open);
        break;
    // The attributes are the same for both layouts but the directions are not, so the list is
    // looked up by name: "up" is kept for Peel and replaced by "se" for Slant Roll In.
    case Layout::SlantRoll:
    case Layout::Peel:
        result.dir = readChoice(param, "dir", result.dir, dirChoices(name));
        result.Rolldia = readNumber(param, "Rolldia", result.Rolldia);
        result.shade = readNumber(param, "shade", result.shade);
        break;
    case Layout::SlantWipe:
    case Layout::Wipe:
    case Layout::SlideIn:
        result.dir = readChoice(param, "dir", result.dir, dirChoices(name));
        break;
    case Layout::Disco:
        result.emerge = readBoolean(param, "emerge", result.emerge);
        result.radius = readNumber(param, "radius", result.radius);
        result.nturns = readNumber(param, "nturns", result.nturns);
        break;
    case Layout::Scratch:
        result.style = readChoice(param, "style", result.style, styleChoices());
        break;
    case Layout::FlipTurn:
        result.vflips = readNumber(param, "vflips", result.vflips);
        result.hflips = readNumber(param, "hflips", result.hflips);
        result.nturns = readNumber(param, "nturns", result.nturns);
        break;
    case Layout::None:
        break;
    }
    return result;
}

int TransitionParam::parseNumber(const QString& text, int preset)
{
    const std::optional<double> value = NumberText::tryParse(text);
    if (!value)
        return preset;
    // Rounding comes before the range test, so 32767.9 becomes 32767 and passes, while -32768.5
    // becomes -32769 and gives the preset.
    const double whole = std::floor(*value);
    if (whole < std::numeric_limits<short>::min() || whole > std::numeric_limits<short>::max())
        return preset;
    return static_cast<int>(whole);
}

int TransitionParam::flipLimit(double transitionLength)
{
    // A length of 1.2 gives 12 / 4 = 3 and in the end 4; a length of 0.3 gives 0.75, then 0, which
    // leaves no room for a positive flip count.
    const double limit = std::floor(transitionLength * 10 / 4);
    // Lengths far outside any real transition must not overflow the count.
    const double bounded = std::clamp(limit, -1.0e9, 1.0e9);
    // The bound of 1.0e9 keeps both the cast and the step that makeEven adds within a 32-bit int.
    return makeEven(static_cast<int>(bounded));
}

TransitionParam TransitionParam::clamped(double transitionLength) const
{
    TransitionParam result = *this;
    switch (layoutOf(name)) {
    case Layout::SlantRoll:
    case Layout::Peel:
        result.Rolldia = std::clamp(Rolldia, 8, 60);
        result.shade = std::clamp(shade, -255, 255);
        break;
    case Layout::Disco:
        result.radius = std::clamp(radius, 8, 120);
        break;
    case Layout::FlipTurn: {
        // The limit is even and the counts are made even before the minimum is taken, so the
        // result is even as well. With a length of 0.5 the limit is 2: a count of 3 becomes 4 and
        // then 2, while -3 becomes -4 and stays.
        const int limit = flipLimit(transitionLength);
        result.vflips = std::min(makeEven(vflips), limit);
        result.hflips = std::min(makeEven(hflips), limit);
        break;
    }
    default:
        break;
    }
    return result;
}

// The node is passed by value but is a handle, so the PARAM lands in the caller's tree. An
// existing PARAM is not looked for: a second call adds a second element.
void TransitionParam::appendTo(pugi::xml_node transition) const
{
    const Layout layout = layoutOf(name);
    if (layout == Layout::None)
        return;
    pugi::xml_node param = transition.append_child("PARAM");
    // Attributes are appended, so the order of the calls in each case is the order in the written
    // text.
    switch (layout) {
    case Layout::Central:
        setAttribute(param, "emerge", emerge);
        setAttribute(param, "resize", resize);
        setAttribute(param, "nturns", nturns);
        break;
    case Layout::TwinDoors:
        setAttribute(param, "vert", vert);
        setAttribute(param, "open", open);
        break;
    case Layout::SlantRoll:
    case Layout::Peel:
        setAttribute(param, "dir", dir);
        setAttribute(param, "Rolldia", Rolldia);
        setAttribute(param, "shade", shade);
        break;
    case Layout::Disco:
        setAttribute(param, "emerge", emerge);
        setAttribute(param, "radius", radius);
        setAttribute(param, "nturns", nturns);
        break;
    case Layout::SlantWipe:
    case Layout::Wipe:
    case Layout::SlideIn:
        setAttribute(param, "dir", dir);
        break;
    case Layout::Scratch:
        setAttribute(param, "style", style);
        break;
    case Layout::FlipTurn:
        setAttribute(param, "vflips", vflips);
        setAttribute(param, "hflips", hflips);
        setAttribute(param, "nturns", nturns);
        break;
    case Layout::None:
        break;
    }
}

QString TransitionParam::toXml() const
{
    pugi::xml_document document;
    // The document itself acts as the parent, which makes PARAM the root element.
    appendTo(document);
    if (!document.first_child())
        return {};
    // The blank added below goes in at size - 2, the index of the slash, so an ending of 'up'/>
    // becomes 'up' />. Text with several attributes, or with another ending, stays as it is.
    QString text = QString::fromUtf8(XmlBytes(document));
    // The one-attribute forms are written with a blank before the slash.
    if (std::distance(document.first_child().attributes_begin(), document.first_child().attributes_end()) == 1
        && text.endsWith(QLatin1String("'/>")))
        text.insert(text.size() - 2, QLatin1Char(' '));
    return text;
}
