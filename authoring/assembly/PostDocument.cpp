/*
 * Converts between the text of a POST document and the fields for its intro, titles, outro and
 * credits. Reading checks the text first and then fills the fields section by section, with
 * fallbacks for attributes that are absent; writing builds a new document from the same fields.
 * Intro and outro share one pair of helpers, in which the number and types of the tracks stand for
 * the clip's kind. Attribute and element names are the contract between both directions, so a name
 * changed on one side has to change on the other. Each "disabled" attribute holds the opposite of
 * a show field.
 */
#include "PostDocument.h"

#include "ScriptText.h"
#include "XmlTextHelpers.h"

#include <pugixml.hpp>

using ScriptText::attribute;

namespace {


// Appends without looking for an attribute of the same name, so each name may be set only once per
// node. The value is copied into the document, which lets the temporary UTF-8 bytes go at the end
// of the line.
void set(pugi::xml_node& node, const char* name, const QString& value)
{
    node.append_attribute(name).set_value(value.toUtf8().constData());
}

// Paths and free text go into CDATA, where characters such as & and < stand as they are instead of
// as entities.
void cdata(pugi::xml_node parent, const QString& text)
{
    parent.append_child(pugi::node_cdata).set_value(text.toUtf8().constData());
}

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Derives the clip's kind from its tracks: two mean a picture with sound, one is a picture or a
// video by its srctype. A section that is absent leaves the clip as it was.
void readClip(const pugi::xml_node& section, PostDocument::Clip& clip)
{
    if (!section)
        return;
    // Only "false", in any case, shows the section; another value hides it, while a missing
    // attribute falls back to shown.
    clip.show = attribute(section, "disabled", "false").toLower() == QLatin1String("false");
    const pugi::xml_node c = section.child("CLIP");
    clip.start = attribute(c, "start", "");
    clip.end = attribute(c, "end", "");
    QList<pugi::xml_node> tracks;
    for (pugi::xml_node t = c.child("TRACK"); t; t = t.next_sibling("TRACK"))
        tracks << t;
    // The count alone settles the kind; srctype then says which name each track fills, so the two
    // may come in either order.
    if (tracks.size() == 2) {
        clip.kind = PostDocument::Clip::Kind::ImageAudio;
        for (const pugi::xml_node& t : tracks) {
            const QString type = attribute(t, "srctype", "");
            if (type == QLatin1String("image"))
                clip.imageWithAudioName = GetNodeText(t);
            else if (type == QLatin1String("audio"))
                clip.audioName = GetNodeText(t);
        }
    } else if (tracks.size() == 1) {
        // One track of some other type, such as sound alone, changes neither the kind nor a name.
        const QString type = attribute(tracks[0], "srctype", "");
        if (type == QLatin1String("image")) {
            clip.kind = PostDocument::Clip::Kind::Image;
            clip.imageName = GetNodeText(tracks[0]);
        } else if (type == QLatin1String("video")) {
            clip.kind = PostDocument::Clip::Kind::Video;
            clip.videoName = GetNodeText(tracks[0]);
        }
    } else {
        // No track, or more than two: no type is chosen.
        clip.kind = PostDocument::Clip::Kind::None;
    }
}

// Writes only the names that belong to the clip's current kind; names held for other kinds do not
// reach the document. The section and its CLIP are written even when there is no file, so start
// and end are kept.
void writeClip(pugi::xml_node root, const char* name, const PostDocument::Clip& clip)
{
    using Kind = PostDocument::Clip::Kind;
    // Gathered before the section is made, because its "disabled" attribute depends on whether
    // there are tracks.
    QList<std::pair<const char*, QString>> tracks;
    if (clip.kind == Kind::Video && !clip.videoName.isEmpty())
        tracks.append({ "video", clip.videoName });
    if (clip.kind == Kind::Image && !clip.imageName.isEmpty())
        tracks.append({ "image", clip.imageName });
    // Both names or neither: a lone image track would be read back as a plain picture, since
    // readClip goes by the number of tracks.
    if (clip.kind == Kind::ImageAudio && !clip.imageWithAudioName.isEmpty() && !clip.audioName.isEmpty()) {
        tracks.append({ "image", clip.imageWithAudioName });
        tracks.append({ "audio", clip.audioName });
    }
    pugi::xml_node section = root.append_child(name);
    // A section without a file is switched off whatever its tick box says.
    set(section, "disabled", flag(!clip.show || tracks.isEmpty()));
    pugi::xml_node c = section.append_child("CLIP");
    set(c, "start", clip.start);
    set(c, "end", clip.end);
    for (const auto& [type, path] : tracks) {
        pugi::xml_node t = c.append_child("TRACK");
        set(t, "srctype", QString::fromLatin1(type));
        cdata(t, path);
    }
}

} // namespace

