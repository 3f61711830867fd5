#pragma once

#include <QList>
#include <QString>

#include <pugixml.hpp>

#include <functional>

// The multimedia layout's settings and the text of its script: slide pictures
// alone with the recording's sound, the recording laid over the slides
// (optionally keyed), or slide pictures shown over the recording with
// transitions in and out. Kept apart from ClipBuilderObject, which writes the
// main script and the file.
class EmbedScript {
public:
    struct Settings {
        QString kind = QStringLiteral("interleave");
        QString stillImage;
        // Interleave.
        double startOffset = 5;
        double duration = 10;
        bool repeat = false;
        int repetitions = 0;
        int gapDuration = 0;
        double transitionLength = 0.5;
        QString inName = QStringLiteral("Dissolve"), outName = QStringLiteral("Dissolve");
        QString inFilter = QStringLiteral("Dissolve"), outFilter = QStringLiteral("Dissolve");
        QString inArguments, outArguments; // the PARAM arguments, after the overlap
        // Overlay.
        int width = 0, height = 0, left = 0, top = 0;
        double opacity = 0;
        int trimLeft = 0, trimTop = 0, trimRight = 0, trimBottom = 0;
        QString composite;
        int low = 0, high = 0;
        double gamma = 0;
        QString mode;
        struct TransColor {
            QString clr;
            int tolerance = 20;
        };
        QList<TransColor> colors;
    };

    // The settings of a MULTIMEDIA document. Values that are missing or do not
    // convert take their defaults.
    static Settings read(const pugi::xml_document& multimedia);

    // One usable slide of the SEQUENCES document.
    struct Slide {
        int index = 0; // the SEQUENCE's place in the document, from 1
        QString picture;
        double time = 0; // seconds
    };
    struct Sequences {
        int count = 0; // SEQUENCE elements
        QList<Slide> slides;
        // For each usable slide, the time of unusable SEQUENCEs just before it, and
        // after the last one.
        QList<double> skippedBefore;
        double skippedAfter = 0;
    };
    // `slideFileName` gives the picture of a slide number, empty when it has none.
    static Sequences sequences(
        const pugi::xml_document* sequencesXml, const std::function<QString(int)>& slideFileName);

    // The text of the slides-only and overlay scripts.
    static QString slidesScript(const Settings& settings, const Sequences& slides, const QString& appFolder,
        const QString& mainScript, bool isPreview);
    // The text of the interleave script.
    static QString interleaveScript(
        const Settings& settings, const Sequences& slides, const QString& appFolder, const QString& mainScript);
};
