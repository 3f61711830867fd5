// The MULTIMEDIA document (the layout of slides beside the video), stored in
// the project file. The Multimedia dialog reads it, and the script builder
// reads it into the layout script's settings and writes the script.
#include "EmbedScript.h"
#include "FuzzSupport.h"
#include "MultimediaDocument.h"
#include "ScriptCheck.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

void readAs(const QString& xml, MultimediaDocument::Reader reader)
{
    QString why;
    const std::optional<MultimediaDocument> document = MultimediaDocument::fromXml(xml, reader, &why);
    if (!document)
        return;
    // The writer promises a document that always reads back.
    const QString written = document->toXml();
    if (!MultimediaDocument::fromXml(written, reader, &why)) {
        std::fprintf(stderr, "written MULTIMEDIA does not read back: %s\n%s\n", qPrintable(why),
                     qPrintable(written));
        std::abort();
    }
    // Confirming the transition options applies their limits to the values read.
    for (const MultimediaDocument::Transition* t : {&document->transitionIn, &document->transitionOut})
        if (t->param)
            t->param->clamped(document->transitionLength);
}

// Three timed slides, as the build documents give them.
const pugi::xml_document& sequences()
{
    static pugi::xml_document document;
    if (!document.first_child()) {
        document.load_string(
            "<SEQUENCES>"
            "<SEQUENCE><ACTION type='slidenumber'><PARAM>1</PARAM></ACTION>"
            "<ACTION type='slideduration'><PARAM>2.5</PARAM></ACTION></SEQUENCE>"
            "<SEQUENCE><ACTION type='slidenumber'><PARAM>2</PARAM></ACTION>"
            "<ACTION type='slideduration'><PARAM>4</PARAM></ACTION></SEQUENCE>"
            "<SEQUENCE><ACTION type='slidenumber'><PARAM>3</PARAM></ACTION>"
            "<ACTION type='slideduration'><PARAM>0.75</PARAM></ACTION></SEQUENCE>"
            "</SEQUENCES>");
    }
    return document;
}

// What the script builder does with the document (ClipBuilderObject::CreateEmbeddedScript).
void build(const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    pugi::xml_document multimedia;
    if (!multimedia.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default,
                                pugi::encoding_utf8))
        return;
    const EmbedScript::Settings settings = EmbedScript::read(multimedia);
    const EmbedScript::Sequences slides = EmbedScript::sequences(&sequences(), [](int n) {
        return QStringLiteral("/media/Talk/slides/Slide%1.jpg").arg(n);
    });
    const QString app = QStringLiteral("/opt/orbette");
    const QString main = QStringLiteral("/media/Talk/embed_out.avs");
    if (settings.kind == QLatin1String("slidesonly") || settings.kind == QLatin1String("overlay")) {
        for (bool preview : {false, true})
            fuzz::expectParsableScript(EmbedScript::slidesScript(settings, slides, app, main, preview),
                                       "layout script");
    } else if (settings.kind == QLatin1String("interleave")) {
        fuzz::expectParsableScript(EmbedScript::interleaveScript(settings, slides, app, main),
                                   "interleave script");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString xml = fuzz::text(data, size);
    readAs(xml, MultimediaDocument::Reader::Dialog);
    readAs(xml, MultimediaDocument::Reader::Builder);
    build(xml);
    return 0;
}
