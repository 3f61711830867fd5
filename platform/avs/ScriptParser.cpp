/*
 * Turns the text of a script into a syntax tree of statements and expressions; nothing is
 * evaluated here. Control runs from the top down: the parser asks the lexer for a token when it
 * needs one, looks at most one token ahead, and builds nodes by recursive descent, with one method
 * per level of the grammar. The lexer decides where a statement ends, by turning some line breaks
 * into tokens and swallowing the others. Nesting depth and, when a budget is given, the size of
 * the tree are checked while it grows. The first error leaves as an exception with a line number,
 * so a caller gets a whole tree or none.
 */
#include "ScriptParser.h"

#include "ScriptBudget.h"
#include "ScriptError.h"

#include <QStringList>
#include <QStringView>

#include <limits>
#include <optional>

namespace avs {

namespace {

// How deep expressions may nest: parentheses, arguments, unary operators, ?: and method
// calls. The scripts the system writes nest a few levels; a long chain of binary
// operators (a ++ b ++ c ...) nests nothing.
constexpr int kMaxNesting = 100;

// One piece of the script. An Int carries its value in intValue and a Float in floatValue; text
// holds the spelling, or for a String the contents without the quotes. For End and Newline the
// text is just a description.
struct Token {
    enum class Type { End, Newline, Ident, Int, Float, String, Op };
    Type type = Type::End;
    QString text;
    qint64 intValue = 0;
    double floatValue = 0;
    int line = 1;
};

// Cuts the text into tokens from front to back, without going back over a token given out. It
// keeps the state that decides whether a line break matters: the parenthesis depth and the type of
// the token before. The text is held by reference and must outlive the lexer.
class Lexer {
public:
    Lexer(const QString& text, const QString& file) : m_text(text), m_file(file) { }

