#include "QuvTest.h"

#include "core/StyleIcon.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <utility>

namespace {

QImage Painted(const QIcon& icon, const QSize& canvas, QIcon::Mode mode)
{
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, image.rect(), Qt::AlignCenter, mode);
    return image;
}

} // namespace

// The deferred icon draws what the style's own icon draws, at every size, in every mode, with and
// without the desktop's icon theme, in both writing directions, for every standard icon of the style.
TEST(StyleIcon, DrawsWhatTheStyleIconDraws)
{
    QStyle* style = QApplication::style();
    const QString themeBefore = QIcon::themeName();
    for (const auto& [theme, direction] : {std::pair{QString(), Qt::LeftToRight}, std::pair{QString(), Qt::RightToLeft},
                                           std::pair{QStringLiteral("Adwaita"), Qt::LeftToRight}}) {
        QIcon::setThemeName(theme);
        QGuiApplication::setLayoutDirection(direction);
        for (int sp = QStyle::SP_TitleBarMenuButton; sp <= QStyle::SP_RestoreDefaultsButton; ++sp) {
            const auto which = static_cast<QStyle::StandardPixmap>(sp);
            const QIcon expected = style->standardIcon(which);
            const QIcon deferred = DeferredStyleIcon(which);
            for (int size : {8, 16, 20, 24, 32, 33, 48, 128}) {
                for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
                    const QSize s(size, size);
                    SCOPED_TRACE(testing::Message() << "theme '" << theme.toStdString() << "' direction " << direction << " icon " << sp << " size "
                                                    << size << " mode " << mode);
                    EXPECT_EQ(deferred.pixmap(s, mode).toImage(), expected.pixmap(s, mode).toImage());
                    EXPECT_EQ(Painted(deferred, s, mode), Painted(expected, s, mode));
                }
                // On a screen of twice the density the drawing takes twice the pixels.
                EXPECT_EQ(deferred.pixmap(QSize(size, size), 2.0).toImage(),
                          expected.pixmap(QSize(size, size), 2.0).toImage())
                    << "icon " << sp << " size " << size;
            }
        }
    }
    QIcon::setThemeName(themeBefore);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}
