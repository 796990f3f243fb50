#include "QuvTest.h"
#include "WaitFor.h"

#include "core/Readability.h"
#include "core/AboutDlg.h"
#include "core/ColorStatic.h"
#include "core/MyButton.h"
#include "core/StaticEx.h"
#include "core/ViewTree.h"
#include "core/WarnTipsDlg.h"

#include <QFontInfo>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <gtest/gtest.h>

TEST(Controls, ColourSwatchRepaintsAtOnce)
{
    CColorPictureCtrl swatch;
    swatch.resize(20, 20);
    swatch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&swatch));
    const int before = swatch.PaintCount();
    swatch.SetColor(QColor(10, 200, 30));
    EXPECT_EQ(swatch.PaintCount(), before + 1); // without returning to the event loop
    EXPECT_EQ(swatch.grab().toImage().pixelColor(10, 10), QColor(10, 200, 30));
}

TEST(Controls, ColorStaticDrawsItsColours)
{
    CColorStatic label("文字");
    label.resize(60, 20);
    EXPECT_EQ(label.TextColor(), QColor(127, 0, 0));
    label.SetBackgroundColor(QColor(0, 0, 255));
    EXPECT_EQ(label.grab().toImage().pixelColor(1, 1), QColor(0, 0, 255));
}

TEST(Controls, MyButtonFacesFollowHoverAndPress)
{
    QWidget host;
    host.resize(200, 100);
    auto* b = new CMyButton("登录", &host);
    b->setGeometry(10, 10, 100, 30);
    b->m_normalFaceColor = QColor(10, 20, 30);
    b->m_hoverFaceColor = QColor(40, 50, 60);
    b->m_pressedFaceColor = QColor(70, 80, 90);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(b->FaceColor(), QColor(10, 20, 30));
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), b->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(b, &enter);
    EXPECT_EQ(b->ButtonState(), CMyButton::Hover);
    EXPECT_EQ(b->FaceColor(), QColor(40, 50, 60));
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_EQ(b->FaceColor(), QColor(70, 80, 90));
    EXPECT_EQ(b->PressedFrameColor(), QColor(245, 235, 225));
    const QImage pressed = b->grab().toImage();
    EXPECT_EQ(pressed.pixelColor(50, 0), QColor(245, 235, 225)); // the frame
    QTest::mouseRelease(b, Qt::LeftButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->ButtonState(), CMyButton::Normal);
    // Rounded corners: the very corner is outside the button's shape.
    EXPECT_FALSE(b->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(b->mask().contains(QPoint(50, 15)));
    b->setEnabled(false);
    EXPECT_EQ(b->ButtonState(), CMyButton::Disabled);
    EXPECT_EQ(b->FaceColor(), QColor(10, 20, 30));
}

TEST(Controls, ViewTreeSortsChildrenByCodeUnits)
{
    CViewTree tree;
    auto* root = new QTreeWidgetItem(&tree, {"root"});
    for (const char* t : {"b", "B", "a", "中", "A"})
        new QTreeWidgetItem(root, {QString::fromUtf8(t)});
    tree.SortChildrenByText(root);
    QStringList order;
    for (int i = 0; i < root->childCount(); ++i)
        order << root->child(i)->text(0);
    EXPECT_EQ(order, (QStringList{"A", "B", "a", "b", "中"}));
}

TEST(Controls, LinkLabelUnderlinesOnHoverAndShowsTheHand)
{
    QWidget host;
    auto* link = new CStaticEx("https://site.example/", &host);
    link->setGeometry(0, 0, 200, 20);
    link->m_bUnderlineOnHover = true;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (int round = 0; round < 2; ++round) {
        QTest::mouseMove(link, QPoint(10 + 5 * round, 10));
        EXPECT_FALSE(link->IsUnderlined()); // not before 100 ms
        EXPECT_TRUE(WaitFor([&] { return link->IsUnderlined(); }));
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        EXPECT_FALSE(link->IsUnderlined());
    }

    auto* plain = new CStaticEx("plain", &host);
    plain->setGeometry(0, 30, 200, 20);
    plain->show();
    QTest::mouseMove(plain, QPoint(5, 5));
    QTest::qWait(200);
    EXPECT_FALSE(plain->IsUnderlined());
    EXPECT_NE(plain->cursor().shape(), Qt::PointingHandCursor);
}

