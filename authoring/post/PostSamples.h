#pragma once

#include "PostDocument.h"

#include <QString>

// The small stand-alone scripts that the editor's Test buttons play: one section tried at
// 320 x 240 and 15 frames a second over its own media, colour bars (titles) or a blank
// clip (credits), without the project's recording. Lines end in CR LF.
//
// Texts and paths are quoted and numbers checked as in the post-production script, so no
// field can change what the script does; a text that no script string can hold throws
// automation::Error.
namespace PostSamples {

// The intro or outro sample. `missing` gets the message for a selected type whose file
// names are not all chosen; the result is then empty.
QString clip(const PostDocument::Clip& clip, bool outro, QString* missing);
// `appFolder` holds scripts/ (the title plug-in is named there).
QString titles(const PostDocument::Titles& titles, const QString& appFolder);
QString credits(const PostDocument::Credits& credits);

// Where the samples are written: "samples" in the user's own data folder.
QString folder();
// The file of each sample: "intro_sample.avs", "outro_sample.avs", "title_sample.avs",
// "credits_sample.avs".
QString fileName(const char* section);

} // namespace PostSamples
