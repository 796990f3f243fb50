#include "EditorFixture.h"

#include "core/CommandIds.h"
#include "editor/FindDialog.h"
#include "editor/References.h"
#include "editor/TextSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace {

using Sci = QsciScintillaBase;

struct Found {
    int line;
    int start;
    bool operator==(const Found&) const = default;
};

QList<Found> Positions(const QList<FindResult>& results)
{
    QList<Found> out;
    for (const FindResult& r : results)
        out.append({r.line, r.start});
    return out;
}

// Every row is searched in an editor and in files on disk, with and without the byte-order mark:
// all give the same matches, lines and line texts.
TEST(TextSearch, EditorAndDiskSearchesGiveTheSameAnswers)
{
    const struct {
        const char* name;
        QByteArray text;
        QString find;
        bool matchCase;
        bool wholeWord;
        QList<Found> expected;
    } rows[] = {
        {"letter case folded", "Foo foo FOO", QStringLiteral("foo"), false, false, {{0, 0}, {0, 4}, {0, 8}}},
        {"match case", "Foo foo FOO", QStringLiteral("foo"), true, false, {{0, 4}}},
        {"whole word", "foo foobar _foo foo.", QStringLiteral("foo"), false, true, {{0, 0}, {0, 16}}},
        {"whole word of punctuation", "a==b a===b", QStringLiteral("=="), false, true, {{0, 1}}},
        {"Chinese text is matched exactly", "按钮A 按钮a", QStringLiteral("按钮a"), false, false, {{0, 8}}},
        {"matches do not overlap", "aaaa", QStringLiteral("aa"), false, false, {{0, 0}, {0, 2}}},
        {"lines counted over CR LF and LF", "x\r\nab\nAB", QStringLiteral("ab"), false, false, {{1, 3}, {2, 6}}},
        {"no match", "abc", QStringLiteral("abd"), false, false, {}},
    };
    const QString dir = quvtest::TestTempDir();
    CScintillaWnd editor;
    editor.Call(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
    for (const auto& row : rows) {
        const SearchOptions options = SearchOptionsFor(row.find, row.matchCase, row.wholeWord);
        const QByteArray needle = row.find.toUtf8();
        editor.SetFilePath(dir + QStringLiteral("/shown.t"));
        editor.CallText(Sci::SCI_SETTEXT, 0, row.text.constData());
        QList<FindResult> inEditor;
        EXPECT_TRUE(FindAllInEditor(&editor, needle, options, inEditor));
        EXPECT_EQ(Positions(inEditor), row.expected) << row.name;

        const QString plain = dir + QStringLiteral("/plain.t");
        const QString marked = dir + QStringLiteral("/marked.t");
        quvtest::WriteFileBytes(plain, row.text.toStdString());
        quvtest::WriteFileBytes(marked, ("\xEF\xBB\xBF" + row.text).toStdString());
        for (const QString& file : {plain, marked}) {
            const QList<FindResult> onDisk = FindInFiles({file}, needle, options);
            EXPECT_EQ(Positions(onDisk), row.expected) << row.name << " " << file.toStdString();
            for (qsizetype i = 0; i < std::min(onDisk.size(), inEditor.size()); ++i)
                EXPECT_EQ(onDisk[i].text, inEditor[i].text) << row.name;
        }
    }
}

TEST(TextSearch, DiskSearchSkipsOnlyAMarkAndUnreadableFiles)
{
    const QString dir = quvtest::TestTempDir();
    const QString shortFile = dir + QStringLiteral("/short.t");
    quvtest::WriteFileBytes(shortFile, "ab");
    const QString folder = dir + QStringLiteral("/folder.t");
    QDir().mkdir(folder);
    const QList<FindResult> r = FindInFiles({dir + QStringLiteral("/missing.t"), folder, shortFile}, "ab",
                                            SearchOptionsFor(QStringLiteral("ab"), false, false));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].path, shortFile);
    EXPECT_EQ(r[0].start, 0);
    EXPECT_EQ(r[0].text, "ab");
}

TEST(TextSearch, ProjectFilesAreScriptsAndLayouts)
{
    const QString dir = quvtest::TestTempDir() + QStringLiteral("/files");
    QDir().mkpath(dir + QStringLiteral("/sub.t"));
    for (const char* name : {"a.t", "b.T", "c.XML", "main.twin", "d.TWIN", "e.lua", "f.txt"})
        quvtest::WriteFileBytes(dir + QLatin1Char('/') + QLatin1String(name), "x");
    QStringList names;
    for (const QString& path : CollectProjectFiles(dir))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.t"), QStringLiteral("c.XML"), QStringLiteral("d.TWIN"),
                                  QStringLiteral("main.twin")}));
}

