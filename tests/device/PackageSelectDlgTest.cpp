// The installed-apps query dialog: the device's answer read into records, the tree and its boxes,
// the query by name, package and launch activity with real keys and clicks, the kept list, and a
// refresh against a simulated phone through the real debug bridge.
#include "QuvTest.h"
#include "SimPhone.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"
#include "device/PackageSelectDlg.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using quvtest::MessageBoxRecorder;

namespace {

const QString kDemo = QStringLiteral("{Demo,com.example.demo,.MainActivity,.a,.b}{Shop,com.shop,com.shop.Start}");

QStringList Texts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

TEST(AppRecords, FieldsOfEveryShape)
{
    const struct {
        const char* answer;
        int count;
        const char* name;
        const char* package;
        const char* launch;
        QStringList others; // of the first record
    } cases[] = {
        {"{Demo,com.example.demo,.MainActivity,.a,.b}", 1, "Demo", "com.example.demo", ".MainActivity", {".a", ".b"}},
        // Three fields keep their launch activity (it is no "other" activity).
        {"{Demo,com.example.demo,.MainActivity}", 1, "Demo", "com.example.demo", ".MainActivity", {}},
        {"{Demo,com.example.demo}", 1, "Demo", "com.example.demo", "", {}},
        {"{Demo,com.example.demo,.Main,}{B,b,b.M}", 2, "Demo", "com.example.demo", ".Main", {}},
        {"{游戏, com.x.game ,com.x.game.Main,com.x.game.Second}\n", 1, "游戏", "com.x.game", "com.x.game.Main", {"com.x.game.Second"}},
        {"-1", 0, "", "", "", {}},
        {"", 0, "", "", "", {}},
        {"{no closing brace", 0, "", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::vector<AppRecord> records = ParseAppList(QString::fromUtf8(c.answer)).records;
        ASSERT_EQ(static_cast<int>(records.size()), c.count);
        if (records.empty())
            continue;
        EXPECT_EQ(records[0].name, QString::fromUtf8(c.name));
        EXPECT_EQ(records[0].package, QString::fromUtf8(c.package));
        EXPECT_EQ(records[0].launchActivity, QString::fromUtf8(c.launch));
        EXPECT_EQ(records[0].otherActivities, c.others);
    }
    EXPECT_FALSE(IsAppListAnswer(QStringLiteral("-1")));
    EXPECT_FALSE(IsAppListAnswer(QString()));
    EXPECT_TRUE(IsAppListAnswer(kDemo));
}

qsizetype Activities(const AppList& list)
{
    qsizetype n = 0;
    for (const AppRecord& r : list.records)
        n += r.otherActivities.size();
    return n;
}

// Answers of every shape a phone may send are read whole or up to the limits, and what lies past
// the limits is counted as left out.
TEST(AppRecords, AnswersOfAnyShapeAreReadUpToTheLimits)
{
    const QString x(200000, u'x');
    const struct {
        const char* shape;
        QString answer;
        qsizetype records;
        qsizetype leftOut;
        qsizetype activities; // of all records read
        QString lastName;     // of the last record read
    } cases[] = {
        {"closing braces", QString(200000, u'}'), kMostAppRecords, 200000 - kMostAppRecords, 0, ""},
        {"opening braces", QString(200000, u'{'), 0, 0, 0, ""},
        {"opening braces, then one closing", QString(200000, u'{') + u'}', 1, 0, 0, ""},
        {"quotes", QString(200000, u'"'), 0, 0, 0, ""},
        {"quoted fields", QStringLiteral("{\"\",\"\",\"\",\"\"}").repeated(20000), kMostAppRecords, 10000, kMostAppRecords, "\"\""},
        {"one long name", u'{' + x + QStringLiteral(",p,l}"), 1, 0, 0, x},
        {"many records", QStringLiteral("{a,b,c,d}").repeated(25000), kMostAppRecords, 15000, kMostAppRecords, "a"},
        {"as many records as read", QStringLiteral("{a,b,c}").repeated(kMostAppRecords), kMostAppRecords, 0, 0, "a"},
        {"commas", QString(200000, u','), 0, 0, 0, ""},
        {"one record of as many activities as read", QStringLiteral("{a,b,c") + QStringLiteral(",d").repeated(kMostAppActivities) + u'}', 1,
         0, kMostAppActivities, "a"},
        // The record that passes the limit is left out whole, with all after it.
        {"activities past the limit", QStringLiteral("{a,b,c}{e,f,g") + QStringLiteral(",d").repeated(kMostAppActivities + 1) + QStringLiteral("}{h,i,j}"),
         1, 2, 0, "a"},
        // Blank activities are no activities: they count toward nothing.
        {"blank activities", QStringLiteral("{a,b,c") + QStringLiteral(", {").repeated(150000) + u'}', 1, 0, 0, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const AppList list = ParseAppList(c.answer);
        EXPECT_EQ(static_cast<qsizetype>(list.records.size()), c.records);
        EXPECT_EQ(list.leftOut, c.leftOut);
        EXPECT_EQ(Activities(list), c.activities);
        if (!list.records.empty()) {
            EXPECT_EQ(list.records.back().name, c.lastName);
        }
    }
}

class AppDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        SetAppListCache(QString());
        g_bDeviceAppAlive = false;
    }
    void TearDown() override { SetAppListCache(QString()); }

    static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // A radio button takes clicks on its indicator and label only, which sit at its left end.
    static void Click(QRadioButton* r) { QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(r->height() / 2, r->height() / 2)); }
    static QStringList Rows(const QListWidget* list)
    {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }
};

