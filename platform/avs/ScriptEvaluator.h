#pragma once

#include "ScriptAst.h"
#include "ScriptBudget.h"
#include "ScriptValue.h"

#include <QHash>
#include <QString>

#include <memory>

namespace avs {

// Runs a parsed script: assignments, return, expression statements (a clip becomes
// "last"), Import of other scripts into the same variables and LoadPlugin of the known
// built-in plug-ins. Operands of ?: are evaluated only on the chosen side.
class ScriptEvaluator {
public:
    explicit ScriptEvaluator(const QString& baseDirectory);

    // The script's result: the value of its return statement, else its last clip, else
    // nothing. Throws ScriptError with file and line.
    ScriptValue run(const ScriptAst& ast);

    // Parses and runs a script file in this evaluator's variables, as Import does.
    ScriptValue runFile(const QString& path);

private:
    // Runs a script that the statement at line opens (by Import or as a source): its text
    // and parsed form count against the evaluation's budget.
    ScriptValue runFile(const QString& path, const QString& opener, int line);
    ScriptValue evaluate(const Expr& e);
    ScriptValue call(const Expr& e);
    ScriptValue callByName(const QString& name, int line, std::vector<ScriptValue> positional,
                           const std::vector<std::pair<QString, ScriptValue>>& named);
    ScriptValue binary(const Expr& e);
    // One operator of a chain, its left operand already evaluated.
    ScriptValue binary(const Expr& e, const ScriptValue& left);
    ScriptValue import(const QString& pathText, int line);
    ScriptValue sourceScript(const QString& name, const QString& pathText, int line);
    void loadPlugin(const QString& pathText, int line);
    // The path that `pathText` names (ScriptFunctions::resolvePath), or a failure at `line`
    // of `caller` when the storage did not answer.
    QString resolved(const QString& pathText, const QString& caller, int line) const;
    [[noreturn]] void fail(const QString& message, int line) const;

    QHash<QString, ScriptValue> m_variables; // keys in lower case
    QString m_baseDirectory;
    QString m_file;
    int m_importDepth = 0;
    int m_evaluationDepth = 0;
    // Script files run so far, shared with the evaluators of scripts opened as sources.
    std::shared_ptr<int> m_scriptsRun = std::make_shared<int>(0);
    // What the evaluation has made, shared likewise.
    std::shared_ptr<ScriptBudget> m_budget = std::make_shared<ScriptBudget>();
};

} // namespace avs