class FindDialogTest : public EditorTest {
protected:
    CDiaTViewFind* dialog = nullptr;
    void SetUp() override
    {
        EditorTest::SetUp();
        dialog = FindDialog();
        ASSERT_NE(dialog, nullptr);
        WriteSetting(QStringLiteral("Found/Replace"), QStringLiteral("FoundNum"), QStringLiteral("0"));
        WriteSetting(QStringLiteral("Found/Replace"), QStringLiteral("ReplaceNum"), QStringLiteral("0"));
    }
    template <class T>
    T* Child(const char* name) const
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }
    void Set(const QString& find, const QString& replace = QString(), bool matchCase = false, int scope = 0)
    {
        Child<QComboBox>("findBox")->setEditText(find);
        Child<QComboBox>("replaceBox")->setEditText(replace);
        Child<QCheckBox>("matchCase")->setChecked(matchCase);
        Child<QComboBox>("scope")->setCurrentIndex(scope);
    }
    void Click(const char* button)
    {
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
        QApplication::processEvents();
    }
    static QByteArray Selection(CEditorView* view)
    {
        CScintillaWnd* e = view->Editor();
        const long start = e->Call(Sci::SCI_GETSELECTIONSTART);
        return QByteArray::number(start) + ":" + e->Text().mid(start, e->Call(Sci::SCI_GETSELECTIONEND) - start);
    }
};

