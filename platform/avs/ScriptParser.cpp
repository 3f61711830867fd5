#include "ScriptParser.h"

#include "ScriptError.h"

#include <QStringList>

#include <limits>

namespace avs {

namespace {

// How deep expressions may nest: parentheses, arguments, unary operators, ?: and method
// calls. The scripts the system writes nest a few levels; a long chain of binary
// operators (a ++ b ++ c ...) nests nothing.
constexpr int kMaxNesting = 100;

struct Token {
    enum class Type { End, Newline, Ident, Int, Float, String, Op };
    Type type = Type::End;
    QString text;
    qint64 intValue = 0;
    double floatValue = 0;
    int line = 1;
};

class Lexer {
public:
    Lexer(const QString& text, const QString& file) : m_text(text), m_file(file) { }

    std::vector<Token> run()
    {
        std::vector<Token> tokens;
        int depth = 0;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('\n')) {
                ++m_pos;
                if (depth == 0 && !continuesOnNextLine() && (tokens.empty() || tokens.back().type != Token::Type::Newline))
                    push(tokens, Token::Type::Newline, QStringLiteral("end of line"));
                ++m_line;
                continue;
            }
            if (c.isSpace()) {
                ++m_pos;
                continue;
            }
            if (c == QLatin1Char('#')) {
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
                push(tokens, Token::Type::Ident, m_text.mid(start, m_pos - start));
                continue;
            }
            if (c.isDigit() || (c == QLatin1Char('.') && peek(1).isDigit())) {
                number(tokens);
                continue;
            }
            if (c == QLatin1Char('$')) {
                hex(tokens);
                continue;
            }
            if (c == QLatin1Char('"')) {
                string(tokens);
                continue;
            }
            static const QStringList twoChar = {QStringLiteral("++"), QStringLiteral("=="), QStringLiteral("!="),
                                                QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">="),
                                                QStringLiteral("&&"), QStringLiteral("||")};
            const QString two = m_text.mid(m_pos, 2);
            if (twoChar.contains(two)) {
                push(tokens, Token::Type::Op, two);
                m_pos += 2;
                continue;
            }
            if (QStringLiteral("+-*/%<>=?:,().!{}").contains(c)) {
                if (c == QLatin1Char('('))
                    ++depth;
                else if (c == QLatin1Char(')') && depth > 0)
                    --depth;
                push(tokens, Token::Type::Op, QString(c));
                ++m_pos;
                continue;
            }
            throw ScriptError(QStringLiteral("unexpected character %1").arg(c), m_line, m_file);
        }
        push(tokens, Token::Type::End, QStringLiteral("end of script"));
        return tokens;
    }

private:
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

    void push(std::vector<Token>& tokens, Token::Type type, const QString& text)
    {
        Token t;
        t.type = type;
        t.text = text;
        t.line = m_line;
        tokens.push_back(t);
    }

    void number(std::vector<Token>& tokens)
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
            ok = ok && t.intValue <= std::numeric_limits<qint32>::max();
        }
        if (!ok)
            throw ScriptError(QStringLiteral("number %1 is out of range").arg(text), m_line, m_file);
        tokens.push_back(t);
    }

    void hex(std::vector<Token>& tokens)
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
        tokens.push_back(t);
    }

    static bool isHexDigit(QChar c)
    {
        return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    }

    void string(std::vector<Token>& tokens)
    {
        const int startLine = m_line;
        const bool triple = m_text.mid(m_pos, 3) == QLatin1String("\"\"\"");
        const QString close = triple ? QStringLiteral("\"\"\"") : QStringLiteral("\"");
        m_pos += close.size();
        const int end = m_text.indexOf(close, m_pos);
        const int newline = m_text.indexOf(QLatin1Char('\n'), m_pos);
        if (end < 0 || (!triple && newline >= 0 && newline < end))
            throw ScriptError(QStringLiteral("string is never closed"), startLine, m_file);
        Token t;
        t.type = Token::Type::String;
        t.text = m_text.mid(m_pos, end - m_pos);
        t.line = startLine;
        m_line += int(t.text.count(QLatin1Char('\n')));
        m_pos = end + close.size();
        tokens.push_back(t);
    }

    const QString& m_text;
    QString m_file;
    int m_pos = 0;
    int m_line = 1;
};

class Parser {
public:
    Parser(std::vector<Token> tokens, const QString& file, qint64 textBytes)
        : m_tokens(std::move(tokens)), m_file(file), m_textBytes(textBytes)
    {
    }

    ScriptAst run()
    {
        ScriptAst ast;
        ast.file = m_file;
        for (;;) {
            while (at(Token::Type::Newline))
                ++m_pos;
            if (at(Token::Type::End))
                break;
            ast.statements.push_back(statement());
            if (!at(Token::Type::Newline) && !at(Token::Type::End))
                fail(QStringLiteral("unexpected %1 after the statement").arg(describe(current())));
        }
        // The names and literals are at most the text's characters.
        ast.bytes = m_exprs * qint64(sizeof(Expr) + sizeof(ExprPtr)) + m_arguments * qint64(sizeof(Argument))
                    + qint64(ast.statements.size() * sizeof(Statement)) + m_textBytes;
        return ast;
    }

private:
    const Token& current() const { return m_tokens[size_t(m_pos)]; }
    const Token& ahead(int n) const
    {
        return m_tokens[size_t(qMin<qsizetype>(m_pos + n, qsizetype(m_tokens.size()) - 1))];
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
        ++m_pos;
    }

