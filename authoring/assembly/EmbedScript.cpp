#include "EmbedScript.h"

#include "BuildDocuments.h"

#include "ScriptText.h"
#include "TransitionFilters.h"
#include "XmlTextHelpers.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

using ScriptText::number;
using ScriptText::numberOr;
using ScriptText::quoted;
using ScriptText::crlf;

using ScriptText::attribute;

namespace {


double decimal(const pugi::xml_node& node, const char* name, double fallback)
{
    return numberOr(attribute(node, name, ""), fallback);
}

int clamp16(double v)
{
    return int(std::clamp(v, -32768.0, 32767.0));
}

// Whole, rounded down.
int wholeDown(const pugi::xml_node& node, const char* name, int fallback)
{
    return clamp16(std::floor(numberOr(attribute(node, name, ""), fallback)));
}

// Whole, nearest, halves to even.
int wholeNearest(const pugi::xml_node& node, const char* name, int fallback)
{
    return clamp16(std::nearbyint(numberOr(attribute(node, name, ""), fallback)));
}

double r3(double v)
{
    return std::nearbyint(v * 1000.0) / 1000.0;
}

struct Call {
    QString filter;
    QString arguments;
};

// The filter call as the chain writes it: no transition is a plain splice without overlap.
Call settle(const QString& filter, const QString& params)
{
    if (filter.isEmpty())
        return {QStringLiteral("Dissolve"), QStringLiteral(", trLen>FrameCount(tc)?FrameCount(tc):trLen") + params};
    if (filter == QLatin1String("None"))
        return {QStringLiteral("AlignedSplice"), {}};
    return {filter, QStringLiteral(", trLen>FrameCount(tc)?FrameCount(tc):trLen") + params};
}

} // namespace

EmbedScript::Settings EmbedScript::read(const pugi::xml_document& multimedia)
{
    Settings s;
    const pugi::xml_node root = multimedia.child("MULTIMEDIA");
    s.kind = attribute(root, "type", "interleave");
    if (const pugi::xml_node image = root.child("VIDEOIMAGE"))
        s.stillImage = GetNodeText(image);
    if (s.kind == QLatin1String("interleave")) {
        const pugi::xml_node il = root.child("INTERLEAVE");
        s.startOffset = decimal(il, "startOffset", 5);
        s.duration = decimal(il, "duration", 10);
        s.repeat = attribute(il, "repeat", "false") != QLatin1String("false");
        s.repetitions = s.repeat ? wholeNearest(il, "repetitions", 0) : 0;
        s.gapDuration = wholeNearest(il, "gapDuration", 10);
        s.transitionLength = decimal(il, "transitionLength", 0.5);
        pugi::xml_node in, out;
        for (pugi::xml_node t = il.child("TRANSITION"); t; t = t.next_sibling("TRANSITION")) {
            const QString type = GetXmlAttribute(t, QStringLiteral("type"));
            if (!in && type == QLatin1String("in"))
                in = t;
            if (!out && type == QLatin1String("out"))
                out = t;
        }
        s.inName = attribute(in, "name", "Dissolve");
        s.outName = attribute(out, "name", "Dissolve");
        s.inFilter = TransitionFilters::GetTransitionFilter(s.inName);
        s.outFilter = TransitionFilters::GetTransitionFilter(s.outName);
        s.inArguments = TransitionFilters::GetTransitionParams(s.inName, in.child("PARAM"));
        s.outArguments = TransitionFilters::GetTransitionParams(s.outName, out.child("PARAM"));
    } else if (s.kind == QLatin1String("overlay")) {
        const pugi::xml_node ov = root.child("OVERLAY");
        s.width = wholeDown(ov, "width", 160);
        s.height = wholeDown(ov, "height", 120);
        s.left = wholeDown(ov, "left", 0);
        s.top = wholeDown(ov, "top", 0);
        s.opacity = std::clamp(wholeDown(ov, "opacity", 100), 0, 100) / 100.0;
        s.trimLeft = wholeNearest(ov, "trimLeft", 0);
        s.trimTop = wholeNearest(ov, "trimTop", 0);
        s.trimRight = wholeNearest(ov, "trimRight", 0);
        s.trimBottom = wholeNearest(ov, "trimBottom", 0);
        s.composite = attribute(ov, "composite", "none");
        const pugi::xml_node key = ov.child("COMPOSITE").child("CHROMAKEY");
        s.low = wholeDown(key, "low", 96);
        s.high = wholeDown(key, "high", 210);
        s.gamma = decimal(key, "gamma", 1);
        s.mode = attribute(key, "compositeMode", "Multiply");
        for (pugi::xml_node c = ov.child("COMPOSITE").child("STANDARD").child("COLOR"); c;
             c = c.next_sibling("COLOR")) {
            const QString clr = GetNodeText(c);
            if (clr.trimmed().isEmpty())
                continue;
            // Only colours the script can read as one: six hexadecimal digits.
            if (ScriptText::checkedColor(clr.trimmed(), {}).isEmpty())
                continue;
            s.colors.append({clr.trimmed(), wholeNearest(c, "tolerance", 20)});
        }
    }
    return s;
}

