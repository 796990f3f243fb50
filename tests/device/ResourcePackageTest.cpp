#include "ArchiveEntries.h"
#include "CompileFixture.h"
#include "core/FolderHelper.h"
#include "device/ResourcePackage.h"
#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

using namespace quvtest;

namespace {

// What a compile leaves in the compile folder.
void FillCompileFolder(const ProjectFixture& p)
{
    WriteFileBytes(p.CompileFile("rx.lua"), "\x1bLua compiled");
    WriteFileBytes(p.CompileFile("ui.twin"), "\xEF\xBB\xBF<Layout/>");
    WriteFileBytes(p.CompileFile("plug.lua"), "\x1bLua plug-in");
}

struct PackRun {
    bool ok;
    std::vector<Row> rows;
    std::vector<int> progress;
    ArchiveContents archive;
};

PackRun Pack(const ProjectFixture& p)
{
    RowRecorder rec;
    PackRun r;
    r.ok = BuildResourcePackage(p.f, rec.Reporter());
    r.rows = rec.Rows();
    r.progress = rec.Progress();
    r.archive = ReadArchive(p.f.buildDir + "/tap.rc");
    return r;
}

} // namespace

TEST(ResourcePackageTest, PacksCompiledFilesAndResources)
{
    struct Case {
        const char* what;
        QString name;
        int language;
        QStringList entries;
    };
    const Case cases[] = {
        {"Chinese project: the source main.twin first", "中文项目", 0,
         {"main.twin", "Main.twin", "img.png", "plug.lua", "rx.lua", "ui.twin", "说明.txt"}},
        {"English project: no main.twin", "Demo", 1, {"Main.twin", "img.png", "plug.lua", "rx.lua", "ui.twin", "说明.txt"}},
    };
    for (const Case& c : cases) {
        ProjectFixture p(c.name, c.language);
        FillCompileFolder(p);
        p.Source("资源/img.png", "png");
        p.Source("资源/说明.txt", "text");
        p.Source("资源/main.twin", "resource copy, never packed");
        p.Source("资源/Main.twin", "other case, packed");
        p.Source("资源/sub/deep.png", "copied, not packed");

        const PackRun r = Pack(p);
        ASSERT_TRUE(r.ok) << c.what;
        ASSERT_TRUE(r.archive.ok) << c.what;
        EXPECT_EQ(r.archive.Names(), c.entries) << c.what;
        if (c.language == 0)
            EXPECT_EQ(r.archive.entries[0].data, QByteArray::fromStdString(ReadFileBytes(p.f.sourceDir + "/main.twin")));
        EXPECT_EQ(r.archive.entries[c.language == 0 ? 1 : 0].data, "other case, packed");
        const QStringList rows{">开始生成安卓项目...", ">开始打包附件...", ">打包源文件", ">打包资源文件", ">附件打包完成"};
        QStringList texts;
        for (const Row& row : r.rows) {
            texts << row.text;
            EXPECT_FALSE(row.mark);
        }
        EXPECT_EQ(texts, rows) << c.what;
        EXPECT_EQ(r.progress, (std::vector<int>{-1, 10, 20, 40, 70, 100, 0})) << c.what;
        EXPECT_TRUE(p.CompileFolderFiles().isEmpty()) << c.what;
        EXPECT_TRUE(QFileInfo::exists(p.f.sourceDir + "/资源/sub/deep.png")) << c.what;
    }
}

