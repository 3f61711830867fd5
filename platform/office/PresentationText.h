#pragma once

#include <QList>
#include <QString>

namespace office {

// What a slide says, as read from the deck.
struct SlideText {
    // The first placeholder with text (normally the title); empty when none has text.
    QString title;
    // Every other text of the slide, shape after shape, joined with a space.
    QString text;
    // The body of the slide's notes page; empty without notes.
    QString notes;
};

struct PresentationText {
    QList<SlideText> slides; // in slide order
    QString errorText;       // the reason, when the deck could not be read
    bool ok() const { return errorText.isEmpty(); }
};

// How many bytes of XML a deck may unpack to in all. Each part is smaller than 64 MB, and
// even a deck of tens of thousands of slides holds far less than this.
constexpr qint64 kMaxDeckXmlBytes = qint64(512) * 1024 * 1024;

// Reads the slides of a PowerPoint XML deck (.pptx) in the deck's slide order. Within a
// text, paragraphs and line breaks become single spaces; other control characters go.
// A deck whose XML parts unpack to more than maxXmlBytes in all is refused.
PresentationText readPresentationText(const QString& pptxPath, qint64 maxXmlBytes = kMaxDeckXmlBytes);

// Reads the slides of an OpenDocument presentation, a package (.odp) or a flat XML
// document (.fodp), in the deck's slide order, hidden slides included. Each slide gives
// what the same deck saved as .pptx gives above: its presentation objects stand for the
// placeholders, white space is laid out as OpenDocument lays it out, and a field gives the
// text the deck holds for it. A package whose XML unpacks to more than maxXmlBytes, or a
// flat document larger than that, is refused.
PresentationText readOpenDocumentText(const QString& path, qint64 maxXmlBytes = kMaxDeckXmlBytes);

} // namespace office
