#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace avs {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Argument {
    QString name; // empty for a positional argument
    ExprPtr value;
};

// An expression of the script language as parsed; line is where it starts.
struct Expr {
    enum class Kind {
        Int, Float, String, Bool,
        Name,     // a variable, or a function called without parentheses
        Call,     // name(arguments); a method call a.F(x) is F(a, x)
        Unary,    // op: '-', '+', '!'
        Binary,   // op: + ++ - * / % == != < > <= >= && ||
        Ternary,  // operands: condition, then, else
    };
    Kind kind = Kind::Int;
    int line = 0;
    qint64 intValue = 0;
    double floatValue = 0;
    bool boolValue = false;
    QString text; // string value, name, or operator
    std::vector<Argument> arguments; // Call
    std::vector<ExprPtr> operands;   // Unary, Binary, Ternary

    Expr() = default;
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
    // Takes the tree apart without recursion: a chain of thousands of operators
    // (a ++ b ++ c ...) is as deep as it is long.
    ~Expr()
    {
        std::vector<ExprPtr> pending;
        const auto detach = [&pending](Expr& e) {
            for (ExprPtr& o : e.operands)
                pending.push_back(std::move(o));
            for (Argument& a : e.arguments)
                pending.push_back(std::move(a.value));
            e.operands.clear();
            e.arguments.clear();
        };
        detach(*this);
        while (!pending.empty()) {
            ExprPtr e = std::move(pending.back());
            pending.pop_back();
            if (e)
                detach(*e);
        }
    }
};

struct Statement {
    enum class Kind { Assign, Return, Expression };
    Kind kind = Kind::Expression;
    int line = 0;
    QString name; // Assign
    ExprPtr value;
};

struct ScriptAst {
    QString file; // for messages; may be empty
    std::vector<Statement> statements;
};

} // namespace avs
