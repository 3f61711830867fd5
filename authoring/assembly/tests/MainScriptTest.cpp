/*
 * Checks the AviSynth script that MainScript::build writes from a CONCAT clip list, without
 * running the script. Small lists are parsed or built with pugixml and passed on with an
 * application path and a set of options, and the returned text is compared in one of three ways:
 * whole, by its first clip line, or by the Trim2 calls it contains. Separate tests cover how
 * numbers are spelled and which message is thrown for a list that cannot be used. The tests share
 * only constants and two small helpers, so they may run in any order.
 */
#include "MainScript.h"

#include "AssemblyTestSupport.h"

#include "Automation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Ends up as the prefix of every Import and LoadPlugin path in the expected scripts. Those spell
// it out in full, so a change here must be repeated there.
const QString app = QStringLiteral("/opt/orbette");

// Parses the clip list from UTF-8 bytes and returns just the text of the built script. Errors
// thrown by MainScript::build pass through, which the error test depends on.
QString build(const QString& concat, const MainScript::Options& options)
{
    pugi::xml_document document;
    const QByteArray bytes = concat.toUtf8();
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so only
    // compile in functions returning void.
    EXPECT_TRUE(document.load_buffer(bytes.constData(), size_t(bytes.size())));
    return MainScript::build(document, app, options).text;
}

// The defaults are a 320 x 240 build with no audio shift, no still picture and cross-faded joins,
// so a case spells out only what it varies.
MainScript::Options options(const QString& sourceType, double sync = 0, short width = 320,
    short height = 240, const QString& still = {},
    MainScript::Joining joining = MainScript::Joining::CrossFade)
{
    MainScript::Options o;
    o.sourceType = sourceType;
    o.sync = sync;
    o.width = width;
    o.height = height;
    o.stillImage = still;
    o.joining = joining;
    return o;
}

struct TextCase {
    // Becomes part of the googletest name through the lambda at the end of the suite, so it must
    // be unique and made of letters, digits or underscores.
    const char* name;
    QString concat;
    MainScript::Options options;
    QString expected;
};
// googletest finds this by argument-dependent lookup and uses it to show the parameter. It must
// therefore stay in the same namespace as TextCase.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class MainScriptText : public testing::TestWithParam<TextCase> { };

TEST_P(MainScriptText, IsExactlyTheExpectedScript)
{
    const TextCase& c = GetParam();
    // Compared as std::string, which googletest can print readably, with a line by line difference
    // when long scripts do not match.
    EXPECT_EQ(build(c.concat, c.options).toStdString(), c.expected.toStdString());
}

// Chosen so that the two clips take different paths: an .avi file of type 0 is opened with
// AVISource, a .wmv file of type 2 with DirectShowSource. The second clip starts at 3, which shows
// that its own start time reaches Trim2.
const QString twoClips = QStringLiteral(
    "<CONCAT target='/media/out.avi' width='320' height='240' resize='Normal' audioOnly='false'>"
    "<FILE start='0' end='12.5' type='0'>/media/take one.avi</FILE>"
    "<FILE start='3' end='20' type='2'>/imports/talk.wmv</FILE></CONCAT>");

