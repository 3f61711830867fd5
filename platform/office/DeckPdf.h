#pragma once

#include "OfficeConversion.h"

#include <QString>

namespace office {

// A deck's version: the SHA-256 of its bytes in hex; empty when it cannot be read.
QString deckVersion(const QString& deck);

// Why the deck at `deck` cannot be imported ("The deck <path> does not exist.", "... is
// not a regular file.": a pipe or a device is never opened), or "" when it can.
QString whyNoDeck(const QString& deck);

// A deck's PDF is kept in a folder (the project's media folder) under a hidden name that
// carries the deck's version, so that every later export of that same deck version (a
// re-import, the slide pictures of a publish at another size) starts from it instead of
// running LibreOffice again. A folder keeps one such PDF: keeping another removes it.
QString keptPdfName(const QString& version);
// The PDF kept in `folder` for `version`; empty when there is none.
QString findKeptPdf(const QString& folder, const QString& version);
// Copies `pdf` into `folder` as the PDF of `version` (written under a temporary name and
// renamed into place) and removes the PDFs kept there for other versions.
bool keepPdf(const QString& pdf, const QString& folder, const QString& version, QString* error);

struct DeckPdf {
    QString path;      // the PDF; empty when it failed
    QString errorText; // the reason, when it failed
    bool reused = false; // it was kept from an earlier conversion of the same version
    bool ok() const { return !path.isEmpty(); }
};

// The PDF of `deck` in `folder`: the one kept there for the deck's current version, else
// one LibreOffice run that converts the deck straight to PDF, kept there for later.
DeckPdf deckPdf(const QString& deck, const QString& folder, const RunLimits& limits = {});

} // namespace office