TEST(ResourcePackageTest, FailuresLeaveNoPackage)
{
    std::unique_ptr<UnlistableFolder> barred;
    struct Case {
        const char* what;
        std::function<void(ProjectFixture&)> setup;
        Row row;
        // The entry and the reason the row names after its text ({compile}, {source}: the folders).
        QString cause;
    };
    const QString outside = QStringLiteral("链接所指的不是项目内的文件");
    const Case cases[] = {
        {"no rx.lua", [](ProjectFixture& p) { QFile::remove(p.CompileFile("rx.lua")); },
         {">生成安卓失败,没有找到tis中间文件", true}},
        {"resource named rx.lua", [](ProjectFixture& p) { p.Source("资源/rx.lua", "clash"); },
         {">编译资源文件出错,请检查是否有文件正在使用", true}, "{compile}/rx.lua: " + SystemErrorText(EEXIST)},
        {"resource folder named like a compiled file", [](ProjectFixture& p) { p.Source("资源/ui.twin/x", "clash"); },
         {">编译资源文件出错,请检查是否有文件正在使用", true}, "{compile}/ui.twin: " + SystemErrorText(EEXIST)},
        {"link out of the project",
         [](ProjectFixture& p) { QFile::link("/etc/hostname", p.f.sourceDir + "/资源/host.txt"); },
         {">编译资源文件出错,请检查是否有文件正在使用", true}, "{source}/资源/host.txt: " + outside},
        {"link to a folder",
         [](ProjectFixture& p) { QFile::link(p.f.sourceDir, p.f.sourceDir + "/资源/loop"); },
         {">编译资源文件出错,请检查是否有文件正在使用", true}, "{source}/资源/loop: " + outside},
        {"dangling link",
         [](ProjectFixture& p) { QFile::link(p.root + "/gone.png", p.f.sourceDir + "/资源/gone.png"); },
         {">编译资源文件出错,请检查是否有文件正在使用", true}, "{source}/资源/gone.png: " + SystemErrorText(ENOENT)},
        // Packed as an empty folder, the package would lack its files and pass for whole.
        {"resource folder that cannot be listed",
         [&barred](ProjectFixture& p) {
             p.Source("资源/sub/deep.png", "png");
             barred = std::make_unique<UnlistableFolder>(p.f.sourceDir + "/资源/sub");
         },
         {">编译资源文件出错,请检查是否有文件正在使用", true}, "{source}/资源/sub: " + SystemErrorText(EACCES)},
    };
    for (const Case& c : cases) {
        ProjectFixture p;
        FillCompileFolder(p);
        WriteFileBytes(p.f.buildDir + "/tap.rc", "package of an earlier run");
        c.setup(p);
        const PackRun r = Pack(p);
        barred.reset();
        EXPECT_FALSE(r.ok) << c.what;
        ASSERT_FALSE(r.rows.empty()) << c.what;
        Row row = c.row;
        if (!c.cause.isEmpty())
            row.text += ": " + QString(c.cause).replace("{compile}", p.f.compileDir).replace("{source}", p.f.sourceDir);
        EXPECT_EQ(r.rows.back(), row) << c.what;
        EXPECT_EQ(r.progress.back(), 0) << c.what;
        EXPECT_FALSE(QFileInfo::exists(p.f.buildDir + "/tap.rc")) << c.what;
    }
}

TEST(ResourcePackageTest, FailedPackIsReported)
{
    ProjectFixture p;
    FillCompileFolder(p);
    p.f.buildDir = p.root + "/no such folder";
    const PackRun r = Pack(p);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.rows.empty());
    EXPECT_TRUE(r.rows.back().mark);
    EXPECT_TRUE(r.rows.back().text.startsWith(">错误:打包tap.rc失败"));
    EXPECT_EQ(r.progress.back(), 0);
    EXPECT_FALSE(QFileInfo::exists(p.f.buildDir + "/tap.rc"));
}

TEST(ResourcePackageTest, LinksInsideTheProjectAreCopiedAndTheAuthorsFilesKeepTheirModes)
{
    ProjectFixture p;
    FillCompileFolder(p);
    p.Source("art/logo.png", "logo");
    QFile::link(p.f.sourceDir + "/art/logo.png", p.f.sourceDir + "/资源/logo.png");
    p.Source("资源/ro.png", "read only");
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(p.f.sourceDir + "/资源/ro.png", readOnly);

    const PackRun r = Pack(p);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.archive.Names().contains("logo.png"));
    EXPECT_TRUE(r.archive.Names().contains("ro.png"));
    EXPECT_EQ(r.archive.entries[r.archive.Names().indexOf("logo.png")].data, "logo");
    EXPECT_EQ(QFile::permissions(p.f.sourceDir + "/资源/ro.png") & 0x7077, readOnly);
    EXPECT_TRUE(QFileInfo(p.f.sourceDir + "/资源/logo.png").isSymLink());
}

