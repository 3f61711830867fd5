#include "TransitionFilters.h"

#include "ScriptText.h"
#include "XmlTextHelpers.h"

#include <vector>

namespace TransitionFilters {

namespace {

// An argument read from the PARAM element: q quoted text, n number, b true or false.
struct Argument {
    const char* attribute;
    const char* fallback;
    char kind;
};

struct Transition {
    const char* name;
    const char* filter;
    const char* withoutParam;
    std::vector<Argument> withParam;
};

const std::vector<Transition>& table()
{
    static const std::vector<Transition> t = {
        {"None", "None", "", {}},
        {"Dissolve", "Dissolve", "", {}},
        {"Accordion", "TransAccord", "", {}},
        {"Central", "TransCentral", "", {{"emerge", "true", 'b'}, {"resize", "true", 'b'}, {"nturns", "0", 'n'}}},
        {"Crumple", "TransCrumple", "", {}},
        {"Disco", "TransDisco", "", {{"radius", "40", 'n'}, {"nturns", "0", 'n'}, {"emerge", "true", 'b'}}},
        {"Flip Page", "TransFlipPage", "", {{"dir", "left", 'q'}}},
        {"Flip Turn", "TransFlipturn", "", {{"vflips", "0", 'n'}, {"hflips", "0", 'n'}, {"nturns", "4", 'n'}}},
        {"Funnel", "TransFunnel", "", {{"dir", "right", 'q'}}},
        {"Marbles", "TransMarbles", "", {}},
        {"Paint", "TransPaint", "", {}},
        {"Peel", "TransPeel", ",\"up\",60,255,false", {{"dir", "up", 'q'}, {"Rolldia", "60", 'n'}, {"shade", "127", 'n'}}},
        {"Ripple", "TransRipple", ",30,4", {}},
        {"Scratch", "TransScratch", "", {{"style", "rain", 'q'}}},
        {"Shuffle", "TransShuffle", "", {{"dir", "up", 'q'}}},
        {"Slant Roll In", "TransSlantRollIn", ",\"se\",60,127",
         {{"dir", "se", 'q'}, {"Rolldia", "60", 'n'}, {"shade", "127", 'n'}}},
        {"Slant Roll Out", "TransSlantRollOut", ",\"se\",60,127",
         {{"dir", "se", 'q'}, {"Rolldia", "60", 'n'}, {"shade", "127", 'n'}}},
        {"Slant Wipe", "TransSlantWipe", ",\"se\"", {{"dir", "se", 'q'}}},
        {"Slide In", "TransSlideIn", "", {{"dir", "center", 'q'}}},
        {"Slide Out", "TransSlideOut", "", {{"dir", "nw", 'q'}}},
        {"Sprite", "TransSprite", "", {{"dir", "left", 'q'}}},
        {"Swing", "TransSwing", "", {}},
        {"Swirl", "TransSwirl", "", {}},
        {"Twin Doors", "TransTwinDoors", "", {{"vert", "true", 'b'}, {"open", "true", 'b'}}},
        {"Venetian Blinds", "TransVenetianBlinds", "", {}},
        {"Weave", "TransWeave", "", {}},
        {"Wipe", "TransWipe", "", {{"dir", "left", 'q'}}},
        {"Bubbles", "TransBubbles", "", {}},
        {"Push", "TransPush", "", {{"dir", "left", 'q'}}},
    };
    return t;
}

const Transition* find(const QString& name)
{
    for (const Transition& t : table())
        if (name == QLatin1String(t.name))
            return &t;
    return nullptr;
}

} // namespace

QString GetTransitionFilter(const QString& transName)
{
    const Transition* t = find(transName);
    return t ? QString::fromLatin1(t->filter) : QStringLiteral("Dissolve");
}

QString GetTransitionParams(const QString& transName, const pugi::xml_node& paramXML)
{
    const Transition* t = find(transName);
    if (!t)
        return {};
    if (!paramXML)
        return QString::fromLatin1(t->withoutParam);
    // Ripple reads no settings: it keeps its fixed arguments.
    if (t->withParam.empty())
        return transName == QLatin1String("Ripple") ? QString::fromLatin1(t->withoutParam) : QString();
    QString text;
    for (const Argument& a : t->withParam) {
        const QString fallback = QString::fromLatin1(a.fallback);
        const QString value = GetXmlAttribute(paramXML, QString::fromLatin1(a.attribute), fallback);
        text += QLatin1Char(',');
        switch (a.kind) {
        case 'n': text += ScriptText::checkedNumber(value, fallback.toDouble()); break;
        case 'b': {
            const QString lower = value.trimmed().toLower();
            text += lower == QLatin1String("true") || lower == QLatin1String("false") ? lower : fallback;
            break;
        }
        default: text += ScriptText::quoted(value); break;
        }
    }
    return text;
}

} // namespace TransitionFilters
