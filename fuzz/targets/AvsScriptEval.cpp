// Evaluating a script: its values, clip facts and the renderer's filter graph. The
// script's folder is an empty temporary folder, and scripts that name a source file or
// another script are only parsed: the sources' own facts come from reading the files
// through ffmpeg's libraries (fuzzed apart: media_facts_report), not from the script.
#include "FilterGraphBuilder.h"
#include "FuzzSupport.h"
#include "Script.h"
#include "ScriptError.h"
#include "ScriptParser.h"

#include <QDir>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace {

// True when the script calls a function that opens a file (a source, a picture or
// another script).
bool opensFiles(const avs::ScriptAst& ast)
{
    static const QStringList openers = {QStringLiteral("avisource"), QStringLiteral("directshowsource"),
                                        QStringLiteral("wavsource"), QStringLiteral("imagesource"),
                                        QStringLiteral("logo"), QStringLiteral("import")};
    std::vector<const avs::Expr*> pending;
    for (const avs::Statement& s : ast.statements)
        pending.push_back(s.value.get());
    while (!pending.empty()) {
        const avs::Expr* e = pending.back();
        pending.pop_back();
        if (!e)
            continue;
        if ((e->kind == avs::Expr::Kind::Call || e->kind == avs::Expr::Kind::Name)
            && openers.contains(e->text.toLower()))
            return true;
        for (const avs::ExprPtr& o : e->operands)
            pending.push_back(o.get());
        for (const avs::Argument& a : e->arguments)
            pending.push_back(a.value.get());
    }
    return false;
}

void evaluate(const QString& text);

// Sanitized code takes many times the stack of the normal build (each temporary gets a
// slot of its own, with guard zones). Evaluation runs on a thread whose stack is enlarged
// in proportion, so that the depths the product allows within a normal thread's 8 MB pass
// here too. The thread takes one input at a time; like every thread of ours it is ended
// before the program exits (stop(), from a handler registered with atexit as it starts),
// so that it does not run or end while exit handlers and library destructors run.
class LargeStack {
public:
    LargeStack()
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, size_t(128) << 20);
        if (pthread_create(&m_thread, &attributes, &LargeStack::loop, this) != 0)
            std::abort();
        pthread_attr_destroy(&attributes);
    }

    void run(const QString& text)
    {
        std::unique_lock lock(m_mutex);
        m_input = &text;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_input == nullptr; });
    }

    // Ends the thread once the input it evaluates, if any, is done (not from the thread).
    void stop()
    {
        if (pthread_equal(m_thread, pthread_self()))
            return; // exit() called by an evaluation: the thread ends with the process
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            m_stopped = true;
            m_wake.notify_all();
        }
        pthread_join(m_thread, nullptr);
    }

private:
    static void* loop(void* self)
    {
        auto* me = static_cast<LargeStack*>(self);
        std::unique_lock lock(me->m_mutex);
        for (;;) {
            me->m_wake.wait(lock, [me] { return me->m_input != nullptr || me->m_stopped; });
            if (me->m_stopped && !me->m_input)
                return nullptr;
            evaluate(*me->m_input);
            me->m_input = nullptr;
            me->m_wake.notify_all();
        }
    }

    pthread_t m_thread {};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    const QString* m_input = nullptr;
    bool m_stopped = false;
};

void evaluate(const QString& text)
{
    try {
        if (opensFiles(avs::ScriptParser::parse(text, QStringLiteral("fuzz.avs"))))
            return;
    } catch (const avs::ScriptError&) {
        return;
    }
    const avs::Script script = avs::Script::fromText(text, fuzz::scratchFolder() + QStringLiteral("/base"),
                                                     QStringLiteral("fuzz.avs"));
    if (!script.isValid())
        return;
    (void)script.duration();
    (void)script.info().describe();
    try {
        avs::FilterGraphBuilder::build(script.clip());
    } catch (const avs::ScriptError&) {
        // Clips that cannot be rendered (no frames, say) say so.
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDir(fuzz::scratchFolder()).mkpath(QStringLiteral("base"));
    QDir(fuzz::scratchFolder()).mkpath(QStringLiteral("text"));
    // Subtitle files of SubtitleEx and AddCredit go to the temporary folder.
    qputenv("TMPDIR", (fuzz::scratchFolder() + QStringLiteral("/text")).toLocal8Bit());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never destroyed: its thread is ended at exit (stop), and may be asked to until then.
    static LargeStack* const stack = [] {
        auto* made = new LargeStack;
        std::atexit([] { stack->stop(); });
        return made;
    }();
    stack->run(fuzz::text(data, size));
    return 0;
}
