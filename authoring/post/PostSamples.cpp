/*
 * Builds short AviSynth scripts as text, for trying an intro or outro, the titles or the credits
 * on their own. clip(), titles() and credits() share one pattern: the import line first, then
 * assignments in the order in which later lines use them, and at the end a return of the clip
 * built up in intro or out. Nothing is written to disk here; folder() and fileName() only give the
 * path parts for a caller that saves the text.
 */
#include "PostSamples.h"

#include "AppPath.h"
#include "ScriptText.h"

#include <QRegularExpression>
#include <QStringList>

using ScriptText::checkedNumber;
using ScriptText::crlf;
using ScriptText::number;
using ScriptText::numberOr;
using ScriptText::quoted;

namespace PostSamples {

namespace {

const QString importLine = QStringLiteral("Import (\"shared.avsi\")");

// A colour as typed (1 to 8 hexadecimal digits), or `fallback` for anything else.
QString hexOr(const QString& text, const QString& fallback)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    return hex.match(text).hasMatch() ? text : fallback;
}

QString clipMessage(const char* what, bool outro)
{
    return QStringLiteral("Please Choose %1 to use for the %2")
        .arg(QLatin1String(what), outro ? QStringLiteral("outro") : QStringLiteral("intro"));
}

} // namespace

// `missing` is written only on the early returns, so the caller must pass a valid pointer and
// clear it beforehand to tell an old message from a new one. An early return drops the lines
// gathered so far.
QString clip(const PostDocument::Clip& c, bool outro, QString* missing)
{
    using Kind = PostDocument::Clip::Kind;
    QString s = importLine + crlf;
    const QString emptyZero = QStringLiteral("0.0");
    switch (c.kind) {
    case Kind::Video: {
        if (c.videoName.isEmpty()) {
            *missing = clipMessage("a video file", outro);
            return {};
        }
        const QString start = number(numberOr(c.start.isEmpty() ? emptyZero : c.start, 0));
        // An empty end becomes 0, which AviSynth's Trim takes as up to the last frame, so a video
        // with no end time plays to its end.
        const QString end = number(numberOr(c.end.isEmpty() ? emptyZero : c.end, 0));
        // Cut at the clip's own frame rate, as the post-production script does.
        s += QStringLiteral("video = DirectShowSource(%1, pixel_type = \"RGB32\")").arg(quoted(c.videoName)) + crlf;
        s += QStringLiteral("intro = video.BilinearResize(320,240).Trim(Round(FrameRate(video)*%1),"
                            "Round(FrameRate(video)*%2)).FadeIO(10,10)")
                 .arg(start, end)
            + crlf;
        break;
    }
    case Kind::Image: {
        if (c.imageName.isEmpty()) {
            *missing = clipMessage("an image file", outro);
            return {};
        }
        const double start = numberOr(c.start.isEmpty() ? emptyZero : c.start, 0);
        // A still looks the same at any moment, so only the length counts: start 2 with an empty
        // end gives 10 - 2 = 8 seconds, and trim ends at frame 15 x 8 = 120.
        const double end = numberOr(c.end.isEmpty() ? QStringLiteral("10.0") : c.end, 10);
        s += QStringLiteral("vid =  ImageSource(%1,fps=15,pixel_type=\"RGB32\")").arg(quoted(c.imageName)) + crlf;
        s += QStringLiteral("intro =  AudioDub(vid.BilinearResize(320,240),BlankClip).trim(0,Round(15*%1))"
                            ".FadeIO(10,10)")
                 .arg(number(end - start))
            + crlf;
        break;
    }
    case Kind::ImageAudio: {
        if (c.imageWithAudioName.isEmpty() || c.audioName.isEmpty()) {
            *missing = clipMessage("an image file and audio file", outro);
            return {};
        }
        const QString start = number(numberOr(c.start.isEmpty() ? emptyZero : c.start, 0));
        const QString end = number(numberOr(c.end.isEmpty() ? emptyZero : c.end, 0));
        s += QStringLiteral("audio = DirectShowSource(%1)").arg(quoted(c.audioName)) + crlf;
        // The picture is made as long as the sound, at 15 frames a second, and the two are joined
        // before the cut, so they stay in step: start 1 and end 4 cut from frame 15 to frame 60.
        // All three values go in with one arg call, so a %2 inside a file name is not taken for a
        // marker.
        s += QStringLiteral("intro =  AudioDub(ImageSource(%1,end=Round((AudioLengthF(audio)/AudioRate(audio))*15),"
                            "fps=15,pixel_type=\"RGB32\").BilinearResize(320,240),audio).trim(0,FrameCount(audio))"
                            ".Trim(Round(15*%2),Round(15*%3)).FadeIO(10,10)")
                 .arg(quoted(c.imageWithAudioName), start, end)
            + crlf;
        break;
    }
    case Kind::None:
        break;
    }
    return s + QStringLiteral("return intro") + crlf;
}

