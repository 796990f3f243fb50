#include "EditorFixture.h"
#include "ScriptLines.h"

#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "editor/ControlCatalogue.h"
#include "editor/QDXmlDoc.h"
#include "editor/QDXmlView.h"
#include "editor/ScriptFile.h"

#include <QDir>
#include <cerrno>
#include <QFile>
#include <QListWidget>

namespace {

using Sci = QsciScintillaBase;

const char* const kControls = R"(<?xml version="1.0" encoding="utf-8"?>
<controls>
  <control name="按钮"><attr name="标题" default="确定"/><attr name="位置"/></control>
  <control name="标签"><attr name="字体大小"/></control>
  <attrvalues><attr name="位置"><value>居中</value><value>顶部</value></attr></attrvalues>
</controls>
)";

class LayoutTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(LoadControlXml(File(QStringLiteral("control.xml"), kControls)));
    }
    void TearDown() override
    {
        g_controlMng.Clear();
        CQDXmlDoc::chooseSaveAsPath = nullptr;
        EditorTest::TearDown();
    }
    CQDXmlView* OpenLayout(const QString& path) { return qobject_cast<CQDXmlView*>(docs->GetXmlView(path)); }
    static QByteArray Disk(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static QStringList ListItems(CScintillaWnd* e)
    {
        QStringList items;
        if (e->Call(Sci::SCI_AUTOCACTIVE))
            if (QListWidget* list = e->AutoCompletionList())
                for (int i = 0; i < list->count(); ++i)
                    items << list->item(i)->text();
        return items;
    }
};

QList<QByteArray> Lines(const QByteArray& text)
{
    // As the editor gives them: each line with its own line end, the last one without.
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            lines.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    lines.append(text.mid(start));
    return lines;
}

TEST(LayoutFormatter, IndentsByTagsAndKeepsLineEnds)
{
    ASSERT_TRUE(LoadControlXml([] {
        const QString path = quvtest::TestTempDir() + QStringLiteral("/control.xml");
        quvtest::WriteFileBytes(path, kControls);
        return path;
    }()));
    const QByteArray longLine = "<按钮 标题=\"" + QByteArray(1100, 'x') + "\"/>\n";
    const struct {
        const char* name;
        QByteArray in;
        bool deleteBlank;
        bool ok;
        QByteArray out;
    } rows[] = {
        {"CR LF, nested elements whatever their old indentation",
         "      <布局>\r\n<按钮 标题=\"a\">\r\n\t\t</按钮>\r\n  </布局>\r\n", false, true,
         "<布局>\r\n    <按钮 标题=\"a\">\r\n    </按钮>\r\n</布局>\r\n"},
        {"LF, an element whole on one line indents what follows", "<布局>\n<按钮/>\ntext\n</布局>", false, true,
         "<布局>\n    <按钮/>\n        text\n    </布局>"},
        {"blank lines kept (indented) when not deleted", "<布局>\n\n</布局>\n", false, true, "<布局>\n    \n</布局>\n"},
        {"CR LF blank lines deleted, a last blank line takes its CR LF along",
         "<布局>\r\n\r\n   \r\n<标签>\r\n</标签>\r\n</布局>\r\n   ", true, true,
         "<布局>\r\n    <标签>\r\n    </标签>\r\n</布局>"},
        {"LF: the last blank line takes exactly its LF along", "a\n\n</布局>\n  ", true, true, "a\n</布局>"},
        {"a very long line leaves everything as it was", "<布局>\n" + longLine + "</布局>\n", false, false, ""},
        {"a very long last line too", "<布局>\n" + longLine.chopped(1), false, false, ""},
        {"an unknown tag opens nothing", "<其他>\n<按钮>\n</按钮>\n", false, true, "<其他>\n<按钮>\n</按钮>\n"},
    };
    for (const auto& row : rows) {
        const LayoutFormatResult r = FormatLayoutLines(Lines(row.in), 4, row.deleteBlank);
        EXPECT_EQ(r.ok, row.ok) << row.name;
        if (row.ok)
            EXPECT_EQ(r.text, row.out) << row.name;
    }
    g_controlMng.Clear();
}

