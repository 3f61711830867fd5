#pragma once

#include <QString>
#include <QStringList>

namespace pugi {
class xml_node;
}

// The options of one transition, stored as the PARAM element of its
// TRANSITION: a single empty element carrying only attributes, whose set
// depends on the transition name. Seventeen names take options; the others
// have no PARAM.
//
// Reading and writing follow the transition options dialog: a missing
// element or attribute gives the preset; a number that is not a number or
// does not fit 16 bits gives the preset; a direction or style that its list
// does not offer gives the preset entry. Numbers are kept as read; `clamped`
// applies the limits that confirming the options imposes.
class TransitionParam {
public:
    // Which attributes a name carries; names sharing a panel share a layout.
    enum class Layout {
        None,       // no options
        Central,    // emerge, resize, nturns
        TwinDoors,  // vert, open
        SlantRoll,  // dir (ne/nw/se/sw), Rolldia, shade: Slant Roll In, Slant Roll Out
        SlantWipe,  // dir (ne/nw/se/sw)
        Disco,      // emerge, radius, nturns
        Wipe,       // dir (up/down/right/left): Push, Sprite, Wipe, Flip Page, Funnel, Shuffle
        SlideIn,    // dir (compass points and center): Slide In, Slide Out
        Scratch,    // style
        FlipTurn,   // vflips, hflips, nturns
        Peel,       // dir (up/down/left/right), Rolldia, shade
    };

    QString name;  // the transition's name, compared exactly
    bool emerge = true;
    bool resize = true;
    int nturns = 0;  // 4 for Flip Turn
    bool vert = true;
    bool open = true;
    QString dir;  // preset depends on the name
    int Rolldia = 60;
    int shade = 127;
    int radius = 40;
    QString style = QStringLiteral("rain");
    int vflips = 0;
    int hflips = 0;

    static Layout layoutOf(const QString& name);
    static bool HasTransitionOptions(const QString& name);

    // The presets of a transition: what a missing PARAM means.
    static TransitionParam defaults(const QString& name);

    // The entries of the direction list of a name, in list order; empty for
    // names without a direction.
    static QStringList dirChoices(const QString& name);
    static QStringList styleChoices();

    // Reads a stored PARAM text. Text that is empty, not well-formed, or
    // whose root element is not PARAM counts as no element: the presets.
    static TransitionParam fromXml(const QString& name, const QString& paramXml);
    // Reads a PARAM element; an empty node gives the presets.
    static TransitionParam fromElement(const QString& name, const pugi::xml_node& param);

    // The limits applied when options are confirmed: Rolldia 8..60, shade
    // -255..255, radius 8..120; Flip Turn's flip counts made even and at most
    // flipLimit(transitionLength), without a lower bound.
    TransitionParam clamped(double transitionLength) const;

    // Int(length * 10 / 4), made even away from zero (3 -> 4, -3 -> -4).
    static int flipLimit(double transitionLength);

    // A number box's text as confirming the options reads it: a decimal
    // number ("." or ","), truncated downwards to an integer that must fit 16
    // bits signed; otherwise `preset`.
    static int parseNumber(const QString& text, int preset);

    // The PARAM element text with the attributes of the name's layout, in
    // their fixed order; "" for a name without options.
    QString toXml() const;
    // Appends the PARAM element under `transition`; nothing for a name without options.
    void appendTo(pugi::xml_node transition) const;

    bool operator==(const TransitionParam& other) const = default;
};