    // The next token; at the end of the text, End again and again. Tokens are made as the
    // parser asks for them, so that only the parsed tree grows with the text.
    Token next()
    {
        Token t = scan();
        // Remembered for the next call, where scan() uses it to give one Newline for a run of
        // blank lines.
        m_last = t.type;
        return t;
    }

private:
    Token scan()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('\n')) {
                ++m_pos;
                // A break ends a statement unless it is inside parentheses, the next line opens
                // with a backslash, or the token before was a Newline already. So "a = 1", two
                // blank lines and "b = 2" give a single Newline between the statements.
                const bool ends = m_depth == 0 && !continuesOnNextLine() && m_last != Token::Type::Newline;
                // The token gets the number of the line it ends, while m_line moves on to the
                // next. The count goes up even when the break is swallowed, or later messages
                // would name the wrong line.
                const int line = m_line++;
                if (ends)
                    return token(Token::Type::Newline, QStringLiteral("end of line"), line);
                continue;
            }
            if (c.isSpace()) {
                ++m_pos;
                continue;
            }
            if (c == QLatin1Char('#')) {
                // Stops in front of the line break, so that a statement followed by a comment
                // still ends there.
                while (m_pos < m_text.size() && m_text[m_pos] != QLatin1Char('\n'))
                    ++m_pos;
                continue;
            }
            if (c == QLatin1Char('/') && peek(1) == QLatin1Char('*')) {
                const int startLine = m_line;
                m_pos += 2;
                while (m_pos < m_text.size() && !(m_text[m_pos] == QLatin1Char('*') && peek(1) == QLatin1Char('/'))) {
                    if (m_text[m_pos] == QLatin1Char('\n'))
                        ++m_line;
                    ++m_pos;
                }
                if (m_pos >= m_text.size())
                    throw ScriptError(QStringLiteral("comment /* is never closed"), startLine, m_file);
                m_pos += 2;
                continue;
            }
            if (c == QLatin1Char('\\')) {
                // A backslash ending a line joins it with the next one.
                int p = m_pos + 1;
                while (p < m_text.size() && m_text[p] != QLatin1Char('\n') && m_text[p].isSpace())
                    ++p;
                if (p >= m_text.size() || m_text[p] == QLatin1Char('\n')) {
                    // Goes past the line break as well, so the branch for line breaks above never
                    // sees it and no Newline is made. That is why the line has to be counted here.
                    m_pos = p < m_text.size() ? p + 1 : p;
                    ++m_line;
                    continue;
                }
                // A backslash opening a line continues the previous one.
                // (the line break before it was not counted as a statement's end).
                if (startsLine(m_pos)) {
                    ++m_pos;
                    continue;
                }
                throw ScriptError(QStringLiteral("unexpected character \\"), m_line, m_file);
            }
            if (c.isLetter() || c == QLatin1Char('_')) {
                const int start = m_pos;
                while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == QLatin1Char('_')))
                    ++m_pos;
                return token(Token::Type::Ident, m_text.mid(start, m_pos - start));
            }
            if (c.isDigit() || (c == QLatin1Char('.') && peek(1).isDigit()))
                return number();
            if (c == QLatin1Char('$'))
                return hex();
            if (c == QLatin1Char('"'))
                return string();
            // Pairs are tried before single characters; otherwise "<=" would come out as "<" and
            // "=", and the parser could take the "=" of "==" for an assignment.
            static const QStringList twoChar = {QStringLiteral("++"), QStringLiteral("=="), QStringLiteral("!="),
                                                QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">="),
                                                QStringLiteral("&&"), QStringLiteral("||")};
            const QString two = m_text.mid(m_pos, 2);
            if (twoChar.contains(two)) {
                m_pos += 2;
                return token(Token::Type::Op, two);
            }
            if (QStringLiteral("+-*/%<>=?:,().!{}").contains(c)) {
                // The depth changes as soon as the parenthesis is read, before the token after it
                // is scanned, so a break right after "(" is already ignored and one right after
                // the last ")" counts again. A stray ")" leaves the depth at 0 and is left to the
                // parser to refuse.
                if (c == QLatin1Char('('))
                    ++m_depth;
                else if (c == QLatin1Char(')') && m_depth > 0)
                    --m_depth;
                ++m_pos;
                return token(Token::Type::Op, QString(c));
            }
            throw ScriptError(QStringLiteral("unexpected character %1").arg(c), m_line, m_file);
        }
        return token(Token::Type::End, QStringLiteral("end of script"));
    }

    // Past the end this gives a null character, which matches none of the characters or classes
    // tested for, so callers need no bounds check of their own.
    QChar peek(int ahead) const
    {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar();
    }

    bool startsLine(int pos) const
    {
        for (int p = pos - 1; p >= 0 && m_text[p] != QLatin1Char('\n'); --p)
            if (!m_text[p].isSpace())
                return false;
        return true;
    }

    // The next line starting with a backslash continues this one.
    bool continuesOnNextLine() const
    {
        int p = m_pos;
        while (p < m_text.size() && m_text[p] != QLatin1Char('\n') && m_text[p].isSpace())
            ++p;
        return p < m_text.size() && m_text[p] == QLatin1Char('\\');
    }

    // Without a line the token gets the current one. The Newline case passes its own, as m_line
    // has moved on by then.
    Token token(Token::Type type, const QString& text, int line = 0) const
    {
        Token t;
        t.type = type;
        t.text = text;
        t.line = line > 0 ? line : m_line;
        return t;
    }

    // Reads a decimal number without a sign; a minus is an operator of its own, handled in
    // unary(). A point belongs to the number when a digit follows and there was no point before:
    // "1.5" is one Float, while "1.2.3" gives "1.2" and then ".3".
    Token number()
    {
        const int start = m_pos;
        bool isFloat = false;
        while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || (m_text[m_pos] == QLatin1Char('.') && !isFloat && peek(1).isDigit()))) {
            if (m_text[m_pos] == QLatin1Char('.'))
                isFloat = true;
            ++m_pos;
        }
        // "15." is a float too.
        if (!isFloat && m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('.') && !peek(1).isLetter()) {
            isFloat = true;
            ++m_pos;
        }
        const QString text = m_text.mid(start, m_pos - start);
        Token t;
        t.line = m_line;
        t.text = text;
        bool ok = false;
        if (isFloat) {
            t.type = Token::Type::Float;
            t.floatValue = text.toDouble(&ok);
        } else {
            t.type = Token::Type::Int;
            t.intValue = text.toLongLong(&ok);
            // Whole numbers must fit 32 bits although the field is wider: 2147483647 passes and
            // 2147483648 is an error.
            ok = ok && t.intValue <= std::numeric_limits<qint32>::max();
        }
        if (!ok)
            throw ScriptError(QStringLiteral("number %1 is out of range").arg(text), m_line, m_file);
        return t;
    }

    // Reads a "$" number as an Int. Eight digits are allowed, so values can go past the limit for
    // decimal numbers: $FF0000 is 16711680 and $FFFFFFFF is 4294967295, which stays positive
    // because the field has 64 bits.
    Token hex()
    {
        const int start = ++m_pos;
        while (m_pos < m_text.size() && isHexDigit(m_text[m_pos]))
            ++m_pos;
        const QString digits = m_text.mid(start, m_pos - start);
        if (digits.isEmpty() || digits.size() > 8)
            throw ScriptError(QStringLiteral("colour $%1 needs 1 to 8 hexadecimal digits").arg(digits), m_line, m_file);
        Token t;
        t.type = Token::Type::Int;
        t.text = QLatin1Char('$') + digits;
        t.intValue = qint64(digits.toULongLong(nullptr, 16));
        t.line = m_line;
        return t;
    }

    static bool isHexDigit(QChar c)
    {
        return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    }

    // Reads a string up to the next matching quotes. There are no escapes: a backslash is an
    // ordinary character, and a quote can stand inside only in the form with three quotes. That
    // form may also span lines, which is why the breaks in it are added to m_line, while the token
    // keeps the line where it starts.
    Token string()
    {
        const int startLine = m_line;
        const bool triple = m_text.mid(m_pos, 3) == QLatin1String("\"\"\"");
        const QString close = triple ? QStringLiteral("\"\"\"") : QStringLiteral("\"");
        m_pos += close.size();
        const int end = m_text.indexOf(close, m_pos);
        // Only up to the closing quote: a line of many short strings is read once, not
        // once for each of them.
        if (end < 0 || (!triple && QStringView(m_text).sliced(m_pos, end - m_pos).contains(QLatin1Char('\n'))))
            throw ScriptError(QStringLiteral("string is never closed"), startLine, m_file);
        Token t;
        t.type = Token::Type::String;
        t.text = m_text.mid(m_pos, end - m_pos);
        t.line = startLine;
        m_line += int(t.text.count(QLatin1Char('\n')));
        m_pos = end + close.size();
        return t;
    }

    const QString& m_text;
    QString m_file;
    int m_pos = 0;
    int m_line = 1;
    int m_depth = 0; // of parentheses, inside which line breaks end nothing
    // Empty before the first token, which compares unequal to Newline, so blank lines at the top
    // of a script can give one Newline; run() skips it.
    std::optional<Token::Type> m_last; // of the token given before
};

