#pragma once

#include <QString>

#include <pugixml.hpp>

// The text of the main script: every clip of the CONCAT document cut to its
// stretch, brought to the first clip's picture format and joined, the sound
// shifted by the project's sync. Kept apart from ClipBuilderObject, which
// writes and measures it, so that the text can be checked without media.
class MainScript {
public:
    // How neighbouring clips are joined: a 10-frame cross-fade (played at 15
    // frames per second), or the Wipe transition of TransAll at the clips' own rate.
    enum class Joining { CrossFade, Transitions };

    struct Options {
        // "DIRECTSHOW" (any case) reads every clip through DirectShowSource;
        // anything else chooses the source by the entry's type and extension.
        QString sourceType;
        // Seconds; the sound is delayed by minus this.
        double sync = 0;
        // The first clip's picture size, to which all others are converted.
        // Audio-only projects are always 320 x 240.
        short width = 320;
        short height = 240;
        // The picture an audio-only project shows; empty: black.
        QString stillImage;
        Joining joining = Joining::CrossFade;
    };

    struct Result {
        QString text; // CR LF line ends
        QString target; // CONCAT/@target
        int clipCount = 0;
    };

    // `concat` is the loaded CONCAT document; `appFolder` holds scripts/ with
    // the script libraries. Throws automation::Error when the document names
    // no target ("No target specified") or an entry's start or end is missing
    // or not a number.
    static Result build(
        const pugi::xml_document& concat, const QString& appFolder, const Options& options);

    // Plain decimal with a point, no exponent, no trailing zeros, at most 15
    // significant digits: 0, 12.5, -0.4. A whole number beyond the script's
    // 32-bit integers keeps ".0", so that the script reads it as a float.
    static QString number(double value);

    // Two decimal places; a value that lies halfway in its decimal form
    // (0.125, 0.375) goes to the even neighbour (0.12, 0.38).
    static double roundToHundredths(double value);
};
