#pragma once

#include "TransitionParam.h"
#include "transColor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The project's layout definition, the MULTIMEDIA document: how the rendered
// presentation combines the slide images with the recorded video.
//
// Numbers are written with "." (at most 15 significant digits) and read with
// "." or ",". Two readers take the document apart with different defaults
// for what is missing: the Multimedia dialog and the script builder. A
// default-constructed document holds the dialog's designed presets, the
// state of the dialog for a project without a document.
class MultimediaDocument {
public:
    enum class Reader { Dialog, Builder };

    struct Transition {
        QString name;
        // Only for names with options, and only once options were set;
        // without it the TRANSITION element has no content.
        std::optional<TransitionParam> param;

        bool operator==(const Transition& other) const = default;
    };

    // Method: "none", "slidesonly", "interleave", "overlay"; "" when none chosen.
    QString type = QStringLiteral("interleave");
    QString videoImage;  // still picture of an audio-only recording; kept in CDATA

    // Interleave timing, seconds.
    double startOffset = 5;
    double duration = 10;
    bool repeat = false;
    std::optional<int> repetitions;  // nothing: no limit (written as "")
    double gapDuration = 10;
    double transitionLength = 0.5;
    Transition transitionIn;
    Transition transitionOut;  // its name is also written as `transitionOut`

    // Overlay picture on the 320 x 240 output, pixels; opacity in percent.
    double width = 160;
    double height = 120;
    double left = 0;
    double top = 0;
    double opacity = 100;
    double trimLeft = 0;
    double trimTop = 0;
    double trimRight = 0;
    double trimBottom = 0;
    // "none", "standard" (colour key), "greenscreen", "bluescreen".
    QString composite = QStringLiteral("none");

    // Green and blue screen key.
    int low = 100;
    int high = 200;
    double gamma = 1;
    QString compositeMode = QStringLiteral("Multiply");  // "Multiply", "HardLight", "Softlight"
    // Read by the script builder only and never written.
    QString transparentColor = QStringLiteral("FFFFFF");
    int transparentTolerance = 30;

    // The nine swatches of the standard colour key, row by row from the top left.
    QList<transColor> colors = QList<transColor>(9);

    bool operator==(const MultimediaDocument& other) const = default;

    // The 28 transition names, in the order the dialog offers them.
    static QStringList TransitionNames();
    // The four method values, in the order of the dialog's method list.
    static QStringList Methods();

    // Reads a stored document as `reader` does. An empty text gives the
    // reader's state for a project without a document: the presets for the
    // dialog, interleave with start offset 5, duration 10 and transition
    // length 0.5 for the builder. A text that does not parse gives nothing and
    // the parser's reason in `error`; the dialog then keeps its presets
    // without a word, the builder reports "Embed definition is corrupt ".
    // Missing elements and attributes, and numbers that do not read, take
    // the reader's default. The dialog also maps values its lists cannot
    // show to its preset entry (method "interleave", composite "standard",
    // mode "Multiply", transition "Dissolve") and keeps at most nine colours.
    static std::optional<MultimediaDocument> fromXml(const QString& xml, Reader reader,
                                                     QString* error = nullptr);

    // The whole document as one line of XML, without an XML declaration.
    // Every value is escaped, so any text in a field gives a well-formed
    // document; characters XML cannot carry at all are left out.
    QString toXml() const;
};
