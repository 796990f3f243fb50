#include "EditorFixture.h"

#include "editor/CompletionDispatcher.h"
#include "editor/ControlCatalogue.h"

#include <QDir>
#include <QListWidget>

namespace {

using Sci = QsciScintillaBase;

class TypingTest : public EditorTest {
protected:
    CQDView* view = nullptr;
    CScintillaWnd* e = nullptr;

    void SetUp() override
    {
        EditorTest::SetUp();
        script = File(QStringLiteral("main.t"), "");
        view = Open(script);
        ASSERT_NE(view, nullptr);
        e = view->Editor();
        e->setFocus();
        ASSERT_TRUE(quvtest::WaitUntil([this] { return e->hasFocus(); }, quvtest::kEventLimitMs));
    }

    void Type(const QString& keys) { TypeKeys(e, keys); }
    void Press(Qt::Key key)
    {
        QTest::keyClick(e, key);
        Settle();
    }
    void Settle()
    {
        e->viewport()->repaint();
        QApplication::processEvents();
    }
    QStringList ListItems() const
    {
        QStringList items;
        if (QListWidget* list = e->AutoCompletionList())
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
        return items;
    }
    bool ListShown() const { return e->Call(Sci::SCI_AUTOCACTIVE) != 0; }
    bool TipShown() const { return e->Call(Sci::SCI_CALLTIPACTIVE) != 0; }
    // Text of the highlighted call-tip parameter.
    QByteArray HighlightedParameter() const
    {
        if (g_nCallTipParamEnd < 0)
            return QByteArray();
        const QByteArray before = g_strCallTipText.left(g_nCallTipParamEnd);
        const qsizetype start = std::max(before.lastIndexOf(','), before.lastIndexOf('(')) + 1;
        return before.mid(start).trimmed();
    }
    QByteArray LineText(int line) const
    {
        QByteArray t = e->LineText(line);
        while (t.endsWith('\n') || t.endsWith('\r'))
            t.chop(1);
        return t;
    }

    QString script;
};

TEST_F(TypingTest, ParenShowsTheCallTipAndCommasMoveItsHighlight)
{
    Type(QStringLiteral("tap("));
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(g_strCallTipText, QByteArray("tap(x, y)"));
    EXPECT_EQ(HighlightedParameter(), QByteArray("x"));
    Type(QStringLiteral("\"a,b\""));
    EXPECT_EQ(HighlightedParameter(), QByteArray("x")) << "a comma inside a string is no separator";
    Type(QStringLiteral(","));
    EXPECT_EQ(HighlightedParameter(), QByteArray("y"));
    Type(QStringLiteral("2)"));
    EXPECT_FALSE(TipShown());

    // A project function's signature is the tip of its name.
    ParseFileSymbols(script, QStringLiteral("####walk(steps, speed):3|"));
    Press(Qt::Key_Return);
    Type(QStringLiteral("walk("));
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(g_strCallTipText, QByteArray("walk(steps, speed)"));
    EXPECT_EQ(HighlightedParameter(), QByteArray("steps"));
}

// Typing fast: the keys after Enter arrive before anything else is handled (real key events, no
// event processed in between). They stay in the order they were typed, on the indented new line.
TEST_F(TypingTest, KeysTypedRightAfterEnterStayInTypingOrder)
{
    const struct {
        const char* before;
        const char* typed;
        const char* expected;
    } table[] = {
        {"x = 1", "y = 2", "y = 2"},
        {"if a then", "y = 2", "    y = 2"},
        {"    z = 3", "y = 2", "    y = 2"},
        {"    if a then", "y", "        y"},
    };
    for (const auto& row : table) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            SCOPED_TRACE(testing::Message() << row.before << " #" << attempt);
            e->CallText(Sci::SCI_SETTEXT, 0, row.before);
            e->Call(Sci::SCI_DOCUMENTEND);
            Settle();
            QTest::keyClick(e, Qt::Key_Return);
            QTest::keyClicks(e, QString::fromLatin1(row.typed));
            Settle();
            EXPECT_EQ(LineText(1), QByteArray(row.expected));
            EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), e->Call(Sci::SCI_GETLINEENDPOSITION, 1));
        }
    }
}

