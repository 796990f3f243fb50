#include "EditorFixture.h"

#include "core/ColorStatic.h"
#include "editor/SettingDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

using Sci = QsciScintillaBase;

class SettingDlgTest : public EditorTest {
public:
    std::unique_ptr<CQDSettingDlg> dlg;
    std::optional<QColor> nextColor;

    void SetUp() override
    {
        EditorTest::SetUp();
        SetSettingsChoosers([this](QWidget*) { return nextColor; }, [](QWidget*) { return QString(); },
                            [](QWidget*) { return QString(); });
    }
    void TearDown() override
    {
        dlg.reset();
        SetSettingsChoosers({}, {}, {});
        SetJavaSources({});
        EditorTest::TearDown();
    }
    CQDSettingDlg* Show()
    {
        dlg = std::make_unique<CQDSettingDlg>(docs, frame.get());
        dlg->show();
        return dlg.get();
    }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // Check boxes and radio buttons take clicks on their box and text, at their left.
    void ClickBox(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
    static std::string SettingsBytes() { return quvtest::ReadFileBytes(g_strSettingsFile); }
};

TEST_F(SettingDlgTest, TypedTabWidthIsLimitedAndWritten)
{
    const struct {
        const char* typed;
        int width;
    } cases[] = {{"12", 8}, {"-3", 4}, {"0", 0}, {"abc", 0}, {" 7x", 7}, {"8", 8}};
    for (const auto& c : cases) {
        CQDSettingDlg* d = Show();
        d->editorPage->tabEdit->clear();
        QTest::keyClicks(d->editorPage->tabEdit, QString::fromLatin1(c.typed));
        Click(d->okButton);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(g_nTabWidth, c.width) << c.typed;
        EXPECT_EQ(ReadSetting("Editor", "TabWidth"), QString::number(c.width)) << c.typed;
    }
}

TEST_F(SettingDlgTest, TabArrowsStepWithinOneToEight)
{
    const struct {
        const char* typed;
        bool up;
        const char* shown;
    } cases[] = {{"12", true, "8"}, {"12", false, "7"}, {"3", true, "4"}, {"3", false, "2"},
                 {"1", false, "1"}, {"abc", true, "2"}, {"-3", false, "1"}, {"8", true, "8"}};
    CQDSettingDlg* d = Show();
    for (const auto& c : cases) {
        d->editorPage->tabEdit->setText(QString::fromLatin1(c.typed));
        Click(c.up ? d->editorPage->tabUp : d->editorPage->tabDown);
        EXPECT_EQ(d->editorPage->tabEdit->text(), QString::fromLatin1(c.shown)) << c.typed << (c.up ? " up" : " down");
    }
    EXPECT_TRUE(d->isVisible()) << "the arrows do not confirm the dialog";
}

TEST_F(SettingDlgTest, ChosenColoursShowAndStoreAsBlueGreenRed)
{
    const struct {
        QColor chosen;
        const char* text;
    } cases[] = {{Qt::red, "0000FF"}, {Qt::blue, "FF0000"}, {QColor(0x12, 0x34, 0x56), "563412"}};
    for (const auto& c : cases) {
        CQDSettingDlg* d = Show();
        nextColor = c.chosen;
        Click(d->colorPage->swatches[0]);
        EXPECT_EQ(d->colorPage->edits[0]->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(d->colorPage->swatches[0]->Color(), c.chosen);
        EXPECT_EQ(d->colorPage->previews[0]->TextColor(), c.chosen);
        Click(d->okButton);
        EXPECT_EQ(ReadSetting("EditColor", "keywords"), QString::fromLatin1(c.text));
        EXPECT_EQ(ColorRefText(g_EditColor[kColorKeywords]), QString::fromLatin1(c.text));
    }
    // A cancelled colour dialog changes nothing.
    CQDSettingDlg* d = Show();
    nextColor.reset();
    Click(d->backColorPage->swatches[0]);
    EXPECT_EQ(d->backColorPage->edits[0]->text(), QStringLiteral("FFFFFF"));
    EXPECT_FALSE(d->backColorPage->Changed());
}

TEST_F(SettingDlgTest, ConfirmingUnchangedPagesWritesTheEditorSectionOnly)
{
    Click(Show()->okButton);
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(SettingsBytes().data() + 2), static_cast<qsizetype>(SettingsBytes().size() / 2 - 1));
    EXPECT_TRUE(text.contains(QStringLiteral("[Editor]")));
    for (const char* section : {"[EditColor]", "[EditBkColor]", "[APKSDK]", "[OtherSetting]", "[Redfinger]"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(section))) << section;
}

TEST_F(SettingDlgTest, CancelLeavesTheFileAndTheGlobalsAsTheyWere)
{
    const std::string before = SettingsBytes();
    const ColorRef keywords = g_EditColor[kColorKeywords];
    const int size = g_nFontSize;
    CQDSettingDlg* d = Show();
    nextColor = Qt::red;
    Click(d->colorPage->swatches[0]);
    Click(d->colorPage->restoreButton);
    Click(d->backColorPage->restoreButton);
    d->editorPage->sizeList->setCurrentIndex(10);
    QTest::keyClicks(d->androidPage->pathEdit, QStringLiteral("/opt/java/bin/java"));
    Click(d->cancelButton);
    EXPECT_EQ(SettingsBytes(), before);
    EXPECT_EQ(g_EditColor[kColorKeywords], keywords);
    EXPECT_EQ(g_nFontSize, size);
    EXPECT_TRUE(g_strJavaPath.get().isEmpty());
}

TEST_F(SettingDlgTest, RestoringColourDefaultsTakesTheDefaultTexts)
{
    g_EditBkColor[kBkCode] = 0x123456;
    CQDSettingDlg* d = Show();
    EXPECT_EQ(d->backColorPage->edits[0]->text(), QStringLiteral("123456"));
    Click(d->backColorPage->restoreButton);
    EXPECT_EQ(d->backColorPage->edits[0]->text(), QStringLiteral("FFFFFF"));
    EXPECT_EQ(d->backColorPage->edits[7]->text(), QStringLiteral("C8C8C8")) << "digits read back as a colour";
    EXPECT_EQ(d->backColorPage->previews[0]->BackgroundColor(), QColor(Qt::white));
    Click(d->okButton);
    EXPECT_EQ(ReadSetting("EditBkColor", "code"), QStringLiteral("FFFFFF"));
    EXPECT_EQ(ReadSetting("EditBkColor", "seltext"), QStringLiteral("6F3D11")) << "upper-case digits";
}

TEST_F(SettingDlgTest, OtherPageWritesAtOnceWhateverTheDialogDoes)
{
    CQDSettingDlg* d = Show();
    d->tabs->setCurrentIndex(4);
    ClickBox(d->otherPage->deleteLine);
    EXPECT_TRUE(g_bDeleteLine.load());
    EXPECT_EQ(ReadSetting("OtherSetting", "deleteLine"), QStringLiteral("1"));
    QTest::keyClicks(d->otherPage->devicesIpEdit, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(ReadSetting("Redfinger", "devicesIp"), QStringLiteral("10.0.0.5"));
    Click(d->cancelButton);
    EXPECT_EQ(ReadSetting("OtherSetting", "deleteLine"), QStringLiteral("1"));
    EXPECT_TRUE(g_bDeleteLine.load());
    EXPECT_EQ(g_strRedfingerDevicesIp.get(), QStringLiteral("10.0.0.5"));
}

TEST_F(SettingDlgTest, JavaPathFromTheButtonsIsSavedOnConfirmation)
{
    const QString home = quvtest::TestTempDir() + QStringLiteral("/jdk");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/bin")));
    quvtest::WriteFileBytes(home + QStringLiteral("/bin/java"), "#!/bin/sh\n");
    QFile::setPermissions(home + QStringLiteral("/bin/java"), QFile::ReadOwner | QFile::ExeOwner);
    qputenv("JAVA_HOME", home.toUtf8());
    CQDSettingDlg* d = Show();
    Click(d->androidPage->autoButton);
    EXPECT_EQ(d->androidPage->pathEdit->text(), home + QStringLiteral("/bin/java"));
    Click(d->okButton);
    EXPECT_EQ(ReadSetting("APKSDK", "java"), home + QStringLiteral("/bin/java"));
    EXPECT_EQ(g_strJavaPath.get(), home + QStringLiteral("/bin/java"));
}

TEST(FindJavaHome, SourcesInOrder)
{
    const QStringList installed = {"/env/jdk/bin/java", "/usr/lib/jvm/java-17/bin/java",
                                   "/usr/lib/jvm/default-java/bin/java"};
    const struct {
        const char* env;
        const char* onPath;
        const char* home;
    } cases[] = {
        {"/env/jdk", "/usr/lib/jvm/java-17/bin/java", "/env/jdk"},
        {"/env/jdk/", "", "/env/jdk"},
        {"/nowhere", "/usr/lib/jvm/java-17/bin/java", "/usr/lib/jvm/java-17"},
        {"", "/usr/bin/java", "/usr/lib/jvm/default-java"},  // a link that was not followed
        {"", "", "/usr/lib/jvm/default-java"},
    };
    for (const auto& c : cases) {
        JavaSources s;
        s.javaHomeVariable = [&] { return QString::fromLatin1(c.env); };
        s.resolvedJavaOnPath = [&] { return QString::fromLatin1(c.onPath); };
        s.isExecutable = [&](const QString& f) { return installed.contains(f); };
        EXPECT_EQ(FindJavaHome(s), QString::fromLatin1(c.home)) << c.env << " " << c.onPath;
    }
    JavaSources none;
    none.isExecutable = [](const QString&) { return false; };
    none.javaHomeVariable = [] { return QStringLiteral("/env/jdk"); };
    EXPECT_TRUE(FindJavaHome(none).isEmpty());
}

TEST_F(SettingDlgTest, NoJavaFoundIsSaidAndChangesNothing)
{
    qputenv("JAVA_HOME", "/nowhere");
    qputenv("PATH", "/nowhere");
    // The system's default Java folder is one without Java, whatever this machine has installed.
    SetJavaSources([] {
        JavaSources sources = SystemJavaSources();
        sources.defaultFolder = quvtest::TestTempDir() + QStringLiteral("/jvm/default-java");
        return sources;
    });
    CQDSettingDlg* d = Show();
    Click(d->androidPage->autoButton);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("自动获取jar路径失败，请手动设置。")});
    EXPECT_TRUE(d->androidPage->pathEdit->text().isEmpty());
}