TEST_F(AppDialogTest, TreeQueryAndBoxes)
{
    SetAppListCache(kDemo);
    CPackageSelectDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTreeWidget* tree = dlg.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    const QTreeWidgetItem* demo = tree->topLevelItem(0);
    EXPECT_EQ(demo->text(0), QStringLiteral("程序名: Demo"));
    EXPECT_EQ(Texts(demo), (QStringList{"包名: com.example.demo", "启动界面: .MainActivity", "其他界面"}));
    EXPECT_EQ(Texts(demo->child(2)), (QStringList{".a", ".b"}));
    EXPECT_EQ(Texts(tree->topLevelItem(1)), (QStringList{"包名: com.shop", "启动界面: com.shop.Start", "其他界面"}));
    EXPECT_TRUE(dlg.ByName()->isChecked());

    // Queries typed and run with Enter or the button; the name item's text holds its label.
    const struct {
        QRadioButton* radio;
        const char* text;
        QStringList rows;
    } queries[] = {
        {dlg.ByPackage(), "example", {"包名: com.example.demo"}},
        {dlg.ByName(), "example", {}},
        {dlg.ByName(), ": S", {"程序名: Shop"}},
        {dlg.ByActivity(), "Start", {"启动界面: com.shop.Start"}},
        {dlg.ByActivity(), "", {"启动界面: .MainActivity", "启动界面: com.shop.Start"}},
        {dlg.ByName(), "demo", {}}, // letter case counts
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.text);
        Click(q.radio);
        dlg.QueryBox()->setFocus();
        QTest::keyClick(dlg.QueryBox(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dlg.QueryBox(), Qt::Key_Delete);
        QTest::keyClicks(dlg.QueryBox(), QString::fromUtf8(q.text));
        QTest::keyClick(dlg.QueryBox(), Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible()) << "Enter queries, it does not close";
        EXPECT_EQ(Rows(dlg.Results()), q.rows);
        EXPECT_EQ(dlg.ResultGroup()->title(), QStringLiteral("查询结果:%1个").arg(q.rows.size()));
    }

    // A click on a result row selects its application, and the boxes show its parts.
    Click(dlg.ByPackage());
    dlg.QueryBox()->setText(QStringLiteral("com"));
    Click(dlg.QueryButton());
    ASSERT_EQ(dlg.Results()->count(), 2);
    QListWidget* results = dlg.Results();
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(1)).center());
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(0));
    EXPECT_EQ(dlg.NameBox()->text(), QStringLiteral("Shop"));
    EXPECT_EQ(dlg.PackageBox()->text(), QStringLiteral("com.shop"));
    EXPECT_EQ(dlg.LaunchBox()->text(), QStringLiteral("com.shop.Start"));
    EXPECT_EQ(dlg.OtherBox()->text(), QString());

    // Every kind of item shows its application; an other activity also fills its own box.
    const struct {
        QTreeWidgetItem* item;
        const char* other;
    } picks[] = {
        {demo->child(2)->child(1), ".b"},
        {tree->topLevelItem(0), ""},
        {demo->child(1), ""},
    };
    for (const auto& p : picks) {
        tree->setCurrentItem(p.item);
        EXPECT_EQ(dlg.NameBox()->text(), QStringLiteral("Demo"));
        EXPECT_EQ(dlg.PackageBox()->text(), QStringLiteral("com.example.demo"));
        EXPECT_EQ(dlg.LaunchBox()->text(), QStringLiteral(".MainActivity"));
        EXPECT_EQ(dlg.OtherBox()->text(), QString::fromUtf8(p.other));
    }
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
}