TEST_F(TypingTest, WordStartListsCatalogueKeywordAndProjectNames)
{
    ParseFileSymbols(quvtest::TestTempDir() + QStringLiteral("/lib.t"),
                     QStringLiteral("tally:1|####tapTwice(n):4|"));
    Type(QStringLiteral("ta"));
    ASSERT_TRUE(ListShown());
    EXPECT_EQ(ListItems(), (QStringList{QStringLiteral("tally"), QStringLiteral("tap"),
                                        QStringLiteral("tapHold"), QStringLiteral("tapTwice")}));
    EXPECT_FALSE(view->GetAutoCompletionRect().isEmpty());

    // Choosing a catalogue function leaves "name()" with the caret between the brackets and its tip.
    Type(QStringLiteral("pH"));
    ASSERT_TRUE(ListShown());
    Press(Qt::Key_Return);
    EXPECT_EQ(LineText(0), QByteArray("tapHold()"));
    EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), 8);
    EXPECT_TRUE(TipShown());
    EXPECT_EQ(HighlightedParameter(), QByteArray("x"));

    // Before an existing "(" the name alone goes in, and the caret after the bracket.
    Press(Qt::Key_End);
    Press(Qt::Key_Return);
    Type(QStringLiteral("(1)"));
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(e->Call(Sci::SCI_POSITIONFROMLINE, 1)));
    Type(QStringLiteral("tapH"));
    ASSERT_TRUE(ListShown());
    Press(Qt::Key_Return);
    EXPECT_EQ(LineText(1), QByteArray("tapHold(1)"));
    EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), e->Call(Sci::SCI_POSITIONFROMLINE, 1) + 8);

    // Inside a comment or a string no list comes up.
    Press(Qt::Key_End);
    Press(Qt::Key_Return);
    Type(QStringLiteral("// ta"));
    EXPECT_FALSE(ListShown());
    Press(Qt::Key_Return);
    Type(QStringLiteral("s = \"ta"));
    EXPECT_FALSE(ListShown());
}

TEST_F(TypingTest, TheWordAtTheCaretIsHighlightedEverywhere)
{
    const QByteArray text = "speed = 1\r\nx = speed + speeds\r\n";
    e->CallText(Sci::SCI_ADDTEXT, static_cast<unsigned long>(text.size()), text.constData());
    Type(QStringLiteral("speed"));
    e->Call(Sci::SCI_AUTOCCANCEL);
    e->Call(Sci::SCI_COLOURISE, 0, -1);
    const auto styleAt = [this](long position) { return e->Call(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(position)); };
    EXPECT_EQ(styleAt(0), 13);
    EXPECT_EQ(styleAt(15), 13);
    EXPECT_NE(styleAt(23), 13) << "a longer word is not the same word";
    EXPECT_EQ(e->Call(Sci::SCI_STYLEGETBACK, 13), static_cast<long>(g_EditBkColor[kBkSelTextBk]));
}

TEST_F(TypingTest, ChosenSnippetExpandsWithTheFileLineEnds)
{
    Type(QStringLiteral("    whi"));
    ASSERT_TRUE(ListShown());
    e->CallText(Sci::SCI_AUTOCSELECT, 0, "while..do..end");
    Press(Qt::Key_Return);
    EXPECT_EQ(Text(view).toStdString(), "    while do\r\n    end");
    EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), 9) << "the caret stands after \"while\"";
}

TEST_F(TypingTest, EnterIndentsAfterBlockOpenersAndPullsBackEnd)
{
    struct Case {
        const char* typed;    // typed, then Enter
        const char* expected; // the whole text afterwards
        int caret;            // caret position afterwards
    };
    const Case cases[] = {
        {"if x then", "if x then\r\n    ", 15},
        {"如果 x", "如果 x\r\n    ", 14},
        {"功能 走()", "功能 走()\r\n    ", 18},
        {"a = 1", "a = 1\r\n", 7},
    };
    for (const Case& c : cases) {
        e->Call(Sci::SCI_CLEARALL);
        Type(QString::fromUtf8(c.typed));
        e->Call(Sci::SCI_AUTOCCANCEL);
        Press(Qt::Key_Return);
        EXPECT_EQ(Text(view).toStdString(), std::string(c.expected)) << c.typed;
        EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), c.caret) << c.typed;
    }

    // A closer of a nested block at the body's indentation moves one level out; after "end" the
    // next line follows it, after "else" it stays one level in. The rewritten line keeps bytes that
    // are no UTF-8 (a comment of a script saved in GBK).
    struct Pullback {
        const char* last;       // line 3, then Enter
        const char* rewritten;  // line 3 afterwards
        const char* next;       // line 4 afterwards
    };
    const Pullback pullbacks[] = {
        {"        end", "    end", "    "},
        {"        else -- \xC4\xE3", "    else -- \xC4\xE3", "        "},
    };
    for (const Pullback& p : pullbacks) {
        e->Call(Sci::SCI_CLEARALL);
        const QByteArray nested = QByteArray("if a then\r\n    if b then\r\n        c()\r\n") + p.last;
        e->CallText(Sci::SCI_ADDTEXT, static_cast<unsigned long>(nested.size()), nested.constData());
        Settle();
        Press(Qt::Key_Return);
        EXPECT_EQ(LineText(3), QByteArray(p.rewritten)) << p.last;
        EXPECT_EQ(LineText(4), QByteArray(p.next)) << p.last;
    }

    // A line of 1,024 bytes or more is left alone.
    e->Call(Sci::SCI_CLEARALL);
    const QByteArray longLine = "if " + QByteArray(1030, 'x') + " then";
    e->CallText(Sci::SCI_ADDTEXT, static_cast<unsigned long>(longLine.size()), longLine.constData());
    Settle();
    Press(Qt::Key_Return);
    EXPECT_EQ(LineText(1), QByteArray());
}