TEST_F(SettingDlgTest, OpenEditorsTakeTheConfirmedFontAndColours)
{
    CQDView* view = Open(File(QStringLiteral("a.t"), "if a then\r\nend\r\n"));
    ASSERT_NE(view, nullptr);
    CQDSettingDlg* d = Show();
    d->editorPage->sizeList->setCurrentIndex(14);  // 20
    ClickBox(d->editorPage->bold);
    nextColor = Qt::red;
    Click(d->colorPage->swatches[0]);
    nextColor = QColor(0x10, 0x20, 0x30);
    Click(d->backColorPage->swatches[0]);
    Click(d->okButton);
    CScintillaWnd* e = view->Editor();
    EXPECT_EQ(e->Call(Sci::SCI_STYLEGETSIZE, Sci::STYLE_DEFAULT), 20);
    EXPECT_EQ(e->Call(Sci::SCI_STYLEGETBOLD, Sci::STYLE_DEFAULT), 1);
    EXPECT_EQ(e->Call(Sci::SCI_STYLEGETFORE, 5), 0x0000FF) << "keyword style";
    EXPECT_EQ(e->Call(Sci::SCI_STYLEGETBACK, Sci::STYLE_DEFAULT), 0x302010);
    EXPECT_EQ(ReadSetting("Editor", "FontSize"), QStringLiteral("20"));
    EXPECT_EQ(ReadSetting("Editor", "FontBold"), QStringLiteral("1"));
}