// Every line stays a line (only blank lines go, with the option), no line written reaches the
// limit, the output stays within bounds of the input, and the kept list names one source line for
// every output line.
TEST(LayoutFormatter, LinesStayLinesAndTheKeptListMatchesTheOutput)
{
    const QByteArray crThenBlank = QByteArray::fromStdString(
        quvtest::ReadFileBytes(quvtest::SourceDir() + QStringLiteral("/tests/editor/inputs/layout-cr-then-blank-lf.twin")));
    const struct {
        const char* name;
        QByteArray in;
        bool deleteBlank;
        bool ok;
        QByteArray out;
        std::vector<int> kept;
    } rows[] = {
        {"a blank line after a lone CR keeps its blanks", crThenBlank, false, true, crThenBlank, {0, 1, 2, 3, 4}},
        {"or goes with the option", crThenBlank, true, true, "<!-- c -->\r<布局>\n</布局>", {0, 2, 3}},
        {"inside a container it is indented", "<布局>\r \n</布局>\n", false, true, "<布局>\r    \n</布局>\n", {0, 1, 2, 3}},
        {"nothing but blank lines leaves one empty line", "  \r\n\t", true, true, "", {1}},
        {"a line that indentation makes 1,024 bytes long", "<布局>\n<按钮 标题=\"" + QByteArray(1000, 'x') + "\"/>\n", false, false, "", {}},
        {"300 nested containers", QByteArray("<布局>\n").repeated(300), false, false, "", {}},
        {"empty lines deep down outgrow their input", QByteArray("<布局>\n").repeated(200) + QByteArray(100000, '\n'), false, false, "", {}},
    };
    for (const auto& row : rows) {
        const LayoutFormatResult r = FormatLayoutLines(ScriptLines(row.in), 4, row.deleteBlank);
        EXPECT_EQ(r.ok, row.ok) << row.name;
        EXPECT_EQ(r.text.toStdString(), row.out.toStdString()) << row.name;
        EXPECT_EQ(r.kept, row.kept) << row.name;
        if (r.ok)
            EXPECT_EQ(r.kept.size(), static_cast<size_t>(ScriptLines(r.text).size())) << row.name;
    }
}

TEST(LayoutTags, TheTagAroundTheCaretIsPaired)
{
    const struct {
        const char* line;
        int column;
        TagPair pair;
    } rows[] = {
        {"<按钮 标题=\"a\">", 0, {0, 18}},              // at the "<"
        {"<按钮 标题=\"a\">", 5, {0, 18}},              // inside the tag
        {"<按钮 标题=\"a\">", 18, {0, 18}},             // at the ">"
        {"<a><b>", 1, {0, 2}},                            // the first of two tags
        {"<a><b>", 3, {3, 5}},                            // the second
        {"<a x=\"<>\">", 1, {0, 9}},                     // brackets in a value do not count
        {"<a // b>", 1, {-1, -1}},                        // nor in a comment: no end
        {"text", 1, {-1, -1}},
        {"<a>", 7, {-1, -1}},                             // beyond the line
    };
    for (const auto& row : rows)
        EXPECT_EQ(TagPairAt(row.line, row.column), row.pair) << row.line << " @" << row.column;
}

TEST_F(LayoutTest, OpeningFormatsAndRewritesWithTheMark)
{
    const QString path = File(QStringLiteral("main.twin"), "<布局>\r\n<按钮>\r\n</按钮>\r\n</布局>\r\n");
    CQDXmlView* view = OpenLayout(path);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Disk(path), "\xEF\xBB\xBF<布局>\r\n    <按钮>\r\n    </按钮>\r\n</布局>\r\n");
    EXPECT_FALSE(view->GetDocument()->IsModified());
    EXPECT_EQ(view->GetDocument()->GetTitle(), QStringLiteral("main.twin"));

    // A file with a line too long to format stays as it is on disk.
    const QByteArray lines = "<布局>\n  <按钮 标题=\"" + QByteArray(1100, 'x') + "\"/>\n</布局>\n";
    const QString longFile = File(QStringLiteral("long.xml"), lines.toStdString());
    CQDXmlView* longView = OpenLayout(longFile);
    ASSERT_NE(longView, nullptr);
    EXPECT_EQ(Disk(longFile), lines);
    EXPECT_FALSE(longView->GetDocument()->IsModified());
}

TEST_F(LayoutTest, BinaryFileIsRefusedLikeAScript)
{
    const std::string bytes("<布局>\0</布局>", 16);
    const QString path = File(QStringLiteral("bad.twin"), bytes);
    EXPECT_EQ(OpenLayout(path), nullptr);
    EXPECT_EQ(docs->Documents(DocumentKind::Layout).size(), 0);
    EXPECT_EQ(Disk(path), QByteArray::fromStdString(bytes));
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts().first().contains(QStringLiteral("空字符")));
}

