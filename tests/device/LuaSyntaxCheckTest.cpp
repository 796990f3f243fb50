#include "device/LuaSyntaxCheck.h"
#include "device/ProjectCompiler.h"
#include "QuvTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The in-process check gives the compiler's own words, row and all: each text is run through the
// real compiler's parse-only mode under the same file name and the two messages are compared.
TEST(LuaSyntaxCheckTest, MessagesAndRowsAreTheCompilers)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    const QByteArray cases[] = {
        "x = 1\n",                                          // parses
        "",                                                 // parses
        "local t = {\n  1,\n  2 3\n}\n",                    // a missing separator
        "function f()\n  return 1\n",                       // unclosed at the end of the text
        "if x then\n  y = 1\nelse\n  y = 2\nend end\n",     // one end too many
        "x = \"unfinished\ny = 2\n",                        // a string across a line end
        "--[[ a comment\nthat never ends\n",                // an unfinished long comment
        "s = [==[ long\n]=] text\n",                        // an unfinished long string
        "goto nowhere\n",                                   // a label that does not exist
        "local x <const> = 1\nx = 2\n",                     // a constant assigned
        "x = 0x\n",                                         // a malformed number
        "x = 'a\\q'\n",                                     // an invalid escape
        "for i = 1 do end\n",                               // a loop without its limit
        "local 名字 = 1\n",                                  // bytes the lexer does not take
        "x = 1 @ 2\n",                                      // an unexpected symbol
        "\xEF\xBB\xBFx = = 1\n",                            // a byte-order mark, then an error
        "#!/usr/bin/lua\nx = = 1\n",                        // a first line skipped, rows kept
        "#!/usr/bin/lua\nx = 1\n",                          // a first line skipped
        "break\n",                                          // break outside a loop
        "x = 1\r\ny = \r\n",                                // CR LF line ends, an error at the end
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath("check"));
    const QString name = QStringLiteral("check/0003.t");
    for (const QByteArray& text : cases) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(text), text.size());
        f.close();
        const ToolRun run = RunHidden(QStringLiteral("luac5.4"), {QStringLiteral("-p"), QStringLiteral("--"), name}, dir.path());
        ASSERT_TRUE(run.finished);
        const QString luac = NameCompilerInMessage(run.output, QStringLiteral("luac5.4")).trimmed();
        const QString ours = CheckLuaSyntax(text, name);
        EXPECT_EQ(ours.isEmpty() ? QString() : kLuaCompilerName + QStringLiteral(": ") + ours, luac) << text.toStdString();
        EXPECT_EQ(ours.isEmpty(), run.exitCode == 0) << text.toStdString();
    }
}