// Leaves the fields untouched until the text has parsed and its version is found, so Empty,
// Corrupt and NoVersion change nothing. After that, sections that are absent keep the values their
// fields already had.
PostDocument::ReadResult PostDocument::read(const QString& text)
{
    if (text.isEmpty())
        return ReadResult::Empty;
    pugi::xml_document doc;
    const QByteArray bytes = text.toUtf8();
    // The encoding is stated because the bytes were just made as UTF-8, so the parser need not
    // detect it.
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
        return ReadResult::Corrupt;
    const pugi::xml_node root = doc.child("POST");
    // A different root element and a missing or empty version give the same answer. The version's
    // value is not compared with anything.
    if (!root || attribute(root, "version", "").isEmpty())
        return ReadResult::NoVersion;

    readClip(root.child("INTRO"), intro);

    if (const pugi::xml_node t = root.child("TITLES")) {
        titles.show = attribute(t, "disabled", "false").toLower() == QLatin1String("false");
        titles.offset = attribute(t, "startOffset", "0.0");
        titles.base = attribute(t, "base", "main");
        const pugi::xml_node title = t.child("TITLE");
        titles.duration = attribute(title, "duration", "10.0");
        const QString type = attribute(title, "type", "").toLower();
        // A missing or unknown type counts as Neither, and then no text or image fields are read.
        titles.type = type == QLatin1String("text") ? Titles::Type::Text
            : type == QLatin1String("image")        ? Titles::Type::Image
                                                    : Titles::Type::Neither;
        if (titles.type == Titles::Type::Text) {
            const pugi::xml_node x = title.child("TEXT");
            // Here a missing attribute means off, and only "true", in any case, switches the style
            // on.
            auto on = [&x](const char* name) { return attribute(x, name, "false").toLower() == QLatin1String("true"); };
            titles.bold = on("bold");
            titles.underlined = on("underlined");
            titles.italic = on("italic");
            titles.centered = on("centered");
            titles.left = attribute(x, "left", "0");
            titles.top = attribute(x, "top", "0");
            titles.size = attribute(x, "size", "20");
            titles.opacity = attribute(x, "opacity", "100");
            titles.textColor = attribute(x, "textColor", "FFFFFF");
            titles.haloColor = attribute(x, "haloColor", "");
            titles.font = attribute(x, "font", "Arial");
            QString body = GetNodeText(x);
            // Line ends are first brought to LF and then to CR LF. Without the first step an
            // existing CR LF would end up as CR CR LF; with it, "a", CR LF, "b", LF, "c" gets CR
            // LF in both places.
            body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            titles.text = body;
        } else if (titles.type == Titles::Type::Image) {
            const pugi::xml_node x = title.child("IMAGE");
            titles.imageLeft = attribute(x, "left", "0");
            titles.imageTop = attribute(x, "top", "0");
            // The attribute is spelled this way in write as well; a change on one side alone would
            // make saved values fall back to 100.
            titles.tolerence = attribute(x, "tolerence", "100");
            titles.transColor = attribute(x, "transColor", "");
            titles.imageName = GetNodeText(x);
        }
    }

    readClip(root.child("OUTRO"), outro);

    if (const pugi::xml_node c = root.child("CREDITS")) {
        credits.show = attribute(c, "disabled", "false").toLower() == QLatin1String("false");
        credits.offset = attribute(c, "startOffset", "0.0");
        const pugi::xml_node list = c.child("CREDITLIST");
        credits.size = attribute(list, "size", "20");
        credits.font = attribute(list, "font", "Arial");
        credits.textColor = attribute(list, "textColor", "FFFFFF");
        credits.haloColor = attribute(list, "haloColor", "000000");
        credits.padding = attribute(list, "padding", "10");
        credits.spacing = attribute(list, "spacing", "2.5");
        credits.speed = attribute(list, "speed", "1");
        // Pairs are added behind those the list already holds, in document order, which is the
        // order write puts them out in again.
        for (pugi::xml_node credit = list.child("CREDIT"); credit; credit = credit.next_sibling("CREDIT"))
            credits.list.append({ GetNodeText(credit.child("TITLE")), GetNodeText(credit.child("NAME")) });
    }
    return ReadResult::Read;
}

