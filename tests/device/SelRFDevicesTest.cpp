// The cloud-phone chooser driven by keys and clicks.
#include "QuvTest.h"
#include "device/SelRFDevices.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using quvtest::MessageBoxRecorder;

namespace {

TEST(CloudChooser, ConfirmKeepsTheChosenSerial)
{
    MessageBoxRecorder::Instance().Clear();
    CSelRFDevices dlg;
    dlg.SetSerials({"a1", "a2", "VMa3"});
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QComboBox* combo = dlg.Combo();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("VMa1"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("VMVMa3"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("VMa1"));

    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    // Enter neither confirms nor closes, from the list or from a button.
    QTest::keyClick(combo, Qt::Key_Return);
    QTest::keyClick(dlg.ConfirmButton(), Qt::Key_Enter);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);

    QTest::mouseClick(dlg.ConfirmButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Asking again gives the same serial.
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(dlg.GetSelectedId(), QStringLiteral("a2")) << call;

    // Only the leading "VM" of the entry goes: a serial that starts with "VM" keeps it.
    CSelRFDevices other;
    other.SetSerials({"a1", "a2", "VMa3"});
    other.show();
    other.Combo()->setCurrentIndex(2);
    QTest::mouseClick(other.ConfirmButton(), Qt::LeftButton);
    EXPECT_EQ(other.GetSelectedId(), QStringLiteral("VMa3"));
    EXPECT_EQ(other.GetSelectedId(), QStringLiteral("VMa3"));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
}

TEST(CloudChooser, EscapeAndCancelCloseWithoutAChoice)
{
    MessageBoxRecorder::Instance().Clear();
    const struct {
        const char* how;
        bool escape;
    } cases[] = {{"Esc", true}, {"取消", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        CSelRFDevices dlg;
        dlg.SetSerials({"a1"});
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        if (c.escape)
            QTest::keyClick(dlg.Combo(), Qt::Key_Escape);
        else
            QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(dlg.GetSelectedId(), QString());
    }
    // With no cloud phone there is nothing to confirm.
    CSelRFDevices empty;
    empty.SetSerials({});
    empty.show();
    QTest::mouseClick(empty.ConfirmButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("请选择需要链接的设备")});
    EXPECT_TRUE(empty.isVisible());
}

} // namespace
