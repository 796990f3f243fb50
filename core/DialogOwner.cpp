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

    // The window that was active last and is still shown, of all windows or of those that stay on top.
    QWidget* LastActiveShown(bool onTopOnly) const
    {
        for (auto it = active_.crbegin(); it != active_.crend(); ++it)
            if (IsShown(*it) && (!onTopOnly || IsShownOnTopToolWindow(*it)))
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

    // The show event comes before the window is mapped: the window manager meets the dialog
    // transient for the tool window and stacks it above that. Only the dialog's window changes, and
    // only while it is shown; its parent stays as it is. Only dialogs that hold the whole program
    // while they are up: a dialog modal to its own window blocks the window it is transient for,
    // and a dialog that holds nothing (the find dialog) stays with the window it serves.
    void KeepAbove(QWidget* w)
    {
        if (!qobject_cast<QDialog*>(w) || w->windowModality() != Qt::ApplicationModal
            || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return;
        QWindow* handle = w->windowHandle();
        if (!handle || StacksWithOnTopToolWindow(handle))
            return;
        QWidget* tool = ToolWindowFor(w);
        if (!tool || !tool->windowHandle())
            return;
        raised_.push_back({w, handle->transientParent()});
        handle->setTransientParent(tool->windowHandle());
    }

    // The window a dialog goes above: the modal dialog in front where that stacks with a tool
    // window that stays on top (the range selector, or a dialog of the assistant), else the tool
    // window that was active last, else any that is shown.
    QWidget* ToolWindowFor(const QWidget* dialog) const
    {
        if (QWidget* modal = QApplication::activeModalWidget();
            modal && modal != dialog && IsShown(modal) && modal->windowHandle() && StacksWithOnTopToolWindow(modal->windowHandle()))
            return modal;
        if (QWidget* last = LastActiveShown(true))
            return last;
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto it = std::find_if(windows.cbegin(), windows.cend(), [dialog](const QWidget* t) { return t != dialog && IsShownOnTopToolWindow(t); });
        return it == windows.cend() ? nullptr : *it;
    }

    void LetDown(QWidget* w)
    {
        for (auto it = raised_.begin(); it != raised_.end();) {
            if (it->dialog == w) {
                if (QWindow* handle = w->windowHandle())
                    handle->setTransientParent(it->transientParent);
            }
            it = !it->dialog || it->dialog == w ? raised_.erase(it) : it + 1;
        }
    }

    struct Raised {
        QPointer<QWidget> dialog;
        QPointer<QWindow> transientParent; // its own, given back when it hides
    };
    QList<QPointer<QWidget>> active_; // the latest last
    std::vector<Raised> raised_;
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
        if (QWidget* last = g_watch->LastActiveShown(false))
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
