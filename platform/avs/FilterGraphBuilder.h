#pragma once

#include "ClipNode.h"

#include <QString>
#include <QStringList>

#include <vector>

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

    // Parts of long joins that runs of their own render, in order, each into its named pipe
    // (pipe; made by whoever runs them) as NUT with raw pictures and sound; the graph reads
    // them one after the other through a concat list. Empty unless parts were asked for.
    std::vector<FilterGraph> parts;
    QString pipe;

    // "-map [v7] -map [a9]"
    QStringList mapArguments() const;
};

// Long joins (a main script of a thousand takes) rendered in parts: ffmpeg looks through
// every filter of a graph for the next one to run, and decodes a first frame of every input
// before it starts, so one graph of a thousand takes costs time growing with the square of
// its length. In parts of a bounded number of clips, it grows in proportion.
struct PartOptions {
    // A flattened join of more than twice this many clips is rendered in parts of about this
    // many clips; 0 renders everything in the one graph.
    int clipsPerPart = 0;
    // The pixel format the parts hand pictures on in where the join leaves the format open:
    // the one the graph's output is converted into (empty: the clip's own).
    QString pixelFormat;
};

// How a graph is built. The renderer builds the lean form; the others give the same frames and
// samples step by step, for tests to compare against.
enum class GraphForm {
    // Sequences, and further: a trim of a source is cut in the source's own chain (before
    // its frames are converted or placed), and decoding starts at a keyframe before it where
    // the file allows that exactly; a layer of slides faded in and out of transparent black
    // is one list of pictures with its fades switched on per frame.
    Lean,
    // Joins of joins (splices, dissolves) become one sequence in one concat; every step has a
    // chain of its own, and every source is decoded from its start.
    Sequences,
    // Every join is a filter of its own.
    Nested,
};

// How the lean form fades a layer of slides in and out of transparent black: by lookup tables,
// one a fade factor, each switched on for its frames, or by fade filters, one a fade; both give
// the same frames. The renderer takes whichever costs less for the layer; tests choose.
enum class LayerFades { Cheaper, Tables, Filters };

class FilterGraphBuilder {
public:
    // Throws ScriptError when the clip cannot be rendered (no frames, say). Subtitle files
    // are written into sideFolder when one is given, else they live with the clip graph.
    // form: see GraphForm.
    // outputFormat: the pixel format the pictures are converted into after the graph, when
    // it is not the clip's own (an encode's -pix_fmt). Into a format without alpha, the
    // clip's alpha is never computed where nothing reads it; into yuv420p, overlays blend in
    // that format, so the pictures stay in it from the sources to the output. The parts of
    // long joins are built the same way. Parts need a side folder (for their graphs' lists
    // and pipes).
    static FilterGraph build(const ClipPtr& root, SideFolder* sideFolder = nullptr, GraphForm form = GraphForm::Lean,
                             const QString& outputFormat = QString(), const PartOptions& parts = {});
    // Whether ffmpeg's pixel format (by name) carries an alpha channel; true for names it
    // does not know.
    static bool formatHasAlpha(const QString& format);
    // How layers of slides fade (Cheaper unless set; for tests).
    static void setLayerFades(LayerFades fades);
    static LayerFades layerFades();
};

} // namespace avs
