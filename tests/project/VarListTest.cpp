// The variable list driven by real clicks and keys, and its hexadecimal switch.
#include "QuvTest.h"
#include "project/QDVarListCtrl.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {
DebugVariable Var(const QString& name, const QString& type, const QString& value, QStringList elements = {})
{
    return {name, type, value, elements, type == kArrayTypeName};
}
} // namespace

TEST(VarList, HexTextConversions)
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
    ASSERT_TRUE(quvtest::WaitUntil([&] { return combo->view()->isVisible(); }, quvtest::kEventLimitMs));
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    ASSERT_TRUE(quvtest::WaitUntil([&] { return !list.InPlaceCombo(); }, quvtest::kEventLimitMs));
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