// An answer past the limits shows the applications read and, last, how many were left out; that
// row is no application, for the query or the boxes.
TEST_F(AppDialogTest, ALongListSaysWhatWasLeftOut)
{
    SetAppListCache(QStringLiteral("{a,com.a,.M}").repeated(kMostAppRecords) + QStringLiteral("{Shop,com.shop,.S}{x,y,z}"));
    CPackageSelectDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTreeWidget* tree = dlg.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), kMostAppRecords + 1);
    QTreeWidgetItem* note = tree->topLevelItem(kMostAppRecords);
    EXPECT_EQ(note->text(0), QStringLiteral("(列表过长,其余 2 个程序未列出)"));
    EXPECT_EQ(note->childCount(), 0);

    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    tree->scrollToItem(note);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(note).center());
    EXPECT_TRUE(tree->selectedItems().isEmpty() || tree->selectedItems().first() != note);
    EXPECT_EQ(dlg.NameBox()->text(), QStringLiteral("a"));
    EXPECT_EQ(dlg.PackageBox()->text(), QStringLiteral("com.a"));

    for (QRadioButton* radio : {dlg.ByName(), dlg.ByPackage(), dlg.ByActivity()}) {
        Click(radio);
        QTest::mouseClick(dlg.QueryButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.Results()->count(), kMostAppRecords) << radio->text().toStdString();
    }
}

TEST_F(AppDialogTest, FailedReadsAreNotKept)
{
    CPackageSelectDlg dlg;
    EXPECT_EQ(dlg.Tree()->topLevelItemCount(), 0);
    // Without a device nothing is asked.
    Click(dlg.RefreshButton());
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("请先连接手机设备再操作!")});

    for (const char* answer : {"-1", ""}) {
        MessageBoxRecorder::Instance().Clear();
        dlg.FillAppTree(QString::fromLatin1(answer));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("获取APP信息失败")}) << answer;
        EXPECT_EQ(GetAppListCache(), QString()) << answer;
        EXPECT_EQ(dlg.Tree()->topLevelItemCount(), 0);
    }
    dlg.FillAppTree(kDemo);
    EXPECT_EQ(GetAppListCache(), kDemo);
}

class AppDialogBridgeTest : public AppDialogTest {
protected:
    void SetUp() override
    {
        AppDialogTest::SetUp();
        server_ = devicetest::StartPrivateBridge();
        if (!server_)
            GTEST_SKIP() << "adb is not installed";
    }
    void TearDown() override
    {
        server_.reset();
        AppDialogTest::TearDown();
    }
    std::unique_ptr<devicetest::PrivateBridgeServer> server_;
};

TEST_F(AppDialogBridgeTest, RefreshListsThePhonesApplicationsAndReopeningKeepsThem)
{
    devicetest::SimPhone phone({"--runtime-running", "--package", "com.quv.app=2.1.0", "--package",
                                "com.x.game=1.0;游戏;com.x.game.Main;com.x.game.Second"});
    ASSERT_TRUE(phone.Ready());
    ASSERT_TRUE(server_->Run({QStringLiteral("connect"), phone.Serial()}).contains(QStringLiteral("connected to")));
    SetCurrentDevice(phone.Serial());
    ASSERT_TRUE(ForwardAppPorts());
    g_bDeviceAppAlive = true;
    {
        CPackageSelectDlg dlg;
        dlg.show();
        Click(dlg.RefreshButton());
        EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
        ASSERT_EQ(dlg.Tree()->topLevelItemCount(), 2);
        EXPECT_EQ(dlg.Tree()->topLevelItem(1)->text(0), QStringLiteral("程序名: 游戏"));
        Click(dlg.ByPackage());
        dlg.QueryBox()->setText(QStringLiteral("game"));
        Click(dlg.QueryButton());
        ASSERT_EQ(dlg.Results()->count(), 1);
        QListWidget* results = dlg.Results();
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(0)).center());
        EXPECT_EQ(dlg.PackageBox()->text(), QStringLiteral("com.x.game"));
        EXPECT_EQ(dlg.LaunchBox()->text(), QStringLiteral("com.x.game.Main"));
    }
    const auto asked = [&phone] { return phone.Journal().filter(QStringLiteral("getallapkinfo")).size(); };
    const qsizetype before = asked();
    EXPECT_GE(before, 1);
    CPackageSelectDlg again;
    EXPECT_EQ(again.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(asked(), before);
}

} // namespace
