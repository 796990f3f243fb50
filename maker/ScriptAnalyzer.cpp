#include "maker/ScriptAnalyzer.h"

#include "maker/ScriptRegions.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <vector>

namespace {

struct Token {
    enum Kind { Name, String, Number, Op } kind;
    QString text;
    int line; // 1-based
};

bool IsNameStart(QChar c)
{
    if (c.unicode() < 128)
        return c.isLetter() || c == QLatin1Char('_');
    return c.isLetterOrNumber() || c.isSurrogate();
}

bool IsNameChar(QChar c)
{
    return IsNameStart(c) || (c.unicode() < 128 && c.isDigit());
}

class Lexer {
public:
    explicit Lexer(const QString& s) : s_(s) {}

    std::vector<Token> Run()
    {
        std::vector<Token> out;
        while (i_ < s_.size()) {
            const QChar c = s_[i_];
            if (c == QLatin1Char('\n')) {
                ++line_;
                ++i_;
            } else if (c == QLatin1Char('\r')) {
                if (At(i_ + 1) != QLatin1Char('\n'))
                    ++line_;
                ++i_;
            } else if (c.isSpace()) {
                ++i_;
            } else if (const ScriptRegionSpan r = ScriptRegionAt(QStringView(s_), i_, true); r.kind != ScriptRegion::Code) {
                const int line = line_;
                for (; i_ < r.end; ++i_)
                    CountLine();
                if (IsStringRegion(r.kind))
                    out.push_back({Token::String, QString(), line});
            } else if (c.unicode() < 128 && c.isDigit()) {
                const int start = i_;
                while (i_ < s_.size() && (IsNameChar(s_[i_]) || s_[i_] == QLatin1Char('.')))
                    ++i_;
                out.push_back({Token::Number, s_.mid(start, i_ - start), line_});
            } else if (IsNameStart(c)) {
                const int start = i_;
                while (i_ < s_.size() && IsNameChar(s_[i_]))
                    ++i_;
                out.push_back({Token::Name, s_.mid(start, i_ - start), line_});
            } else {
                static const char* const kLong[] = {"...", "==", "~=", "<=", ">=", "!=", "..", "::"};
                int n = 1;
                for (const char* op : kLong) {
                    const QLatin1String l(op);
                    if (QStringView(s_).mid(i_).startsWith(l)) {
                        n = static_cast<int>(l.size());
                        break;
                    }
                }
                out.push_back({Token::Op, s_.mid(i_, n), line_});
                i_ += n;
            }
        }
        return out;
    }

private:
    QChar At(int i) const { return i < s_.size() ? s_[i] : QChar(); }

    void CountLine()
    {
        if (s_[i_] == QLatin1Char('\n') || (s_[i_] == QLatin1Char('\r') && At(i_ + 1) != QLatin1Char('\n')))
            ++line_;
    }

