#pragma once

// Where the streams of an AVI file start. ffmpeg states 0 as the start of every stream of an
// AVI file, whatever its header says, and then gives the stream's packets time stamps from
// the start its header states (dwStart): sound whose header starts it 4,410 samples in has its
// first sample at 4,410, while a decode of the whole clip counts every stream from its first
// frame or sample. A cut by time stamps is a cut of the whole clip only where each stream
// starts at 0.

#include "MediaReport.h"

#include <QString>

namespace avs {

// Whether no stream header of the AVI file `input` states a start after the file's (every
// dwStart before the list of pictures and sound is 0). False for anything else: a file that
// is no AVI file, whose headers are damaged, that reads short or fails.
bool aviStreamsStartAtZero(MediaInput& input);

// The same of the source at absolutePath, read from the file a render's ffmpeg reads
// (SourceFiles::Naming), else from the file the name leads to now, as a reading reads it (no
// longer than its storage answers); false where that is not certain.
bool sourceStreamsStartAtZero(const QString& absolutePath);

} // namespace avs
