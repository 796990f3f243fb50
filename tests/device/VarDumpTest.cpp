// The variable dump readers on byte tables.
#include "device/VarDump.h"

#include <gtest/gtest.h>

namespace {
// Builds dumps from readable pieces: "|" ends a field (A5 A6), "[" and "]" bracket a list (A9 AA).
QByteArray Dump(const QString& text)
{
    QByteArray out;
    QString run; // text between markers, encoded whole so surrogate pairs stay together
    for (const QChar c : text) {
        if (c != u'|' && c != u'[' && c != u']') {
            run += c;
            continue;
        }
        out += run.toUtf8();
        run.clear();
        out += c == u'|' ? "\xA5\xA6" : "\xA9\xAA";
    }
    return out + run.toUtf8();
}

QString RunnerDump(const QString& text)
{
    QString out;
    for (const QChar c : text)
        out += c == u'|' ? QStringLiteral("\u00A5\u00A6") : (c == u'[' || c == u']') ? QStringLiteral("\u00A9\u00AA") : QString(c);
    return out;
}

DebugVariable Var(const QString& name, const QString& type, const QString& value, QStringList elements = {})
{
    return {name, type, value, elements, type == kArrayTypeName};
}
} // namespace

TEST(VarDump, DeviceDumpTable)
{
    struct Case {
        const char* name;
        QByteArray dump;
        bool parsed;
        int line;
        std::vector<DebugVariable> records;
    };
    const QString arr = QStringLiteral("数组");
    const Case cases[] = {
        {"one int", Dump(QStringLiteral("/p/源/a.t|12|n|int|5|")), true, 12, {Var("n", "int", "5")}},
        {"array then scalar, utf-8 text", Dump(QStringLiteral("/a.t| 7|t|数组|[1|2|3|]s|string|你好|")), true, 7,
         {Var("t", arr, "1", {"1", "2", "3"}), Var("s", "string", "你好")}},
        {"empty array", Dump(QStringLiteral("/a.t|3|e|数组|[]")), true, 3, {Var("e", arr, "")}},
        {"cut after the type", Dump(QStringLiteral("/a.t|3|n|int|5|m|int|")), true, 3, {Var("n", "int", "5"), Var("m", "int", "")}},
        {"array list not closed", Dump(QStringLiteral("/a.t|3|t|数组|[1|2|")), true, 3, {Var("t", arr, "")}},
        {"lone A5 belongs to the field", QByteArray("/a.t\xA5\xA6" "4\xA5\xA6" "x\xA5y\xA5\xA6" "int\xA5\xA6" "1\xA5\xA6", 22), true, 4,
         {Var(QString::fromUtf8("x\xA5y"), "int", "1")}},
        // A5 A6 inside a well-formed character (楦 is E6 A5 A6, U+1F966 is F0 9F A5 A6) is part of it.
        {"separator bytes inside characters", Dump(QStringLiteral("/楦.t|5|鞋楦|string|鞋楦|n|int|1|")), true, 5,
         {Var(QStringLiteral("鞋楦"), "string", QStringLiteral("鞋楦")), Var("n", "int", "1")}},
        {"separator bytes inside a 4-byte character and an element",
         Dump(QStringLiteral("/a.t|6|t|数组|[楦|\U0001F966|]s|string|楦\U0001F966|")), true, 6,
         {Var("t", arr, QStringLiteral("楦"), {QStringLiteral("楦"), QStringLiteral("\U0001F966")}),
          Var("s", "string", QStringLiteral("楦\U0001F966"))}},
        {"line without digits", Dump(QStringLiteral("/a.t|abc|")), true, 0, {}},
        {"no line field", Dump(QStringLiteral("/a.t|12")), false, 0, {}},
        {"empty", QByteArray(), false, 0, {}},
    };
    for (const Case& c : cases) {
        const auto dump = ParseDeviceDump(c.dump);
        ASSERT_EQ(dump.has_value(), c.parsed) << c.name;
        if (!dump)
            continue;
        EXPECT_EQ(dump->line, c.line) << c.name;
        EXPECT_EQ(dump->records, c.records) << c.name;
    }
    EXPECT_EQ(ParseDeviceDump(Dump(QStringLiteral("/p/源/a.t|12|")))->file, QStringLiteral("/p/源/a.t"));
}

TEST(VarDump, RunnerDumpAndReaders)
{
    EXPECT_EQ(ParseRunnerDump(RunnerDump(QStringLiteral("a|数组|[x|y|]n|整型|-3|")) + QChar(0) + QStringLiteral("junk|int|1|")),
              (std::vector<DebugVariable>{Var("a", QStringLiteral("数组"), "x", {"x", "y"}), Var("n", QStringLiteral("整型"), "-3")}));
    QString field;
    EXPECT_EQ(ReadDumpField8(Dump(QStringLiteral("ab|c")), 0, &field), 4);
    EXPECT_EQ(field, QStringLiteral("ab"));
    EXPECT_FALSE(ReadDumpField8(Dump(QStringLiteral("abc")), 0, &field));
    QStringList elements;
    EXPECT_FALSE(ReadDumpArray8(Dump(QStringLiteral("1|]")), 0, &elements)); // must start with A9 AA
}