TEST_F(SettingDlgTest, OpenLayoutEditorsTakeTheFontButKeepTheirColours)
{
    const QString layout = File(QStringLiteral("main.twin"), "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<a>\r\n</a>\r\n");
    docs->ActivateXmlDocument(layout);
    CEditorView* view = docs->FindView(layout, DocumentKind::Layout);
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    const long back = e->Call(Sci::SCI_STYLEGETBACK, Sci::STYLE_DEFAULT);
    const long tag = e->Call(Sci::SCI_STYLEGETFORE, 1);
    CQDSettingDlg* d = Show();
    d->editorPage->sizeList->setCurrentIndex(12);  // 18
    d->editorPage->tabEdit->clear();
    QTest::keyClicks(d->editorPage->tabEdit, QStringLiteral("2"));
    nextColor = Qt::red;
    Click(d->colorPage->swatches[5]);
    nextColor = QColor(0x10, 0x20, 0x30);
    Click(d->backColorPage->swatches[0]);
    Click(d->okButton);
    EXPECT_EQ(e->Call(Sci::SCI_STYLEGETSIZE, Sci::STYLE_DEFAULT), 18);
    EXPECT_EQ(e->Call(Sci::SCI_GETTABWIDTH), 2);
    EXPECT_EQ(e->Call(Sci::SCI_STYLEGETBACK, Sci::STYLE_DEFAULT), back);
    EXPECT_EQ(e->Call(Sci::SCI_STYLEGETFORE, 1), tag);
}

} // namespace
