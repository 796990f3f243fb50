// The variable dump readers on byte tables, and the variable list driven by real clicks and keys.
#include "QuvTest.h"
#include "project/QDVarListCtrl.h"
#include "project/VarDump.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {
// Builds dumps from readable pieces: "|" ends a field (A5 A6), "[" and "]" bracket a list (A9 AA).
QByteArray Dump(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        if (c == u'|')
            out += "\xA5\xA6";
        else if (c == u'[' || c == u']')
            out += "\xA9\xAA";
        else
            out += QString(c).toUtf8();
    }
    return out;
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

TEST(VarDump, HexTextConversions)
{
    const struct {
        const char* in;
        const char* hex;
    } toHex[] = {{"255", "#ff"}, {"-1", "#ffffffff"}, {"abc", "#0"}, {"0", "#0"}, {"12abc", "#c"}};
    for (const auto& c : toHex)
        EXPECT_EQ(IntegerToHexText(QString::fromLatin1(c.in)), QString::fromLatin1(c.hex)) << c.in;
    const struct {
        const char* hex;
        const char* out;
    } back[] = {{"#ff", "255"}, {"#ffffffff", "-1"}, {"#zz", "0"}, {"#", "0"}};
    for (const auto& c : back)
        EXPECT_EQ(HexTextToInteger(QString::fromLatin1(c.hex)), QString::fromLatin1(c.out)) << c.hex;
}

class VarListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.resize(600, 300);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        list.SetVariables({Var("t", QStringLiteral("数组"), "1", {"1", "2", "3"}), Var("n", "int", "255"),
                           Var("one", QStringLiteral("数组"), "x", {"x"}), Var("s", "string", "12")});
    }
    QPoint CellCentre(int row, int column)
    {
        return list.visualRect(list.model()->index(row, column)).center();
    }
    void Click(int row, int column) { QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CellCentre(row, column)); }

    CQDVarListCtrl list;
};

TEST_F(VarListTest, ArrayCellDropDownChoosesAndEscapeRestores)
{
    Click(0, 2);
    QComboBox* combo = list.InPlaceCombo();
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), QStringLiteral("1"));
    // Choosing 3 with the keyboard and Enter writes it into the cell.
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(list.item(0, 2)->text(), QStringLiteral("1")); // moving does not write yet
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_FALSE(list.InPlaceCombo());
    EXPECT_EQ(list.item(0, 2)->text(), QStringLiteral("3"));

    // Esc leaves the cell as it was.
    Click(0, 2);
    combo = list.InPlaceCombo();
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->currentText(), QStringLiteral("3"));
    QTest::keyClick(combo, Qt::Key_Up);
    QTest::keyClick(combo, Qt::Key_Escape);
    EXPECT_FALSE(list.InPlaceCombo());
    EXPECT_EQ(list.item(0, 2)->text(), QStringLiteral("3"));

    // Esc pressed in the open drop-down part restores the cell too, even after the keys moved
    // the choice.
    Click(0, 2);
    combo = list.InPlaceCombo();
    ASSERT_TRUE(combo);
    QTest::keyClick(combo, Qt::Key_Down); // 3 -> nothing below: stays 3
    QTest::keyClick(combo, Qt::Key_Up);   // 2
    combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    QTRY_VERIFY(!list.InPlaceCombo());
    EXPECT_EQ(list.item(0, 2)->text(), QStringLiteral("3"));

    // One element, a scalar, or a click on another column: no drop-down.
    for (const auto [row, column] : {std::pair{2, 2}, std::pair{1, 2}, std::pair{0, 0}}) {
        Click(row, column);
        EXPECT_FALSE(list.InPlaceCombo()) << row << "," << column;
    }
    // A refill closes an open list without writing it.
    Click(0, 2);
    ASSERT_TRUE(list.InPlaceCombo());
    list.SetVariables({Var("k", "int", "1")});
    EXPECT_FALSE(list.InPlaceCombo());
    EXPECT_EQ(list.rowCount(), 1);
}

TEST_F(VarListTest, HexToggleLookupAndCopy)
{
    list.ToggleHexDisplay();
    EXPECT_EQ(list.item(1, 2)->text(), QStringLiteral("#ff"));
    EXPECT_EQ(list.item(3, 2)->text(), QStringLiteral("12")); // not an integer type
    // A refill keeps the flag and shows its integers in the mode the flag says, so that switching
    // back gives the device's values again.
    list.SetVariables({Var("n", "int", "16"), Var("a", QStringLiteral("数组"), "x", {"x", "y"})});
    EXPECT_TRUE(list.HexDisplay());
    EXPECT_EQ(list.item(0, 2)->text(), QStringLiteral("#10"));
    list.ToggleHexDisplay();
    EXPECT_FALSE(list.HexDisplay());
    EXPECT_EQ(list.item(0, 2)->text(), QStringLiteral("16"));

    EXPECT_EQ(list.GetVariableValue(QStringLiteral("n")), QStringLiteral("n = 16"));
    EXPECT_EQ(list.GetVariableValue(QStringLiteral("a")), QStringLiteral("x\ny"));
    EXPECT_EQ(list.GetVariableValue(QStringLiteral("zz")), QString());

    // The context menu: its entries as the output pane names them.
    QStringList entries;
    QTimer::singleShot(0, &list, [&entries] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            entries << menu->objectName();
            for (QAction* a : menu->actions())
                entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
            menu->close();
        }
    });
    const QPoint at = CellCentre(0, 0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &event);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("输出栏信息展示与操作"), QStringLiteral("复制值(&C)"), QStringLiteral("复制整行(&R)"),
                                    QStringLiteral("-"), QStringLiteral("十六进制显示(&H)")}));

    Click(0, 0);
    list.CopyRow();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("n\tint\t16\t"));
    list.ClearVariables();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.GetVariableValue(QStringLiteral("n")), QString());
}
