#include "ProjectTestSupport.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "platform/AtomicFile.h"
#include "project/PropertiesWnd.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quvtest;

namespace {

const std::string kProjectFile = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n"
                                 "<Project>\r\n<ProjInfo>\r\n<EnterFile>demo.t</EnterFile>\r\n<Version>1.0</Version>\r\n"
                                 "<PackageName>com.demo</PackageName>\r\n</ProjInfo>\r\n</Project>\r\n";

class PropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        folder = TestTempDir() + "/demo";
        file = folder + "/demo.quvproj";
        WriteFileBytes(file, kProjectFile);
        SetCurrentProject(folder, "demo", file, folder + "/demo", folder + "/demo/demo.t", "demo.t",
                          folder + "/demo/main.twin", folder + "/生成", folder + "/编译", 0);
        UpdateCurrentProject([](ProjectSnapshot& p) {
            p.platform = 1;
            p.apkVersion = "1.0";
            p.packageName = "com.demo";
            p.apkAppName.clear();
        });
        pane.resize(320, 500);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }

    // Every row as "group|name|value|state", state g (greyed), r (read-only), e (editable) and a
    // trailing b when shown in bold.
    QStringList Rows()
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(pane.Grid()); *it; ++it) {
            QTreeWidgetItem* item = *it;
            if (!item->parent() && item->childCount() > 0)
                continue;
            const Qt::ItemFlags f = item->flags();
            const QString state = !(f & Qt::ItemIsEnabled) ? "g" : (f & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) ? "e" : "r";
            out << QStringLiteral("%1|%2|%3|%4%5")
                       .arg(item->parent() ? item->parent()->text(0) : "", item->text(0), item->text(1), state,
                            item->font(1).bold() ? "b" : "");
        }
        return out;
    }
    QTreeWidgetItem* Row(const QString& name)
    {
        for (QTreeWidgetItemIterator it(pane.Grid()); *it; ++it)
            if ((*it)->text(0) == name && (*it)->childCount() == 0)
                return *it;
        return nullptr;
    }
    // Double-clicks a row's value and types a new one, ended with Enter.
    void Edit(const QString& name, const QString& text)
    {
        QTreeWidgetItem* item = Row(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTreeWidget* grid = pane.Grid();
        const QPoint at = grid->visualItemRect(item).topLeft() + QPoint(grid->columnViewportPosition(1) + 10, 5);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(TypeIntoItemEditor(grid, text)) << name.toStdString();
    }

    QString folder, file;
    CPropertiesWnd pane;
};

} // namespace

TEST_F(PropertiesTest, RowsOfEachView)
{
    pane.ShowFileProperties("demo.t", folder + "/demo/demo.t");
    EXPECT_EQ(Rows(), (QStringList{"基本|文件名|demo.t|g", "基本|完整路径|" + folder + "/demo/demo.t|g"}));
    pane.ShowFileProperties("b.t", folder + "/demo/b.t");
    EXPECT_EQ(Rows().value(0), "基本|文件名|b.t|e");

    // An empty application name shows the project name, and nothing is written for it.
    pane.ShowProjectProperties("demo", file);
    EXPECT_EQ(Rows(), (QStringList{"基本|文件名|demo|g", "基本|完整路径|" + file + "|g", "项目|启动文件|demo.t|r",
                                   "项目|项目名称|demo|r", "项目|项目类型|Android|r", "项目|项目语言|中文|r",
                                   "项目|版本号|1.0|e", "项目|APK应用名称|demo|e", "项目配置|项目包名|com.demo|e"}));
    EXPECT_EQ(ReadFileBytes(file), kProjectFile);
    pane.Grid()->setCurrentItem(Row("版本号"));
    EXPECT_TRUE(pane.DescriptionArea()->text().contains("当前项目版本号"));

    // Other platforms: the generated file's values and two options, no package.
    UpdateCurrentProject([](ProjectSnapshot& p) { p.platform = 0; });
    pane.ShowProjectProperties("demo", file);
    const QStringList rows = Rows();
    EXPECT_FALSE(rows.join("\n").contains("项目包名"));
    EXPECT_TRUE(rows.contains("项目信息|公司名称|Vantor|e"));
    EXPECT_TRUE(rows.contains("其他|使用本地IE||e"));

    // Sorting lists the rows without groups; the check mark follows.
    pane.ToolAction(ID_SORTPROPERTIES)->trigger();
    EXPECT_TRUE(pane.ToolAction(ID_SORTPROPERTIES)->isChecked());
    EXPECT_EQ(pane.Grid()->topLevelItem(0)->childCount(), 0);
    EXPECT_FALSE(pane.ToolAction(ID_PROPERTIES1)->isEnabled());
}

// Edits are written into the project file at once and shown in bold; a refused package name and
// a failed write store nothing.
TEST_F(PropertiesTest, EditsAreWrittenOrRefused)
{
    pane.ShowProjectProperties("demo", file);
    Edit("版本号", "2.0");
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "Version"), "2.0");
    EXPECT_EQ(g_strApkVersion.get(), "2.0");
    EXPECT_TRUE(Rows().contains("项目|版本号|2.0|eb"));

    Edit("APK应用名称", "演示");
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "AppName"), "演示");

    Edit("项目包名", "Com.Demo");
    EXPECT_FALSE(MessageBoxRecorder::Instance().Texts().isEmpty());
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "PackageName"), "com.demo");
    EXPECT_EQ(g_strPackageName.get(), "com.demo");
    Edit("项目包名", "com.quv.other");
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "PackageName"), "com.quv.other");

    // A project file that cannot be read (the repair declined) keeps the old value everywhere.
    WriteFileBytes(file, "broken");
    MessageBoxRecorder::Instance().Clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    Edit("版本号", "3.0");
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts().last(), "保存失败,请重试!");
    EXPECT_EQ(g_strApkVersion.get(), "2.0");
    EXPECT_TRUE(Rows().contains("项目|版本号|2.0|eb"));
    EXPECT_EQ(ReadFileBytes(file), "broken");
}

// A project file of two names is written into itself; an edit whose write is cut short once the
// file began to change says so with the file, the reason and the copy that holds the new file whole.
TEST_F(PropertiesTest, AnEditCutShortInTheFileNamesTheCopyOfTheProjectFile)
{
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder + "/second.quvproj").constData()), 0);
    pane.ShowProjectProperties("demo", file);
    MessageBoxRecorder::Instance().Clear();
    {
        const CutShortWritesIntoFiles cut;
        Edit("版本号", "3.0");
    }
    const QStringList copies = WriterFilesIn(folder);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("保存失败,请重试!\n%1\n%2\n新的内容完整地保存在 %3").arg(file, SystemErrorText(EFBIG), copies[0])});
    EXPECT_EQ(ReadProjectFileValue(copies[0], "ProjInfo", "Version"), "3.0");
    EXPECT_EQ(g_strApkVersion.get(), "1.0");
}
