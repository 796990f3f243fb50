#include "WiredFrameFixture.h"

#include "core/CommandIds.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "editor/SettingDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

namespace {

using Sci = QsciScintillaBase;

class SettingsEndToEnd : public WiredFrameTest {};

// The face of an editor's default style.
QString EditorFace(CEditorView* view)
{
    char face[256] = {};
    view->Editor()->SendScintilla(Sci::SCI_STYLEGETFONT, Sci::STYLE_DEFAULT, face);
    return QString::fromUtf8(face);
}

TEST_F(SettingsEndToEnd, TheOptionsCommandAppliesToTheOpenEditors)
{
    const QString project = WriteDemoProject("a = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(project));
    const QString script = frame->Services().projectDir() + QStringLiteral("/demo.t");
    ASSERT_TRUE(frame->Services().openScriptFile(script));
    CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(frame->IsCommandEnabled(ID_BUTTON_QDSETTING));

    bool seen = false;
    const auto answer = quvtest::OnNextModal([&](QDialog* d) {
        auto* dlg = qobject_cast<CQDSettingDlg*>(d);
        ASSERT_NE(dlg, nullptr);
        seen = true;
        dlg->editorPage->sizeList->setCurrentIndex(16);  // 22
        QTest::mouseClick(dlg->okButton, Qt::LeftButton);
    });
    frame->OnCommand(ID_BUTTON_QDSETTING);
    EXPECT_TRUE(seen);
    EXPECT_EQ(view->Editor()->Call(Sci::SCI_STYLEGETSIZE, Sci::STYLE_DEFAULT), 22);
    EXPECT_EQ(ReadSetting("Editor", "FontSize"), QStringLiteral("22"));
}

// 选项 opened from the ribbon and left with Esc or 取消 changes nothing, also when the configured face
// is not installed (the font list then shows none selected): the editors keep their font, the
// setting stays, and an editor opened afterwards takes the configured face.
TEST_F(SettingsEndToEnd, CancellingTheOptionsChangesNothing)
{
    const QString face = QStringLiteral("QUV Face Not Installed");
    WriteSetting(QStringLiteral("Editor"), QStringLiteral("FontFace"), face);
    g_strFontFace = face;
    const QString project = WriteDemoProject("a = 1\r\n", {{"other.t", "b = 2\r\n"}});
    ASSERT_TRUE(frame->Services().openProject(project));
    const QString script = frame->Services().projectDir() + QStringLiteral("/demo.t");
    ASSERT_TRUE(frame->Services().openScriptFile(script));
    CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(EditorFace(view), face);

    const struct {
        const char* name;
        std::function<void(CQDSettingDlg*)> leave;
    } ways[] = {
        {"Esc", [](CQDSettingDlg* dlg) {
             QWidget* focus = QApplication::focusWidget();
             QTest::keyClick(focus && dlg->isAncestorOf(focus) ? focus : dlg, Qt::Key_Escape);
         }},
        {"取消", [](CQDSettingDlg* dlg) { QTest::mouseClick(dlg->cancelButton, Qt::LeftButton); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        bool shown = false;
        const auto answer = quvtest::OnNextModal([&](QDialog* d) {
            auto* dlg = qobject_cast<CQDSettingDlg*>(d);
            ASSERT_NE(dlg, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
            shown = true;
            EXPECT_EQ(dlg->editorPage->fontList->currentIndex(), -1);
            way.leave(dlg);
            EXPECT_FALSE(dlg->isVisible());
        });
        ClickRibbon(ID_BUTTON_QDSETTING);
        ASSERT_TRUE(shown);
        EXPECT_EQ(g_strFontFace, face);
        EXPECT_EQ(ReadSetting("Editor", "FontFace"), face);
        EXPECT_EQ(EditorFace(view), face);
    }
    const QString other = frame->Services().projectDir() + QStringLiteral("/other.t");
    ASSERT_TRUE(frame->Services().openScriptFile(other));
    CEditorView* otherView = CDocManager::Instance()->FindView(other, DocumentKind::Script);
    ASSERT_NE(otherView, nullptr);
    EXPECT_EQ(EditorFace(otherView), face);
}

} // namespace