TEST(Controls, LinkLabelBlinksBetweenItsTwoColours)
{
    CStaticEx label("x");
    label.m_blinkColor1 = Qt::red;
    label.m_blinkColor2 = Qt::blue;
    label.StartBlink(10);
    EXPECT_TRUE(WaitFor([&] { return label.m_textColor == QColor(Qt::blue); }));
    EXPECT_TRUE(WaitFor([&] { return label.m_textColor == QColor(Qt::red); }));
    label.StopBlink();
}

TEST(Dialogs, AboutLinkOpensTheSite)
{
    CAboutDlg dlg;
    QList<QUrl> opened;
    dlg.openUrl = [&](const QUrl& u) { opened << u; };
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.LinkLabel()->m_textColor, QColor(107, 154, 253));
    EXPECT_TRUE(dlg.LinkLabel()->m_bHandCursor);
    EXPECT_DOUBLE_EQ(dlg.LinkLabel()->font().pointSizeF(), 9.0);
    QTest::mouseClick(dlg.LinkLabel(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), QUrl(dlg.LinkLabel()->text()).host());
}

TEST(Dialogs, WelcomeLinkOpensWithoutMovingTheCaret)
{
    CMyWarnTipsDlg dlg;
    QList<QUrl> opened;
    dlg.openUrl = [&](const QUrl& u) { opened << u; };
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("QUV提示"));
    QTextBrowser* text = dlg.TextView();
    // The text is set in the interface font, not a serif face.
    EXPECT_EQ(QFontInfo(text->font()).family(), QFontInfo(QApplication::font()).family());
    EXPECT_EQ(QFontInfo(text->document()->defaultFont()).family(), QFontInfo(QApplication::font()).family());
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("欢迎您使用QUV(Vantor)脚本编辑器")));
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("QUVVantor")));
    const int caret = text->textCursor().position();

    // Find the link's position on screen and click it.
    const QString plain = text->toPlainText();
    const int at = plain.indexOf(QStringLiteral("https://"));
    ASSERT_GE(at, 0);
    QTextCursor c(text->document());
    c.setPosition(at + 3);
    const QPoint p = text->cursorRect(c).center();
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, p);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toString().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(text->textCursor().position(), caret);
    EXPECT_FALSE(text->textCursor().hasSelection());
}

// The signature after its five tabs stays inside the text box: nothing to scroll sideways.
TEST(Dialogs, WelcomeTextFitsItsBox)
{
    CMyWarnTipsDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTextBrowser* text = dlg.TextView();
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
    QTextCursor c(text->document());
    c.setPosition(text->toPlainText().indexOf(QStringLiteral("QUVVantor")) + 9);
    EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect(c).center())) << text->cursorRect(c).x();
}

// The contrast ratio follows the relative luminance of both colours, and a colour too faint for
// its background is moved along its own hue until it can be read.
TEST(Readability, ContrastAndReadableColours)
{
    const struct {
        QColor a, b;
        double ratio;
    } ratios[] = {
        {Qt::black, Qt::white, 21.0},
        {QColor("#777777"), Qt::white, 4.48},
        {QColor("#0000ff"), Qt::white, 8.59},
        {QColor("#353535"), QColor("#353535"), 1.0},
    };
    for (const auto& r : ratios) {
        EXPECT_NEAR(ContrastRatio(r.a, r.b), r.ratio, 0.01) << r.a.name().toStdString();
        EXPECT_NEAR(ContrastRatio(r.b, r.a), r.ratio, 0.01);
    }
    const struct {
        QColor wanted, background;
        bool kept;
    } colours[] = {
        {QColor(0, 128, 0), Qt::white, true},            // green output on a white list
        {QColor(0, 128, 0), QColor("#353535"), false},   // ... on the dark skin's list
        {QColor(205, 55, 0), QColor("#316ac5"), false},  // a red row on a blue selection
        {Qt::white, QColor("#3399ff"), false},           // white on a light blue selection
    };
    for (const auto& c : colours) {
        const QColor shown = ReadableOn(c.wanted, c.background);
        EXPECT_GE(ContrastRatio(shown, c.background), kReadableContrast) << c.wanted.name().toStdString();
        EXPECT_EQ(shown == c.wanted, c.kept) << c.wanted.name().toStdString();
    }
}
