// The transition table, the interleave script and the post-production script's text.
#include "EmbedScript.h"
#include "PostScript.h"
#include "TransitionFilters.h"

#include "AssemblyTestSupport.h"
#include "CaseName.h"
#include "Automation.h"
#include "ScriptError.h"
#include "ScriptParser.h"

#include <gtest/gtest.h>

namespace {

// A text that does not load fails the test but does not stop it, because EXPECT is used; the
// caller still gets a document to work on.
pugi::xml_document parse(const char* text)
{
    pugi::xml_document d;
    EXPECT_TRUE(d.load_string(text)) << text;
    return d;
}

// One row of the table: a transition's name and PARAM element go in, the script function's name
// and the text of its extra arguments come out. That text starts with a comma, as it is appended
// to an argument list, or is empty.
struct TransitionCase {
    const char* name;
    const char* param; // "" for no PARAM element
    const char* filter;
    const char* arguments;
};
// googletest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const TransitionCase& c, std::ostream* out) { *out << c.name; }

class TransitionTable : public testing::TestWithParam<TransitionCase> { };

TEST_P(TransitionTable, GivesFilterAndArguments)
{
    const TransitionCase& c = GetParam();
    pugi::xml_document param;
    // With no PARAM text the document stays empty and child("PARAM") below gives a null node,
    // which is how a transition without the element reaches GetTransitionParams.
    if (*c.param) {
        ASSERT_TRUE(param.load_string(c.param));
    }
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(TransitionFilters::GetTransitionFilter(name), QString::fromUtf8(c.filter));
    EXPECT_EQ(TransitionFilters::GetTransitionParams(name, param.child("PARAM")), QString::fromUtf8(c.arguments));
}

// Names match by exact case, so "flip page" falls back to Dissolve just as an empty name does.
// Arguments follow the order the script function wants, not that of the attributes: Disco has
// emerge first but gives 40,0,true. Peel has two sets of defaults: without a PARAM it ends in
// 255,false, with an empty one in 127 and no flag. In the Rolldia row the text that is no number
// becomes 60, while the valid shade -20 is kept.
INSTANTIATE_TEST_SUITE_P(
    Names, TransitionTable,
    testing::Values(TransitionCase{"Flip Turn", "", "TransFlipturn", ""},
        TransitionCase{"Flip Page", "<PARAM dir='right' />", "TransFlipPage", ",\"right\""},
        TransitionCase{"flip page", "<PARAM dir='right' />", "Dissolve", ""},
        TransitionCase{"", "", "Dissolve", ""},
        TransitionCase{"None", "<PARAM dir='right' />", "None", ""},
        TransitionCase{"Ripple", "<PARAM a='1' />", "TransRipple", ",30,4"},
        TransitionCase{"Ripple", "", "TransRipple", ",30,4"},
        TransitionCase{"Peel", "", "TransPeel", ",\"up\",60,255,false"},
        TransitionCase{"Peel", "<PARAM />", "TransPeel", ",\"up\",60,127"},
        TransitionCase{"Slant Roll In", "", "TransSlantRollIn", ",\"se\",60,127"},
        TransitionCase{"Slant Wipe", "", "TransSlantWipe", ",\"se\""},
        TransitionCase{"Central", "<PARAM emerge='false' resize='true' nturns='2'/>", "TransCentral",
            ",false,true,2"},
        TransitionCase{"Disco", "<PARAM emerge='true' radius='40' nturns='0'/>", "TransDisco", ",40,0,true"},
        // Numbers and flags are checked: what is not one takes the default.
        TransitionCase{"Twin Doors", "<PARAM vert='' />", "TransTwinDoors", ",true,true"},
        TransitionCase{"Peel", "<PARAM dir='up' Rolldia='60);Evil(' shade='-20'/>", "TransPeel",
            ",\"up\",60,-20"},
        TransitionCase{"Wipe", "<PARAM dir='ne' />", "TransWipe", ",\"ne\""},
        TransitionCase{"Accordion", "<PARAM dir='ne' />", "TransAccord", ""},
        TransitionCase{"Venetian Blinds", "", "TransVenetianBlinds", ""},
        TransitionCase{"Push", "", "TransPush", ""}),
    [](const testing::TestParamInfo<TransitionCase>& info) {
        // Test names must be unique within the suite, and Peel and Ripple occur more than once, so
        // the row's index goes into the name.
        return caseName(info.index, std::string(info.param.name) + " " + info.param.param);
    });

// A direction holding a double quote cannot end its string early.
TEST(TransitionTable, QuotesTextValues)
{
    pugi::xml_document param = parse("<PARAM dir='le\"ft' />");
    // The value is wrapped in three quotes instead of one, the AviSynth form of a string in which
    // a lone quote is ordinary text.
    EXPECT_EQ(TransitionFilters::GetTransitionParams(QStringLiteral("Wipe"), param.child("PARAM")),
        QStringLiteral(",\"\"\"le\"ft\"\"\""));
}

// Two usable slides, each with its number, picture and length in seconds, 90 s together.
// skippedBefore runs parallel to slides and is 0 here because no slide was left out.
EmbedScript::Sequences twoSlides()
{
    EmbedScript::Sequences s;
    s.count = 2;
    s.slides = { { 1, QStringLiteral("/p/1.png"), 30 }, { 2, QStringLiteral("/p/2.png"), 60 } };
    s.skippedBefore = { 0, 0 };
    return s;
}

// The worked example: Dissolve in, None out, repeats, two slides of 30 and 60 seconds.
TEST(InterleaveScript, WorkedExample)
{
    // The period is 10 s shown plus a 10 s gap, and the offset of 5 s counts from the start of
    // each slide. Slide 1 covers 0 to 30 s and shows once, at 5 s; slide 2 covers 30 to 90 s and
    // shows at 35 and 55 s.
    const pugi::xml_document doc = parse(
        "<MULTIMEDIA type='interleave'><INTERLEAVE startOffset='5' duration='10' repeat='true' "
        "repetitions='0' gapDuration='10' transitionLength='0.5'><TRANSITION type='in' name='Dissolve'/>"
        "<TRANSITION type='out' name='None'/></INTERLEAVE></MULTIMEDIA>");
    const EmbedScript::Settings settings = EmbedScript::read(doc);
    const QString text = EmbedScript::interleaveScript(settings, twoSlides(), QStringLiteral("/app"),
        QStringLiteral("/m/embed_out.avs"));
    // Each Dissolve overlaps the two clips by trLen frames, so a slide is cut trLen frames longer
    // than its 10 s; the overlay chain then still reaches 15 s after the first slide. The out
    // transition None is a plain AlignedSplice without overlap and needs no extra frames. The
    // black pieces are differences of rounded start times: 35 - 5 - 10 gives 20 s, 55 - 35 - 10
    // gives 10 s, and 90 - 55 - 10 fills the last 25 s. The lengths therefore add up to the whole
    // 90 s.
    const QString expected = scriptLines({
        "LoadPlugin(\"/app/scripts/TransAll.dll\")",
        "Import(\"/app/scripts/jdl-util.avsi\")",
        "out=Import(\"/m/embed_out.avs\")",
        "fr = FrameRate(out)",
        "trLen = Round(0.5 * fr)",
        "trLen =  trLen<2?2:trLen",
        "slide1 = ConvertToFormat(AudioDub(ImageSource(\"/p/1.png\", fps = fr, pixel_type = \"RGB32\"), "
        "BlankClip),out)",
        "slideLen1 = Round(10*fr)+(trLen * 2)-trLen",
        "slide2 = ConvertToFormat(AudioDub(ImageSource(\"/p/2.png\", fps = fr, pixel_type = \"RGB32\"), "
        "BlankClip),out)",
        "slideLen2 = Round(10*fr)+(trLen * 2)-trLen",
        "b = Blackness(slide1)",
        "",
        "ovlay = b.Trim2(0,Round(5 * fr))",
        "tc = slide1.Trim2(0,slideLen1)",
        "ovlay = Dissolve(ovlay , tc, trLen>FrameCount(tc)?FrameCount(tc):trLen)",
        // Black from slide 1's end (5 + 10 s) to slide 2's start (30 + 5 s).
        "tc = b.Trim2(0, Round(35 * fr)-Round(5 * fr)-Round(10*fr))",
        "ovlay = AlignedSplice(ovlay, tc)",
        "tc = slide2.Trim2(0,slideLen2)",
        "ovlay = Dissolve(ovlay ,tc, trLen>FrameCount(tc)?FrameCount(tc):trLen)",
        "tc = b.Trim2(0, Round(55 * fr)-Round(35 * fr)-Round(10*fr))",
        "ovlay = AlignedSplice(ovlay, tc)",
        "tc = slide2.Trim2(0,slideLen2)",
        "ovlay = Dissolve(ovlay ,tc, trLen>FrameCount(tc)?FrameCount(tc):trLen)",
        "tc = b.Trim2(0, Round(90 * fr)-Round(55 * fr)-Round(10*fr))",
        "ovlay = AlignedSplice(ovlay, tc)",
        "out = Overlay(out,ovlay ,mask=showalpha(ovlay))",
        "",
    });
    // The script ends in "return out" without a line break, so one is added to both sides.
    EXPECT_EQ(text + QStringLiteral("\r\n"), expected + QStringLiteral("return out\r\n"));
}

// Repetitions are never shorter than the shortest slide: a tiny period or a
// far-off start gives at most d / MinimumSlideDuration of them per slide.
TEST(InterleaveScript, RepetitionsAreBoundedByTheSlidesTime)
{
    // The first case has a period of a millionth of a second, which unbounded would mean 30
    // million showings of slide 1. The second starts so far before zero that counting periods from
    // there would never reach the slide in reasonable time.
    for (const char* interleave : { "startOffset='0' duration='0.000001' gapDuration='0'",
             "startOffset='-1e300' duration='1' gapDuration='0'" }) {
        const pugi::xml_document doc = parse(QByteArray("<MULTIMEDIA type='interleave'><INTERLEAVE repeat='true' ")
                                                 .append(interleave)
                                                 .append("/></MULTIMEDIA>")
                                                 .constData());
        const QString text = EmbedScript::interleaveScript(EmbedScript::read(doc), twoSlides(),
            QStringLiteral("/app"), QStringLiteral("/m/embed_out.avs"));
        // Slides of 30 and 60 seconds.
        EXPECT_LE(text.count(QStringLiteral("tc = slide1.Trim2")), 300) << interleave;
        // The limits are the slides' seconds divided by a shortest showing of 0.1 s: 30 / 0.1 =
        // 300 and 60 / 0.1 = 600.
        EXPECT_LE(text.count(QStringLiteral("tc = slide2.Trim2")), 600) << interleave;
        // The lower limit makes sure that bounding the count does not switch repetition off.
        EXPECT_GE(text.count(QStringLiteral("tc = slide2.Trim2")), 2) << interleave;
    }
}

// A slide left out (no picture) keeps its time black: the next slide comes in that much later.
TEST(InterleaveScript, UnusableSlideTimeStaysBlack)
{
    const pugi::xml_document doc = parse(
        "<MULTIMEDIA><INTERLEAVE startOffset='1' duration='2' transitionLength='0.5'/></MULTIMEDIA>");
    EmbedScript::Sequences s;
    s.count = 3;
    // Slide 2 is missing from the list, yet slide 3 keeps its own number and count still says 3.
    // Code that uses these must not take a position in the list for a slide number.
    s.slides = { { 1, QStringLiteral("/p/1.png"), 4 }, { 3, QStringLiteral("/p/3.png"), 4 } };
    // Seconds left out directly before the slide at the same position: 6 s belong to the missing
    // slide 2, so slide 3's time runs from 4 + 6 = 10 s to 14 s.
    s.skippedBefore = { 0, 6 };
    // The document names no transition, and the last text expected below shows that the way out is
    // then a Dissolve.
    const QString text = EmbedScript::interleaveScript(
        EmbedScript::read(doc), s, QStringLiteral("/app"), QStringLiteral("/m/e.avs"));
    // Slide 1 shows from 1 s to 3 s; black until slide 3 comes in at 4 + 6 + 1 = 11 s.
    EXPECT_TRUE(text.contains(QStringLiteral("tc = b.Trim2(0, Round(11 * fr)-Round(1 * fr)-Round(2*fr))")))
        << text.toStdString();
    // After slide 3 (11 s to 13 s), black to the end at 14 s ends the chain.
    EXPECT_TRUE(text.contains(
        QStringLiteral("tc = b.Trim2(0, Round(14 * fr)-Round(11 * fr)-Round(2*fr))\r\novlay = Dissolve(ovlay, tc")))
        << text.toStdString();
}

// Values that do not convert take the defaults (not 0): an opacity that is not a number keeps
// the recording visible.
TEST(EmbedSettings, UnconvertibleValuesTakeTheirDefaults)
{
    // Covers a value that is no number (width, opacity, gamma), an empty one (low), a missing one
    // (height) and fractions where a whole number is wanted (left, trimTop).
    const pugi::xml_document doc = parse(
        "<MULTIMEDIA type='overlay'><OVERLAY width='abc' opacity='x' left='160.7' trimTop='2.5'>"
        "<COMPOSITE><CHROMAKEY low='' gamma='g'/><STANDARD><COLOR>  </COLOR><COLOR>00FF00</COLOR>"
        "<COLOR tolerance='7'>0000FF</COLOR><COLOR>\"); Evil(\"</COLOR></STANDARD></COMPOSITE>"
        "</OVERLAY></MULTIMEDIA>");
    const EmbedScript::Settings s = EmbedScript::read(doc);
    EXPECT_EQ(s.width, 160);
    EXPECT_EQ(s.height, 120);
    // Opacity is written in percent but kept as a fraction, so the default of 1.0 means fully
    // visible.
    EXPECT_DOUBLE_EQ(s.opacity, 1.0);
    // Fractions are cut off, not rounded: 160.7 gives 160, where rounding would give 161.
    EXPECT_EQ(s.left, 160);
    EXPECT_EQ(s.trimTop, 2);
    EXPECT_EQ(s.low, 96);
    EXPECT_DOUBLE_EQ(s.gamma, 1.0);
    // Of the four COLOR elements the blank one and the one that is not a colour are dropped, so
    // the indexes below count only those kept.
    ASSERT_EQ(s.colors.size(), 2);
    EXPECT_EQ(s.colors[0].clr, QStringLiteral("00FF00"));
    // This element has no tolerance attribute and takes the default; the next one brings its own
    // 7.
    EXPECT_EQ(s.colors[0].tolerance, 20);
    EXPECT_EQ(s.colors[1].tolerance, 7);
}

TEST(SlidesScript, OverlayStandardPreviewLines)
{
    const pugi::xml_document doc = parse(
        "<MULTIMEDIA type='overlay'><OVERLAY width='160' height='120' left='8' top='4' opacity='50' "
        "trimLeft='1' trimTop='2' trimRight='3' trimBottom='4' composite='standard'><COMPOSITE><STANDARD>"
        "<COLOR tolerance='9'>00FF00</COLOR></STANDARD></COMPOSITE></OVERLAY></MULTIMEDIA>");
    const QString text = EmbedScript::slidesScript(
        EmbedScript::read(doc), twoSlides(), QStringLiteral("/app"), QStringLiteral("/m/e.avs"), true);
    // At 15 frames a second slide 1's 30 s are 450 frames, numbered 0 to 449, hence end=449. The
    // last slide ignores its own 60 s and runs to the end of the recording, slidesEnd - 450, or to
    // frame 0 if the recording is shorter than that. Right and bottom trims are negated because
    // Crop measures negative values from those edges. Opacity 50 becomes 0.5.
    EXPECT_EQ(text,
        scriptLines({ "Import (\"/app/scripts/shared.avsi\")", "", "out=Import(\"/m/e.avs\")",
            "slidesEnd = Round(FrameCount(out) * 15.0 / FrameRate(out))",
            "slide1 = ImageSource(\"/p/1.png\", fps = 15, pixel_type = \"RGB32\", end=449)",
            "slide2 = ImageSource(\"/p/2.png\", fps = 15, pixel_type = \"RGB32\", end=(slidesEnd>450?slidesEnd-450:0))",
            "slides = AudioDubEx((slide1++slide2).BilinearResize(Width(out),Height(out)).ChangeFPS(out)"
            ".Trim(0,-FrameCount(out)), out)",
            "sm = out.BicubicResize(160, 120).Crop(1,2,-3,-4)", "key = ResetMask(sm)",
            "key = ColorKeyMask(key,$00FF00,9)",
            "out = Overlay(Slides, sm, 8, 4, ShowAlpha(key).Blur(1), opacity = 0.5)", "return out" }));
}

// Switches on all four sections, with "false" and "False" alike, and mixes in values that need a
// default: the titles' empty startOffset, the empty haloColor and the credits' size "abc". The
// text title holds a line break and double quotes, which both need care in a script string.
const char* const fullPost
    = "<POST version='1'>"
      "<INTRO disabled='false'><CLIP start='1' end='4'><TRACK srctype='image'>/m/intro.png</TRACK>"
      "<TRACK srctype='blank'/></CLIP></INTRO>"
      "<OUTRO disabled='False'><CLIP start='0.0' end='0.0'><TRACK srctype='video'>/m/outro.avi</TRACK>"
      "<TRACK srctype='audio'>/m/outro.wav</TRACK></CLIP></OUTRO>"
      "<TITLES disabled='false' base='main' startOffset=''>"
      "<TITLE type='text' duration='5'><TEXT size='24' bold='true' italic='false' underlined='false' "
      "centered='false' left='10' top='20' opacity='50' font='Arial' textColor='FFFF00' haloColor=''>"
      "<![CDATA[Line 1\r\nSay \"hi\" now]]></TEXT></TITLE>"
      "<TITLE type='image' duration='8'><IMAGE left='5' top='6' tolerence='30'>/m/logo.png</IMAGE></TITLE>"
      "</TITLES>"
      "<CREDITS disabled='false' base='intro' startOffset='2'><CREDITLIST size='abc' textColor='00FF00' "
      "haloColor='000000' padding='10' font='Arial'>"
      "<CREDIT><TITLE>Camera</TITLE><NAME>Ann</NAME></CREDIT>"
      "<CREDIT><TITLE>Sound</TITLE><NAME>Bob</NAME></CREDIT>"
      "<CREDIT><TITLE>Cut</TITLE><NAME>Cy</NAME></CREDIT></CREDITLIST></CREDITS></POST>";

TEST(PostScriptText, WholeProjectGivesTheExpectedScript)
{
    const pugi::xml_document doc = parse(fullPost);
    const PostScript::Result r = PostScript::build(doc, QStringLiteral("/app"), QStringLiteral("/m/build.avs"));
    ASSERT_TRUE(r.made);
    // The clip runs from 1 s to 4 s, so picture and silence are made 3 s long and trimmed from 0
    // to 3; a still picture has no earlier part to skip. iFrameCount takes the intro's length,
    // which the titles and credits below add to their own times.
    EXPECT_EQ(r.introPart,
        scriptLines({ "LoadPlugin(\"/app/scripts/SubtitleEx.dll\")", "out=Import(\"/m/build.avs\")",
            "fr=FrameRate(out)", "iFrameCount = 0", "# begin intro",
            "audio = BlankClip(length=Round(3*fr),fps=fr)",
            "vid = ConvertToRGB32(ImageSource(\"/m/intro.png\",end=Round(3*fr),fps=fr))",
            "intro = ConvertToFormat(AudioDub(vid,audio).trim(Round(fr*0),Round(fr*3)),out)",
            "out = Dissolve(intro,out,10)", "iFrameCount = FrameCount(intro)", "# end intro",
            "imFrameCount = FrameCount(out)" }));
    EXPECT_EQ(r.rest,
        scriptLines({ "oFrameCount = 0", "# begin outro", "video = DirectShowSource(\"/m/outro.avi\")",
            "outro = ConvertToFormat(AudioDub(ConvertToRGB32(video).trim(Round(FrameRate(video)*0),"
            "Round(FrameRate(video)*0)),ConvertToRGB32(DirectShowSource(\"/m/outro.wav\"))),out)",
            "out = Dissolve(out,outro,10)", "oFrameCount = FrameCount(outro)", "# end outro",
            "imoFrameCount = FrameCount(out)", "# begin titles", "w = width(out)", "h = height(out)",
            "Lines = 2", "fontSize = 24", "fontName = \"Arial\"", "textColor = $80FFFF00",
            "haloColor = $FFFFFFFF", "x = 10", "y = 20", "y = y < 0 ? y : y + fontSize",
            "out = SubtitleEx(out, \"\"\"Line 1|Say \"hi\" now\"\"\", x, y, iFrameCount + (Round(0*fr)), "
            "iFrameCount + Round((5)*fr), fontName , \"bf(10,10)\", fontSize, textColor, haloColor)",
            "out = Logo(out,\"/m/logo.png\",iFrameCount + Round(0*fr),Round(fr*8),10,10,-1,5,6,30)",
            "# end titles", "# begin credits", "creditCount = 3", "creditSpeed = 1", "creditSpacing = 2.5",
            "creditFont = \"Arial\"", "creditTextColor = $00FF00", "creditHaloColor = $000000",
            "creditSize = 20", "creditTimeshift = 2", "creditEdgeWidth = 10",
            "startTime = Float(iFrameCount / fr) + creditTimeshift",
            "outlen = GetCreditLength(creditCount, creditSpacing, creditSize, creditSpeed, c = out) + "
            "creditTimeshift - (oFrameCount/fr)",
            "outlen = (outlen < 1) ? 1:outlen",
            "out = Dissolve(out, BlankClip(out, Int(fr * outlen) + 10), 10)",
            "out = AddCredit(out, \"Camera\", \"Ann\", startTime,creditSpacing, creditFont, creditSize, "
            "creditTextColor, creditHaloColor, creditSpeed,creditEdgeWidth)",
            "out = AddCredit(out, \"Sound\", \"Bob\", startTime,creditSpacing, creditFont, creditSize, "
            "creditTextColor, creditHaloColor, creditSpeed,creditEdgeWidth)",
            "out = AddCredit(out, \"Cut\", \"Cy\", startTime,creditSpacing, creditFont, creditSize, "
            "creditTextColor, creditHaloColor, creditSpeed,creditEdgeWidth)",
            "# end credits", "return out.FadeIO(2,2)" }));
}

// Sections without their element are off; "true", "no" and "" switch a section off.
TEST(PostScriptText, MissingOrDisabledSectionsAreOff)
{
    for (const char* text : { "<POST version='2'/>",
             "<POST version='2'><INTRO disabled='true'/><OUTRO disabled=''/><TITLES disabled='no'/>"
             "<CREDITS disabled='TRUE'/></POST>" }) {
        const pugi::xml_document doc = parse(text);
        const PostScript::Result r = PostScript::build(doc, QStringLiteral("/a"), QStringLiteral("/m/b.avs"));
        ASSERT_TRUE(r.made);
        // Both documents have to give this same script. The frame counts are set even with every
        // section off; iFrameCount and oFrameCount are then simply 0.
        EXPECT_EQ(r.introPart + r.rest,
            scriptLines({ "LoadPlugin(\"/a/scripts/SubtitleEx.dll\")", "out=Import(\"/m/b.avs\")",
                "fr=FrameRate(out)", "iFrameCount = 0", "imFrameCount = FrameCount(out)", "oFrameCount = 0",
                "imoFrameCount = FrameCount(out)", "return out.FadeIO(2,2)" }));
    }
    // An empty version means that there is nothing to build: made is false although an INTRO
    // element is present.
    const pugi::xml_document noVersion = parse("<POST version=''><INTRO/></POST>");
    EXPECT_FALSE(PostScript::build(noVersion, QStringLiteral("/a"), QStringLiteral("/m/b.avs")).made);
}

// A text that no script string can hold is refused, not written.
TEST(PostScriptText, RefusesATextThatWouldEndItsString)
{
    // Three quotes in a row end even a triple-quoted string, unlike the lone quote in the whole
    // project above, so no way of quoting is left. TITLES has no disabled attribute and still
    // counts as switched on, otherwise the text would not be looked at.
    const pugi::xml_document doc = parse("<POST version='1'><TITLES><TITLE><TEXT>\"\"\"); Evil(\"</TEXT></TITLE>"
                                         "</TITLES></POST>");
    EXPECT_THROW(PostScript::build(doc, QStringLiteral("/a"), QStringLiteral("/m/b.avs")), automation::Error);
}

// Numbers of any size in the documents still give scripts that read: whole
// numbers past the script's integers are written as floats.
TEST(ScriptNumbers, HugeValuesInTheDocumentsStillGiveAReadableScript)
{
    // Each number here lies outside the range of a 32-bit integer, with both signs and in
    // different places: time offsets, a position and a font size. The credit list is empty, so a
    // section without entries is covered too.
    const pugi::xml_document post = parse(
        "<POST version='1'><TITLES disabled='false' startOffset='2e18'><TITLE type='image' "
        "duration='5'><IMAGE left='-3e9' top='1e30'>/p.png</IMAGE></TITLE></TITLES>"
        "<CREDITS disabled='false' startOffset='-1e16'><CREDITLIST size='4e9'/></CREDITS></POST>");
    const PostScript::Result r = PostScript::build(post, QStringLiteral("/a"), QStringLiteral("/m/b.avs"));
    ASSERT_TRUE(r.made);
    // The value is written out in plain digits, and the ".0" at the end makes it a float literal.
    EXPECT_TRUE(r.rest.contains(QStringLiteral("Round(2000000000000000000.0*fr)"))) << r.rest.toStdString();
    // The builder returns one script in two parts, so they are joined before parsing. This checks
    // that the text can be read, not what it does when run.
    EXPECT_NO_THROW(avs::ScriptParser::parse(r.introPart + r.rest)) << r.rest.toStdString();

    // Only the oversized hflips changes its form: vflips and nturns fit and stay whole numbers, as
    // the ",2," and ",4)" around it show below.
    const pugi::xml_document multimedia = parse(
        "<MULTIMEDIA type='interleave'><INTERLEAVE>"
        "<TRANSITION type='in' name='Flip Turn'><PARAM vflips='2' hflips='1e38' nturns='4'/></TRANSITION>"
        "</INTERLEAVE></MULTIMEDIA>");
    EmbedScript::Sequences slides;
    slides.count = 2;
    slides.slides = { { 1, QStringLiteral("/m/1.jpg"), 2.5 }, { 2, QStringLiteral("/m/2.jpg"), 4 } };
    slides.skippedBefore = { 0, 0 };
    const QString script = EmbedScript::interleaveScript(
        EmbedScript::read(multimedia), slides, QStringLiteral("/a"), QStringLiteral("/m/e.avs"));
    // 1e38 has no exact double, so writing the nearest one out in full gives a row of nines and
    // further digits instead of zeros.
    EXPECT_TRUE(script.contains(QStringLiteral(",2,99999999999999997748809823456034029568.0,4)")))
        << script.toStdString();
    EXPECT_NO_THROW(avs::ScriptParser::parse(script)) << script.toStdString();
}

} // namespace
