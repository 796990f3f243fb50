// The catalogue tool's dialog, driven by keys, input-method text and mouse clicks: Enter and Esc
// keep it open, the buttons write the expected catalogues, bad input is told and writes nothing.
#include "CatalogueFixtures.h"
#include "QuvTest.h"

#include "xmltool/xmlDlg.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace cataloguetest;
using quvtest::MessageBoxRecorder;
using quvtest::ReadFileBytes;
using quvtest::OnNextModal;
using quvtest::WriteFileBytes;

namespace {

QPushButton* ButtonWithText(QWidget* parent, const QString& text)
{
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

class XmlDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    template <typename W>
    W* Control(int id)
    {
        W* w = dlg.findChild<W*>(QStringLiteral("control_%1").arg(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }

    // Replaces a field's text the way an author does: click into it, select all, delete, then the
    // text as an input method commits it, with the Enter key between lines.
    void Type(int id, const QString& text)
    {
        QWidget* field = Control<QWidget>(id);
        auto* area = qobject_cast<QAbstractScrollArea*>(field);
        QTest::mouseClick(area ? area->viewport() : field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(field, Qt::Key_Return);
            QInputMethodEvent commit;
            commit.setCommitString(lines[i]);
            QApplication::sendEvent(field, &commit);
        }
    }

    void Fill(const CatalogueEntry& e)
    {
        Type(CxmlDlg::IDC_FOLDER, e.folder);
        Type(CxmlDlg::IDC_NAME, e.fileName);
        Type(CxmlDlg::IDC_PROTOTYPE, e.prototype);
        Type(CxmlDlg::IDC_DESCRIPTION, e.description);
        Type(CxmlDlg::IDC_CALL_EXAMPLE, e.callExample);
    }

    void Click(int id) { QTest::mouseClick(Control<QPushButton>(id), Qt::LeftButton); }

    // The texts of the message boxes shown so far; every one carries the tool's caption.
    QStringList Messages()
    {
        QStringList texts;
        for (const quvtest::MessageBoxCall& c : MessageBoxRecorder::Instance().Calls()) {
            EXPECT_EQ(c.caption, QStringLiteral("xml"));
            texts << c.text;
        }
        return texts;
    }

    CxmlDlg dlg;
    QString path = TempFile(QStringLiteral("demo.xml"));
};

TEST_F(XmlDlgTest, EnterAndEscNeitherCloseTheDialogNorPressAButton)
{
    Fill(Tap());
    QPlainTextEdit* description = Control<QPlainTextEdit>(CxmlDlg::IDC_DESCRIPTION);
    const QString typed = description->toPlainText();
    for (int id : {CxmlDlg::IDC_FOLDER, CxmlDlg::IDC_NAME, CxmlDlg::IDC_PROTOTYPE, CxmlDlg::IDC_DESCRIPTION,
                   CxmlDlg::IDC_CALL_EXAMPLE, CxmlDlg::IDC_APPEND, CxmlDlg::IDC_CLOSE}) {
        QWidget* w = Control<QWidget>(id);
        w->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(testing::Message() << "control " << id << " key " << key);
            QTest::keyClick(w, key);
            EXPECT_TRUE(dlg.isVisible());
        }
    }
    EXPECT_FALSE(QFileInfo::exists(path)) << "Enter pressed the append button";
    EXPECT_TRUE(Messages().isEmpty());
    // In the multi-line fields Enter starts a new line; single-line fields keep their text.
    EXPECT_EQ(description->toPlainText(), typed + QStringLiteral("\n\n"));
    EXPECT_EQ(Control<QLineEdit>(CxmlDlg::IDC_PROTOTYPE)->text(), Tap().prototype);
}

TEST_F(XmlDlgTest, AppendCreatesTheCatalogueThenAddsAndReplacesFunctions)
{
    Fill(Tap());
    Click(CxmlDlg::IDC_APPEND);
    ExpectGolden(path, "create.xml");

    // The fields keep their contents: pressing again appends the same function to another file.
    WriteFileBytes(path, kTwoNamespaces);
    Click(CxmlDlg::IDC_APPEND);
    ExpectGolden(path, "append-replace-and-add.xml");

    Fill(Swipe());
    Click(CxmlDlg::IDC_APPEND);
    ExpectGolden(path, "append-add-twice.xml");
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(XmlDlgTest, ModifyNeedsAnExistingCatalogueAndReplacesTheFunction)
{
    // Its button is never shown or enabled, so the handler is called directly.
    QPushButton* modify = Control<QPushButton>(CxmlDlg::IDC_MODIFY);
    EXPECT_FALSE(modify->isVisible());
    EXPECT_FALSE(modify->isEnabled());

    Fill(Tap());
    dlg.OnBnClickedModify();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("当前xml 文件不存在 ")});
    EXPECT_FALSE(QFileInfo::exists(path));

    MessageBoxRecorder::Instance().Clear();
    WriteFileBytes(path, kTwoNamespaces);
    dlg.OnBnClickedModify();
    ExpectGolden(path, "update.xml");
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(XmlDlgTest, BadInputShowsItsMessageAndWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void(CatalogueEntry&)> change;
        QString message;  // the start of the message
    };
    const Case cases[] = {
        {"no description", [](CatalogueEntry& e) { e.description.clear(); }, QStringLiteral("请填写调用示例和函数说明")},
        {"no call example", [](CatalogueEntry& e) { e.callExample.clear(); }, QStringLiteral("请填写调用示例和函数说明")},
        {"no folder", [](CatalogueEntry& e) { e.folder.clear(); }, QStringLiteral("请填写文件名或路径")},
        {"not a catalogue name", [](CatalogueEntry& e) { e.fileName = QStringLiteral("demo.XML"); },
         QStringLiteral("文件类型不正确")},
        {"prototype without brackets", [](CatalogueEntry& e) { e.prototype = QStringLiteral("tap"); },
         QStringLiteral("函数原型不规范")},
        {"character outside the code page", [](CatalogueEntry& e) { e.callExample = QStringLiteral("tap(\U0001F600)"); },
         QStringLiteral("调用示例中有 GBK 编码无法保存的字符")},
        {"folder that does not exist",
         [](CatalogueEntry& e) { e.folder = TempFile(QStringLiteral("missing")); }, QStringLiteral("无法写入文件")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder::Instance().Clear();
        CatalogueEntry e = Tap();
        c.change(e);
        Fill(e);
        Click(CxmlDlg::IDC_APPEND);
        const QStringList messages = Messages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(c.message)) << messages[0].toStdString();
        EXPECT_TRUE(QDir(quvtest::TestTempDir()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) << "a file was written";
    }

    // A catalogue that does not parse is told about and kept as it was.
    const std::string broken = "<api><Platform>";
    WriteFileBytes(path, broken);
    MessageBoxRecorder::Instance().Clear();
    Fill(Tap());
    Click(CxmlDlg::IDC_APPEND);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].contains(QStringLiteral("未作修改")));
    EXPECT_EQ(ReadFileBytes(path), broken);
}

