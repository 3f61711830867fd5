#include "PostScript.h"

#include "ScriptText.h"
#include "XmlTextHelpers.h"

#include <QStringList>

#include <cmath>

using ScriptText::checkedColor;
using ScriptText::checkedNumber;
using ScriptText::number;
using ScriptText::numberOr;
using ScriptText::quoted;
using ScriptText::crlf;

using ScriptText::attribute;

namespace {


// A section is on when its element exists and its `disabled` is "false" in any case.
bool sectionOn(const pugi::xml_node& section)
{
    return section && attribute(section, "disabled", "false").toLower() == QLatin1String("false");
}

// A flag is on when its value is anything but "false" in any case.
bool flagOn(const pugi::xml_node& node, const char* name)
{
    return attribute(node, name, "false").toLower() != QLatin1String("false");
}

QString trackType(const pugi::xml_node& track)
{
    return track ? attribute(track, "srctype", "blank") : QStringLiteral("blank");
}

// The lines that make one intro or outro clip, ending with its expression in `expression`.
QString clipLines(const pugi::xml_node& clip, QString& expression)
{
    pugi::xml_node tracks[2];
    int count = 0;
    for (pugi::xml_node t = clip.child("TRACK"); t && count < 2; t = t.next_sibling("TRACK"))
        tracks[count++] = t;
    const QString type1 = trackType(tracks[0]);
    const QString type2 = trackType(tracks[1]);
    const QString path1 = quoted(GetNodeText(tracks[0]));
    const QString path2 = quoted(GetNodeText(tracks[1]));
    const double start = numberOr(attribute(clip, "start", "0.0"), 0);
    double end = numberOr(attribute(clip, "end", "0.0"), 0);
    const bool withSound = type2 == QLatin1String("audio") || type2 == QLatin1String("video");
    QString lines;
    if (type1 == QLatin1String("video")) {
        // Cut at the clip's own frame rate.
        lines += QStringLiteral("video = DirectShowSource(%1)").arg(path1) + crlf;
        const QString cut = QStringLiteral("ConvertToRGB32(video).trim(Round(FrameRate(video)*%1),"
                                           "Round(FrameRate(video)*%2))")
                                .arg(number(start), number(end));
        expression = withSound
            ? QStringLiteral("AudioDub(%1,ConvertToRGB32(DirectShowSource(%2)))").arg(cut, path2)
            : cut;
    } else if (type1 == QLatin1String("image") && withSound) {
        lines += QStringLiteral("audio = DirectShowSource(%1)").arg(path2) + crlf;
        lines += QStringLiteral("vid = ConvertToRGB32(ImageSource(%1,end=Round((AudioLengthF(audio)/"
                                "AudioRate(audio))*fr),fps=fr))")
                     .arg(path1)
            + crlf;
        expression = QStringLiteral("AudioDub(vid,audio).trim(Round(fr*%1),Round(fr*%2))")
                         .arg(number(start), number(end));
    } else if (type1 == QLatin1String("image")) {
        // A picture without sound shows from start to end, 10 seconds when no end is given.
        if (end == 0)
            end = start + 10;
        const QString length = number(end - start);
        lines += QStringLiteral("audio = BlankClip(length=Round(%1*fr),fps=fr)").arg(length) + crlf;
        lines += QStringLiteral("vid = ConvertToRGB32(ImageSource(%1,end=Round(%2*fr),fps=fr))")
                     .arg(path1, length)
            + crlf;
        expression = QStringLiteral("AudioDub(vid,audio).trim(Round(fr*0),Round(fr*%1))").arg(length);
    } else {
        expression = QStringLiteral("BlankClip()");
    }
    return lines;
}

QString section(const pugi::xml_node& node, bool intro)
{
    const QString word = intro ? QStringLiteral("intro") : QStringLiteral("outro");
    QString text = QStringLiteral("# begin %1").arg(word) + crlf;
    bool any = false;
    for (pugi::xml_node clip = node.child("CLIP"); clip; clip = clip.next_sibling("CLIP")) {
        QString expression;
        text += clipLines(clip, expression);
        text += QStringLiteral("%1 = ConvertToFormat(%2,out)").arg(word, expression) + crlf;
        text += (intro ? QStringLiteral("out = Dissolve(intro,out,10)")
                       : QStringLiteral("out = Dissolve(out,outro,10)"))
            + crlf;
        any = true;
    }
    // Without clips there is no clip to count; the count stays 0.
    if (any) {
        text += (intro ? QStringLiteral("iFrameCount = FrameCount(intro)")
                       : QStringLiteral("oFrameCount = FrameCount(outro)"))
            + crlf;
    }
    text += QStringLiteral("# end %1").arg(word) + crlf;
    return text;
}

QString baseFrame(const pugi::xml_node& node, bool titles)
{
    const QString base = attribute(node, "base", "main").toLower();
    if (base == QLatin1String("intro"))
        return titles ? QStringLiteral("0") : QStringLiteral("iFrameCount");
    if (base == QLatin1String("outro"))
        return titles ? QStringLiteral("imFrameCount") : QStringLiteral("imoFrameCount");
    return titles ? QStringLiteral("iFrameCount") : QStringLiteral("imFrameCount");
}

QString textTitle(const pugi::xml_node& title, const QString& base, double offset, double duration)
{
    const pugi::xml_node text = title.child("TEXT");
    QString body = GetNodeText(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList parts = body.isEmpty() ? QStringList() : body.split(QLatin1Char('\n'));
    const QString alphaText = ScriptText::titleAlpha(attribute(text, "opacity", "100"));
    const bool centered = flagOn(text, "centered");
    const QString effects
        = ScriptText::titleEffects(centered, flagOn(text, "bold"), flagOn(text, "italic"), flagOn(text, "underlined"));
    const QString halo = attribute(text, "haloColor", "");

    QString s;
    s += QStringLiteral("w = width(out)") + crlf;
    s += QStringLiteral("h = height(out)") + crlf;
    s += QStringLiteral("Lines = %1").arg(parts.size()) + crlf;
    s += QStringLiteral("fontSize = %1").arg(checkedNumber(attribute(text, "size", "20"), 20)) + crlf;
    s += QStringLiteral("fontName = %1").arg(quoted(attribute(text, "font", "Arial"))) + crlf;
    s += QStringLiteral("textColor = $%1%2")
             .arg(alphaText, checkedColor(attribute(text, "textColor", "FFFFFF"), QStringLiteral("FFFFFF")))
        + crlf;
    if (halo.isEmpty())
        s += QStringLiteral("haloColor = $FFFFFFFF") + crlf;
    else
        s += QStringLiteral("haloColor = $%1%2").arg(alphaText, checkedColor(halo, QStringLiteral("000000")))
            + crlf;
    if (centered) {
        s += QStringLiteral("x = w / 2") + crlf;
        s += QStringLiteral("y = (h - ((Lines-1) * FontSize)  + (fontSize/2)) / 2") + crlf;
    } else {
        s += QStringLiteral("x = %1").arg(checkedNumber(attribute(text, "left", "0"), 0)) + crlf;
        s += QStringLiteral("y = %1").arg(checkedNumber(attribute(text, "top", "0"), 0)) + crlf;
        s += QStringLiteral("y = y < 0 ? y : y + fontSize") + crlf;
    }
    s += QStringLiteral("out = SubtitleEx(out, %1, x, y, %2 + (Round(%3*fr)), %2 + Round((%4)*fr), "
                        "fontName , \"%5\", fontSize, textColor, haloColor)")
             .arg(quoted(parts.join(QLatin1Char('|'))), base, number(offset), number(offset + duration),
                  effects)
        + crlf;
    return s;
}

QString imageTitle(const pugi::xml_node& title, const QString& base, double offset, double duration)
{
    const pugi::xml_node image = title.child("IMAGE");
    const QString color = attribute(image, "transColor", "");
    const QString transparent
        = checkedColor(color, {}).isEmpty() ? QStringLiteral("-1") : QLatin1Char('$') + color;
    return QStringLiteral("out = Logo(out,%1,%2 + Round(%3*fr),Round(fr*%4),10,10,%5,%6,%7,%8)")
               .arg(quoted(GetNodeText(image)), base, number(offset), number(duration), transparent,
                   checkedNumber(attribute(image, "left", "0"), 0), checkedNumber(attribute(image, "top", "0"), 0),
                   checkedNumber(attribute(image, "tolerence", "100"), 100))
        + crlf;
}

QString titles(const pugi::xml_node& node)
{
    const QString base = baseFrame(node, true);
    const double offset = numberOr(attribute(node, "startOffset", "0.0"), 0);
    QString s = QStringLiteral("# begin titles") + crlf;
    for (pugi::xml_node title = node.child("TITLE"); title; title = title.next_sibling("TITLE")) {
        const QString type = attribute(title, "type", "text");
        const double duration = numberOr(attribute(title, "duration", "10.0"), 10);
        if (type == QLatin1String("text"))
            s += textTitle(title, base, offset, duration);
        else if (type == QLatin1String("image"))
            s += imageTitle(title, base, offset, duration);
    }
    return s + QStringLiteral("# end titles") + crlf;
}

QString credits(const pugi::xml_node& node)
{
    const QString base = baseFrame(node, false);
    const double shift = numberOr(attribute(node, "startOffset", "0.0"), 0);
    QString s = QStringLiteral("# begin credits") + crlf;
    for (pugi::xml_node list = node.child("CREDITLIST"); list; list = list.next_sibling("CREDITLIST")) {
        int count = 0;
        for (pugi::xml_node c = list.child("CREDIT"); c; c = c.next_sibling("CREDIT"))
            ++count;
        s += QStringLiteral("creditCount = %1").arg(count) + crlf;
        s += QStringLiteral("creditSpeed = %1").arg(checkedNumber(attribute(list, "speed", "1"), 1)) + crlf;
        s += QStringLiteral("creditSpacing = %1").arg(checkedNumber(attribute(list, "spacing", "2.5"), 2.5)) + crlf;
        s += QStringLiteral("creditFont = %1").arg(quoted(attribute(list, "font", "Arial"))) + crlf;
        s += QStringLiteral("creditTextColor = $%1")
                 .arg(checkedColor(attribute(list, "textColor", "FFFFFF"), QStringLiteral("FFFFFF")))
            + crlf;
        s += QStringLiteral("creditHaloColor = $%1")
                 .arg(checkedColor(attribute(list, "haloColor", "000000"), QStringLiteral("000000")))
            + crlf;
        s += QStringLiteral("creditSize = %1").arg(checkedNumber(attribute(list, "size", "20"), 20)) + crlf;
        s += QStringLiteral("creditTimeshift = %1").arg(number(shift)) + crlf;
        s += QStringLiteral("creditEdgeWidth = %1").arg(checkedNumber(attribute(list, "padding", "10"), 10)) + crlf;
        s += QStringLiteral("startTime = Float(%1 / fr) + creditTimeshift").arg(base) + crlf;
        s += QStringLiteral("outlen = GetCreditLength(creditCount, creditSpacing, creditSize, creditSpeed, "
                            "c = out) + creditTimeshift - (oFrameCount/fr)")
            + crlf;
        s += QStringLiteral("outlen = (outlen < 1) ? 1:outlen") + crlf;
        s += QStringLiteral("out = Dissolve(out, BlankClip(out, Int(fr * outlen) + 10), 10)") + crlf;
        for (pugi::xml_node c = list.child("CREDIT"); c; c = c.next_sibling("CREDIT")) {
            s += QStringLiteral("out = AddCredit(out, %1, %2, startTime,creditSpacing, creditFont, creditSize, "
                                "creditTextColor, creditHaloColor, creditSpeed,creditEdgeWidth)")
                     .arg(quoted(GetNodeText(c.child("TITLE"))), quoted(GetNodeText(c.child("NAME"))))
                + crlf;
        }
    }
    return s + QStringLiteral("# end credits") + crlf;
}

} // namespace

PostScript::Result PostScript::build(
    const pugi::xml_document& post, const QString& appFolder, const QString& mainScript)
{
    Result result;
    const pugi::xml_node root = post.child("POST");
    if (!root || GetXmlAttribute(root, QStringLiteral("version")).isEmpty())
        return result;
    result.made = true;

    QString s;
    s += QStringLiteral("LoadPlugin(%1)").arg(quoted(appFolder + QStringLiteral("/scripts/SubtitleEx.dll")))
        + crlf;
    s += QStringLiteral("out=Import(%1)").arg(quoted(mainScript)) + crlf;
    s += QStringLiteral("fr=FrameRate(out)") + crlf;
    s += QStringLiteral("iFrameCount = 0") + crlf;
    if (sectionOn(root.child("INTRO")))
        s += section(root.child("INTRO"), true);
    s += QStringLiteral("imFrameCount = FrameCount(out)") + crlf;
    result.introPart = s;

    QString r = QStringLiteral("oFrameCount = 0") + crlf;
    if (sectionOn(root.child("OUTRO")))
        r += section(root.child("OUTRO"), false);
    r += QStringLiteral("imoFrameCount = FrameCount(out)") + crlf;
    if (sectionOn(root.child("TITLES")))
        r += titles(root.child("TITLES"));
    if (sectionOn(root.child("CREDITS")))
        r += credits(root.child("CREDITS"));
    r += QStringLiteral("return out.FadeIO(2,2)") + crlf;
    result.rest = r;
    return result;
}
