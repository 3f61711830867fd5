#pragma once

#include <QString>

namespace wmedia {

// Whether the ffmpeg program at `ffmpeg` can write Windows Media files: its encoder list
// names both wmv2 and wmav2. The answer is kept per path for the life of the process, as
// the encoder list does not change under a running program.
bool CanWriteWindowsMedia(const QString& ffmpeg);

} // namespace wmedia