    Statement statement()
    {
        Statement s;
        s.line = current().line;
        if (atWord("function"))
            fail(QStringLiteral("function definitions are not supported"));
        if (atWord("return")) {
            ++m_pos;
            s.kind = Statement::Kind::Return;
            s.value = expression();
            return s;
        }
        if (atWord("global") && ahead(1).type == Token::Type::Ident)
            ++m_pos;
        if (at(Token::Type::Ident) && ahead(1).type == Token::Type::Op && ahead(1).text == QLatin1String("=")) {
            s.kind = Statement::Kind::Assign;
            s.name = current().text;
            m_pos += 2;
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
        ++m_exprs;
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = line;
        return e;
    }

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
        ++m_pos;
        ExprPtr yes = ternary();
        expectOp(":");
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
        if (level >= int(levels.size()))
            return unary();
        ExprPtr left = binary(level + 1);
        while (at(Token::Type::Op) && levels[size_t(level)].contains(current().text)) {
            auto e = make(Expr::Kind::Binary, current().line);
            e->text = current().text == QLatin1String("<>") ? QStringLiteral("!=") : current().text;
            ++m_pos;
            e->operands.push_back(std::move(left));
            e->operands.push_back(binary(level + 1));
            left = std::move(e);
        }
        return left;
    }

    ExprPtr unary()
    {
        if (atOp("-") || atOp("+") || atOp("!")) {
            const Nest nest(*this);
            auto e = make(Expr::Kind::Unary, current().line);
            e->text = current().text;
            ++m_pos;
            e->operands.push_back(unary());
            return e;
        }
        return postfix();
    }

    ExprPtr postfix()
    {
        ExprPtr e = primary();
        // Each method call holds the clip before it as its first argument, so the chain
        // nests one level deeper with each call (while its arguments are read, too).
        int chain = 0;
        while (atOp(".")) {
            const Nest link(*this, chain + 1);
            ++chain;
            ++m_pos;
            if (!at(Token::Type::Ident))
                fail(QStringLiteral("expected a function name after \".\" but found %1").arg(describe(current())));
            auto call = make(Expr::Kind::Call, current().line);
            call->text = current().text;
            ++m_pos;
            call->arguments.push_back(Argument{QString(), std::move(e)});
            ++m_arguments;
            if (atOp("("))
                arguments(*call);
            e = std::move(call);
        }
        return e;
    }

    void arguments(Expr& call)
    {
        expectOp("(");
        if (atOp(")")) {
            ++m_pos;
            return;
        }
        for (;;) {
            Argument a;
            if (at(Token::Type::Ident) && ahead(1).type == Token::Type::Op && ahead(1).text == QLatin1String("=")) {
                a.name = current().text;
                m_pos += 2;
            }
            a.value = expression();
            call.arguments.push_back(std::move(a));
            ++m_arguments;
            if (atOp(",")) {
                ++m_pos;
                continue;
            }
            if (atOp(")")) {
                ++m_pos;
                return;
            }
            fail(QStringLiteral("expected \",\" or \")\" in the arguments of %1 but found %2")
                     .arg(call.text, describe(current())));
        }
    }

    ExprPtr primary()
    {
        const Token& t = current();
        switch (t.type) {
        case Token::Type::Int: {
            auto e = make(Expr::Kind::Int, t.line);
            e->intValue = t.intValue;
            ++m_pos;
            return e;
        }
        case Token::Type::Float: {
            auto e = make(Expr::Kind::Float, t.line);
            e->floatValue = t.floatValue;
            ++m_pos;
            return e;
        }
        case Token::Type::String: {
            auto e = make(Expr::Kind::String, t.line);
            e->text = t.text;
            ++m_pos;
            return e;
        }
        case Token::Type::Ident: {
            const QString word = t.text.toLower();
            if (word == QLatin1String("true") || word == QLatin1String("yes") || word == QLatin1String("false")
                || word == QLatin1String("no")) {
                auto e = make(Expr::Kind::Bool, t.line);
                e->boolValue = word == QLatin1String("true") || word == QLatin1String("yes");
                ++m_pos;
                return e;
            }
            if (word == QLatin1String("return"))
                fail(QStringLiteral("return must start a statement"));
            ++m_pos;
            if (atOp("(")) {
                auto e = make(Expr::Kind::Call, t.line);
                e->text = t.text;
                arguments(*e);
                return e;
            }
            auto e = make(Expr::Kind::Name, t.line);
            e->text = t.text;
            return e;
        }
        case Token::Type::Op:
            if (t.text == QLatin1String("(")) {
                ++m_pos;
                ExprPtr inner = expression();
                expectOp(")");
                return inner;
            }
            break;
        default:
            break;
        }
        fail(QStringLiteral("expected a value but found %1").arg(describe(t)));
    }

    std::vector<Token> m_tokens;
    QString m_file;
    qsizetype m_pos = 0;
    int m_depth = 0;
    qint64 m_textBytes;
    qint64 m_exprs = 0;
    qint64 m_arguments = 0;
};

} // namespace

ScriptAst ScriptParser::parse(const QString& text, const QString& fileName)
{
    Lexer lexer(text, fileName);
    Parser parser(lexer.run(), fileName, qint64(text.size()) * qint64(sizeof(QChar)));
    return parser.run();
}

} // namespace avs
