#include "Script.h"

#include "ScriptError.h"
#include "ScriptEvaluator.h"
#include "ScriptParser.h"
#include "SideFolder.h"

#include <QFileInfo>

namespace avs {

Script::Script() : m_sideFolder(std::make_shared<SideFolder>()) { }

Script Script::fromFile(const QString& path)
{
    Script script;
    const QFileInfo info(path);
    try {
        ScriptEvaluator evaluator(info.absolutePath());
        const ScriptValue v = evaluator.runFile(info.absoluteFilePath());
        if (!v.isClip())
            throw ScriptError(QStringLiteral("the script returns %1, not a clip").arg(v.typeName()), 0, path);
        script.m_clip = v.toClip();
    } catch (const ScriptError& e) {
        script.m_error = e.text();
    }
    return script;
}

Script Script::fromText(const QString& text, const QString& baseDirectory, const QString& fileName)
{
    Script script;
    try {
        ScriptEvaluator evaluator(baseDirectory);
        const ScriptValue v = evaluator.run(ScriptParser::parse(text, fileName));
        if (!v.isClip())
            throw ScriptError(QStringLiteral("the script returns %1, not a clip").arg(v.typeName()), 0, fileName);
        script.m_clip = v.toClip();
    } catch (const ScriptError& e) {
        script.m_error = e.text();
    }
    return script;
}

const ClipInfo& Script::info() const
{
    static const ClipInfo empty;
    return m_clip ? m_clip->info : empty;
}

double Script::duration() const
{
    return m_clip ? m_clip->info.durationSeconds() : 0.0;
}

} // namespace avs