EmbedScript::Sequences EmbedScript::sequences(
    const pugi::xml_document* sequencesXml, const std::function<QString(int)>& slideFileName)
{
    Sequences result;
    if (!sequencesXml)
        return result;
    double skipped = 0;
    int index = 0;
    for (pugi::xml_node seq = sequencesXml->child("SEQUENCES").child("SEQUENCE"); seq;
         seq = seq.next_sibling("SEQUENCE")) {
        ++index;
        double number = -1;
        double time = 0;
        for (pugi::xml_node action = seq.child("ACTION"); action; action = action.next_sibling("ACTION")) {
            const QString type = GetXmlAttribute(action, QStringLiteral("type"));
            if (type == QLatin1String("slidenumber"))
                number = std::nearbyint(numberOr(GetNodeText(action.child("PARAM")), -1));
            else if (type == QLatin1String("slideduration"))
                time = numberOr(GetNodeText(action.child("PARAM")), 0);
        }
        const QString picture = number >= 0 && slideFileName ? slideFileName(int(number)) : QString();
        if (picture.isEmpty()) {
            skipped += time;
            continue;
        }
        result.slides.append({index, picture, time});
        result.skippedBefore.append(skipped);
        skipped = 0;
    }
    result.count = index;
    result.skippedAfter = skipped;
    return result;
}

QString EmbedScript::slidesScript(const Settings& s, const Sequences& slides, const QString& appFolder,
    const QString& mainScript, bool isPreview)
{
    QString t;
    t += QStringLiteral("Import (%1)").arg(quoted(appFolder + QStringLiteral("/scripts/shared.avsi"))) + crlf;
    t += crlf;
    t += QStringLiteral("out=Import(%1)").arg(quoted(mainScript)) + crlf;
    // Each picture starts at its slide's place in the recording (the time of left-out
    // slides before it included), counted in whole frames from the start so that rounding
    // never adds up; the last one lasts to the recording's end.
    std::vector<qint64> starts;
    double elapsed = 0;
    for (qsizetype k = 0; k < slides.slides.size(); ++k) {
        elapsed += slides.skippedBefore.value(k);
        const qint64 frame = elapsed > 0 ? std::llround(std::min(elapsed * 15, 1e12)) : 0;
        starts.push_back(k == 0 ? 0 : std::max(starts.back(), frame));
        elapsed += slides.slides[k].time;
    }
    if (!slides.slides.isEmpty())
        t += QStringLiteral("slidesEnd = Round(FrameCount(out) * 15.0 / FrameRate(out))") + crlf;
    QStringList names;
    for (qsizetype k = 0; k < slides.slides.size(); ++k) {
        const Slide& slide = slides.slides[k];
        const bool last = k + 1 == slides.slides.size();
        const qint64 frames = last ? 1 : starts[size_t(k) + 1] - starts[size_t(k)];
        if (frames <= 0)
            continue; // shorter than a frame: the next picture covers its place
        // The last picture keeps one frame more than the recording needs; the list is cut
        // to the recording's length below.
        const QString end = last ? QStringLiteral("(slidesEnd>%1?slidesEnd-%1:0)").arg(starts[size_t(k)])
                                 : QString::number(frames - 1);
        t += QStringLiteral("slide%1 = ImageSource(%2, fps = 15, pixel_type = \"RGB32\", end=%3)")
                 .arg(slide.index)
                 .arg(quoted(slide.picture), end)
            + crlf;
        names << QStringLiteral("slide%1").arg(slide.index);
    }
    const QString list = names.join(QStringLiteral("++"));
    if (s.kind == QLatin1String("slidesonly")) {
        t += QStringLiteral("out = AudioDubEx((%1).BilinearResize(Width(out),Height(out)).ChangeFPS(out)"
                            ".Trim(0,-FrameCount(out)), out)")
                 .arg(list)
            + crlf;
        return t + QStringLiteral("return out") + crlf;
    }
    t += QStringLiteral("slides = AudioDubEx((%1).BilinearResize(Width(out),Height(out)).ChangeFPS(out)"
                        ".Trim(0,-FrameCount(out)), out)")
             .arg(list)
        + crlf;
    const QString size = QStringLiteral("%1, %2").arg(s.width).arg(s.height);
    const QString crop = QStringLiteral(".Crop(%1,%2,-%3,-%4)").arg(s.trimLeft).arg(s.trimTop).arg(s.trimRight).arg(s.trimBottom);
    const QString pos = QStringLiteral("%1, %2").arg(s.left).arg(s.top);
    const QString opacity = number(s.opacity);
    const QString key = QStringLiteral("%1, %2, %3, False, %4").arg(s.low).arg(s.high).arg(number(s.gamma), quoted(s.mode));
    if (s.composite == QLatin1String("none")) {
        t += QStringLiteral("sm = out.BicubicResize(%1)%2").arg(size, crop) + crlf;
        t += QStringLiteral("out = Overlay(slides, sm, %1,opacity=%2)").arg(pos, opacity) + crlf;
    } else if (s.composite == QLatin1String("greenscreen") || s.composite == QLatin1String("bluescreen")) {
        const QString source = s.composite == QLatin1String("greenscreen")
            ? QStringLiteral("out")
            : QStringLiteral("MergeRGB(out,ShowBlue(out),ShowGreen(out))");
        t += QStringLiteral("key = GetAlphaMask(%1, %2).ConvertToRGB32().BicubicResize(%3)%4").arg(source, key, size, crop)
            + crlf;
        t += QStringLiteral("out = Overlay(slides, out.BicubicResize(%1)%2, %3, key,opacity=%4)").arg(size, crop, pos, opacity)
            + crlf;
    } else if (s.composite == QLatin1String("standard")) {
        t += QStringLiteral("sm = out.BicubicResize(%1)%2").arg(size, crop) + crlf;
        t += (isPreview ? QStringLiteral("key = ResetMask(sm)") : QStringLiteral("key = ResetMask(out.Blur(1))")) + crlf;
        for (const Settings::TransColor& c : s.colors)
            t += QStringLiteral("key = ColorKeyMask(key,$%1,%2)").arg(c.clr).arg(c.tolerance) + crlf;
        if (isPreview)
            t += QStringLiteral("out = Overlay(Slides, sm, %1, ShowAlpha(key).Blur(1), opacity = %2)").arg(pos, opacity) + crlf;
        else
            t += QStringLiteral("out = Overlay(Slides, sm, %1, ShowAlpha(key).Blur(1).BicubicResize(%2)%3, opacity = %4)")
                     .arg(pos, size, crop, opacity)
                + crlf;
    }
    return t + QStringLiteral("return out") + crlf;
}

