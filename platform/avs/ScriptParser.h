#pragma once

#include "ScriptAst.h"

#include <QString>

namespace avs {

// Parses the part of the script language that the system writes: assignments, return,
// expression statements, # and /* */ comments, calls with positional and named
// arguments, method calls a.F(x).G, names of functions used without parentheses,
// int, float, string (also """...""") and bool literals, $RRGGBB and $AARRGGBB colours,
// + ++ - * / %, comparisons, && ||, !, the ternary ?: and parentheses. Names are not
// case-sensitive. Newlines inside parentheses and lines continued with a backslash
// (at the end of a line or the start of the next) belong to one statement.
class ScriptBudget;

class ScriptParser {
public:
    // Throws ScriptError with the line of the fault. With a budget, the parsed tree counts
    // against it as it grows, and a tree that would take it past its limit ends the parse
    // with ScriptBudget::Exceeded. The text is read as the tree is built: parsing takes
    // little more than the text and the tree.
    static ScriptAst parse(const QString& text, const QString& fileName = {}, ScriptBudget* budget = nullptr);
};

} // namespace avs
