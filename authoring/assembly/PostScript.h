#pragma once

#include <QString>

#include <pugixml.hpp>

// The text of the post-production script: the wrapped script with intro and
// outro clips joined by dissolves, text and image titles, rolling credits and
// a closing fade. Kept apart from ClipBuilderObject, which writes and
// measures it, so that the text can be checked without media.
//
// Every number the document gives is checked as a number (its default when
// it is not one), colours as six hexadecimal digits, and every text and path
// is quoted so that it cannot end its string early. A section whose element
// is missing counts as switched off.
class PostScript {
public:
    struct Result {
        bool made = false; // false: the document has no POST element with a version
        // Up to the line "imFrameCount = FrameCount(out)": with "return out" it
        // is the script measured for the intro's length.
        QString introPart;
        // The rest, ending with "return out.FadeIO(2,2)".
        QString rest;
    };

    // `appFolder` holds scripts/; `mainScript` is the path of the script to wrap.
    // Throws automation::Error for a text no script string can hold.
    static Result build(const pugi::xml_document& post, const QString& appFolder,
        const QString& mainScript);
};