TEST_F(LayoutTest, ReadOnlyFileAsksWhereToSave)
{
    const QString path = File(QStringLiteral("ro.twin"), "<布局>\n</布局>\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString copy = quvtest::TestTempDir() + QStringLiteral("/copy.twin");
    QStringList asked;
    CQDXmlDoc::chooseSaveAsPath = [&](const QString& p) {
        asked << p;
        return copy;
    };
    docs->ActivateXmlDocument(path);
    // The editor now shows the new file.
    auto* view = qobject_cast<CQDXmlView*>(docs->FindView(copy, DocumentKind::Layout));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(asked, QStringList{path});
    EXPECT_EQ(Disk(path), "<布局>\n</布局>\n");
    EXPECT_EQ(Disk(copy), "\xEF\xBB\xBF<布局>\n</布局>\n");
    EXPECT_EQ(view->Editor()->GetFilePath(), copy);
    EXPECT_EQ(view->GetDocument()->GetPathName(), copy);
    EXPECT_EQ(view->GetDocument()->GetTitle(), QStringLiteral("copy.twin"));
    EXPECT_FALSE(view->GetDocument()->IsModified());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(LayoutTest, FailedSaveKeepsTheFileAndTheStar)
{
    const QString path = File(QStringLiteral("main.twin"), "\xEF\xBB\xBF<布局>\r\n</布局>\r\n");
    CQDXmlView* view = OpenLayout(path);
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    e->Call(Sci::SCI_GOTOPOS, 0);
    e->setFocus();
    TypeKeys(e, QStringLiteral("x"));
    EXPECT_EQ(view->GetDocument()->GetTitle(), QStringLiteral("main.twin*"));

    // The file turns into a folder: the write fails, says so, and the document stays modified.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    quvtest::MessageBoxRecorder::Instance().Clear();
    EXPECT_FALSE(view->GetDocument()->DoFileSave());
    EXPECT_EQ(BoxTexts(), QStringList{SaveFailureMessage(path, EISDIR)});
    EXPECT_TRUE(view->GetDocument()->IsModified());
    EXPECT_EQ(view->GetDocument()->GetTitle(), QStringLiteral("main.twin*"));
    EXPECT_TRUE(QFileInfo(path).isDir());

    // Back to a file, of another program's: the save writes over it once the user agrees, and the
    // star goes.
    ASSERT_TRUE(QDir().rmdir(path));
    quvtest::WriteFileBytes(path, "old");
    quvtest::MessageBoxRecorder::Instance().Clear();
    quvtest::MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    EXPECT_TRUE(view->GetDocument()->DoFileSave());
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts().first().contains(QStringLiteral("已被其他程序修改")));
    EXPECT_EQ(Disk(path), "\xEF\xBB\xBFx<布局>\r\n</布局>\r\n");
    EXPECT_EQ(view->GetDocument()->GetTitle(), QStringLiteral("main.twin"));
}

TEST_F(LayoutTest, CompletionOffersControlsAttributesAndValues)
{
    const QString path = File(QStringLiteral("main.twin"), "<布局>\n\n</布局>\n");
    CQDXmlView* view = OpenLayout(path);
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    e->setFocus();
    ASSERT_TRUE(quvtest::WaitUntil([e] { return e->hasFocus(); }, quvtest::kEventLimitMs));
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(e->Call(Sci::SCI_GETLINEENDPOSITION, 1)));

    // In a container: the controls.
    TypeKeys(e, QStringLiteral("<"));
    EXPECT_EQ(ListItems(e), (QStringList{QStringLiteral("按钮"), QStringLiteral("标签")}));
    // In a control's start tag: its attributes.
    e->Call(Sci::SCI_AUTOCCANCEL);
    TypeKeys(e, QStringLiteral("按钮 位"));
    EXPECT_EQ(ListItems(e), QStringList{QStringLiteral("位置")});
    // The attribute chosen: name="" with the caret between the quotes, and its values offered.
    QTest::keyClick(e, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(e->LineText(1), "    <按钮 位置=\"\"\n");
    EXPECT_EQ(ListItems(e), (QStringList{QStringLiteral("居中"), QStringLiteral("顶部")}));

    // Inside a quoted value nothing is offered and no character is kept for the update.
    e->Call(Sci::SCI_AUTOCCANCEL);
    g_nLastTypedChar = 0;
    TypeKeys(e, QStringLiteral("a"));
    EXPECT_EQ(g_nLastTypedChar, 0);
    EXPECT_FALSE(e->Call(Sci::SCI_AUTOCACTIVE));
}

TEST_F(LayoutTest, EnterIndentsAfterAnOpeningLine)
{
    const QString path = File(QStringLiteral("main.twin"), "<布局>\n</布局>\n");
    CQDXmlView* view = OpenLayout(path);
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    e->setFocus();
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(e->Call(Sci::SCI_GETLINEENDPOSITION, 0)));
    QTest::keyClick(e, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(e->LineText(1), "    \n");
    EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), e->Call(Sci::SCI_POSITIONFROMLINE, 1) + 4);
}

TEST_F(LayoutTest, FormatKeepsCollapsedFoldsAndCommentIsGreyed)
{
    const QString path = File(QStringLiteral("main.twin"), "<布局>\n<按钮>\n<标签/>\n</按钮>\n</布局>\n");
    CQDXmlView* view = OpenLayout(path);
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    e->Call(Sci::SCI_COLOURISE, 0, -1);
    ASSERT_TRUE(e->Call(Sci::SCI_GETFOLDLEVEL, 1) & Sci::SC_FOLDLEVELHEADERFLAG);
    e->Call(Sci::SCI_TOGGLEFOLD, 1);
    ASSERT_FALSE(e->Call(Sci::SCI_GETLINEVISIBLE, 2));
    e->setFocus();
    QTest::keyClick(e, Qt::Key_F2);
    QApplication::processEvents();
    EXPECT_FALSE(e->Call(Sci::SCI_GETFOLDEXPANDED, 1));
    EXPECT_FALSE(e->Call(Sci::SCI_GETLINEVISIBLE, 2));
    EXPECT_TRUE(e->Call(Sci::SCI_GETLINEVISIBLE, 4));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_EDIT_ADDCOMMENT));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_EDIT_REMOVECOMMENT));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_QD_TYPESETTING));
}

} // namespace
