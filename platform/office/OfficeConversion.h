#pragma once

#include <QString>

#include <functional>

namespace office {

// How long one outside program may run, and a way to stop it early.
struct RunLimits {
    // LibreOffice starting on a new profile and converting a large deck takes a while;
    // a program that hangs is stopped after this.
    int timeoutMs = 300000;
    // Polled while a program runs; true stops it.
    std::function<bool()> cancelRequested;
};

struct Conversion {
    QString outputPath; // the converted file; empty when it failed
    QString errorText;  // the reason, when it failed
    bool ok() const { return !outputPath.isEmpty(); }
};

// The LibreOffice program ("soffice", else "libreoffice", on the PATH); empty when none.
QString officeProgram();
// Whether decks can be turned into pictures here: LibreOffice and pdftoppm are present.
bool slideImportAvailable();

// How many LibreOffice runs this process has started: each conversion below is one.
int officeRunCount();

// Where LibreOffice's profiles are kept between runs: "orbette/libreoffice" in the user's
// cache folder ($XDG_CACHE_HOME, normally ~/.cache); empty when there is none.
QString officeProfileRoot();

// Converts `input` with LibreOffice running headless into `outputFolder`, as `format`
// ("pdf" or "pptx"): one run, no shell, and a time-out. The run takes a profile kept
// between runs that no other run is using at the time (runs at once each get their own),
// and a profile whose last run was killed or failed is made anew; where no kept profile
// can be had, or LibreOffice cannot start on it (its disk is full), the run gets one of its
// own that is removed afterwards. The result is the file LibreOffice wrote: the input's
// base name with the new extension. A failure says what LibreOffice gave as the reason.
Conversion convertWithOffice(const QString& input, const QString& format, const QString& outputFolder,
                             const RunLimits& limits = {});

} // namespace office
