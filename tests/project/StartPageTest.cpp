#include "QuvTest.h"
#include "project/StartPage.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using quvtest::TestTempDir;
using quvtest::WriteFileBytes;

TEST(StartPage, ExampleListingKeepsProjectFilesOnly)
{
    const QString cat = TestTempDir() + QStringLiteral("/cat/");
    for (const char* file : {"b/Demo.QUVPROJ", "b/trail.quvproj ", "b/demo.quvproj.bak", "b/notes.txt",
                             "a/one.quvproj", "a/two.quvproj", ".hidden/x.quvproj", "c/sub/deep.quvproj"})
        WriteFileBytes(cat + QString::fromUtf8(file), "x");
    QStringList list;
    ASSERT_TRUE(ListExampleProjects(cat, list));
    EXPECT_EQ(list, (QStringList{"a|one.quvproj", "a|two.quvproj", "b|Demo.QUVPROJ", "b|trail.quvproj "}));

    EXPECT_FALSE(ListExampleProjects(TestTempDir() + QStringLiteral("/missing/"), list));
    EXPECT_TRUE(list.isEmpty());
    // An example folder that cannot be listed fails the category.
    ASSERT_TRUE(QDir().mkpath(cat + QStringLiteral("z")));
    QFile::setPermissions(cat + QStringLiteral("z"), QFileDevice::WriteOwner);
    if (!QDir(cat + QStringLiteral("z")).isReadable())  // unless running with rights that read any folder
        EXPECT_FALSE(ListExampleProjects(cat, list));
    QFile::setPermissions(cat + QStringLiteral("z"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(StartPage, RecentLabels)
{
    const struct {
        const char* path;
        const char* label;
    } cases[] = {{"/w/demo.beta.quvproj", "demo"}, {"/w/a.quvproj", "a"}, {"noslash.quvproj", ""}, {"/w/nodot", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(RecentProjectLabel(QString::fromUtf8(c.path)), QString::fromUtf8(c.label)) << c.path;
}

TEST(StartPage, NamesAndPathsAreEscaped)
{
    StartPageContent c;
    c.recent = {QStringLiteral("/w/<b>\"x\"&y/a<i>.quvproj")};
    c.examples[0] = QList<ExampleLink>{{QStringLiteral("<script>&\""), QStringLiteral("/e/<script>&\"/p.quvproj")}};
    const QString html = BuildStartPageHtml(c);
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<div id=\"histroyList\"><p><a class=\"file\" href=\"quvstart:history/0\" id=\"ProHistroyButton0\" "
        "title=\"/w/&lt;b&gt;&quot;x&quot;&amp;y/a&lt;i&gt;.quvproj\">a&lt;i&gt;</a></p></div>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<ul id=\"con_idname_1\"><li><a href=\"quvstart:example/0/0\" id=\"BasicCommand0\" "
        "title=\"/e/&lt;script&gt;&amp;&quot;/p.quvproj\">&lt;script&gt;&amp;&quot;</a></li></ul>")))
        << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));

    // No recent project: an empty list; another tab shows its own list with its prefix.
    StartPageContent empty;
    empty.tab = 3;
    empty.examples[3] = QList<ExampleLink>{{QStringLiteral("g"), QStringLiteral("/g.quvproj")}};
    const QString other = BuildStartPageHtml(empty);
    EXPECT_TRUE(other.contains(QStringLiteral("<div id=\"histroyList\"></div>")));
    EXPECT_TRUE(other.contains(QStringLiteral("<ul id=\"con_idname_4\"><li><a href=\"quvstart:example/3/0\" id=\"WebGame0\"")));
    EXPECT_TRUE(other.contains(QStringLiteral("<td id=\"idname4\" class=\"select\">")));
    EXPECT_TRUE(other.contains(QStringLiteral("<td id=\"idname1\" class=\"tab\">")));
}

TEST(StartPage, LinksCarryIndexesOnly)
{
    using K = StartPageLink;
    const struct {
        const char* url;
        K::Kind kind;
        int category;
        int index;
    } cases[] = {
        {"quvstart:history/2", K::History, 0, 2}, {"quvstart:example/5/11", K::Example, 5, 11},
        {"quvstart:ad/1", K::Ad, 0, 1},           {"quvstart:tab/3", K::Tab, 0, 3},
        {"quvstart:android", K::Android, 0, 0},   {"quvstart:example/6/0", K::None, 0, 0},
        {"quvstart:tab/6", K::None, 0, 0},        {"quvstart:ad/2", K::None, 0, 0},
        {"quvstart:history/-1", K::None, 0, 0},   {"quvstart:history/x", K::None, 0, 0},
        {"file:///etc/passwd", K::None, 0, 0},    {"http://h/history/0", K::None, 0, 0},
        {"quvstart:history/0/1", K::None, 0, 0},
    };
    for (const auto& c : cases) {
        const StartPageLink link = ParseStartPageLink(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(link.kind, c.kind) << c.url;
        if (c.kind != K::None) {
            EXPECT_EQ(link.category, c.category) << c.url;
            EXPECT_EQ(link.index, c.index) << c.url;
        }
    }
}

} // namespace
