#include "EditorFixture.h"

#include "core/CommandIds.h"
#include "editor/GotoLineDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {

using Sci = QsciScintillaBase;

TEST(GotoLineNumber, ReadsOnlyWholeNumbers)
{
    const struct {
        const char* text;
        qint64 value;
    } table[] = {
        {"250", 250}, {" 7 ", 7}, {"+3", 3}, {"-1", -1}, {"0", 0}, {"", 0}, {"abc", 0}, {"12abc", 0},
        {"1 2", 0}, {"99999999999", 99999999999LL}, {"99999999999999999999999", std::numeric_limits<qint64>::max()},
        {"-99999999999999999999999", std::numeric_limits<qint64>::min()},
    };
    for (const auto& row : table)
        EXPECT_EQ(ParseLineNumber(QString::fromUtf8(row.text)), row.value) << row.text;
}

// The dialog on a 250-line script, run through the frame's go-to-line command with the typed
// number confirmed by Enter: accepted numbers move the caret and close the dialog, refused ones
// name the number and the line count and keep it open.
TEST_F(EditorTest, GotoLineDialogAcceptsLinesOfTheScriptOnly)
{
    std::string text;
    for (int i = 1; i < 250; ++i)
        text += "v" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
    text += "last = 250";
    CQDView* view = Open(File(QStringLiteral("long.t"), text));
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    ASSERT_EQ(e->Call(Sci::SCI_GETLINECOUNT), 250);
    e->Call(Sci::SCI_GOTOLINE, 9);
    ASSERT_TRUE(frame->IsCommandEnabled(ID_STATUSBAR_PANE2));

    const struct {
        const char* typed;
        int line; // 0-based line of the caret afterwards; -1: refused
        const char* refusal;
    } table[] = {
        {"250", 249, nullptr},
        {"251", -1, "跳转失败,原因:\n指定行数(251)已超出最大行数(250)!"},
        {"0", -1, "跳转失败,原因:\n指定行数(0)已超出最大行数(250)!"},
        {"abc", -1, "跳转失败,原因:\n指定行数(0)已超出最大行数(250)!"},
        {"12abc", -1, "跳转失败,原因:\n指定行数(0)已超出最大行数(250)!"},
        {"-1", 0, nullptr},
        {"99999999999", -1, "跳转失败,原因:\n指定行数(99999999999)已超出最大行数(250)!"},
        {"120", 119, nullptr},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.typed);
        quvtest::MessageBoxRecorder::Instance().Clear();
        const long caretBefore = e->Call(Sci::SCI_GETCURRENTPOS);
        const long lineBefore = e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caretBefore));
        QString label, initial;
        bool openAfterEnter = false;
        QTimer::singleShot(0, frame.get(), [&] {
            auto* dialog = qobject_cast<CQDJumperLineDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            label = dialog->Label()->text();
            initial = dialog->LineEdit()->text();
            QTest::keyClick(dialog->LineEdit(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog->LineEdit(), QString::fromUtf8(row.typed));
            QTest::keyClick(dialog->LineEdit(), Qt::Key_Return);
            openAfterEnter = dialog->isVisible();
            if (openAfterEnter)
                dialog->reject();
        });
        frame->OnCommand(ID_STATUSBAR_PANE2);
        e->viewport()->repaint();
        QApplication::processEvents();
        EXPECT_EQ(label, QStringLiteral("行号:(1 - 250)"));
        EXPECT_EQ(initial, QString::number(lineBefore + 1));
        if (row.refusal) {
            EXPECT_TRUE(openAfterEnter);
            EXPECT_EQ(quvtest::MessageBoxRecorder::Instance().Texts(), QStringList{QString::fromUtf8(row.refusal)});
            EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), caretBefore);
        } else {
            EXPECT_FALSE(openAfterEnter);
            EXPECT_TRUE(quvtest::MessageBoxRecorder::Instance().Texts().isEmpty());
            EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), e->Call(Sci::SCI_POSITIONFROMLINE, row.line));
            EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE2)->text(), QStringLiteral("行: %1   列: 1").arg(row.line + 1));
        }
    }
}

// The status pane's go-to-line command is there while any script is open, whichever document
// came first.
TEST_F(EditorTest, GotoLineNeedsAnOpenScript)
{
    EXPECT_FALSE(frame->IsCommandEnabled(ID_STATUSBAR_PANE2));
    const QString a = File(QStringLiteral("a.t"), "a = 1\r\n");
    ASSERT_NE(Open(a), nullptr);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_STATUSBAR_PANE2));
    docs->CloseDocumentByPath(a);
    QApplication::processEvents();
    EXPECT_FALSE(frame->IsCommandEnabled(ID_STATUSBAR_PANE2));
}

} // namespace
