/*
 * Checks the AviSynth script text that PostSamples builds from a PostDocument's clips, titles and
 * credits. The scripts are compared as strings and not run, so a changed space, line end or order
 * of lines can fail a test. Each test fills one settings object and changes it step by step, so
 * fields set for an earlier check still hold in later ones.
 */
#include "PostSamples.h"

#include "Automation.h"

#include <gtest/gtest.h>

namespace {

// Ends the last line too: {"a", "b"} gives "a\r\nb\r\n", so a whole-script comparison also pins
// the final line end.
QString lines(const QStringList& l) { return l.join("\r\n") + "\r\n"; }

TEST(PostSamples, IntroAndOutroClips)
{
    using Kind = PostDocument::Clip::Kind;
    QString missing;
    PostDocument::Clip c;
    c.kind = Kind::Video;
    c.videoName = "/m/intro.avi";
    EXPECT_EQ(PostSamples::clip(c, false, &missing),
        lines({"Import (\"shared.avsi\")", "video = DirectShowSource(\"/m/intro.avi\", pixel_type = \"RGB32\")",
            "intro = video.BilinearResize(320,240).Trim(Round(FrameRate(video)*0),Round(FrameRate(video)*0))"
            ".FadeIO(10,10)",
            "return intro"}));
    c.kind = Kind::Image;
    c.imageName = "/m/pic.png";
    c.start = "2";
    // With true the script still calls its result "intro"; the flag shows in the wording of the
    // message below.
    EXPECT_EQ(PostSamples::clip(c, true, &missing),
        lines({"Import (\"shared.avsi\")", "vid =  ImageSource(\"/m/pic.png\",fps=15,pixel_type=\"RGB32\")",
            "intro =  AudioDub(vid.BilinearResize(320,240),BlankClip).trim(0,Round(15*8)).FadeIO(10,10)",
            "return intro"}));
    // Has to come before the ImageAudio case, which fills the same string.
    EXPECT_TRUE(missing.isEmpty());
    c.kind = Kind::ImageAudio;
    // The image name is still set from above and no audio file was given, so the script is empty
    // and the reason goes to `missing`.
    EXPECT_EQ(PostSamples::clip(c, true, &missing), QString());
    EXPECT_EQ(missing, QStringLiteral("Please Choose an image file and audio file to use for the outro"));
    c.kind = Kind::None;
    EXPECT_EQ(PostSamples::clip(c, false, &missing), lines({"Import (\"shared.avsi\")", "return intro"}));
    // A path cannot end its string early.
    c.kind = Kind::Video;
    c.videoName = "/m/a\") + Eval(\"x";
    // The plain paths above stand in single quote marks; this one holds quote marks itself, so it
    // is wrapped in three, within which AviSynth reads a lone one as text.
    EXPECT_TRUE(PostSamples::clip(c, false, &missing).contains("DirectShowSource(\"\"\"/m/a\") + Eval(\"x\"\"\""));
}

TEST(PostSamples, TextAndImageTitles)
{
    PostDocument::Titles t;
    t.type = PostDocument::Titles::Type::Text;
    // The line break counts towards "Lines = 2" and becomes "|" in the SubtitleEx call.
    t.text = "Hello\r\nWorld";
    t.centered = true;
    t.bold = true;
    const QString text = PostSamples::titles(t, "/app");
    EXPECT_TRUE(text.startsWith(lines({"Import (\"shared.avsi\")", "LoadPlugin (\"/app/scripts/SubtitleEx.dll\")",
        "out = AudioDub(ColorBars(width = 320, height = 240), BlankClip(length = Round(15 * 10), width = 320, "
        "height = 240, fps = 15)).Trim(0, Round(15 * 10))"})));
    // The line ends around each text make it match whole lines, so a longer line that merely
    // contains it does not pass.
    for (const char* line : {"\r\nLines = 2\r\n", "\r\ntextColor = $0FFFFFF\r\n", "\r\nhaloColor = $FFFFFFFF\r\n",
             "\r\nx = w / 2\r\n",
             "\r\nout = SubtitleEx(out, \"Hello|World\", x, y, 0, -1, fontName , \"bcf(10,10)\", fontSize, "
             "textColor, haloColor)\r\nreturn out\r\n"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
    t.italic = t.underlined = true;
    EXPECT_TRUE(PostSamples::titles(t, "/app").contains("\"uibcf(10,10)\""));

    t.type = PostDocument::Titles::Type::Image;
    t.imageName = "/m/logo.png";
    // The logo's range is 15*0 to 15*10, frames 0 to 150, which is ten seconds at 15 fps.
    EXPECT_TRUE(PostSamples::titles(t, "/app").contains(
        "\r\nout = Logo(out,\"/m/logo.png\",15*0,Round(15*10),10,10,-1,0,0,100)\r\nreturn out\r\n"));
    t.type = PostDocument::Titles::Type::Neither;
    EXPECT_EQ(PostSamples::titles(t, "/app"),
        lines({"Import (\"shared.avsi\")", "LoadPlugin (\"/app/scripts/SubtitleEx.dll\")", "return out"}));
}

TEST(PostSamples, Credits)
{
    PostDocument::Credits c;
    // Comes out as 2.5, so the text is written as a number and not copied.
    c.spacing = "2.50";
    // With no credits the count is 0 and no AddCredit line appears.
    EXPECT_EQ(PostSamples::credits(c),
        lines({"Import (\"shared.avsi\")", "w = 320", "h = 240", "fr = 15", "creditCount = 0", "creditSpeed = 1",
            "creditSpacing = 2.5", "creditFont = \"Arial\"", "creditTextColor = $FFFFFF", "creditHaloColor = $000000",
            "creditSize = 20", "creditEdgeWidth = 10",
            "outlen = GetCreditLength(creditCount,creditSpacing,creditSize,creditSpeed,h,fr)",
            "out = BlankClip(Int(fr * outlen), w, h, fps = fr)", "return out"}));
    c.list = {{"Camera", "Ann"}};
    EXPECT_TRUE(PostSamples::credits(c).contains(
        "\r\nout = AddCredit(out, \"Camera\", \"Ann\",  0, creditSpacing, creditFont, creditSize, creditTextColor, "
        "creditHaloColor, creditSpeed, creditEdgeWidth)\r\nreturn out\r\n"));
    c.list = {{"\"", "x"}};
    // Unlike the path above, a credit that is just a quote mark is refused: credits() throws and
    // returns no script.
    EXPECT_THROW(PostSamples::credits(c), automation::Error);
}

} // namespace
