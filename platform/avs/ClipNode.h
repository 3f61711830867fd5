#pragma once

#include "ClipInfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace avs {

struct ClipNode;
// How many steps a clip graph may stack. Rendering walks the graph recursively, about a
// kilobyte of stack a step, and must stay well inside a thread's 8 MB; a slide show of
// a thousand slides stacks fewer steps.
constexpr int kMaxClipDepth = 4000;
class TextLayer;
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
        Overlay,     // the second input laid over the first, optionally through a mask (third input)
        ShowAlpha,   // the alpha channel as a grey picture
        ResetMask,   // alpha made opaque
        ColorKey,    // alpha cleared where the colour lies within a tolerance
        Blur,
        ShowChannel, // one colour channel as a grey picture
        MergeRgb,    // red of the first input, green of the second, blue of the third
        AlphaMask,   // a mask keyed on the green channel
        Text,        // subtitles drawn from a generated subtitle file
        Logo,        // a picture laid over a span of frames
    };

    Op op = Op::Blank;
    ClipInfo info;
    std::vector<ClipPtr> inputs;
    // Steps from this node down to its deepest source (1 for a source).
    int depth = 1;

    // Sources.
    QString path;
    QStringList inputOptions;
    // A picture file of several pictures (an animated GIF): only its first is shown.
    bool firstPictureOnly = false;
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

    // Dissolve: the xfade transition ("fade" for Dissolve), and its expression for
    // "custom". Both are fixed texts of the renderer, never script text.
    QString transition = QStringLiteral("fade");
    QString transitionExpression;

    // Overlay and Logo: position; Overlay: opacity 0..1 and whether inputs[2] is a mask.
    int left = 0, top = 0;
    double opacity = 1.0;
    bool hasMask = false;
    // ColorKey and Logo: the colour ($RRGGBB, or -1 for none in Logo) and tolerance.
    qint64 keyColor = -1;
    int tolerance = 0;
    // Blur amount; ShowChannel: 1 green, 2 blue.
    double amount = 0;
    int channel = 0;
    // AlphaMask.
    int low = 0, high = 255;
    double gamma = 1.0;
    bool invert = false;
    // Logo: first frame, frame count, fades in frames.
    qint64 spanFirst = 0, spanLength = 0;
    // Text: the subtitle file, which lives as long as the node.
    std::shared_ptr<TextLayer> text;
};

} // namespace avs
