// The POST document (intro, titles, outro, credits), stored in the project
// file. The post-production editor reads it into its fields, and the script
// builder turns it into the post-production script.
#include "Automation.h"
#include "FuzzSupport.h"
#include "PostDocument.h"
#include "PostScript.h"
#include "ScriptCheck.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

void edit(const QString& text)
{
    PostDocument document;
    if (document.read(text) != PostDocument::ReadResult::Read)
        return;
    // The writer promises a text that always reads back.
    const QString written = document.write();
    PostDocument again;
    if (again.read(written) != PostDocument::ReadResult::Read) {
        std::fprintf(stderr, "written POST does not read back:\n%s\n", qPrintable(written));
        std::abort();
    }
}

// What the script builder does with the document (ClipBuilderObject::CreatePost).
void build(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    pugi::xml_document post;
    if (!post.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default,
                          pugi::encoding_utf8))
        return;
    try {
        const PostScript::Result script = PostScript::build(
            post, QStringLiteral("/opt/orbette"), QStringLiteral("/media/Talk/main.avs"));
        if (!script.made)
            return;
        fuzz::expectParsableScript(script.introPart + QStringLiteral("return out\r\n"),
                                   "intro part of the post-production script");
        fuzz::expectParsableScript(script.introPart + script.rest, "post-production script");
    } catch (const automation::Error&) {
        // A text no script string can hold: the build fails with this error.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    edit(text);
    build(text);
    return 0;
}
