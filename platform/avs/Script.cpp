/*
 * Evaluates a script's file or text into a clip graph and keeps either that clip or the error's
 * text. Both factories pass the evaluator's value through one check and catch ScriptError, so
 * callers test isValid() instead of catching it.
 */
#include "Script.h"

#include "MediaProbe.h"
#include "ScriptError.h"
#include "ScriptEvaluator.h"
#include "ScriptParser.h"
#include "SideFolder.h"

#include <QFileInfo>

namespace avs {

Script::Script() : m_sideFolder(std::make_shared<SideFolder>()), m_sourceFiles(std::make_shared<SourceFiles>()) { }

namespace {

// The clip a script returns, which is what gets rendered.
ClipPtr resultClip(const ScriptValue& v, const QString& file)
{
    if (!v.isClip())
        throw ScriptError(QStringLiteral("the script returns %1, not a clip").arg(v.typeName()), 0, file);
    const ClipInfo& info = v.toClip()->info;
    // A clip with sound alone has no picture size to check.
    if (info.hasVideo) {
        const QString problem = pictureSizeProblem(info.width, info.height);
        if (!problem.isEmpty())
            throw ScriptError(problem, 0, file);
    }
    return v.toClip();
}

} // namespace

Script Script::fromFile(const QString& path)
{
    Script script;
    const QFileInfo info(path);
    // Declared outside the try block so that it outlives the evaluator and spans the whole
    // evaluation.
    const SourceFiles::Keeping keeping(*script.m_sourceFiles);
    try {
        ScriptEvaluator evaluator(info.absolutePath());
        script.m_clip = resultClip(evaluator.runFile(info.absoluteFilePath()), path);
    } catch (const ScriptError& e) {
        script.m_error = e.text();
    }
    return script;
}

Script Script::fromText(const QString& text, const QString& baseDirectory, const QString& fileName)
{
    Script script;
    const SourceFiles::Keeping keeping(*script.m_sourceFiles);
    try {
        ScriptEvaluator evaluator(baseDirectory);
        // When parsing, evaluation or resultClip throws, the assignment never happens, so m_clip
        // stays null and the script invalid.
        script.m_clip = resultClip(evaluator.run(ScriptParser::parse(text, fileName)), fileName);
    } catch (const ScriptError& e) {
        script.m_error = e.text();
    }
    return script;
}

const ClipInfo& Script::info() const
{
    // Static because the returned reference must outlive the call.
    static const ClipInfo empty;
    return m_clip ? m_clip->info : empty;
}

double Script::duration() const
{
    return m_clip ? m_clip->info.durationSeconds() : 0.0;
}

} // namespace avs
