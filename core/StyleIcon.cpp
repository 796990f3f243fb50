#include "core/StyleIcon.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPaintDevice>
#include <QPainter>

namespace {

// The icons the style draws from its own square picture files of 16, 32 and 128 pixels, unless the
// desktop's icon theme has a picture of that name.
struct StyleFiles {
    QStyle::StandardPixmap which;
    const char* prefix;
    const char* themeName; // nullptr: never taken from the theme
};

constexpr StyleFiles kStyleFiles[] = {
    {QStyle::SP_FileIcon, "file-", "text-x-generic"},
    {QStyle::SP_DialogOpenButton, "standardbutton-open-", "folder-open"},
    {QStyle::SP_DialogSaveButton, "standardbutton-save-", "document-save"},
    {QStyle::SP_ArrowDown, "down-", "go-down"},
    {QStyle::SP_ArrowForward, "right-", "go-next"},
    {QStyle::SP_TrashIcon, "trash-", "user-trash"},
    {QStyle::SP_FileDialogDetailedView, "viewdetailed-", "view-list-details"},
    {QStyle::SP_FileDialogInfoView, "fileinfo-", nullptr},
    {QStyle::SP_FileDialogContentsView, "filecontents-", nullptr},
    {QStyle::SP_FileDialogListView, "viewlist-", "view-list-icons"},
};

// Drawings up to this many device pixels each way use the small and medium pictures only.
constexpr int kMediumSize = 32;

// The style's icon from its small and medium files alone; a null icon where the style's icon may
// come from elsewhere (another style, the desktop's icon theme, a right-to-left arrow).
QIcon SmallStyleIcon(QStyle::StandardPixmap which)
{
    const QStyle* style = QApplication::style();
    if (!style)
        return {};
    const QString name = style->name();
    if (name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 &&
        name.compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0)
        return {};
    if (which == QStyle::SP_ArrowForward && QGuiApplication::layoutDirection() == Qt::RightToLeft)
        return {};
    for (const StyleFiles& f : kStyleFiles) {
        if (f.which != which)
            continue;
        if (f.themeName && QGuiApplication::desktopSettingsAware() && !QIcon::themeName().isEmpty() &&
            QIcon::hasThemeIcon(QLatin1String(f.themeName)))
            return {};
        QIcon icon;
        for (const int size : {16, kMediumSize}) {
            const QString path =
                QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1%2.png").arg(QLatin1String(f.prefix)).arg(size);
            if (!QFile::exists(path))
                return {};
            icon.addFile(path, QSize(size, size));
        }
        return icon;
    }
    return {};
}

class DeferredStyleIconEngine : public QIconEngine {
public:
    explicit DeferredStyleIconEngine(QStyle::StandardPixmap which) : which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        IconFor(QSizeF(rect.size()) * scale).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return IconFor(QSizeF(size)).pixmap(size, 1.0, mode, state);
    }
    // `size` is in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return IconFor(QSizeF(size)).pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new DeferredStyleIconEngine(which_); }
    QString key() const override { return QStringLiteral("DeferredStyleIcon"); }
    bool isNull() override { return false; }

private:
    const QIcon& IconFor(QSizeF deviceSize)
    {
        if (deviceSize.width() <= kMediumSize && deviceSize.height() <= kMediumSize) {
            if (!smallLoaded_) {
                small_ = SmallStyleIcon(which_);
                smallLoaded_ = true;
            }
            if (!small_.isNull())
                return small_;
        }
        if (!fullLoaded_) {
            full_ = QApplication::style()->standardIcon(which_);
            fullLoaded_ = true;
        }
        return full_;
    }

    QStyle::StandardPixmap which_;
    QIcon small_;
    QIcon full_;
    bool smallLoaded_ = false;
    bool fullLoaded_ = false;
};

} // namespace

QIcon DeferredStyleIcon(QStyle::StandardPixmap which)
{
    return QIcon(new DeferredStyleIconEngine(which));
}