// Enter on a line that goes on a string adds no blanks to the string; words in strings and long
// comments open and close no block; brackets in quoted strings and line comments open nothing.
TEST_F(TypingTest, EnterKnowsLongStringsAndComments)
{
    struct Case {
        const char* before; // the text, then Enter at its end
        const char* after;
    };
    const Case cases[] = {
        {"if a then\r\n    s = [[", "if a then\r\n    s = [[\r\n"},
        {"s = [==[\r\n    if x then", "s = [==[\r\n    if x then\r\n"},
        {"if a then\r\n    if b then\r\n        s = [[\r\n        end", "if a then\r\n    if b then\r\n        s = [[\r\n        end\r\n"},
        {"t = \"one\\", "t = \"one\\\r\n"},
        {"    s = [[\r\nabc\r\n]]", "    s = [[\r\nabc\r\n]]\r\n    "},
        {"  --[[\r\n  while x do", "  --[[\r\n  while x do\r\n  "},
        {"s = \"[[\"\r\nif a then", "s = \"[[\"\r\nif a then\r\n    "},
        {"x = 1 -- [[\r\nif a then", "x = 1 -- [[\r\nif a then\r\n    "},
    };
    for (const Case& c : cases) {
        e->Call(Sci::SCI_CLEARALL);
        const QByteArray text(c.before);
        e->CallText(Sci::SCI_ADDTEXT, static_cast<unsigned long>(text.size()), text.constData());
        Settle();
        Press(Qt::Key_Return);
        EXPECT_EQ(Text(view).toStdString(), std::string(c.after)) << c.before;
    }
}

TEST_F(TypingTest, ResourceNamesCompleteAfterRc)
{
    const QString project = quvtest::TestTempDir() + QStringLiteral("/proj");
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/资源")));
    for (const char* name : {"main.png", "menu.png", "bg.jpg"})
        quvtest::WriteFileBytes(project + QStringLiteral("/资源/") + QString::fromUtf8(name), "x");
    UpdateCurrentProject([&](ProjectSnapshot& p) { p.projectDir = project; });

    Type(QStringLiteral("img = \"rc:"));
    ASSERT_TRUE(ListShown());
    EXPECT_EQ(ListItems(), (QStringList{QStringLiteral("bg.jpg"), QStringLiteral("main.png"), QStringLiteral("menu.png")}));
    Type(QStringLiteral("m"));
    EXPECT_EQ(ListItems(), (QStringList{QStringLiteral("main.png"), QStringLiteral("menu.png")}));
    Type(QStringLiteral("ai"));
    EXPECT_EQ(ListItems(), QStringList{QStringLiteral("main.png")});
    Type(QStringLiteral("n.png"));
    EXPECT_FALSE(ListShown()) << "a name typed in full closes the list";
    UpdateCurrentProject([](ProjectSnapshot& p) { p.projectDir = QString(); });
}

TEST(CompletionDispatcher, ListsByFileName)
{
    g_apiMng.Clear();
    g_controlMng.Clear();
    g_controlMng.controls.push_back({QStringLiteral("按钮"), {QStringLiteral("标题")}, {}});
    struct Row {
        const char* file;
        const char* word;
        const char* list;
        int typed;
    };
    const Row rows[] = {
        {"/p/a.t", "wh", "while..do..end?1", 2},
        {"/p/A.T", "wh", "while..do..end?1", 2},
        {"/p/lib.lua", "wh", "while..do..end?1", 2},
        {"/p/main.twin", "按", "按钮?1", 3},
        {"/p/ui.xml", "按", "按钮?1", 3},
        {"/p/a.t", "qqq", "", 3},
    };
    for (const Row& r : rows) {
        QString list;
        EXPECT_EQ(BuildCompletionList(list, QString::fromUtf8(r.word), QString::fromUtf8(r.file), QString()), r.typed)
            << r.file;
        EXPECT_EQ(list, QString::fromUtf8(r.list)) << r.file;
    }
    g_controlMng.Clear();
}

} // namespace
