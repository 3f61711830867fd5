#pragma once

#include "ClipNode.h"

#include <QString>
#include <QStringList>

namespace avs {

class SideFolder;

// One ffmpeg filter graph for a clip graph. Source files appear only in inputArguments
// (each as "-i file:<path>" after options that allow the file protocol alone); the graph
// text holds nothing but numbers and fixed filter names, so no script text reaches it.
// Every node ends by padding or cutting its output to the exact frame and sample count
// of its facts, with time stamps counted from 0.
struct FilterGraph {
    QStringList inputArguments;
    QString filterComplex;
    QString videoOutput; // "[v7]"; empty when the clip has no pictures
    // The clip's pixel format ("bgra") when videoOutput is not yet in it: the graph leaves
    // the conversion to its user, who may want another format anyway. Empty when it is.
    QString videoFormat;
    QString audioOutput; // empty when the clip has no sound

    // "-map [v7] -map [a9]"
    QStringList mapArguments() const;
};

class FilterGraphBuilder {
public:
    // Throws ScriptError when the clip cannot be rendered (no frames, say). Subtitle files
    // are written into sideFolder when one is given, else they live with the clip graph.
    // flattenJoins: joins of joins (splices, dissolves) become one sequence in one concat, as
    // the renderer always builds them; false keeps every join a filter of its own.
    // outputFormat: the pixel format the pictures are converted into after the graph, when
    // it is not the clip's own (an encode's -pix_fmt). Into a format without alpha, the
    // clip's alpha is never computed where nothing reads it; into yuv420p, overlays blend in
    // that format, so the pictures stay in it from the sources to the output.
    static FilterGraph build(const ClipPtr& root, SideFolder* sideFolder = nullptr, bool flattenJoins = true,
                             const QString& outputFormat = QString());
    // Whether ffmpeg's pixel format (by name) carries an alpha channel; true for names it
    // does not know.
    static bool formatHasAlpha(const QString& format);
};

} // namespace avs