TEST(ResourcePackageTest, CleanDeletesTheOldProducts)
{
    struct Case {
        const char* what;
        QStringList products;
        QStringList rows;
    };
    const Case cases[] = {
        {"nothing to delete", {}, {">清理开始...", ">清理完毕"}},
        {"every product",
         {"Demo.exe", "intermediate.tis", "QD.lc", "tap.rc"},
         {">清理开始...", ">成功清理生成EXE!", ">成功清理临时中间文件!", ">成功清理临时资源文件!", ">成功清理TAP文件!", ">清理完毕"}},
        {"some products", {"tap.rc", "QD.lc"}, {">清理开始...", ">成功清理临时资源文件!", ">成功清理TAP文件!", ">清理完毕"}},
    };
    for (const Case& c : cases) {
        ProjectFixture p;
        FillCompileFolder(p);
        p.Source("../编译/sub/x.t", "x");
        for (const QString& name : c.products)
            WriteFileBytes(p.f.buildDir + "/" + name, "old");
        WriteFileBytes(p.f.buildDir + "/Demo.apk", "the package stays");
        RowRecorder rec;
        rec.Reporter().addLine("row of an earlier run", false);
        ASSERT_EQ(CleanOutputs(p.f, rec.Reporter()), CleanResult::Cleaned) << c.what;
        EXPECT_EQ(rec.Texts(), c.rows) << c.what;
        EXPECT_EQ(rec.Clears(), 1) << c.what;
        EXPECT_TRUE(p.CompileFolderFiles().isEmpty()) << c.what;
        EXPECT_TRUE(QFileInfo(p.f.compileDir).isDir()) << c.what;
        EXPECT_EQ(QDir(p.f.buildDir).entryList(QDir::Files | QDir::Hidden), QStringList{"Demo.apk"}) << c.what;
    }
}

TEST(ResourcePackageTest, CleanWithoutAProjectDoesNothing)
{
    for (const QString& compileDir : {QString(), TestTempDir() + "/missing"}) {
        BuildFolders f;
        f.compileDir = compileDir;
        RowRecorder rec;
        EXPECT_EQ(CleanOutputs(f, rec.Reporter()), CleanResult::NoProject);
        EXPECT_TRUE(rec.Texts().isEmpty());
        EXPECT_EQ(rec.Clears(), 0);
    }
}

TEST(ResourcePackageTest, EmptyingTheCompileFolderRefusesDangerousPaths)
{
    const QString keep = TestTempDir() + "/keep";
    WriteFileBytes(keep + "/file", "x");
    for (const QString& path : {QString(), QStringLiteral("/"), QStringLiteral("relative/dir"), QStringLiteral("/tmp/../")})
        EXPECT_FALSE(DeleteFolderTree(path, false)) << path.toStdString();

    // A link inside the folder goes; what it points to stays.
    const QString dir = TestTempDir() + "/work";
    WriteFileBytes(dir + "/a/b.txt", "x");
    QFile::link(keep, dir + "/link");
    EXPECT_TRUE(DeleteFolderTree(dir, false));
    EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_TRUE(QFileInfo::exists(keep + "/file"));
}

// A compile or build folder that is a link out of the project (a project received from elsewhere)
// stops the clean, and with it every compile, package and build, before anything there is deleted
// or written; the row says where the folder really leads.
TEST(ResourcePackageTest, CleanRefusesOutputFoldersThatLeadOutOfTheProject)
{
    for (const bool build : {false, true}) {
        SCOPED_TRACE(build ? "生成" : "编译");
        ProjectFixture p;
        const QString outside = TestTempDir() + (build ? "/home/build" : "/home/compile");
        WriteFileBytes(outside + "/tap.rc", "someone else's");
        WriteFileBytes(outside + "/rx.lua", "someone else's");
        const QString folder = build ? p.f.buildDir : p.f.compileDir;
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QFile::link(outside, folder));
        RowRecorder rec;
        EXPECT_EQ(CleanOutputs(p.f, rec.Reporter()), CleanResult::Failed);
        const QString reaches = QFileInfo(outside).canonicalFilePath();
        EXPECT_EQ(rec.Texts(), QStringList{">清理失败: " + folder + ": " + OutsideFolderText(reaches, p.root)});
        EXPECT_EQ(ReadFileBytes(outside + "/tap.rc"), "someone else's");
        EXPECT_EQ(ReadFileBytes(outside + "/rx.lua"), "someone else's");
        EXPECT_TRUE(QFileInfo(folder).isSymLink());
    }
}
