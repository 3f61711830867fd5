#pragma once

#include "OfficeConversion.h"

#include <QString>

namespace office {

enum class PictureFormat { Jpeg, Gif, Png };

// ".jpg", ".gif" or ".png".
QString extensionOf(PictureFormat format);

struct Pictures {
    int count = 0;     // pages turned into pictures
    QString errorText; // the reason, when it failed
    bool ok() const { return errorText.isEmpty(); }
};

// Turns every page of `pdf` into a picture of exactly width x height in `folder`, named
// `baseName` followed by the page number (from 1) and the format's extension
// ("Slide3.jpg"); with `lastPage` above 0 only the pages up to it. Pages go through pdftoppm; GIF pictures are made from its PNG pages with
// ffmpeg (one palette per picture). Files of the same names are replaced; on failure the
// pictures made so far are removed.
Pictures renderPdfPages(const QString& pdf, const QString& folder, int width, int height, PictureFormat format,
                        const QString& baseName = QStringLiteral("Slide"), const RunLimits& limits = {},
                        int lastPage = 0);

} // namespace office
