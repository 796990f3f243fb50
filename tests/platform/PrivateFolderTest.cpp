#include "QuvTest.h"
#include "WriterTestSupport.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace writertest;
using quvtest::WriteFileBytes;

// The private folder is "quv" in $XDG_CACHE_HOME, else in $HOME/.cache. A variable that is no
// absolute path is ignored; where neither names a folder there is none: a save that needs one (into
// a file whose folder is closed) changes nothing and says why, and nothing is made below the current
// folder.
TEST(PrivateFolder, ARelativeHomeOrCacheFolderIsIgnored)
{
    const struct {
        const char* name;
        const char* cache; // "/x": x below the fixture's folder; nullptr: unset
        const char* home;
        const char* folder; // the private folder below the fixture's folder, nullptr: none
    } cases[] = {
        {"both absolute", "/cache", "/home", "cache/quv"},
        {"a relative cache folder", "cache", "/home", "home/.cache/quv"},
        {"an empty cache folder", "", "/home", "home/.cache/quv"},
        {"no cache folder", nullptr, "/home", "home/.cache/quv"},
        {"a relative home", nullptr, "home", nullptr},
        {"a relative home and cache folder", "cache", "home", nullptr},
        {"a home of the current folder", nullptr, ".", nullptr},
        {"a relative home, an absolute cache folder", "/cache", "home", "cache/quv"},
    };
    LetOthersThrough();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fixture = OrdinaryUsersDir(QStringLiteral("env%1").arg(++n));
        const QString closed = OrdinaryUsersDir(QStringLiteral("env%1/closed").arg(n));
        const QString file = closed + "/main.t";
        WriteFileBytes(file, "old");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), OrdinaryUid(), OrdinaryGid()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0555), 0);
        const auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(closed).constData(), 0755); });
        const auto value = [&](const char* v) { return QFile::encodeName(v[0] == '/' ? fixture + v : QString::fromUtf8(v)); };
        const QString folder = c.folder ? fixture + "/" + c.folder : QString();
        AsOrdinaryUser(fixture, [&] {
            ASSERT_TRUE(QDir::setCurrent(fixture));
            if (c.cache)
                qputenv("XDG_CACHE_HOME", value(c.cache));
            else
                qunsetenv("XDG_CACHE_HOME");
            qputenv("HOME", value(c.home));
            EXPECT_EQ(PrivateFolderPath(), folder);
            const WriteResult result = WriteFileAtomically(file, "new");
            EXPECT_EQ(result, c.folder ? 0 : kInPrivateFolder | ENOENT) << result.SystemErrorText().toStdString();
            if (!c.folder)
                EXPECT_TRUE(result.SystemErrorText().contains("HOME")) << result.SystemErrorText().toStdString();
            QString why;
            EXPECT_EQ(HandOffFolder(&why), folder);
            EXPECT_EQ(why.isEmpty(), c.folder != nullptr) << why.toStdString();
        });
        EXPECT_EQ(quvtest::ReadFileBytes(file), c.folder ? "new" : "old");
        QStringList made;
        for (const auto& [path, held] : Tree(fixture))
            made << path;
        QStringList expected{"closed", "closed/main.t"};
        for (QString step = c.folder; !step.isEmpty(); step = QFileInfo(step).path() == "." ? QString() : QFileInfo(step).path())
            expected << step;
        expected.sort();
        EXPECT_EQ(made, expected);
    }
}

// The folder that holds the private folder must be the user's or root's: another user's is refused
// (its owner could take away what stands in it), even one that anyone may make folders in and only
// their owners empty; nothing is made in it.
TEST(PrivateFolder, AnotherUsersCacheFolderIsRefused)
{
    QString cache;
    if (::geteuid() == 0) {
        LetOthersThrough();
        cache = Dir("others-cache");
        ASSERT_EQ(::chown(QFile::encodeName(cache).constData(), 1001, 1001), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 01777), 0);
    }
    InChildChecked([&] {
        if (::geteuid() == 0) {
            ASSERT_TRUE(BecomeUser(OrdinaryUid(), OrdinaryGid(), {OrdinaryGid()})) << std::strerror(errno);
        } else {
            // In a user namespace of its own, root's folders are another user's: the system's
            // temporary folder is one that anyone may make folders in and only their owners empty.
            if (const QString why = EnterOwnNamespaces(); !why.isEmpty())
                GTEST_SKIP() << why.toStdString();
            cache = QStringLiteral("/tmp");
            struct stat st {};
            if (::stat("/tmp", &st) != 0 || st.st_uid == ::getuid() || (st.st_mode & 01777) != 01777)
                GTEST_SKIP() << "no folder of another user's that anyone may write";
            if (QFileInfo::exists(cache + "/quv"))
                GTEST_SKIP() << "/tmp/quv stands already";
            ASSERT_TRUE(DropRights()) << std::strerror(errno);
        }
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const int result = MakePrivateFolder();
        const bool made = QFileInfo::exists(cache + "/quv");
        if (made && ::geteuid() != 0)
            ::rmdir(QFile::encodeName(cache + "/quv").constData());
        EXPECT_EQ(result, EACCES) << SystemErrorText(result).toStdString();
        EXPECT_FALSE(made);
    });
}