TEST_F(XmlDlgTest, BrowseFillsFolderAndNameFromTheChosenFile)
{
    const QString folder = TempFile(QStringLiteral("plugins"));
    QDir().mkpath(folder);
    const QString chosen = folder + QStringLiteral("/strtool.xml");
    WriteFileBytes(chosen, kTwoNamespaces);
    const auto answer = OnNextModal([&](QDialog* d) {
        quvtest::ChooseInFileDialog(qobject_cast<QFileDialog*>(d), chosen);
    });
    Click(CxmlDlg::IDC_BROWSE);
    EXPECT_EQ(Control<QLineEdit>(CxmlDlg::IDC_FOLDER)->text(), folder);
    EXPECT_EQ(Control<QLineEdit>(CxmlDlg::IDC_NAME)->text(), QStringLiteral("strtool.xml"));
}

TEST_F(XmlDlgTest, AboutShowsItsBoxAndCloseEndsTheDialog)
{
    QString title;
    bool versionShown = false;
    const auto answer = OnNextModal([&](QDialog* about) {
        title = about->windowTitle();
        for (QLabel* l : about->findChildren<QLabel*>())
            versionShown |= l->text() == QStringLiteral("xml，1.0 版");
        QTest::mouseClick(ButtonWithText(about, QStringLiteral("确定")), Qt::LeftButton);
    });
    Click(CxmlDlg::IDM_ABOUTBOX);
    EXPECT_EQ(title, QStringLiteral("关于 xml"));
    EXPECT_TRUE(versionShown);
    EXPECT_TRUE(dlg.isVisible());

    Click(CxmlDlg::IDC_CLOSE);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

} // namespace
