#pragma once

#include "OfficeConversion.h"

#include <QString>

class QWidget;
class SlideImporter;
class SlideShow;

// The slide importer of a deck: exports every slide as a picture into a project's
// picture folder and reads the slides' labels, texts and notes into a SlideShow.
//
// An import never half-changes a project: the pictures are made in a temporary folder
// beside the picture folder and moved into place only once the deck was read whole (and,
// when the deck has fewer slides than the list, the user agreed); a failure or a refusal
// leaves pictures and slides as they were.
class PPT {
public:
    // `importer` does the conversion; it must outlive this object.
    explicit PPT(SlideImporter& importer, office::RunLimits limits = {});

    // Exports the deck `fileName` into exportpath/<w>_<H> as "Slide<n><ext>" (ext ".jpg",
    // ".gif" or ".png") and fills m_slideShow: appended slides, or with overWriteExisting
    // the existing slides' pictures and texts replaced, their recordings kept. Returns
    // false when nothing changed: *error says why, and is empty when the user declined.
    bool Import(const QString& fileName, const QString& exportpath, const QString& ext, int w, int H,
                SlideShow& m_slideShow, bool overWriteExisting, QWidget* owner, QString* error);

    // Exports the deck's pictures and a 120 x 90 "thumbnail" of slide 1 into
    // exportpath/<w>_<H> without touching any slide list. exportpath receives that folder;
    // ext becomes ".JPG" or ".GIF" (anything but ".jpg" and ".gif" is JPEG). Returns the
    // folder, or "" with *error set.
    QString ExportToPath(const QString& fileName, QString& exportpath, QString& ext, int w, int H, QString* error);

    // A text read from the deck as a label, text or notes: line breaks become spaces and
    // other control characters go. Texts are kept as written otherwise.
    static QString replaceSpecialChars(const QString& astring);

    // The slide count of the deck imported or exported last.
    short getSlideCount() const { return slideCount_; }

private:
    static QString StripTrailingBackslash(const QString& path);

    SlideImporter& importer_;
    office::RunLimits limits_;
    short slideCount_ = 0;
};
