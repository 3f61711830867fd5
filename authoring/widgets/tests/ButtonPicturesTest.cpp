#include "ButtonPictures.h"

#include <gtest/gtest.h>

#include <QImage>

// Each control bar button shows its glyph wherever the program runs from: the
// pictures come with the program, not from files beside it that may be missing.
TEST(ButtonPictures, EveryControlBarGlyphIsDrawnOnEachFace)
{
    const ButtonFaces blank = buttonFaces(QStringLiteral("no-such-glyph"), QString());
    for (const char* glyph : {"record-video", "record-audio", "record-screen", "stop", "play", "next"}) {
        const ButtonFaces faces = buttonFaces(QString::fromLatin1(glyph), QString());
        EXPECT_EQ(faces.up.size(), QSize(36, 28)) << glyph;
        EXPECT_NE(faces.up.toImage(), blank.up.toImage()) << glyph;
        EXPECT_NE(faces.down.toImage(), blank.down.toImage()) << glyph;
        EXPECT_NE(faces.disabled.toImage(), blank.disabled.toImage()) << glyph;
        // Greyed, the glyph is not the one of the enabled face.
        EXPECT_NE(faces.disabled.toImage(), faces.up.toImage()) << glyph;
    }
}
