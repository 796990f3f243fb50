// The formatter may change only the indentation of code: a formatted script compiles to the same
// code and constants as the original, and formatting it again changes nothing. Checked on the
// scripts in scripts/ (long strings and comments as real programs hold them), on the Lua files the
// machine has in its usual folders, and on generated scripts.
#include "editor/BlockWords.h"

#include "CompiledLua.h"
#include "FormatReference.h"
#include "QuvTest.h"
#include "ScriptLines.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

namespace {

using quvtest::CompiledLua;

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The one-pass formatter writes, for any text, the bytes the line-by-line reference writes.
bool SameAsReference(const QByteArray& script, const std::string& name)
{
    for (const int tabWidth : {0, 2, 4}) {
        for (const bool deleteBlank : {false, true}) {
            const FormatResult ours = FormatScriptText(script, tabWidth, deleteBlank);
            const FormatResult reference = quvtest::ReferenceFormatLines(ScriptLines(script), tabWidth, deleteBlank);
            if (ours.ok != reference.ok || ours.longLine != reference.longLine || ours.text != reference.text) {
                ADD_FAILURE() << name << ": the formatter differs from the line-by-line reference (tab width " << tabWidth
                              << (deleteBlank ? ", blank last line deleted" : "") << "):\n"
                              << script.toStdString() << "\n--- ours:\n" << ours.text.toStdString() << "\n--- reference:\n"
                              << reference.text.toStdString();
                return false;
            }
        }
    }
    return true;
}

// Checks the property on one compiling script; false (with a failure) when it does not hold.
bool FormatKeepsCode(const QByteArray& script, const std::string& name)
{
    if (!SameAsReference(script, name))
        return false;
    const std::string compiled = CompiledLua(script);
    for (const int tabWidth : {2, 4}) {
        const FormatResult once = FormatScriptText(script, tabWidth, false);
        if (!once.ok)
            continue; // a line too long: the formatter changes nothing
        if (CompiledLua(once.text) != compiled) {
            ADD_FAILURE() << name << ": compiles differently after formatting with tab width " << tabWidth << ":\n"
                          << once.text.toStdString();
            return false;
        }
        const FormatResult twice = FormatScriptText(once.text, tabWidth, false);
        if (!twice.ok || twice.text != once.text) {
            ADD_FAILURE() << name << ": a second formatting changes the text:\n" << once.text.toStdString();
            return false;
        }
        const FormatResult dropped = FormatScriptText(script, tabWidth, true);
        if (CompiledLua(dropped.text) != compiled) {
            ADD_FAILURE() << name << ": compiles differently after formatting without the blank last line";
            return false;
        }
    }
    return true;
}

TEST(FormatProperty, ScriptsOfOurOwnAndOfTheMachine)
{
    QStringList files;
    QDirIterator own(quvtest::SourceDir() + QStringLiteral("/tests/editor/scripts"), {QStringLiteral("*.lua")}, QDir::Files);
    while (own.hasNext())
        files << own.next();
    ASSERT_GE(files.size(), 3);
    for (const QString& file : files) {
        const QByteArray script = ReadFile(file);
        ASSERT_FALSE(CompiledLua(script).empty()) << file.toStdString() << " must compile";
        // The scripts are written with spoilt indentation: formatting them must change something.
        EXPECT_NE(FormatScriptText(script, 4, false).text, script) << file.toStdString();
        FormatKeepsCode(script, file.toStdString());
    }
    // Lua files installed on this machine, where there are any.
    QSet<QString> seen; // the folders of several Lua versions link the same files
    for (const char* folder : {"/usr/share/lua", "/usr/lib/x86_64-linux-gnu/lua", "/usr/share/luajit", "/usr/local/share/lua"}) {
        QDirIterator it(QString::fromLatin1(folder), {QStringLiteral("*.lua")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = QFileInfo(it.next()).canonicalFilePath();
            if (seen.contains(file))
                continue;
            seen.insert(file);
            const QByteArray script = ReadFile(file);
            if (CompiledLua(script).empty()) {
                SameAsReference(script, file.toStdString());
                continue; // written for another Lua
            }
            FormatKeepsCode(script, file.toStdString());
        }
    }
    std::printf("checked %lld scripts of our own and %lld Lua files found on the machine\n", static_cast<long long>(files.size()),
                static_cast<long long>(seen.size()));
}

// Random scripts of nested blocks, long strings and comments of levels 0 to 3 whose lines begin
// with blanks, tabs and block words, quoted strings holding brackets and continued lines, all at
// random indentation.
class ScriptGenerator {
public:
    explicit ScriptGenerator(unsigned seed) : rng_(seed) {}

    QByteArray Script()
    {
        eol_ = Pick(3) == 0 ? "\r\n" : "\n";
        QByteArray s;
        const int n = 3 + Pick(10);
        for (int i = 0; i < n; ++i)
            s += Statement(0);
        return s;
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    QByteArray Indent()
    {
        static const char* const kIndents[] = {"", "", "  ", "    ", "\t", "\t\t", " \t ", "        "};
        return kIndents[Pick(8)];
    }

    // The text between long brackets: lines that look like code, brackets of other levels, blanks.
    QByteArray LongText()
    {
        static const char* const kLines[] = {"  if x then", "\tend", "else", "for i = 1, 2 do", "function f()",
                                             "]]", "]=]", " ]==]", "[[", "[=[", "-- no comment", "\"half",
                                             "'", "", "   ", "\t\tdata\t", "  结束 如果", "x = [[y]]"};
        QByteArray t = Pick(2) ? QByteArray(eol_) : QByteArray(); // a line end right after the opener
        const int n = Pick(5);
        for (int i = 0; i < n; ++i) {
            t += kLines[Pick(18)];
            if (i + 1 < n || Pick(2))
                t += eol_;
        }
        if (Pick(2))
            t += "tail";
        return t;
    }

    // The text in long brackets of the lowest level from a random one whose closer it does not hold.
    QByteArray LongBracketed(const char* open = "[")
    {
        const QByteArray t = LongText();
        int level = Pick(4);
        auto closer = [](int l) { return "]" + QByteArray(l, '=') + "]"; };
        while (t.contains(closer(level)) || (level == 0 && t.endsWith(']')))
            ++level;
        const QByteArray eq(level, '=');
        return open + eq + "[" + t + closer(level);
    }

    QByteArray Name() { return "v" + QByteArray::number(Pick(20)); }

    QByteArray Simple()
    {
        switch (Pick(9)) {
        case 0: return Name() + " = " + LongBracketed();
        case 1: return "print(" + LongBracketed() + ", 1)";
        case 2: return Name() + " = " + LongBracketed() + " .. " + LongBracketed() + " .. \"[[\"";
        case 3: return "--" + LongBracketed() + (Pick(2) ? " " + Name() + " = 2" : QByteArray());
        case 4: return Name() + " = 1 -- see [[ and [==[";
        case 5: return Name() + " = \"a\\" + eol_ + Indent() + "end\"";
        case 6: return Name() + " = 'x[[\\'\\z" + eol_ + Indent() + "  y'";
        case 7: return Name() + " = 3 ---[==[ a line comment";
        default: return Name() + " = " + Name() + " or 'if a then'";
        }
    }

    QByteArray Body(int depth)
    {
        QByteArray b;
        const int n = Pick(4);
        for (int i = 0; i < n; ++i)
            b += Statement(depth + 1);
        return b;
    }

    QByteArray Statement(int depth)
    {
        const QByteArray in = Indent();
        if (depth >= 3 || Pick(3) > 0)
            return in + Simple() + eol_;
        switch (Pick(6)) {
        case 0: return in + "if " + Name() + " then" + eol_ + Body(depth) + Indent() + "end" + eol_;
        case 1:
            return in + "if " + Name() + " then" + eol_ + Body(depth) + Indent() + "elseif " + Name() + " then" + eol_
                   + Body(depth) + Indent() + "else" + eol_ + Body(depth) + Indent() + "end" + eol_;
        case 2: return in + "for i = 1, 2 do" + eol_ + Body(depth) + Indent() + "end" + eol_;
        case 3: return in + "while " + Name() + " do" + eol_ + Body(depth) + Indent() + "end" + eol_;
        case 4: return in + "function " + Name() + "()" + eol_ + Body(depth) + Indent() + "end" + eol_;
        default: return in + "repeat" + eol_ + Body(depth) + Indent() + "until " + Name() + eol_;
        }
    }

    std::mt19937 rng_;
    const char* eol_ = "\n";
};

TEST(FormatProperty, GeneratedScripts)
{
    ScriptGenerator generator(29);
    int reindented = 0;
    for (int i = 0; i < 400; ++i) {
        const QByteArray script = generator.Script();
        ASSERT_FALSE(CompiledLua(script).empty()) << "generated script must compile:\n" << script.toStdString();
        reindented += FormatScriptText(script, 4, false).text != script;
        if (!FormatKeepsCode(script, "generated script " + std::to_string(i)))
            break; // one failing script tells enough
    }
    EXPECT_GT(reindented, 300) << "most generated scripts have indentation for the formatter to mend";
}

// Texts that need not be Lua at all: lines made of pieces that the word tests and the line
// splitting must treat alike on bytes and on decoded text (byte-order marks, bytes that are not
// UTF-8, lone carriage returns, tabs, Chinese block words, blank last lines, over-long lines).
TEST(FormatProperty, OnePassMatchesTheLineReferenceOnAnyBytes)
{
    static const char* const kPieces[] = {
        "if", "if ", "if(", "如果 ", "如果(", "循环 ", "遍历(", "选择 ", "while ", "select(", "for ", "function ", "function",
        "功能 ", "功能", "else", "elseif x", "否则", "否则如果 ", "end", "结束", "end //c", "e n d//", " else //", "结束 //",
        "\xEF\xBB\xBF", "\xE5", "\xE5\xA6", "\xFF", "\xC0\x80", "\r", "\n", "\r\n", "\t", " ", "  ", "x = 1", "--[[", "]]",
        "[==[", "]==]", "\"", "'", "\\", "--", "//", "(", "\xE5\x90\xA6\xE5\x88\x99",
    };
    std::mt19937 rng(18);
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    constexpr int kPieceCount = static_cast<int>(sizeof kPieces / sizeof *kPieces);
    for (int i = 0; i < 3000; ++i) {
        QByteArray text;
        const int n = pick(40);
        for (int k = 0; k < n; ++k)
            text += kPieces[pick(kPieceCount)];
        if (pick(50) == 0)
            text.insert(pick(static_cast<int>(text.size()) + 1), QByteArray(1030, 'x')); // a line too long
        if (!SameAsReference(text, "text " + std::to_string(i)))
            break;
    }
}

} // namespace