QString titles(const PostDocument::Titles& t, const QString& appFolder)
{
    using Type = PostDocument::Titles::Type;
    QString s = importLine + crlf;
    s += QStringLiteral("LoadPlugin (%1)").arg(quoted(appFolder + QStringLiteral("/scripts/SubtitleEx.dll"))) + crlf;
    const QString duration = checkedNumber(t.duration, 10);
    // The one arg call fills both %1 markers, so the bars' length and the cut agree: 10 seconds
    // gives Round(15 * 10) in both.
    const QString bars = QStringLiteral("out = AudioDub(ColorBars(width = 320, height = 240), BlankClip(length = "
                                        "Round(15 * %1), width = 320, height = 240, fps = 15)).Trim(0, Round(15 * %1))")
                             .arg(duration)
        + crlf;
    if (t.type == Type::Image) {
        // hexOr with an empty fallback serves as the test: a readable colour such as FF00FF goes
        // in as $FF00FF, anything else as -1.
        const QString transparent = t.transColor.isEmpty() || hexOr(t.transColor, {}).isEmpty()
            ? QStringLiteral("-1")
            : QLatin1Char('$') + t.transColor;
        s += bars;
        s += QStringLiteral("out = Logo(out,%1,15*0,Round(15*%2),10,10,%3,%4,%5,%6)")
                 .arg(quoted(t.imageName), duration, transparent, checkedNumber(t.imageLeft, 0),
                     checkedNumber(t.imageTop, 0), checkedNumber(t.tolerence, 100))
            + crlf;
    } else if (t.type == Type::Text) {
        s += bars;
        // Splitting an empty string would give one empty part, so empty text is handled apart and
        // counts 0 lines. Hello and World split by CR LF count 2 and go to SubtitleEx as
        // Hello|World.
        const QStringList parts = t.text.isEmpty() ? QStringList() : t.text.split(QStringLiteral("\r\n"));
        const QString alpha = ScriptText::titleAlpha(t.opacity);
        s += QStringLiteral("w = width(out)") + crlf;
        s += QStringLiteral("h = height(out)") + crlf;
        s += QStringLiteral("Lines = %1").arg(parts.size()) + crlf;
        s += QStringLiteral("fontSize = %1").arg(checkedNumber(t.size, 20)) + crlf;
        s += QStringLiteral("fontName = %1").arg(quoted(t.font)) + crlf;
        s += QStringLiteral("textColor = $%1%2").arg(alpha, hexOr(t.textColor, QStringLiteral("FFFFFF"))) + crlf;
        const QString halo = hexOr(t.haloColor, {});
        if (halo.isEmpty())
            s += QStringLiteral("haloColor = $FFFFFFFF") + crlf;
        else
            s += QStringLiteral("haloColor = $%1%2").arg(alpha, halo) + crlf;
        if (t.centered) {
            s += QStringLiteral("x = w / 2") + crlf;
            // AviSynth ignores letter case in names, so FontSize is the fontSize set above. Two
            // lines at size 20 give (240 - 20 + 10) / 2 = 115.
            s += QStringLiteral("y = (h - ((Lines-1) * FontSize)  + (fontSize/2)) / 2") + crlf;
        } else {
            s += QStringLiteral("x = %1").arg(checkedNumber(t.left, 0)) + crlf;
            s += QStringLiteral("y = %1").arg(checkedNumber(t.top, 0)) + crlf;
            // A position of 0 or more moves down by one font size, so 12 at size 20 becomes 32; a
            // negative one is passed on as it is.
            s += QStringLiteral("y = y < 0 ? y : y + fontSize") + crlf;
        }
        s += QStringLiteral("out = SubtitleEx(out, %1, x, y, 0, -1, fontName , \"%2\", fontSize, textColor, haloColor)")
                 .arg(quoted(parts.join(QLatin1Char('|'))),
                     ScriptText::titleEffects(t.centered, t.bold, t.italic, t.underlined))
            + crlf;
    }
    return s + QStringLiteral("return out") + crlf;
}

QString credits(const PostDocument::Credits& c)
{
    QString s = importLine + crlf;
    s += QStringLiteral("w = 320") + crlf;
    s += QStringLiteral("h = 240") + crlf;
    s += QStringLiteral("fr = 15") + crlf;
    // The count goes into GetCreditLength below, so it has to match the number of AddCredit lines
    // the loop writes; both come from c.list.
    s += QStringLiteral("creditCount = %1").arg(c.list.size()) + crlf;
    s += QStringLiteral("creditSpeed = %1").arg(checkedNumber(c.speed, 1)) + crlf;
    s += QStringLiteral("creditSpacing = %1").arg(checkedNumber(c.spacing, 2.5)) + crlf;
    s += QStringLiteral("creditFont = %1").arg(quoted(c.font)) + crlf;
    s += QStringLiteral("creditTextColor = $%1").arg(hexOr(c.textColor, QStringLiteral("FFFFFF"))) + crlf;
    s += QStringLiteral("creditHaloColor = $%1").arg(hexOr(c.haloColor, QStringLiteral("000000"))) + crlf;
    s += QStringLiteral("creditSize = %1").arg(checkedNumber(c.size, 20)) + crlf;
    s += QStringLiteral("creditEdgeWidth = %1").arg(checkedNumber(c.padding, 10)) + crlf;
    s += QStringLiteral("outlen = GetCreditLength(creditCount,creditSpacing,creditSize,creditSpeed,h,fr)") + crlf;
    // The blank clip must exist before the loop, since each AddCredit line takes out and assigns
    // the result back to it. Credits are added in list order, and an empty list leaves the blank
    // clip alone.
    s += QStringLiteral("out = BlankClip(Int(fr * outlen), w, h, fps = fr)") + crlf;
    for (const PostDocument::Credit& credit : c.list) {
        s += QStringLiteral("out = AddCredit(out, %1, %2,  0, creditSpacing, creditFont, creditSize, "
                            "creditTextColor, creditHaloColor, creditSpeed, creditEdgeWidth)")
                 .arg(quoted(credit.title), quoted(credit.name))
            + crlf;
    }
    return s + QStringLiteral("return out") + crlf;
}

QString folder()
{
    return GetUserDataPath() + QStringLiteral("/samples");
}

QString fileName(const char* section)
{
    return QStringLiteral("%1_sample.avs").arg(QLatin1String(section));
}

} // namespace PostSamples
