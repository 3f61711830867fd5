#pragma once

#include "MediaProbe.h"

#include <QString>

#include <functional>

// Reads the facts of a user's media file (MediaProbe::facts) for a window that waits for
// them: on a thread of its own, while the window's thread waits through the one wait
// (waiting::Loop). However slowly the file's storage answers, the windows repaint and their
// timers run; the user's input waits as during every wait, but for a progress window's
// Cancel, which ends the reading within moments.
namespace FactsReading {

// How far a reading has come: the bytes of the file read and its size (0 until it is known).
using Progress = std::function<void(qint64 bytesRead, qint64 fileSize)>;

// The facts of the file at `absolutePath`. While the file is read, `cancelRequested` is
// asked, and `progress` told, every few hundredths of a second. `opened`, when given, keeps
// the file as it was opened for its facts (for the programs that read it next). Throws what
// MediaProbe::facts throws: ScriptError with the reason, MediaReadingCancelled once the
// reading was cancelled (or the application is quitting).
avs::MediaFacts read(const QString& absolutePath, const std::function<bool()>& cancelRequested = {},
                     const Progress& progress = {}, avs::SourceFiles* opened = nullptr);

// Tests: the readings that start from now on read through `storage`, which stands in for
// slow, stalled or failing storage (MediaReading::setStorage), and open the file through
// `opening` (MediaReading::setOpening), which stands in for storage that does not answer at
// all; empty: the file itself.
void setStorage(avs::MediaReading::Storage storage, avs::MediaReading::Opening opening = {});

} // namespace FactsReading