    const QString& s_;
    int i_ = 0;
    int line_ = 1;
};

bool IsOneOf(const QString& s, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (s == QString::fromUtf8(w))
            return true;
    return false;
}

bool IsKeyword(const QString& s)
{
    return IsOneOf(s, {"and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if", "in",
                       "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while", "select",
                       "如果", "循环", "遍历", "选择", "功能", "结束", "否则", "否则如果"});
}

class Analyzer {
public:
    explicit Analyzer(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    QString Run()
    {
        for (size_t i = 0; i < t_.size(); ++i)
            Step(i);
        return globals_ + QStringLiteral("####") + functions_;
    }

private:
    const Token* At(size_t i) const { return i < t_.size() ? &t_[i] : nullptr; }
    bool IsOp(size_t i, const char* op) const
    {
        const Token* t = At(i);
        return t && t->kind == Token::Op && t->text == QLatin1String(op);
    }
    bool IsName(size_t i) const
    {
        const Token* t = At(i);
        return t && t->kind == Token::Name && !IsKeyword(t->text);
    }
    bool IsWord(size_t i, std::initializer_list<const char*> words) const
    {
        const Token* t = At(i);
        return t && t->kind == Token::Name && IsOneOf(t->text, words);
    }
    int FunctionDepth() const
    {
        int n = 0;
        for (char b : blocks_)
            n += b == 'F';
        return n;
    }

    void Step(size_t i)
    {
        const Token& tok = t_[i];
        if (tok.kind == Token::Op) {
            const QChar c = tok.text.size() == 1 ? tok.text[0] : QChar();
            if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
                ++brackets_;
            else if ((c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) && brackets_ > 0)
                --brackets_;
            return;
        }
        if (tok.kind != Token::Name)
            return;
        const QString& w = tok.text;
        if (IsOneOf(w, {"function", "功能"})) {
            blocks_.push_back('F');
            loopHeader_ = false;
            ReadFunctionName(i + 1, tok.line);
        } else if (w == QLatin1String("select") && IsOp(i + 1, "(")) {
            // Lua's select(n, ...) is a call, not a block.
        } else if (IsOneOf(w, {"if", "如果", "select", "选择", "repeat"})) {
            blocks_.push_back('B');
            loopHeader_ = false;
        } else if (IsOneOf(w, {"while", "for", "循环", "遍历"})) {
            blocks_.push_back('B');
            loopHeader_ = true;
        } else if (w == QLatin1String("do")) {
            if (loopHeader_)
                loopHeader_ = false;
            else
                blocks_.push_back('B');
        } else if (IsOneOf(w, {"end", "结束", "until"})) {
            if (!blocks_.empty())
                blocks_.pop_back();
            loopHeader_ = false;
        } else if (!IsKeyword(w) && FunctionDepth() == 0 && brackets_ == 0) {
            ReadAssignment(i);
        }
    }

    // After "function": NAME { "." NAME } [ ":" NAME ] "(" params ")".
    void ReadFunctionName(size_t i, int line)
    {
        if (!IsName(i))
            return; // an anonymous function
        QString name = t_[i].text;
        ++i;
        while ((IsOp(i, ".") || IsOp(i, ":")) && IsName(i + 1)) {
            name += t_[i].text + t_[i + 1].text;
            i += 2;
        }
        if (!IsOp(i, "("))
            return;
        QStringList params;
        for (++i; i < t_.size() && !IsOp(i, ")"); ++i)
            if (t_[i].kind == Token::Name || IsOp(i, "..."))
                params << t_[i].text;
        functions_ += name + QLatin1Char('(') + params.join(QStringLiteral(", ")) + QStringLiteral("):")
                      + QString::number(line) + QLatin1Char('|');
    }

    // NAME { "," NAME } "=" at the start of a statement outside functions, not after "local".
    void ReadAssignment(size_t i)
    {
        if (i > 0) {
            const Token& prev = t_[i - 1];
            if ((prev.kind == Token::Op && prev.text != QLatin1String(";") && prev.text != QLatin1String(")")
                 && prev.text != QLatin1String("]") && prev.text != QLatin1String("}"))
                || IsWord(i - 1, {"local", "for", "遍历", "goto"}))
                return;
            if (prev.kind == Token::Op && prev.text == QLatin1String(",")) // inside a list handled from its first name
                return;
        }
        std::vector<size_t> names{i};
        size_t j = i + 1;
        while (IsOp(j, ",") && IsName(j + 1)) {
            names.push_back(j + 1);
            j += 2;
        }
        if (!IsOp(j, "="))
            return;
        for (size_t n : names) {
            const Token& t = t_[n];
            if (seenGlobals_.contains(t.text))
                continue;
            seenGlobals_.insert(t.text);
            globals_ += t.text + QLatin1Char(':') + QString::number(t.line) + QLatin1Char('|');
        }
    }

    std::vector<Token> t_;
    std::vector<char> blocks_; // 'F' function body, 'B' any other block
    bool loopHeader_ = false;  // a loop header waits for its "do"
    int brackets_ = 0;
    QSet<QString> seenGlobals_;
    QString globals_;
    QString functions_;
};

} // namespace

QString AnalyzeScriptSymbols(const QString& source)
{
    return Analyzer(Lexer(source).Run()).Run();
}

TGetFunAndGlobalvarInfo::TGetFunAndGlobalvarInfo(const QString& path)
{
    QByteArray bytes;
    if (!ReadRegularFile(path, bytes))
        return;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    buff_ = AnalyzeScriptSymbols(QString::fromUtf8(bytes));
}