TEST_F(FindDialogTest, FindNextWrapsAndCtrlFTakesTheSelection)
{
    CQDView* view = Open(File(QStringLiteral("a.t"), "ab Ab\r\nab\r\n"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_EDIT_FIND));
    view->Editor()->Call(Sci::SCI_SETSEL, 3, 5);
    view->Editor()->setFocus();
    QTest::keyClick(view->Editor(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(Child<QComboBox>("findBox")->currentText(), QStringLiteral("Ab"));

    QList<QByteArray> seen;
    for (int i = 0; i < 4; ++i) {
        Click("findNext");
        seen << Selection(view);
    }
    EXPECT_EQ(seen, (QList<QByteArray>{"0:ab", "3:Ab", "7:ab", "0:ab"}));
    // Enter in the find box steps on in the current document as well.
    Child<QComboBox>("findBox")->lineEdit()->setFocus();
    QTest::keyClick(Child<QComboBox>("findBox")->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Selection(view), "3:Ab");
    // F3 in the editor steps on in the current document.
    view->Editor()->setFocus();
    QTest::keyClick(view->Editor(), Qt::Key_F3);
    EXPECT_EQ(Selection(view), "7:ab");
}

TEST_F(FindDialogTest, EmptyFindTextDoesNothingSilently)
{
    CQDView* view = Open(File(QStringLiteral("a.t"), "ab\r\n"));
    ASSERT_NE(view, nullptr);
    frame->FindResults().append({QStringLiteral("old"), "x", 0, 0, 1});
    dialog->show();
    Set(QString(), QStringLiteral("zz"));
    for (const char* button : {"findNext", "findAll", "replace", "replaceAll"})
        Click(button);
    EXPECT_EQ(view->Editor()->Text(), "ab\r\n");
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_TRUE(dialog->FindHistory().isEmpty());
}

TEST_F(FindDialogTest, ReplaceWithMatchCaseOffReplacesWhatItFound)
{
    CQDView* view = Open(File(QStringLiteral("a.t"), "Foo foo FOO\r\n"));
    ASSERT_NE(view, nullptr);
    dialog->show();
    Set(QStringLiteral("foo"), QStringLiteral("bar"));
    view->Editor()->Call(Sci::SCI_GOTOPOS, 0);
    Click("replace"); // selects the first match
    EXPECT_EQ(Selection(view), "0:Foo");
    Click("replace"); // replaces it, selects the next
    EXPECT_EQ(view->Editor()->Text(), "bar foo FOO\r\n");
    EXPECT_EQ(Selection(view), "4:foo");
    Click("replaceAll");
    EXPECT_EQ(view->Editor()->Text(), "bar bar bar\r\n");
    EXPECT_TRUE(view->GetDocument()->IsModified());

    // With match case on only the exact case is replaced.
    view->Editor()->CallText(Sci::SCI_SETTEXT, 0, "Foo foo FOO\r\n");
    Set(QStringLiteral("foo"), QStringLiteral("bar"), true);
    Click("replaceAll");
    EXPECT_EQ(view->Editor()->Text(), "Foo bar FOO\r\n");
    // Replace with no further match puts the caret at the start.
    view->Editor()->Call(Sci::SCI_GOTOPOS, 9);
    Click("replace");
    EXPECT_EQ(view->Editor()->Call(Sci::SCI_GETCURRENTPOS), 0);
}

TEST_F(FindDialogTest, FindAllListsOpenDocumentsAndProjectFilesAndKeepsHistories)
{
    const QString dir = quvtest::TestTempDir() + QStringLiteral("/proj");
    QDir().mkpath(dir);
    const QString a = dir + QStringLiteral("/a.t");
    const QString b = dir + QStringLiteral("/b.t");
    quvtest::WriteFileBytes(a, "\xEF\xBB\xBFkey = 1\r\n");
    quvtest::WriteFileBytes(b, "\xEF\xBB\xBF-- key\r\nKEY = 2\r\n");
    quvtest::WriteFileBytes(dir + QStringLiteral("/main.twin"), "\xEF\xBB\xBF<布局 key=\"1\">\r\n");
    const ProjectSnapshot before = *CurrentProject();
    ProjectSnapshot snapshot = before;
    snapshot.projectDir = dir;
    SetCurrentProject(snapshot);
    CQDView* view = Open(a);
    ASSERT_NE(view, nullptr);
    view->Editor()->CallText(Sci::SCI_SETTEXT, 0, "x = 1\r\nkey = key\r\n"); // unsaved text is searched
    dialog->show();
    Set(QStringLiteral("key"), QString(), true, CDiaTViewFind::CurrentProject);
    Click("findAll");
    QStringList rows;
    for (const FindResult& r : frame->FindResults())
        rows << QStringLiteral("%1:%2:%3").arg(QFileInfo(r.path).fileName()).arg(r.line).arg(r.start);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("a.t:1:7"), QStringLiteral("a.t:1:13"), QStringLiteral("b.t:0:3"),
                                 QStringLiteral("main.twin:0:8")}));
    EXPECT_EQ(dialog->FindHistory(), QStringList{QStringLiteral("key")});

    // Histories: 15 entries stored, most recent first; a text with a line break is searched
    // but not stored.
    for (int i = 0; i < 17; ++i) {
        Set(QStringLiteral("k%1").arg(i), QStringLiteral("r%1").arg(i), false, CDiaTViewFind::CurrentDocument);
        Click("replaceAll");
    }
    EXPECT_EQ(ReadSetting(QStringLiteral("Found/Replace"), QStringLiteral("FoundNum")), QStringLiteral("15"));
    EXPECT_EQ(ReadSetting(QStringLiteral("Found/Replace"), QStringLiteral("Found[0]")), QStringLiteral("k16"));
    EXPECT_EQ(ReadSetting(QStringLiteral("Found/Replace"), QStringLiteral("Found[14]")), QStringLiteral("k2"));
    EXPECT_EQ(ReadSetting(QStringLiteral("Found/Replace"), QStringLiteral("ReplaceNum")), QStringLiteral("15"));
    EXPECT_EQ(ReadSetting(QStringLiteral("Found/Replace"), QStringLiteral("Replace[0]")), QStringLiteral("r16"));

    view->Editor()->CallText(Sci::SCI_SETTEXT, 0, "a\r\nb\r\n");
    view->Editor()->Call(Sci::SCI_SETSEL, 0, 4);
    dialog->ShowFind();
    ASSERT_EQ(Child<QComboBox>("findBox")->currentText(), QStringLiteral("a\r\nb"));
    Set(QStringLiteral("a\r\nb"), QString(), false, CDiaTViewFind::CurrentDocument);
    Click("findAll");
    EXPECT_EQ(frame->FindResults().size(), 1);
    EXPECT_EQ(ReadSetting(QStringLiteral("Found/Replace"), QStringLiteral("Found[0]")), QStringLiteral("k16"));
    dialog->LoadHistory();
    EXPECT_FALSE(dialog->FindHistory().contains(QStringLiteral("a\r\nb")));

    // Find Next over the project opens a file from disk, formatted as it opens (its match moves
    // along its line): the match is selected where it now stands.
    quvtest::WriteFileBytes(b, "\xEF\xBB\xBFif x then\r\nprint(key)\r\nend\r\n");
    Set(QStringLiteral("key"), QString(), true, CDiaTViewFind::CurrentProject);
    Click("findNext"); // the open script has no match left: the first result is in b.t
    CEditorView* bView = docs->FindView(b, DocumentKind::Script);
    ASSERT_NE(bView, nullptr);
    EXPECT_EQ(Selection(bView), "21:key");
    SetCurrentProject(before);
}

} // namespace
