#include "WiredFrameFixture.h"

#include "core/CommandIds.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "editor/SettingDlg.h"

#include <QComboBox>
#include <QPushButton>

namespace {

using Sci = QsciScintillaBase;

class SettingsEndToEnd : public WiredFrameTest {};

TEST_F(SettingsEndToEnd, TheOptionsCommandAppliesToTheOpenEditors)
{
    const QString project = WriteDemoProject("a = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(project));
    const QString script = frame->Services().projectSourceDir() + QStringLiteral("/demo.t");
    ASSERT_TRUE(frame->Services().openScriptFile(script));
    CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(frame->IsCommandEnabled(ID_BUTTON_QDSETTING));

    bool seen = false;
    quvtest::OnNextModal([&](QDialog* d) {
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

} // namespace