// Puts OUTRO before TITLES, which does not matter to read, as it finds each section by name. Some
// attributes, such as "delay" and "align", get fixed values here that read does not take up.
QString PostDocument::write() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("POST");
    set(root, "version", QStringLiteral("1"));
    writeClip(root, "INTRO", intro);
    writeClip(root, "OUTRO", outro);

    pugi::xml_node t = root.append_child("TITLES");
    set(t, "disabled", flag(!titles.show));
    set(t, "startOffset", titles.offset);
    set(t, "base", titles.base);
    // Without a type there is no TITLE element, so the duration is not stored either and reads
    // back as 10.0.
    if (titles.type != Titles::Type::Neither) {
        pugi::xml_node title = t.append_child("TITLE");
        const bool text = titles.type == Titles::Type::Text;
        set(title, "type", text ? QStringLiteral("text") : QStringLiteral("image"));
        set(title, "duration", titles.duration);
        set(title, "delay", QStringLiteral("0"));
        // Only the fields of the chosen type are written; those of the other are left out of the
        // document.
        if (text) {
            pugi::xml_node x = title.append_child("TEXT");
            set(x, "size", titles.size);
            set(x, "bold", flag(titles.bold));
            set(x, "italic", flag(titles.italic));
            set(x, "underlined", flag(titles.underlined));
            set(x, "centered", flag(titles.centered));
            set(x, "left", titles.left);
            set(x, "top", titles.top);
            set(x, "opacity", titles.opacity);
            set(x, "font", titles.font);
            set(x, "textColor", titles.textColor);
            set(x, "haloColor", titles.haloColor);
            // The parser turns CR LF into LF when the document is loaded, which is why read
            // restores the CR LF afterwards.
            cdata(x, titles.text);
        } else {
            pugi::xml_node x = title.append_child("IMAGE");
            set(x, "left", titles.imageLeft);
            set(x, "top", titles.imageTop);
            set(x, "transColor", titles.transColor);
            set(x, "tolerence", titles.tolerence);
            cdata(x, titles.imageName);
        }
    }

    pugi::xml_node c = root.append_child("CREDITS");
    set(c, "disabled", flag(!credits.show));
    set(c, "base", QStringLiteral("main"));
    set(c, "startOffset", credits.offset);
    // The look of the credits sits on the list and applies to all its entries; a single CREDIT
    // carries only its two texts.
    pugi::xml_node list = c.append_child("CREDITLIST");
    set(list, "delay", QStringLiteral("0.0"));
    set(list, "spacing", credits.spacing);
    set(list, "speed", credits.speed);
    set(list, "padding", credits.padding);
    set(list, "align", QStringLiteral("outer"));
    set(list, "font", credits.font);
    set(list, "size", credits.size);
    set(list, "textColor", credits.textColor);
    set(list, "haloColor", credits.haloColor);
    set(list, "bold", QStringLiteral("false"));
    set(list, "italic", QStringLiteral("false"));
    set(list, "underlined", QStringLiteral("false"));
    set(list, "opacity", QStringLiteral("100"));
    for (const Credit& credit : credits.list) {
        pugi::xml_node e = list.append_child("CREDIT");
        // Both elements are written even when a text is empty, so each entry keeps its title and
        // name as a pair.
        cdata(e.append_child("TITLE"), credit.title);
        cdata(e.append_child("NAME"), credit.name);
    }
    return QString::fromUtf8(XmlBytes(doc));
}

// Takes red from the lowest byte, green from the next and blue from the third, and writes them in
// the web's order: 0x336699 gives "996633". The highest byte is ignored. Each part is padded to
// two digits, so that 0x0000FF gives "FF0000" and not a shorter text.
QString WebRGBString(quint32 colour, bool withHash)
{
    const QString digits = QStringLiteral("%1%2%3")
                               .arg(colour & 0xFF, 2, 16, QLatin1Char('0'))
                               .arg((colour >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                               .arg((colour >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                               .toUpper();
    return withHash ? QLatin1Char('#') + digits : digits;
}
