#include "core/ScreenFit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTreeView>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
// The window manager's icon, its three buttons and the spaces between them beside the title.
constexpr int kTitleBarButtonsWidth = 112;
} // namespace

QSize ClientRoom(const QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return (screen->availableGeometry().size() - kWindowFrameRoom).expandedTo(QSize(1, 1));
}

void FitWindowToScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    const QSize room = ClientRoom(screen);
    window->setMinimumSize(window->minimumSize().boundedTo(room));
    window->resize(window->size().boundedTo(room));
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize frame = window->size() + kWindowFrameRoom;
        window->move(area.x() + std::max(0, (area.width() - frame.width()) / 2),
                     area.y() + std::max(0, (area.height() - frame.height()) / 2));
    }
}

void WidenColumnsToContents(QTreeView* list)
{
    QHeaderView* header = list->header();
    for (int c = 0; c < header->count(); ++c) {
        // The view's own hint for a column is protected in the tree view, public in its base.
        const int needed = std::max(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c), header->sectionSizeHint(c));
        if (header->sectionSize(c) < needed)
            header->resizeSection(c, needed);
    }
}

int TitleBarWidth(const QString& title)
{
    // Title bars draw their text in bold, at most as large as the interface's font.
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarButtonsWidth;
}