// The first clip is resized to the build size and later clips are converted to match c0. Sync
// changes sign on its way to DelayAudio: 0.4 gives -0.4 and -1.5 gives 1.5. Audio-only projects
// get a 320 x 240 picture even when the options say 800 x 600. With no entries the c0 line is
// still written and "out = " stays empty. Joining by transitions loads a plugin, wipes over half a
// second of frames but at least 2, and ends without ChangeFPS.
INSTANTIATE_TEST_SUITE_P(Examples, MainScriptText,
    testing::Values(
        TextCase { "TwoClipsCrossFaded", twoClips, options(QStringLiteral("AVI"), 0.4),
            scriptLines({
                "Import (\"/opt/orbette/scripts/shared.avsi\")",
                "",
                "Import (\"/opt/orbette/scripts/jdl-util.avsi\")",
                "",
                "",
                "c0 = BilinearResize(AVISource(\"/media/take one.avi\").ConvertToRGB32(),320,240)",
                "c1 = ConvertToFormat(DirectShowSource(\"/imports/talk.wmv\"),c0).ConvertToRGB32()",
                "",
                "c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0",
                "",
                "",
                "out = Dissolve(Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*12.5)) , "
                "ConvertToFormat(Trim2(c1, Round(Framerate(c1)*3), Round(Framerate(c1)*20)),c0), "
                "10)",
                "out = DelayAudio(out,-0.4)",
                "return ChangeFPS(out,15.0,true)",
            }) },
        TextCase { "OneClipAtTheBuildSizeNoDissolve",
            "<CONCAT target='/m/out.avi'><FILE start='1.5' end='4' type='1'>/m/screen.avi</FILE>"
            "</CONCAT>",
            options(QStringLiteral("AVI"), -1.5, 800, 600),
            scriptLines({
                "Import (\"/opt/orbette/scripts/shared.avsi\")",
                "",
                "Import (\"/opt/orbette/scripts/jdl-util.avsi\")",
                "",
                "",
                "c0 = BilinearResize(AVISource(\"/m/screen.avi\").ConvertToRGB32(),800,600)",
                "",
                "c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0",
                "",
                "",
                "out = Trim2(c0, Round(Framerate(c0)*1.5), Round(Framerate(c0)*4))",
                "out = DelayAudio(out,1.5)",
                "return ChangeFPS(out,15.0,true)",
            }) },
        TextCase { "AudioOnlyWithPictureIsAlways320x240",
            "<CONCAT target='/m/out.avi' audioOnly='true'>"
            "<FILE start='0' end='5' type='0'>/m/1.avi</FILE>"
            "<FILE start='5' end='9.25' type='0'>/m/2.avi</FILE></CONCAT>",
            options(QStringLiteral("DirectShow"), 0, 800, 600, QStringLiteral("/m/logo.png")),
            scriptLines({
                "Import (\"/opt/orbette/scripts/shared.avsi\")",
                "",
                "Import (\"/opt/orbette/scripts/jdl-util.avsi\")",
                "",
                "",
                "c0 = WAVSource(\"/m/1.avi\")",
                "c1 = WAVSource(\"/m/2.avi\")",
                "",
                "c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0",
                "",
                "c0 = AudioDubEx(ImageSource(\"/m/logo.png\",end=Int(AudioLengthF(c0)), fps = 15, "
                "pixel_type = \"RGB32\").ResizeMaintainAspectRatio(320,240), c0)",
                "c1 = AudioDubEx(ImageSource(\"/m/logo.png\",end=Int(AudioLengthF(c1)), fps = 15, "
                "pixel_type = \"RGB32\").ResizeMaintainAspectRatio(320,240), c1)",
                "",
                "out = Dissolve(Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*5)) , "
                "ConvertToFormat(Trim2(c1, Round(Framerate(c1)*5), Round(Framerate(c1)*9.25)),c0), "
                "10)",
                "out = DelayAudio(out,0)",
                "return ChangeFPS(out,15.0,true)",
            }) },
        TextCase { "AudioOnlyWithoutPictureGetsBlack",
            "<CONCAT target='/m/out.avi' audioOnly='true'>"
            "<FILE start='0' end='5' type='0'>/m/voice.wav</FILE></CONCAT>",
            options(QStringLiteral("AVI")),
            scriptLines({
                "Import (\"/opt/orbette/scripts/shared.avsi\")",
                "",
                "Import (\"/opt/orbette/scripts/jdl-util.avsi\")",
                "",
                "",
                "c0 = DirectShowSource(\"/m/voice.wav\")",
                "",
                "c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0",
                "",
                "c0 = AudioDubEx(BlankClip(Length = Int(AudioLengthF(c0)), width = 320, height = "
                "240), c0)",
                "",
                "out = Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*5))",
                "out = DelayAudio(out,0)",
                "return ChangeFPS(out,15.0,true)",
            }) },
        TextCase { "NoEntries", "<CONCAT target='/m/out.avi'/>",
            options(QStringLiteral("AVI"), 0.25),
            scriptLines({
                "Import (\"/opt/orbette/scripts/shared.avsi\")",
                "",
                "Import (\"/opt/orbette/scripts/jdl-util.avsi\")",
                "",
                "",
                "",
                "c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0",
                "",
                "",
                "out = ",
                "out = DelayAudio(out,-0.25)",
                "return ChangeFPS(out,15.0,true)",
            }) },
        TextCase { "TwoClipsWiped", twoClips,
            options(QStringLiteral("AVI"), 0.4, 320, 240, {}, MainScript::Joining::Transitions),
            scriptLines({
                "LoadPlugin(\"/opt/orbette/scripts/TransAll.dll\")",
                "Import (\"/opt/orbette/scripts/shared.avsi\")",
                "",
                "",
                "c0 = BilinearResize(AVISource(\"/media/take one.avi\").ConvertToRGB32(),320,240)",
                "c1 = ConvertToFormat(DirectShowSource(\"/imports/talk.wmv\"),c0).ConvertToRGB32()",
                "",
                "c0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0",
                "trLen = Round(0.5 * FrameRate(c0))",
                "trLen =  trLen<2?2:trLen",
                "",
                "",
                "out = Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*12.5))",
                "tc = Trim2(c1, Round(Framerate(c1)*3), Round(Framerate(c1)*20))",
                "out = TransWipe(out,tc, trLen>FrameCount(tc)?FrameCount(tc):trLen)",
                "return DelayAudio(out,-0.4)",
            }) }),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Which source function opens a clip: by mode, project kind, entry type and extension.
struct SourceCase {
    const char* name;
    // Goes into the options as the source type. The table holds "directshow" and "DIRECTSHOW", and
    // both must select that mode.
    const char* syncType;
    // Compared exactly: "true" makes the project audio only, while "TRUE" and "1" leave it a video
    // project.
    const char* audioOnly;
    // Type "2" makes AVI mode use DirectShowSource even for an .avi file. In DirectShow mode it
    // makes no difference.
    const char* type;
    const char* path;
    // The line that opens clip 0, which is the first script line that depends on the clip.
    const char* firstLine;
};
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class SourceChoice : public testing::TestWithParam<SourceCase> { };

// Builds the document node by node instead of parsing text, so a path containing quotes or percent
// signs needs no escaping and reaches the builder exactly as the table has it.
TEST_P(SourceChoice, OpensTheClipWithTheExpectedSource)
{
    const SourceCase& c = GetParam();
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("CONCAT");
    root.append_attribute("target") = "/m/out.avi";
    root.append_attribute("audioOnly") = c.audioOnly;
    pugi::xml_node file = root.append_child("FILE");
    file.append_attribute("start") = "0";
    file.append_attribute("end") = "1";
    file.append_attribute("type") = c.type;
    file.text().set(c.path);
    const QString text
        = MainScript::build(document, app, options(QString::fromLatin1(c.syncType))).text;
    // Lines end in CRLF. Index 5 is the first clip line, after two Import lines and three empty
    // ones. value() gives an empty string when the script is shorter, so the test then fails by
    // comparison and does not read out of range.
    EXPECT_EQ(text.split(QStringLiteral("\r\n")).value(5).toStdString(), c.firstLine);
}

// The extension is what follows the last full stop, in any case, or the whole path if there is
// none: "aVi" counts as an AVI file but "/m/avi" does not. An empty mode behaves like AVI mode.
// For audio-only projects WAVSource replaces AVISource, and also DirectShowSource in DirectShow
// mode, but an imported clip in AVI mode keeps DirectShowSource.
INSTANTIATE_TEST_SUITE_P(Table, SourceChoice,
    testing::Values(SourceCase { "DirectShowModeAnyFile", "directshow", "false", "0", "/m/a.avi",
                        "c0 = BilinearResize(DirectShowSource(\"/m/a.avi\", "
                        "convertfps=true).ConvertToRGB32(),320,240)" },
        SourceCase { "AviExtensionAnyCase", "AVI", "false", "0", "/m/a.Avi",
            "c0 = BilinearResize(AVISource(\"/m/a.Avi\").ConvertToRGB32(),320,240)" },
        SourceCase { "ImportedVideoType2", "AVI", "false", "2", "/m/a.Avi",
            "c0 = BilinearResize(DirectShowSource(\"/m/a.Avi\").ConvertToRGB32(),320,240)" },
        SourceCase { "OtherExtension", "AVI", "false", "0", "/m/clip.mpg",
            "c0 = BilinearResize(DirectShowSource(\"/m/clip.mpg\").ConvertToRGB32(),320,240)" },
        SourceCase { "NoFullStop", "AVI", "false", "0", "/m/avi",
            "c0 = BilinearResize(DirectShowSource(\"/m/avi\").ConvertToRGB32(),320,240)" },
        SourceCase { "WholePathIsAvi", "AVI", "false", "0", "aVi",
            "c0 = BilinearResize(AVISource(\"aVi\").ConvertToRGB32(),320,240)" },
        SourceCase { "UnknownModeIsByFile", "", "false", "0", "/m/a.avi",
            "c0 = BilinearResize(AVISource(\"/m/a.avi\").ConvertToRGB32(),320,240)" },
        SourceCase { "AudioOnlyTRUEIsNotAudioOnly", "AVI", "TRUE", "0", "/m/a.avi",
            "c0 = BilinearResize(AVISource(\"/m/a.avi\").ConvertToRGB32(),320,240)" },
        SourceCase { "AudioOnly1IsNotAudioOnly", "AVI", "1", "0", "/m/a.avi",
            "c0 = BilinearResize(AVISource(\"/m/a.avi\").ConvertToRGB32(),320,240)" },
        SourceCase {
            "AudioOnlyAvi", "AVI", "true", "0", "/m/a.AVI", "c0 = WAVSource(\"/m/a.AVI\")" },
        SourceCase { "AudioOnlyImported", "AVI", "true", "2", "/m/a.avi",
            "c0 = DirectShowSource(\"/m/a.avi\")" },
        SourceCase { "AudioOnlyDirectShow", "DIRECTSHOW", "true", "2", "/m/a.mp3",
            "c0 = WAVSource(\"/m/a.mp3\")" },
        // Paths go in unchanged, quotes and all.
        SourceCase { "PathWithQuotes", "AVI", "false", "0", "/m/it's \"x\".avi",
            "c0 = BilinearResize(AVISource(\"/m/it's \"x\".avi\").ConvertToRGB32(),320,240)" },
        SourceCase { "PathWithPercentSigns", "AVI", "false", "0", "/m/100%2 %1.avi",
            "c0 = BilinearResize(AVISource(\"/m/100%2 %1.avi\").ConvertToRGB32(),320,240)" }),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// Rounding follows the decimal digits as written. 0.125 and 0.375 are ties and go to the even
// neighbours 0.12 and 0.38. 2.675 is stored as a double slightly below that value, so plain binary
// rounding would give 2.67, yet 2.68 is required.
TEST(MainScriptTimes, AreRoundedToHundredthsTiesToEvenAndReadWithEitherSeparator)
{
    const QString text
        = build(QStringLiteral("<CONCAT target='t'>"
                               "<FILE start='0.125' end='0.375' type='0'>a.avi</FILE>"
                               "<FILE start=' 1,5 ' end='2.675' type='0'>b.avi</FILE>"
                               "<FILE start='12.50' end='30.2549' type='0'>c.avi</FILE>"
                               "</CONCAT>"),
            options(QStringLiteral("AVI")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("Trim2(c0, Round(Framerate(c0)*0.12), Round(Framerate(c0)*0.38))")))
        << text.toStdString();
    // The start of this clip is " 1,5 ": the spaces are ignored and the comma is read as a decimal
    // point.
    EXPECT_TRUE(text.contains(
        QStringLiteral("Trim2(c1, Round(Framerate(c1)*1.5), Round(Framerate(c1)*2.68))")))
        << text.toStdString();
    // Trailing zeros go, so 12.50 becomes 12.5, and 30.2549 is cut back to 30.25 because it is
    // below the tie.
    EXPECT_TRUE(text.contains(
        QStringLiteral("Trim2(c2, Round(Framerate(c2)*12.5), Round(Framerate(c2)*30.25))")))
        << text.toStdString();
}

// Fifteen significant digits are kept, which hides binary noise such as 0.1 + 0.2 while leaving
// 1234567.125 whole. Exponents are never used in these results, and negative zero loses its sign.
// Whole numbers stay integers from -2147483647 to 2147483647; one step further down, -2147483648
// already gets ".0".
TEST(MainScriptNumbers, ArePlainDecimalsWithoutTrailingZeros)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        { 0, "0" },
        { -0.0, "0" },
        { 12.5, "12.5" },
        { 30.25, "30.25" },
        { -0.4, "-0.4" },
        { 1e-7, "0.0000001" },
        { 0.1 + 0.2, "0.3" },
        { 1.0 / 3, "0.333333333333333" },
        { 1234567.125, "1234567.125" },
        { 2147483647, "2147483647" },
        { -2147483647, "-2147483647" },
        // Past the script's integers: floats, or the script would not read.
        { -2147483648.0, "-2147483648.0" },
        { 3e9, "3000000000.0" },
        { -1e16, "-10000000000000000.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainScript::number(c.value).toStdString(), c.text) << c.value;
}

// A root element other than CONCAT is reported as a missing target, even when it has a target
// attribute. Clips are counted from 1 in messages: in the third case the first entry reads without
// trouble and the second is named. The rejected text of a time is quoted back unchanged.
TEST(MainScriptErrors, NameTheMissingTargetOrTheBadEntry)
{
    const struct {
        const char* concat;
        const char* message;
    } cases[] = {
        { "<CONCAT><FILE start='0' end='1'>a.avi</FILE></CONCAT>", "No target specified" },
        { "<CLIPS target='t'/>", "No target specified" },
        { "<CONCAT target='t'><FILE start='0' end='1'>a.avi</FILE><FILE "
          "end='2'>b.avi</FILE></CONCAT>",
            "Clip 2 of the clip list has no start time" },
        { "<CONCAT target='t'><FILE start='0' end='1.2.3'>a.avi</FILE></CONCAT>",
            "Clip 1 of the clip list: its end time \"1.2.3\" is not a number" },
    };
    for (const auto& c : cases) {
        // Caught by hand because the message is what matters here, and EXPECT_THROW would check
        // only the type.
        try {
            build(QString::fromLatin1(c.concat), options(QStringLiteral("AVI")));
            // Reached only when build returns normally. Without it a list that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.concat;
        } catch (const automation::Error& error) {
            EXPECT_EQ(error.description().toStdString(), c.message);
        }
    }
}

} // namespace
