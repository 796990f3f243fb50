#include "maker/ScriptAnalyzer.h"

#include "QuvTest.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    const char* source;
    const char* symbols;
};

// Each row: a script and the symbol text the analyser must give for it.
const Case kCases[] = {
    {"empty script", "", "####"},
    {"globals, first assignment counts, lines 1-based",
     "a = 1\r\nb, c = 2, 3\r\na = 4\r\n", "a:1|b:2|c:2|####"},
    {"locals, fields, indexes and comparisons are no globals",
     "local x = 1\nlocal p, q = 1, 2\nt.f = 2\nt[1] = 3\nif a == b then end\n", "####"},
    {"assignments inside functions are not globals; loop variables are not either",
     "function f(a, b)\n  g = 1\nend\nfor i = 1, 3 do\n  h = i\nend\n", "h:5|####f(a, b):1|"},
    {"table constructor keys and call arguments are not globals",
     "t = {a = 1, b = {c = 2}}\nprint(x = 1)\n", "t:1|####"},
    {"named, member, method and local functions; anonymous ones are skipped",
     "function a.b:c(x, ...)\nend\nlocal function loc()\nend\ncb = function(y) z = 1 end\n",
     "cb:5|####a.b:c(x, ...):1|loc():3|"},
    {"Chinese block words", "功能 开始(参数)\n  如果 x 那么\n  结束\n结束\n计数 = 0\n",
     "计数:5|####开始(参数):1|"},
    {"names in strings and comments are not seen; lines after long strings count",
     "s = \"function f() end\" -- g = 1\n// h = 2\n--[[ k = 3\nfunction no() end ]]\nl = [==[\nm = 4\n]==]\nn = 5\n",
     "s:1|l:5|n:8|####"},
    {"escaped quote inside a string", "s = 'it\\'s = 1'\nt = 2\n", "s:1|t:2|####"},
    {"a string continued past a CR LF or by \\z hides its names",
     "s = \"a\\\r\ng = 1\"\r\nu = 'b\\z\r\n  h = 2'\r\nt = 3\r\n", "s:1|u:3|t:5|####"},
    {"select blocks, and select( as a call",
     "function f(...)\n  n = select(\"#\", ...)\n  select x\n  end\nend\nv = 1\n", "v:6|####f(...):1|"},
    {"while and repeat blocks keep the function depth right",
     "function f()\n  while x do\n    y = 1\n  end\n  repeat\n  until z\nend\nw = 1\n", "w:8|####f():1|"},
};

TEST(ScriptAnalyzer, SymbolTextOfScripts)
{
    for (const Case& c : kCases)
        EXPECT_EQ(AnalyzeScriptSymbols(QString::fromUtf8(c.source)), QString::fromUtf8(c.symbols)) << c.name;
}

TEST(ScriptAnalyzer, ReadsFilesWithAndWithoutByteOrderMark)
{
    const QString withBom = quvtest::TestTempDir() + QStringLiteral("/a.t");
    const QString plain = quvtest::TestTempDir() + QStringLiteral("/b.t");
    quvtest::WriteFileBytes(withBom, "\xEF\xBB\xBFv = 1\r\n");
    quvtest::WriteFileBytes(plain, "function 主()\r\nend\r\n");
    EXPECT_EQ(TGetFunAndGlobalvarInfo(withBom).getBuff(), QStringLiteral("v:1|####"));
    EXPECT_EQ(TGetFunAndGlobalvarInfo(plain).getBuff(), QStringLiteral("####主():1|"));
    EXPECT_EQ(TGetFunAndGlobalvarInfo(quvtest::TestTempDir() + QStringLiteral("/none.t")).getBuff(), QString());
}

} // namespace