// Builds the tree from the tokens. The expression methods call each other from the loosest binding
// to the tightest: expression, ternary, binary, unary, postfix, primary. Each starts at the
// current token and leaves the first token it did not use as the current one. The constructor
// reads the first token, so it can already throw.
class Parser {
public:
    Parser(Lexer& lexer, const QString& file, ScriptBudget* budget)
        : m_lexer(lexer), m_current(lexer.next()), m_file(file), m_budget(budget)
    {
    }

    ScriptAst run()
    {
        ScriptAst ast;
        ast.file = m_file;
        for (;;) {
            while (at(Token::Type::Newline))
                advance();
            if (at(Token::Type::End))
                break;
            charge(qint64(sizeof(Statement)));
            ast.statements.push_back(statement());
            // Two statements need a line break between them: in "a = 1 b = 2" the expression ends
            // at b, which is refused here.
            if (!at(Token::Type::Newline) && !at(Token::Type::End))
                fail(QStringLiteral("unexpected %1 after the statement").arg(describe(current())));
        }
        return ast;
    }

private:
    const Token& current() const { return m_current; }
    // The token after the current one.
    const Token& next()
    {
        // The token ahead is kept until advance() takes it, so asking repeatedly does not move the
        // lexer. The returned reference is good until then.
        if (!m_next)
            m_next = at(Token::Type::End) ? m_current : m_lexer.next();
        return *m_next;
    }
    void advance()
    {
        if (m_next) {
            m_current = std::move(*m_next);
            m_next.reset();
        } else if (!at(Token::Type::End)) {
            m_current = m_lexer.next();
        }
    }
    // What the tree takes counts as it grows, so that a text that would make a tree past
    // the budget stops there.
    void charge(qint64 bytes)
    {
        // Without a budget the tree may grow freely. Callers charge before they allocate or store,
        // so the limit stops the growth in advance.
        if (m_budget && !m_budget->take(bytes))
            throw ScriptBudget::Exceeded(current().line, m_file);
    }
    // A name, operator or literal kept in the tree.
    const QString& kept(const QString& text)
    {
        // Returns the very text it was given, so the result has to be copied within the same
        // expression when the argument is a temporary, as in binary().
        charge(ScriptBudget::stringBytes(text.size()));
        return text;
    }
    bool at(Token::Type type) const { return current().type == type; }
    bool atOp(const char* op) const { return at(Token::Type::Op) && current().text == QLatin1String(op); }
    bool atWord(const char* word) const
    {
        return at(Token::Type::Ident) && current().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    [[noreturn]] void fail(const QString& message) const { throw ScriptError(message, current().line, m_file); }

    // One more level of nesting for as long as it lives.
    class Nest {
    public:
        // The levels are given back by the destructor, on early returns too. When the limit is
        // passed the constructor throws and the destructor does not run, but the exception ends
        // the whole parse.
        explicit Nest(Parser& p, int levels = 1) : m_parser(p), m_levels(levels)
        {
            p.m_depth += levels;
            if (p.m_depth > kMaxNesting)
                p.fail(QStringLiteral("expressions nest more than %1 deep").arg(kMaxNesting));
        }
        ~Nest() { m_parser.m_depth -= m_levels; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& m_parser;
        int m_levels;
    };

    static QString describe(const Token& t)
    {
        switch (t.type) {
        case Token::Type::End: return QStringLiteral("end of script");
        case Token::Type::Newline: return QStringLiteral("end of line");
        case Token::Type::String: return QStringLiteral("string \"%1\"").arg(t.text);
        default: return QStringLiteral("\"%1\"").arg(t.text);
        }
    }

    void expectOp(const char* op)
    {
        if (!atOp(op))
            fail(QStringLiteral("expected \"%1\" but found %2").arg(QLatin1String(op), describe(current())));
        advance();
    }

    // Reads one statement and leaves the token after it for run() to check. The words are tested
    // in order, "return" before assignment, so it cannot be the name of a variable that is
    // assigned to.
    Statement statement()
    {
        Statement s;
        s.line = current().line;
        if (atWord("function"))
            fail(QStringLiteral("function definitions are not supported"));
        if (atWord("return")) {
            advance();
            s.kind = Statement::Kind::Return;
            s.value = expression();
            return s;
        }
        // The word is skipped when a name follows, and the statement records nothing of it. With
        // "global = 1" no name follows, so it is an ordinary assignment to a variable of that
        // name.
        if (atWord("global") && next().type == Token::Type::Ident)
            advance();
        // An assignment needs the token ahead to tell it from an expression that begins with a
        // name. "a == b" is not mistaken for one, as "==" is a single token.
        if (at(Token::Type::Ident) && next().type == Token::Type::Op && next().text == QLatin1String("=")) {
            s.kind = Statement::Kind::Assign;
            s.name = kept(current().text);
            advance();
            advance();
            // Checked here to name the variable in the message; primary() would merely report that
            // a value was expected.
            if (at(Token::Type::Newline) || at(Token::Type::End))
                fail(QStringLiteral("nothing is assigned to %1").arg(s.name));
            s.value = expression();
            return s;
        }
        s.kind = Statement::Kind::Expression;
        s.value = expression();
        return s;
    }

    ExprPtr make(Expr::Kind kind, int line)
    {
        // Counts the node and the pointer by which its parent holds it. Texts and arguments are
        // charged separately.
        charge(qint64(sizeof(Expr) + sizeof(ExprPtr)));
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = line;
        return e;
    }

    // Entry point for a whole expression: a statement's value, an argument or the inside of
    // parentheses. It takes one level of nesting and ternary() another, so each pair of
    // parentheses costs two. A plain expression stands at 2, and 49 nested pairs bring it to 100;
    // the fiftieth is refused.
    ExprPtr expression()
    {
        const Nest nest(*this);
        return ternary();
    }

    ExprPtr ternary()
    {
        const Nest nest(*this);
        ExprPtr condition = binary(0);
        if (!atOp("?"))
            return condition;
        auto e = make(Expr::Kind::Ternary, condition->line);
        advance();
        ExprPtr yes = ternary();
        expectOp(":");
        // Reading the last part with ternary() groups to the right: "a ? b : c ? d : e" is "a ? b
        // : (c ? d : e)".
        ExprPtr no = ternary();
        e->operands.push_back(std::move(condition));
        e->operands.push_back(std::move(yes));
        e->operands.push_back(std::move(no));
        return e;
    }

    // Binary operators by precedence, lowest first.
    ExprPtr binary(int level)
    {
        static const std::vector<QStringList> levels = {
            {QStringLiteral("||")},
            {QStringLiteral("&&")},
            {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<>"), QStringLiteral("<"),
             QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">=")},
            {QStringLiteral("+"), QStringLiteral("++"), QStringLiteral("-")},
            {QStringLiteral("*"), QStringLiteral("/"), QStringLiteral("%")},
        };
        // Past the last level the operands are unary expressions. The recursion over levels has a
        // fixed depth, so it takes no nesting.
        if (level >= int(levels.size()))
            return unary();
        ExprPtr left = binary(level + 1);
        // The loop groups to the left: for "a - b - c" the node for "a - b" becomes the left
        // operand of the second minus. The right side is read one level higher, so in "1 + 2 * 3"
        // it takes in the whole product.
        while (at(Token::Type::Op) && levels[size_t(level)].contains(current().text)) {
            auto e = make(Expr::Kind::Binary, current().line);
            // Both spellings of "not equal" become "!=", so the tree has a single one.
            e->text = kept(current().text == QLatin1String("<>") ? QStringLiteral("!=") : current().text);
            advance();
            e->operands.push_back(std::move(left));
            e->operands.push_back(binary(level + 1));
            left = std::move(e);
        }
        return left;
    }

    // Signs bind tighter than the binary operators and looser than method calls: "-a * b" is "(-a)
    // * b", and "-a.f" is "-(a.f)". Each sign recurses, so each takes a level of nesting.
    ExprPtr unary()
    {
        if (atOp("-") || atOp("+") || atOp("!")) {
            const Nest nest(*this);
            auto e = make(Expr::Kind::Unary, current().line);
            e->text = kept(current().text);
            advance();
            e->operands.push_back(unary());
            return e;
        }
        return postfix();
    }

    // Reads a value and the method calls after it, turning "clip.f(1).g" into the call g(f(clip,
    // 1)). The parentheses may be left out, in which case the value before the point is the sole
    // argument.
    ExprPtr postfix()
    {
        ExprPtr e = primary();
        // Each method call holds the clip before it as its first argument, so the chain
        // nests one level deeper with each call (while its arguments are read, too).
        int chain = 0;
        while (atOp(".")) {
            // The levels are released at the end of each round, so the next link has to take those
            // of the earlier ones again: 1 for the first call, 2 for the second, 3 for the third.
            const Nest link(*this, chain + 1);
            ++chain;
            advance();
            if (!at(Token::Type::Ident))
                fail(QStringLiteral("expected a function name after \".\" but found %1").arg(describe(current())));
            auto call = make(Expr::Kind::Call, current().line);
            call->text = kept(current().text);
            advance();
            charge(qint64(sizeof(Argument)));
            call->arguments.push_back(Argument{QString(), std::move(e)});
            if (atOp("("))
                arguments(*call);
            e = std::move(call);
        }
        return e;
    }

    // Reads the list in parentheses and appends it to the call, after the clip that postfix() may
    // have put there. "()" is accepted, but a comma must be followed by another argument.
    void arguments(Expr& call)
    {
        expectOp("(");
        if (atOp(")")) {
            advance();
            return;
        }
        for (;;) {
            Argument a;
            charge(qint64(sizeof(Argument)));
            // A name followed by "=" names the argument. In "f(x == 1)" the token ahead is "==",
            // so the whole comparison is the value.
            if (at(Token::Type::Ident) && next().type == Token::Type::Op && next().text == QLatin1String("=")) {
                a.name = kept(current().text);
                advance();
                advance();
            }
            a.value = expression();
            call.arguments.push_back(std::move(a));
            if (atOp(",")) {
                advance();
                continue;
            }
            if (atOp(")")) {
                advance();
                return;
            }
            fail(QStringLiteral("expected \",\" or \")\" in the arguments of %1 but found %2")
                     .arg(call.text, describe(current())));
        }
    }

    ExprPtr primary()
    {
        // A copy: the parser moves on before it is done with the token.
        const Token t = current();
        switch (t.type) {
        case Token::Type::Int: {
            auto e = make(Expr::Kind::Int, t.line);
            e->intValue = t.intValue;
            advance();
            return e;
        }
        case Token::Type::Float: {
            auto e = make(Expr::Kind::Float, t.line);
            e->floatValue = t.floatValue;
            advance();
            return e;
        }
        case Token::Type::String: {
            auto e = make(Expr::Kind::String, t.line);
            e->text = kept(t.text);
            advance();
            return e;
        }
        case Token::Type::Ident: {
            const QString word = t.text.toLower();
            if (word == QLatin1String("true") || word == QLatin1String("yes") || word == QLatin1String("false")
                || word == QLatin1String("no")) {
                auto e = make(Expr::Kind::Bool, t.line);
                e->boolValue = word == QLatin1String("true") || word == QLatin1String("yes");
                advance();
                return e;
            }
            if (word == QLatin1String("return"))
                fail(QStringLiteral("return must start a statement"));
            advance();
            // A name with parentheses is a call; one without stays a Name, and the parser does not
            // look up what it stands for.
            if (atOp("(")) {
                auto e = make(Expr::Kind::Call, t.line);
                e->text = kept(t.text);
                arguments(*e);
                return e;
            }
            auto e = make(Expr::Kind::Name, t.line);
            e->text = kept(t.text);
            return e;
        }
        case Token::Type::Op:
            if (t.text == QLatin1String("(")) {
                advance();
                ExprPtr inner = expression();
                expectOp(")");
                // Parentheses leave no node of their own; the shape of the tree already holds the
                // grouping.
                return inner;
            }
            break;
        default:
            break;
        }
        fail(QStringLiteral("expected a value but found %1").arg(describe(t)));
    }

    Lexer& m_lexer;
    Token m_current;
    std::optional<Token> m_next;
    QString m_file;
    ScriptBudget* m_budget;
    int m_depth = 0;
};

} // namespace

// The lexer and the parser live for this one call. The text is only referred to while they run,
// and the tree gets its own strings. A null budget means that the size of the tree is not limited,
// though the nesting still is.
ScriptAst ScriptParser::parse(const QString& text, const QString& fileName, ScriptBudget* budget)
{
    Lexer lexer(text, fileName);
    Parser parser(lexer, fileName, budget);
    return parser.run();
}

} // namespace avs
