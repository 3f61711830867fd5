#include "ScriptEvaluator.h"

#include "MediaProbe.h"
#include "ScriptError.h"
#include "ScriptFunctions.h"
#include "ScriptParser.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <cmath>
#include <limits>

namespace avs {

namespace {

constexpr int kMaxImportDepth = 16;
// How deep evaluation may recurse, over all the scripts that import each other. One
// script's expressions nest at most a few hundred levels (see ScriptParser).
constexpr int kMaxEvaluationDepth = 2000;
// How many script files one evaluation may run: scripts that import each other several
// times over would otherwise run a number of times growing with the power of the depth.
constexpr int kMaxScriptsRun = 1000;
// The longest string a script may make: far beyond any path or caption, yet a script
// that doubles a string forty times stops here instead of exhausting the memory.
constexpr qint64 kMaxStringLength = qint64(1) << 20;

// The script libraries that the scripts import are built in.
bool isBuiltInLibrary(const QString& fileName)
{
    return fileName.compare(QLatin1String("shared.avsi"), Qt::CaseInsensitive) == 0
        || fileName.compare(QLatin1String("jdl-util.avsi"), Qt::CaseInsensitive) == 0;
}

// The plug-ins that the scripts load are built in; no code is ever loaded.
bool isBuiltInPlugin(const QString& fileName)
{
    return fileName.compare(QLatin1String("TransAll.dll"), Qt::CaseInsensitive) == 0
        || fileName.compare(QLatin1String("SubtitleEx.dll"), Qt::CaseInsensitive) == 0;
}

QString baseName(const QString& pathText)
{
    QString t = pathText;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(t).fileName();
}

// The text of the script open in `file`, read only once its size (of the opened file, the
// one that was checked) fits into the budget, where it counts: its characters take at most
// two bytes for each byte of the file. False, with nothing read, when it does not fit. A
// file that grows meanwhile is read no further than that size. Throws ScriptError when the
// file cannot be read (its storage fails or stops answering), naming the script.
bool readScript(StoredFile& file, const QString& path, ScriptBudget& budget, QString* text)
{
    const qint64 size = file.size();
    if (!budget.take(ScriptBudget::stringBytes(size)))
        return false;
    QByteArray bytes;
    const QString unread = file.read(size, &bytes);
    if (!unread.isEmpty())
        throw ScriptError(QStringLiteral("cannot read script \"%1\": %2").arg(path, unread), 0, path);
    *text = QString::fromUtf8(bytes);
    return true;
}

// "150.0 MB"
QString shownSize(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// The files that the script's source calls name as string literals, to be probed together
// before the script runs, with those of the scripts it imports by a literal name (the
// post-production and layout scripts import the main script): all are probed side by side
// instead of one script's after the other's. Scripts opened as sources are left out. The
// imports read here count against `room`, a copy of the evaluation's budget: what the run
// would refuse is not read ahead of it either. Once a name's storage did not answer, no more
// names are looked at, and `stalled` says why: the script ends there.
QStringList namedSources(const ScriptAst& ast, const QString& baseDirectory, QSet<QString>& imported,
                         ScriptBudget& room, QString& stalled)
{
    static const QStringList sourceFunctions = {QStringLiteral("avisource"), QStringLiteral("directshowsource"),
                                                QStringLiteral("wavsource"), QStringLiteral("imagesource"),
                                                QStringLiteral("logo")};
    const auto resolved = [&](const QString& text) {
        try {
            return ScriptFunctions::resolvePath(text, baseDirectory);
        } catch (const ScriptError& e) {
            stalled = e.message();
            return QString();
        }
    };
    QStringList paths;
    std::vector<const Expr*> pending;
    for (const Statement& s : ast.statements)
        pending.push_back(s.value.get());
    while (!pending.empty() && stalled.isEmpty()) {
        const Expr* e = pending.back();
        pending.pop_back();
        if (!e)
            continue;
        const bool source = e->kind == Expr::Kind::Call && sourceFunctions.contains(e->text.toLower());
        const bool imports = e->kind == Expr::Kind::Call && e->text.compare(QLatin1String("Import"), Qt::CaseInsensitive) == 0;
        for (const Argument& a : e->arguments) {
            if (!stalled.isEmpty())
                break;
            if (imports && a.value && a.value->kind == Expr::Kind::String && !isBuiltInLibrary(baseName(a.value->text))) {
                // Each script once: scripts that import each other are read no more often.
                const QString path = resolved(a.value->text);
                StoredFile file;
                if (stalled.isEmpty() && !imported.contains(path) && imported.size() < kMaxScriptsRun) {
                    const QString unopened = file.open(path);
                    if (unopened == MediaProbe::stalledReason())
                        stalled = QStringLiteral("cannot open script \"%1\": %2").arg(path, unopened);
                    if (unopened.isEmpty()) {
                        imported.insert(path);
                        QString text;
                        try {
                            if (readScript(file, path, room, &text)) {
                                const ScriptAst imports = ScriptParser::parse(text, path, &room);
                                text = QString();
                                paths << namedSources(imports, QFileInfo(path).absolutePath(), imported, room, stalled);
                            }
                        } catch (const ScriptError& e) {
                            // The import reports a fault of its own when it runs; storage that
                            // stopped answering as it was read ends the script here, not after
                            // a second wait when the import reads it again.
                            if (e.message().contains(MediaProbe::stalledReason()))
                                stalled = e.message();
                        }
                    }
                }
            }
            if (source && a.value && a.value->kind == Expr::Kind::String) {
                const QString path = resolved(a.value->text);
                const QString suffix = QFileInfo(path).suffix();
                if (stalled.isEmpty() && suffix.compare(QLatin1String("avs"), Qt::CaseInsensitive) != 0
                    && suffix.compare(QLatin1String("avsi"), Qt::CaseInsensitive) != 0)
                    paths << path;
            }
            pending.push_back(a.value.get());
        }
        for (const ExprPtr& o : e->operands)
            pending.push_back(o.get());
    }
    return paths;
}

struct ReturnSignal {
    ScriptValue value;
};

} // namespace

ScriptEvaluator::ScriptEvaluator(const QString& baseDirectory) : m_baseDirectory(baseDirectory) { }

void ScriptEvaluator::fail(const QString& message, int line) const
{
    throw ScriptError(message, line, m_file);
}

ScriptValue ScriptEvaluator::run(const ScriptAst& ast)
{
    const QString outerFile = m_file;
    m_file = ast.file;
    QSet<QString> imported;
    // ffmpeg's libraries, once loaded for a source, stay for the others the script opens.
    const MediaProbe::ReadingScope reading;
    ScriptBudget room = *m_budget;
    try {
        // Storage that stopped answering for a name the script gives ends the script there,
        // once: not again when the script comes to that name.
        QString stalled;
        const QStringList named = namedSources(ast, m_baseDirectory, imported, room, stalled);
        if (!stalled.isEmpty())
            fail(stalled, 0);
        const QString unanswered = MediaProbe::prefetch(named);
        if (!unanswered.isEmpty())
            fail(MediaProbe::stalledText(unanswered), 0);
        for (const Statement& s : ast.statements) {
            switch (s.kind) {
            case Statement::Kind::Assign: {
                ScriptValue v = evaluate(*s.value);
                if (v.isVoid())
                    fail(QStringLiteral("%1 is assigned nothing").arg(s.name), s.line);
                m_variables.insert(s.name.toLower(), v);
                break;
            }
            case Statement::Kind::Return:
                throw ReturnSignal{evaluate(*s.value)};
            case Statement::Kind::Expression: {
                ScriptValue v = evaluate(*s.value);
                if (v.isClip())
                    m_variables.insert(QStringLiteral("last"), v);
                break;
            }
            }
        }
    } catch (ReturnSignal& r) {
        m_file = outerFile;
        return r.value;
    } catch (...) {
        m_file = outerFile;
        throw;
    }
    m_file = outerFile;
    return m_variables.value(QStringLiteral("last"));
}

ScriptValue ScriptEvaluator::runFile(const QString& path)
{
    return runFile(path, QString(), 0);
}

ScriptValue ScriptEvaluator::runFile(const QString& path, const QString& opener, int line)
{
    if (++*m_scriptsRun > kMaxScriptsRun)
        throw ScriptError(QStringLiteral("scripts open other scripts more than %1 times in all").arg(kMaxScriptsRun), 0,
                          path);
    StoredFile file;
    const QString unopened = file.open(path);
    if (!unopened.isEmpty())
        throw ScriptError(QStringLiteral("cannot open script \"%1\": %2").arg(path, unopened));
    // The script that opens this one says at its line that this one is too large; the
    // script run first names itself.
    const qint64 size = file.size();
    const auto tooLarge = [&] {
        const QString what = QStringLiteral("\"%1\" (%2)").arg(path, shownSize(size));
        if (line > 0)
            fail(ScriptBudget::exceeded(opener + QStringLiteral(": ") + what), line);
        throw ScriptError(ScriptBudget::exceeded(what), 0, path);
    };
    QString text;
    if (!readScript(file, path, *m_budget, &text))
        tooLarge();
    ScriptAst ast;
    try {
        ast = ScriptParser::parse(text, path, m_budget.get());
    } catch (const ScriptBudget::Exceeded&) {
        tooLarge();
    }
    text = QString();
    const QString outerBase = m_baseDirectory;
    m_baseDirectory = QFileInfo(path).absolutePath();
    try {
        ScriptValue v = run(ast);
        m_baseDirectory = outerBase;
        return v;
    } catch (...) {
        m_baseDirectory = outerBase;
        throw;
    }
}

ScriptValue ScriptEvaluator::import(const QString& pathText, int line)
{
    if (isBuiltInLibrary(baseName(pathText)))
        return {};
    if (m_importDepth >= kMaxImportDepth)
        fail(QStringLiteral("Import: scripts import each other more than %1 deep").arg(kMaxImportDepth), line);
    const QString path = resolved(pathText, QStringLiteral("Import"), line);
    const QString unusable = MediaProbe::unusableFile(path);
    if (!unusable.isEmpty())
        fail(QStringLiteral("Import: ") + unusable, line);
    ++m_importDepth;
    try {
        ScriptValue v = runFile(path, QStringLiteral("Import"), line);
        --m_importDepth;
        return v;
    } catch (...) {
        --m_importDepth;
        throw;
    }
}

ScriptValue ScriptEvaluator::sourceScript(const QString& name, const QString& pathText, int line)
{
    if (m_importDepth >= kMaxImportDepth)
        fail(QStringLiteral("%1: scripts open each other more than %2 deep").arg(name).arg(kMaxImportDepth), line);
    const QString path = resolved(pathText, name, line);
    const QString unusable = MediaProbe::unusableFile(path);
    if (!unusable.isEmpty())
        fail(name + QStringLiteral(": ") + unusable, line);
    ScriptEvaluator inner(QFileInfo(path).absolutePath());
    inner.m_importDepth = m_importDepth + 1;
    inner.m_evaluationDepth = m_evaluationDepth;
    inner.m_scriptsRun = m_scriptsRun;
    inner.m_budget = m_budget;
    inner.m_file = m_file;
    const ScriptValue v = inner.runFile(path, name, line);
    if (!v.isClip())
        fail(QStringLiteral("%1: the script \"%2\" returns no clip").arg(name, path), line);
    return v;
}

QString ScriptEvaluator::resolved(const QString& pathText, const QString& caller, int line) const
{
    try {
        return ScriptFunctions::resolvePath(pathText, m_baseDirectory);
    } catch (const ScriptError& e) {
        fail(caller + QStringLiteral(": ") + e.message(), line);
    }
    return {};
}

void ScriptEvaluator::loadPlugin(const QString& pathText, int line)
{
    if (!isBuiltInPlugin(baseName(pathText)))
        fail(QStringLiteral("LoadPlugin: unknown plug-in \"%1\"; plug-ins are built in and no code is loaded")
                 .arg(pathText),
             line);
}

ScriptValue ScriptEvaluator::evaluate(const Expr& e)
{
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(++d) { }
        ~Depth() { --depth; }
    } depth(m_evaluationDepth);
    if (m_evaluationDepth > kMaxEvaluationDepth)
        fail(QStringLiteral("expressions nest more than %1 deep").arg(kMaxEvaluationDepth), e.line);
    switch (e.kind) {
    case Expr::Kind::Int: return ScriptValue(e.intValue);
    case Expr::Kind::Float: return ScriptValue(e.floatValue);
    case Expr::Kind::String: return ScriptValue(e.text);
    case Expr::Kind::Bool: return ScriptValue(e.boolValue);
    case Expr::Kind::Name: {
        const auto it = m_variables.constFind(e.text.toLower());
        if (it != m_variables.constEnd())
            return *it;
        if (ScriptFunctions::availability(e.text) == ScriptFunctions::Availability::Unknown
            && e.text.compare(QLatin1String("Import"), Qt::CaseInsensitive) != 0)
            fail(QStringLiteral("unknown name %1").arg(e.text), e.line);
        return callByName(e.text, e.line, {}, {});
    }
    case Expr::Kind::Call: return call(e);
    case Expr::Kind::Unary: {
        const ScriptValue v = evaluate(*e.operands[0]);
        if (e.text == QLatin1String("!")) {
            if (!v.isBool())
                fail(QStringLiteral("! needs a bool, not %1").arg(v.typeName()), e.line);
            return ScriptValue(!v.toBool());
        }
        if (!v.isNumber())
            fail(QStringLiteral("%1 needs a number, not %2").arg(e.text, v.typeName()), e.line);
        if (e.text == QLatin1String("+"))
            return v;
        if (v.isInt() && v.toInt() == std::numeric_limits<qint64>::min())
            fail(QStringLiteral("-(%1) is out of the range of whole numbers").arg(v.toInt()), e.line);
        return v.isInt() ? ScriptValue(-v.toInt()) : ScriptValue(-v.toFloat());
    }
    case Expr::Kind::Binary: return binary(e);
    case Expr::Kind::Ternary: {
        const ScriptValue condition = evaluate(*e.operands[0]);
        if (!condition.isBool())
            fail(QStringLiteral("the condition before ? must be a bool, not %1").arg(condition.typeName()), e.line);
        return evaluate(*e.operands[condition.toBool() ? 1 : 2]);
    }
    }
    return {};
}

ScriptValue ScriptEvaluator::call(const Expr& e)
{
    std::vector<ScriptValue> positional;
    std::vector<std::pair<QString, ScriptValue>> named;
    for (const Argument& a : e.arguments) {
        ScriptValue v = evaluate(*a.value);
        if (v.isVoid())
            fail(QStringLiteral("%1: an argument has no value").arg(e.text), a.value->line);
        if (a.name.isEmpty()) {
            if (!named.empty())
                fail(QStringLiteral("%1: a positional argument follows a named one").arg(e.text), e.line);
            positional.push_back(std::move(v));
        } else {
            named.emplace_back(a.name, std::move(v));
        }
    }
    return callByName(e.text, e.line, std::move(positional), named);
}

ScriptValue ScriptEvaluator::callByName(const QString& name, int line, std::vector<ScriptValue> positional,
                                        const std::vector<std::pair<QString, ScriptValue>>& named)
{
    const bool isImport = name.compare(QLatin1String("Import"), Qt::CaseInsensitive) == 0;
    if (isImport || name.compare(QLatin1String("LoadPlugin"), Qt::CaseInsensitive) == 0) {
        if (!named.empty() || positional.size() != 1 || !positional[0].isString())
            fail(QStringLiteral("%1 takes one path").arg(name), line);
        if (isImport)
            return import(positional[0].toString(), line);
        loadPlugin(positional[0].toString(), line);
        return {};
    }
    // A source that names a script opens that script as a clip of its own, with its own
    // variables, as the frame server served scripts to media players.
    const bool isSource = name.compare(QLatin1String("DirectShowSource"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("AVISource"), Qt::CaseInsensitive) == 0;
    if (isSource && !positional.empty() && positional[0].isString()
        && positional[0].toString().endsWith(QLatin1String(".avs"), Qt::CaseInsensitive))
        return sourceScript(name, positional[0].toString(), line);
    CallContext context;
    context.name = name;
    context.line = line;
    context.file = m_file;
    context.baseDirectory = m_baseDirectory;
    context.last = m_variables.value(QStringLiteral("last"));
    context.budget = m_budget.get();
    try {
        return ScriptFunctions::call(context, std::move(positional), named);
    } catch (const ScriptError& error) {
        if (error.line() > 0)
            throw;
        throw ScriptError(QStringLiteral("%1: %2").arg(name, error.message()), line, m_file);
    }
}

ScriptValue ScriptEvaluator::binary(const Expr& e)
{
    // A chain a ++ b ++ c ... holds its first operand at the bottom of its left side, as
    // deep as the chain is long: it is walked down without recursion and joined upward.
    std::vector<const Expr*> chain;
    const Expr* bottom = &e;
    while (bottom->kind == Expr::Kind::Binary) {
        chain.push_back(bottom);
        bottom = bottom->operands[0].get();
    }
    ScriptValue value = evaluate(*bottom);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        value = binary(**it, value);
    return value;
}

ScriptValue ScriptEvaluator::binary(const Expr& e, const ScriptValue& l)
{
    const QString& op = e.text;
    if (op == QLatin1String("&&") || op == QLatin1String("||")) {
        if (!l.isBool())
            fail(QStringLiteral("%1 needs bools, not %2").arg(op, l.typeName()), e.line);
        const bool isAnd = op == QLatin1String("&&");
        if (l.toBool() != isAnd)
            return l;
        const ScriptValue r = evaluate(*e.operands[1]);
        if (!r.isBool())
            fail(QStringLiteral("%1 needs bools, not %2").arg(op, r.typeName()), e.line);
        return r;
    }
    const ScriptValue r = evaluate(*e.operands[1]);
    const auto mismatch = [&]() {
        fail(QStringLiteral("%1 cannot join %2 and %3").arg(op, l.typeName(), r.typeName()), e.line);
    };

    if (op == QLatin1String("+") || op == QLatin1String("++")) {
        if (l.isClip() && r.isClip())
            return callByName(op == QLatin1String("++") ? QStringLiteral("AlignedSplice")
                                                         : QStringLiteral("UnalignedSplice"),
                              e.line, {l, r}, {});
        if (op == QLatin1String("++"))
            mismatch();
        if (l.isString() && r.isString()) {
            const qint64 length = qint64(l.toString().size()) + r.toString().size();
            if (length > kMaxStringLength)
                fail(QStringLiteral("+ would make a string of %1 characters (at most %2)")
                         .arg(length)
                         .arg(kMaxStringLength),
                     e.line);
            if (!m_budget->take(ScriptBudget::stringBytes(length)))
                fail(ScriptBudget::exceeded(QStringLiteral("+")), e.line);
            return ScriptValue(l.toString() + r.toString());
        }
    }
    const bool comparison = op == QLatin1String("==") || op == QLatin1String("!=") || op == QLatin1String("<")
                            || op == QLatin1String(">") || op == QLatin1String("<=") || op == QLatin1String(">=");
    if (comparison) {
        int order = 0;
        if (l.isNumber() && r.isNumber()) {
            if (l.isInt() && r.isInt())
                order = l.toInt() < r.toInt() ? -1 : (l.toInt() > r.toInt() ? 1 : 0);
            else
                order = l.toFloat() < r.toFloat() ? -1 : (l.toFloat() > r.toFloat() ? 1 : 0);
        } else if (l.isString() && r.isString()) {
            order = l.toString().compare(r.toString(), Qt::CaseInsensitive);
        } else if (l.isBool() && r.isBool() && (op == QLatin1String("==") || op == QLatin1String("!="))) {
            order = l.toBool() == r.toBool() ? 0 : 1;
        } else {
            mismatch();
        }
        if (op == QLatin1String("=="))
            return ScriptValue(order == 0);
        if (op == QLatin1String("!="))
            return ScriptValue(order != 0);
        if (op == QLatin1String("<"))
            return ScriptValue(order < 0);
        if (op == QLatin1String(">"))
            return ScriptValue(order > 0);
        if (op == QLatin1String("<="))
            return ScriptValue(order <= 0);
        return ScriptValue(order >= 0);
    }
    if (!l.isNumber() || !r.isNumber())
        mismatch();
    if (l.isInt() && r.isInt()) {
        const qint64 a = l.toInt();
        const qint64 b = r.toInt();
        qint64 result = 0;
        bool overflow = false;
        if (op == QLatin1String("+")) {
            overflow = __builtin_add_overflow(a, b, &result);
        } else if (op == QLatin1String("-")) {
            overflow = __builtin_sub_overflow(a, b, &result);
        } else if (op == QLatin1String("*")) {
            overflow = __builtin_mul_overflow(a, b, &result);
        } else {
            if (b == 0)
                fail(QStringLiteral("division by zero"), e.line);
            // Whole-number division truncates toward zero.
            overflow = a == std::numeric_limits<qint64>::min() && b == -1;
            if (!overflow)
                result = op == QLatin1String("/") ? a / b : a % b;
        }
        if (overflow)
            fail(QStringLiteral("%1 %2 %3 is out of the range of whole numbers").arg(a).arg(op).arg(b), e.line);
        return ScriptValue(result);
    }
    const double a = l.toFloat();
    const double b = r.toFloat();
    if (op == QLatin1String("+"))
        return ScriptValue(a + b);
    if (op == QLatin1String("-"))
        return ScriptValue(a - b);
    if (op == QLatin1String("*"))
        return ScriptValue(a * b);
    if (op == QLatin1String("/"))
        return ScriptValue(a / b);
    return ScriptValue(std::fmod(a, b));
}

} // namespace avs
