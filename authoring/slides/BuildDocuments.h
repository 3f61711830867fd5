#pragma once

#include <QList>
#include <QString>

class SlideShow;

// The SEQUENCES and CONCAT documents that video assembly builds its scripts
// from, made afresh from the slide list on every call.
class BuildDocuments {
public:
    // Taken off the length of every slide that ends a clip, together with
    // the project's skew: the segments lose this much at each join.
    static constexpr double BreakPad = 0.5;
    // A slide whose display duration comes out at zero or less is given this
    // many seconds: the renderer cannot show a slide for no time.
    static constexpr double MinimumSlideDuration = 0.1;

    // A slide whose duration was raised to MinimumSlideDuration.
    struct ClampedSlide {
        short slide = 0;
        QString label;
        double duration = 0; // as computed, before it was raised
    };

    struct Sequences {
        QString xml;
        QList<ClampedSlide> clamped;
    };

    // One SEQUENCE per timed slide (adjusted end not 0) with its number and
    // display duration. introDuration lengthens the first one emitted; every
    // slide followed by a break loses skew + BreakPad. No slide list gives the
    // document without entries.
    static Sequences sequenceXML(const SlideShow* slides, double skew, double introDuration);

    // One FILE per run of timed slides that continue one media file; the
    // target is mediaPath + "/out.avi". mediaType 1 makes it audio only.
    static QString concatXML(const SlideShow* slides, const QString& mediaPath, short mediaType);

    // Some slide holds a screen capture (video type 1).
    static bool hasScreenCapture(const SlideShow* slides);

    // The report of clamped slides for the user; empty when none was clamped.
    static QString clampReport(const QList<ClampedSlide>& clamped);
};