QString EmbedScript::interleaveScript(
    const Settings& s, const Sequences& slides, const QString& appFolder, const QString& mainScript)
{
    double transitionLength = s.transitionLength;
    if (s.startOffset > 0 && transitionLength > s.startOffset)
        transitionLength = s.startOffset;
    const Call in = settle(s.inFilter, s.inArguments);
    const Call out = settle(s.outFilter, s.outArguments);
    const QString inSuffix = in.filter == QLatin1String("AlignedSplice") ? QStringLiteral("-trLen") : QString();
    const QString outSuffix = out.filter == QLatin1String("AlignedSplice") ? QStringLiteral("-trLen") : QString();
    auto outLines = [&out](const QString& blackLength) {
        return QStringLiteral("tc = b.Trim2(0, %1)").arg(blackLength) + crlf
            + QStringLiteral("ovlay = %1(ovlay, tc%2)").arg(out.filter, out.arguments) + crlf;
    };
    auto inLines = [&in](int i) {
        return QStringLiteral("tc = slide%1.Trim2(0,slideLen%1)").arg(i) + crlf
            + QStringLiteral("ovlay = %1(ovlay ,tc%2)").arg(in.filter, in.arguments) + crlf;
    };

    // A slide's clip carries the frames its transitions overlap (none for a plain splice),
    // so that its picture stands whole for its own length.
    const QString inOverlap = in.filter == QLatin1String("AlignedSplice") ? QString() : QStringLiteral("-trLen");

    QString t;
    t += QStringLiteral("LoadPlugin(%1)").arg(quoted(appFolder + QStringLiteral("/scripts/TransAll.dll"))) + crlf;
    t += QStringLiteral("Import(%1)").arg(quoted(appFolder + QStringLiteral("/scripts/jdl-util.avsi"))) + crlf;
    t += QStringLiteral("out=Import(%1)").arg(quoted(mainScript)) + crlf;
    t += QStringLiteral("fr = FrameRate(out)") + crlf;
    t += QStringLiteral("trLen = Round(%1 * fr)").arg(number(transitionLength)) + crlf;
    t += QStringLiteral("trLen =  trLen<2?2:trLen") + crlf;

    // Every stretch of black is measured from the recording's start: from where the last
    // picture began, less the frames it stands, to where the next one begins. Rounding to
    // frames then never adds up, and each picture comes within a frame of its time.
    QString shownAt; // the last picture's start and length, in seconds as written
    QString shownFor;
    const auto blackUntil = [&](double at) {
        return QStringLiteral("Round(%1 * fr)-Round(%2 * fr)-Round(%3*fr)").arg(number(r3(at)), shownAt, shownFor);
    };

    QString chain;
    double carry = 0;
    double elapsed = 0; // where the slide's own time starts in the recording
    for (qsizetype k = 0; k < slides.slides.size(); ++k) {
        const Slide& slide = slides.slides[k];
        const int i = slide.index;
        const double d = slide.time;
        // The time of slides left out before this one stays black.
        carry += slides.skippedBefore.value(k);
        elapsed += slides.skippedBefore.value(k);
        const double period = s.duration + s.gapDuration;
        // No repetition is shown for less than the shortest time any slide is
        // shown, so a slide holds at most d / MinimumSlideDuration of them: a
        // far-off start or a tiny period must not make a script of millions.
        const double fit = period > 0 ? std::floor((d - s.startOffset) / period) : 0;
        const double room = std::floor(std::max(d, 0.0) / BuildDocuments::MinimumSlideDuration);
        const int maxCount = clamp16(std::min(fit, room));
        int count = s.repetitions;
        if (s.repeat && count == 0)
            count = maxCount;
        if (count > maxCount)
            count = maxCount;
        t += QStringLiteral("slide%1 = ConvertToFormat(AudioDub(ImageSource(%2, fps = fr, pixel_type = \"RGB32\"), "
                            "BlankClip),out)")
                 .arg(i)
                 .arg(quoted(slide.picture))
            + crlf;
        double len = s.duration;
        double offset = s.startOffset;
        if (offset + s.duration > d) {
            offset = qMax(0.0, d - s.duration);
            len = d - offset;
        }
        bool shortened = false;
        if (len + transitionLength > d) {
            len = d - transitionLength;
            shortened = true;
        }
        if (len < 0)
            len = 0;
        const QString lenText = number(r3(len));
        t += QStringLiteral("slideLen%1 = Round(%2*fr)+(trLen * 2)%3%4").arg(i).arg(lenText, inSuffix, outSuffix)
            + crlf;
        const double first = elapsed + std::max(offset, 0.0);
        if (chain.isEmpty() && (offset > 0 || carry > 0)) {
            // A black lead-in, then the slide comes in.
            chain += QStringLiteral("ovlay = b.Trim2(0,Round(%1 * fr))").arg(number(r3(first))) + crlf;
            chain += QStringLiteral("tc = slide%1.Trim2(0,slideLen%1)").arg(i) + crlf;
            chain += QStringLiteral("ovlay = %1(ovlay , tc%2)").arg(in.filter, in.arguments) + crlf;
        } else if (chain.isEmpty()) {
            // Nothing before it to come in from.
            chain += QStringLiteral("ovlay = slide%1.Trim2(0,slideLen%1%2)").arg(i).arg(inOverlap) + crlf;
        } else {
            if (offset > 0 || carry > 0)
                chain += outLines(blackUntil(first));
            chain += inLines(i);
        }
        shownAt = number(r3(first));
        shownFor = lenText;
        for (int n = 1; n < count; ++n) {
            const double next = first + n * (len + s.gapDuration);
            chain += outLines(blackUntil(next));
            chain += inLines(i);
            shownAt = number(r3(next));
        }
        const int shown = count >= 2 ? count : 1;
        carry = d - (shown * len + (shown - 1) * s.gapDuration + offset);
        if (carry < 0 || shortened)
            carry = 0;
        elapsed += d;
    }
    carry += slides.skippedAfter;
    elapsed += slides.skippedAfter;
    if (!slides.slides.isEmpty()) {
        t += QStringLiteral("b = Blackness(slide%1)").arg(slides.slides.first().index) + crlf;
        if (carry > 0)
            chain += outLines(blackUntil(elapsed));
        chain += QStringLiteral("out = Overlay(out,ovlay ,mask=showalpha(ovlay))") + crlf;
    }
    return t + crlf + chain + crlf + QStringLiteral("return out");
}
