// Scripts as a user opens and edits them in the program's own wiring: opening formats and writes
// back every file with each line kept a line and nothing left for a second formatting (F2) to
// change, or leaves a file whose indentation would make a line too long as it is, with the
// long-line row in the output pane; Enter carries the text after the caret to the new line with
// only its leading blanks taken off.
#include "WiredFrameFixture.h"
#include "core/CommandIds.h"
#include "core/ProjectState.h"
#include "editor/DocManager.h"
#include "editor/BlockWords.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "project/OutputWnd.h"

#include <QApplication>
#include <QDockWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

using Sci = QsciScintillaBase;

const char* const kBom = "\xEF\xBB\xBF";

class ScriptFormatEndToEndTest : public WiredFrameTest {
protected:
    static std::string Input(const char* name)
    {
        return ReadFileBytes(SourceDir() + QStringLiteral("/tests/editor/inputs/") + QLatin1String(name));
    }
    static int LineCount(const QByteArray& text)
    {
        int lines = 1;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
                ++lines;
        return lines;
    }
    // Opens the script the way a double-click in the project tree does and waits for what the
    // opening writes back.
    CQDView* OpenScript(const QString& path)
    {
        if (!frame->Services().openScriptFile(path))
            return nullptr;
        return qobject_cast<CQDView*>(CDocManager::Instance()->FindView(path, DocumentKind::Script));
    }
    // A click on the text at a byte position puts the caret there, as a user's click does.
    static void ClickAt(CScintillaWnd* e, long position)
    {
        e->Call(Sci::SCI_SCROLLCARET);
        const int x = static_cast<int>(e->Call(Sci::SCI_POINTXFROMPOSITION, 0, position));
        const int y = static_cast<int>(e->Call(Sci::SCI_POINTYFROMPOSITION, 0, position));
        const int height = static_cast<int>(e->Call(Sci::SCI_TEXTHEIGHT, 0));
        QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(x, y + height / 2));
    }
};

TEST_F(ScriptFormatEndToEndTest, OpeningKeepsEveryLineAndLeavesNothingForF2)
{
    const QString project = WriteDemoProject("x = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const struct {
        const char* file;
        std::string formatted; // empty: left as it is, with the long-line row
        int longLine;
    } rows[] = {
        {"script-cr-then-blank-lf.t", "x = 1\r  \nfunction f()\nend\n", 0},
        {"script-tab-before-end.t", "for i=1,2 do\r\n    print(i) // c\r\nend // done\r\n", 0},
        // The file's own mark is taken off as it is read, the one on the next line stays.
        {"script-mark-at-line-start.t", "if a then\n    \xEF\xBB\xBFif b then\n    x()\nend\nend\n", 0},
        {"script-blank-then-hash-first-line.t", Input("script-blank-then-hash-first-line.t"), 0},
        {"script-indent-makes-long-line.t", "", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string original = Input(row.file);
        ASSERT_FALSE(original.empty());
        const QString path = g_strProjectDir.get() + QLatin1Char('/') + QLatin1String(row.file);
        WriteFileBytes(path, original);
        CQDView* view = OpenScript(path);
        ASSERT_NE(view, nullptr);
        CScintillaWnd* e = view->Editor();
        EXPECT_EQ(e->Call(Sci::SCI_GETLINECOUNT), LineCount(QByteArray::fromStdString(original)));
        if (row.formatted.empty()) {
            const QString message = LongLineMessage(path, row.longLine);
            EXPECT_TRUE(WaitUntil([&] { return OutputRows().contains(message); }, kEventLimitMs)) << OutputRows().join('\n').toStdString();
            EXPECT_EQ(e->Text().toStdString(), original);
        } else {
            EXPECT_EQ(e->Text().toStdString(), row.formatted);
            EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(path) == kBom + row.formatted; }, kEventLimitMs)) << ReadFileBytes(path);
        }
        // F2 in the editor, where the user's click left the focus, changes nothing.
        ClickAt(e, 0);
        ASSERT_TRUE(WaitUntil([e] { return e->hasFocus(); }, kEventLimitMs));
        const QByteArray shown = e->Text();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        EXPECT_EQ(e->Text().toStdString(), shown.toStdString());
        if (row.formatted.empty())
            EXPECT_EQ(ReadFileBytes(path), original) << "a file left as it is is not written";
    }
}

TEST_F(ScriptFormatEndToEndTest, EnterTakesOffOnlyTheLeadingBlanksOfTheCarriedText)
{
    const QString project = WriteDemoProject("x = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const struct {
        const char* name;
        std::string text; // as it opens: already formatted
        long caret;       // where the click puts the caret before Enter
        std::string after;
    } rows[] = {
        {"a long string opening on the carried text", Input("script-enter-before-long-string.t"), 7,
         "x = 1\r\n\r\ns = [[ab  \r\ncd]]"},
        {"a long comment opening on the carried text", "x = 1\r\n--[[ab  \r\ncd]]", 7, "x = 1\r\n\r\n--[[ab  \r\ncd]]"},
        {"code: leading blanks go, trailing ones stay", "a = 1  b = 2  \r\n", 5, "a = 1\r\nb = 2  \r\n"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = g_strProjectDir.get() + QStringLiteral("/enter%1.t").arg(n++);
        WriteFileBytes(path, row.text);
        CQDView* view = OpenScript(path);
        ASSERT_NE(view, nullptr);
        CScintillaWnd* e = view->Editor();
        ASSERT_EQ(e->Text().toStdString(), row.text);
        ClickAt(e, row.caret);
        ASSERT_TRUE(WaitUntil([e] { return e->hasFocus(); }, kEventLimitMs));
        ASSERT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), row.caret);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The new line is indented once the typed line end has been taken up.
        ASSERT_TRUE(WaitUntil([] { return g_nScriptLastChar == 0; }, kEventLimitMs));
        EXPECT_EQ(e->Text().toStdString(), row.after);
    }
}

} // namespace
