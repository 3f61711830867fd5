#pragma once

#include "ClipInfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace avs {

struct ClipNode;
using ClipPtr = std::shared_ptr<const ClipNode>;

// One step of a clip graph. The facts (info) are computed when the node is made, so a
// script's length never needs rendering. inputs are the clips whose pictures or sound
// the step uses; clips that only lend their format (a template) are not inputs.
struct ClipNode {
    enum class Op {
        MediaSource, // a file with pictures and/or sound
        Picture,     // a still picture repeated
        Blank,       // a plain colour and silence
        ColorBars,   // test bars and a 440 Hz tone
        Format,      // a change of pixel type
        Resize,      // scale, optionally of a cropped area first
        Letterbox,   // scale keeping the aspect ratio inside a frame, black around it
        Crop,
        Trim,        // frames first .. first + count - 1 with their sound
        ChangeFps,   // frames dropped or repeated for a new rate, sound unchanged
        Conform,     // size, pixel type, rate and sound format of a template
        Splice,      // two clips one after the other
        Dissolve,    // two clips overlapping by a cross-fade
        AudioDub,    // pictures of the first input, sound of the second
        DelayAudio,
        Fade,        // fade from and to black at both ends
    };

    Op op = Op::Blank;
    ClipInfo info;
    std::vector<ClipPtr> inputs;

    // Sources.
    QString path;
    QStringList inputOptions;
    bool useVideo = true;
    bool useAudio = true;
    quint32 color = 0; // $AARRGGBB

    // Resize / Crop / Letterbox.
    QString scaleFlags;
    double bicubicB = 1.0 / 3.0;
    double bicubicC = 1.0 / 3.0;
    int cropLeft = 0, cropTop = 0, cropWidth = 0, cropHeight = 0;
    bool cropBeforeScale = false;

    // Trim: first frame; the count is info.frameCount. Audio start sample.
    qint64 firstFrame = 0;
    qint64 firstSample = 0;

    // Splice: true aligns the first clip's sound to its pictures before joining.
    bool aligned = true;
    // Dissolve: overlap in frames and in samples.
    qint64 overlapFrames = 0;
    qint64 overlapSamples = 0;
    // DelayAudio: positive inserts silence, negative drops sound at the start.
    qint64 delaySamples = 0;
    // Fade lengths in frames.
    qint64 fadeInFrames = 0;
    qint64 fadeOutFrames = 0;
    // Conform: the input has no sound and the template has: silence is made.
    bool silentAudio = false;
};

} // namespace avs
