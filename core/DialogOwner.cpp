#include "core/DialogOwner.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace {

bool IsShown(const QWidget* w)
{
    return w && w->isVisible() && !w->isMinimized();
}

// The shown top-level widget whose window this is.
QWidget* WidgetOf(const QWindow* window)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto it = std::find_if(windows.cbegin(), windows.cend(), [window](const QWidget* w) { return w->windowHandle() == window; });
    return it == windows.cend() ? nullptr : *it;
}

// Whether the window stacks with a tool window that stays on top: it is one, or it is transient
// for one (through any number of dialogs).
bool StacksWithOnTopToolWindow(const QWindow* window)
{
    for (const QWindow* w = window; w; w = w->transientParent())
        if (IsShownOnTopToolWindow(WidgetOf(w)))
            return true;
    return false;
}

class DialogWatch : public QObject {
public:
    explicit DialogWatch(QObject* parent) : QObject(parent) {}

    // The window that was active last and is still shown.
    QWidget* LastActiveShown() const
    {
        for (auto it = active_.crbegin(); it != active_.crend(); ++it)
            if (IsShown(*it))
                return *it;
        return nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow())
            return false;
        switch (event->type()) {
        case QEvent::WindowActivate: NoteActive(w); break;
        case QEvent::Show:
            if (!event->spontaneous())
                KeepAbove(w);
            break;
        case QEvent::Hide:
            if (!event->spontaneous())
                LetDown(w);
            break;
        default: break;
        }
        return false;
    }

private:
    void NoteActive(QWidget* w)
    {
        active_.removeIf([w](const QPointer<QWidget>& p) { return !p || p == w; });
        active_ << w;
        constexpr qsizetype kKept = 16;
        if (active_.size() > kKept)
            active_.remove(0, active_.size() - kKept);
    }

    // The show event comes before the window is mapped: the window manager meets the dialog in
    // the layer of the windows that stay on top, where it goes above the tool windows as the window
    // mapped last. It stays transient for its own window (the window the author was at), so it
    // stays shown when a tool window is minimised, opens on the desktop of its own window, and the
    // window manager hands the focus back to that window when it closes. Only the dialog's window
    // changes, and only while it is shown. Only dialogs that hold the whole program while they are
    // up: a dialog modal to its own window blocks the window it is transient for, and a dialog that
    // holds nothing (the find dialog) stays with the window it serves. A dialog raised from a tool
    // window (or from a dialog of one) is transient for it and goes above it as it is.
    void KeepAbove(QWidget* w)
    {
        if (!qobject_cast<QDialog*>(w) || w->windowModality() != Qt::ApplicationModal
            || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return;
        QWindow* handle = w->windowHandle();
        if (!handle || handle->flags().testFlag(Qt::WindowStaysOnTopHint) || StacksWithOnTopToolWindow(handle))
            return;
        const QWidgetList windows = QApplication::topLevelWidgets();
        if (std::none_of(windows.cbegin(), windows.cend(), [w](const QWidget* t) { return t != w && IsShownOnTopToolWindow(t); }))
            return;
        raised_.push_back(w);
        handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
    }

    void LetDown(QWidget* w)
    {
        for (auto it = raised_.begin(); it != raised_.end();) {
            if (*it == w) {
                if (QWindow* handle = w->windowHandle())
                    handle->setFlags(handle->flags() & ~Qt::WindowStaysOnTopHint);
            }
            it = !*it || *it == w ? raised_.erase(it) : it + 1;
        }
    }

    QList<QPointer<QWidget>> active_; // the latest last
    std::vector<QPointer<QWidget>> raised_; // dialogs put on top while they are shown
};

QPointer<DialogWatch> g_watch;

} // namespace

bool IsShownOnTopToolWindow(const QWidget* w)
{
    if (!w || !w->isWindow() || !IsShown(w))
        return false;
    switch (w->windowType()) {
    case Qt::ToolTip:
    case Qt::Popup:
    case Qt::SplashScreen:
    case Qt::Desktop: return false;
    default: break;
    }
    const Qt::WindowFlags flags = w->windowFlags();
    return flags.testFlag(Qt::WindowStaysOnTopHint) && !flags.testFlag(Qt::X11BypassWindowManagerHint)
           && !flags.testFlag(Qt::WindowDoesNotAcceptFocus);
}

QWidget* DialogOwner(QWidget* fallback)
{
    if (QWidget* modal = QApplication::activeModalWidget(); IsShown(modal))
        return modal;
    if (QWidget* active = QApplication::activeWindow(); IsShown(active))
        return active;
    if (g_watch)
        if (QWidget* last = g_watch->LastActiveShown())
            return last;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto it = std::find_if(windows.cbegin(), windows.cend(), [](const QWidget* w) { return IsShownOnTopToolWindow(w); });
    return it == windows.cend() ? fallback : *it;
}

void KeepDialogsAboveToolWindows()
{
    if (g_watch || !qApp)
        return;
    g_watch = new DialogWatch(qApp);
    qApp->installEventFilter(g_watch);
}
