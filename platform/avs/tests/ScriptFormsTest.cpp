// Script forms that the post-production scripts write.
#include "Script.h"
#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace avs;

namespace {

// Optional arguments by position, in their order, without a template clip.
TEST(ScriptForms, BlankClipTakesLengthAndSizeByPosition)
{
    const Script s = Script::fromText(QStringLiteral("fr = 15\nreturn BlankClip(Int(fr * 2.5), 64, 48, fps = fr)"),
                                      QDir::tempPath());
    ASSERT_TRUE(s.isValid()) << s.errorText().toStdString();
    EXPECT_EQ(s.info().frameCount, 37);
    EXPECT_EQ(s.info().width, 64);
    EXPECT_EQ(s.info().height, 48);
    EXPECT_EQ(s.info().fps, Rational::reduced(15, 1));
}

// The intro and outro form with a separate sound file: ConvertToRGB32 passes sound alone.
TEST(ScriptForms, ConvertToRgb32PassesASoundOnlyClip)
{
    const QString text = QStringLiteral("AudioDub(ConvertToRGB32(DirectShowSource(\"a.avi\")).trim(0, 9), "
                                        "ConvertToRGB32(DirectShowSource(\"w.wav\")))");
    const Script s = Script::fromText(text, TestMedia::folderFor(text));
    ASSERT_TRUE(s.isValid()) << s.errorText().toStdString();
    EXPECT_EQ(s.info().frameCount, 10);
    EXPECT_EQ(s.info().pixelType, PixelType::RGB32);
    EXPECT_EQ(s.info().audioRate, 48000);
    EXPECT_EQ(s.info().audioSamples, 48000);
}

// A source that names a script opens it as a clip with variables of its own.
TEST(ScriptForms, SourceOfAScriptOpensThatScript)
{
    QTemporaryDir dir;
    QFile inner(dir.filePath(QStringLiteral("inner.avs")));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("out = BlankClip(length=12, width=40, height=30)\r\nreturn out\r\n");
    inner.close();
    for (const char* source : {"DirectShowSource", "AVISource"}) {
        const Script s = Script::fromText(
            QStringLiteral("out = BlankClip(length=5)\nc = %1(\"inner.avs\")\nreturn out + c").arg(QLatin1String(source)),
            dir.path());
        ASSERT_FALSE(s.isValid()) << source; // sizes differ: the inner clip is 40 x 30
        const Script t = Script::fromText(
            QStringLiteral("out = BlankClip(length=5, width=40, height=30)\nc = %1(\"inner.avs\")\nreturn out + c")
                .arg(QLatin1String(source)),
            dir.path());
        ASSERT_TRUE(t.isValid()) << t.errorText().toStdString();
        // The outer "out" kept its 5 frames.
        EXPECT_EQ(t.info().frameCount, 17) << source;
    }
}

} // namespace
