#include "core/DialogOwner.h"

#include "platform/WindowStacking.h"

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

// Whether the window stays above the ordinary windows as a tool the author works in, shown or not.
bool IsOnTopToolWindow(const QWidget* w)
{
    if (!w || !w->isWindow())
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

bool AnyOnTopToolWindowShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* w) { return IsShownOnTopToolWindow(w); });
}

// Whether the window stacks with a tool window that stays on top: it is one, or it is transient
// for one (through any number of dialogs).
bool StacksWithOnTopToolWindow(const QWindow* window)
{
    for (const QWindow* w = window; w; w = w->transientParent())
        if (IsOnTopToolWindow(WidgetOf(w)))
            return true;
    return false;
}

void SetStaysOnTop(QWindow* handle, bool on)
{
    if (handle && handle->flags().testFlag(Qt::WindowStaysOnTopHint) != on)
        handle->setFlags(handle->flags().setFlag(Qt::WindowStaysOnTopHint, on));
}

// The shown tool windows that stay on top.
std::vector<QPointer<QWidget>> ShownOnTopToolWindows()
{
    std::vector<QPointer<QWidget>> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsShownOnTopToolWindow(w))
            shown.emplace_back(w);
    return shown;
}

class DialogWatch : public QObject {
public:
    explicit DialogWatch(QObject* parent) : QObject(parent)
    {
        // The window manager restacked its windows, or a tool window went to or came from another
        // desktop than the one it shows.
        wm::WatchWindowManager(this, [this] { Follow(); });
    }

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
        // The window manager maps a tool window shown again, and may raise it, before it shows it:
        // the dialogs that stay on top again go above it once it is shown.
        if (raiseOnExpose_ && event->type() == QEvent::Expose && watched->isWindowType()
            && IsShownOnTopToolWindow(WidgetOf(static_cast<QWindow*>(watched)))) {
            raiseOnExpose_ = false;
            RaiseKept(ShownOnTopToolWindows());
        }
        if (!watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow())
            return false;
        switch (event->type()) {
        case QEvent::WindowActivate: NoteActive(w); break;
        case QEvent::Show:
            if (IsOnTopToolWindow(w))
                Follow();
            else if (!event->spontaneous())
                Keep(w);
            break;
        case QEvent::Hide:
            if (IsOnTopToolWindow(w))
                Follow();
            else if (!event->spontaneous())
                LetGo(w);
            break;
        case QEvent::WindowStateChange:
            if (IsOnTopToolWindow(w))
                Follow();
            break;
        default: break;
        }
        return false;
    }

private:
    // How many times in a row the dialogs kept are restacked above the tool windows without the
    // window manager showing them there: its own changes right after a show (the raise of the
    // window it restores, its focus) can put the dialog below again, and each is answered; the
    // limit keeps a window manager that fights the order from being answered for ever. Once the
    // order holds the count starts again, so a tool window the author brings in front of a dialog
    // that holds the program (a click on its title bar) goes behind it again however often.
    static constexpr int kRestacks = 16;

    void NoteActive(QWidget* w)
    {
        active_.removeIf([w](const QPointer<QWidget>& p) { return !p || p == w; });
        active_ << w;
        constexpr qsizetype kKept = 16;
        if (active_.size() > kKept)
            active_.remove(0, active_.size() - kKept);
    }

    // Every dialog that the author opens from a window that does not stack with a tool window that
    // stays on top (the main window's find dialog, its file and message boxes, its settings...)
    // stays on top itself while such a tool window is shown, so that it shows above the tool window
    // and takes the keys where the author sees it. The show event comes before the window is mapped:
    // the window manager meets the dialog in the layer of the windows that stay on top, where it
    // goes above the tool windows as the window mapped last (and where it does not, the dialog is
    // restacked above them once the window manager lists it). It stays transient for its own window
    // (the window the author was at), so it stays shown when a tool window is minimised, opens on the
    // desktop of its own window, and the window manager hands the focus back to that window when it
    // closes. Only the dialog's window changes, and only while it is shown. A dialog raised from a
    // tool window (or from a dialog of one) is transient for it and goes above it as it is.
    void Keep(QWidget* w)
    {
        if (!qobject_cast<QDialog*>(w) || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return;
        QWindow* handle = w->windowHandle();
        if (!handle || handle->flags().testFlag(Qt::WindowStaysOnTopHint) || StacksWithOnTopToolWindow(handle))
            return;
        if (std::find(kept_.cbegin(), kept_.cend(), w) == kept_.cend())
            kept_.push_back(w);
        const bool above = AnyOnTopToolWindowShown();
        SetStaysOnTop(handle, above);
        if (above) {
            restacks_ = kRestacks;
            unsettled_.push_back(w);
        }
    }

    void LetGo(QWidget* w)
    {
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (*it == w)
                SetStaysOnTop(w->windowHandle(), false);
            it = !*it || *it == w ? kept_.erase(it) : it + 1;
        }
    }

    // The dialog that holds the whole program takes the focus (the window manager may have given it
    // to the tool window shown again, which the dialog blocks), and the kept dialogs that stay on
    // top go above the tool windows.
    void RaiseKept(const std::vector<QPointer<QWidget>>& tools)
    {
        for (const QPointer<QWidget>& w : kept_) {
            QWindow* handle = w ? w->windowHandle() : nullptr;
            if (!handle || !handle->flags().testFlag(Qt::WindowStaysOnTopHint))
                continue;
            if (w == QApplication::activeModalWidget() && w->windowModality() == Qt::ApplicationModal)
                handle->requestActivate();
            handle->raise();
        }
        RestackKept(tools);
    }

    // Each shown tool window that the window manager stacks above a kept dialog that stays on top
    // is restacked directly below the lowest such dialog. The window manager may refuse a raise of
    // the dialog (it takes it for a theft of the focus from the window it has just restored, more
    // often the more loaded the machine), and it may raise a modal dialog by raising the window the
    // dialog is modal for, within that window's layer, which leaves the dialog where it is; but it
    // follows a restack of the tool window against the dialog. What it made of the request shows in
    // its next change of the stacking, which comes back here. A dialog that holds the whole program
    // is kept above the tool windows whatever put them above it (the author cannot work in them
    // while it is up, and would see the program stuck); any other dialog only until it stood above
    // them once, so that a tool window the author then brings in front stays there.
    void RestackKept(const std::vector<QPointer<QWidget>>& tools)
    {
        if (restacks_ <= 0)
            return;
        const wm::StackingOrder order(tools.empty() ? nullptr : tools.front()->windowHandle());
        const auto aboveTools = [&tools, &order](const QWindow* handle) {
            return std::all_of(tools.cbegin(), tools.cend(), [&order, handle](const QPointer<QWidget>& tool) {
                return order.Above(handle, tool->windowHandle()) == true;
            });
        };
        unsettled_.erase(std::remove_if(unsettled_.begin(), unsettled_.end(),
                                        [&](const QPointer<QWidget>& w) { return !w || aboveTools(w->windowHandle()); }),
                         unsettled_.end());
        const auto watched = [this](const QPointer<QWidget>& w) {
            return w && (w->windowModality() == Qt::ApplicationModal || std::find(unsettled_.cbegin(), unsettled_.cend(), w) != unsettled_.cend());
        };
        bool settled = true;
        for (const QPointer<QWidget>& tool : tools) {
            const QWindow* toolHandle = tool->windowHandle();
            const QWindow* lowest = nullptr;
            for (const QPointer<QWidget>& w : kept_) {
                const QWindow* handle = watched(w) ? w->windowHandle() : nullptr;
                if (handle && handle->flags().testFlag(Qt::WindowStaysOnTopHint) && order.Above(handle, toolHandle) == false
                    && (!lowest || order.Above(lowest, handle) == true))
                    lowest = handle;
            }
            settled = settled && !lowest;
            if (lowest && restacks_ > 0 && wm::RestackBelow(toolHandle, lowest))
                --restacks_;
        }
        if (settled)
            restacks_ = kRestacks;
    }

    // A tool window that stays on top was shown, hidden, minimised or restored, or the window
    // manager changed its stacking or desktops: the dialogs kept follow. Once no tool window is
    // shown on the desktop the author sees, they stop staying on top, so that they no longer cover
    // the windows of other programs she turns to; they stay on top again when one shows again, and
    // are stacked above it.
    void Follow()
    {
        const std::vector<QPointer<QWidget>> tools = ShownOnTopToolWindows();
        const bool above = !tools.empty();
        const bool shownAgain = std::any_of(tools.cbegin(), tools.cend(), [this](const QPointer<QWidget>& t) {
            return std::find(shownTools_.cbegin(), shownTools_.cend(), t) == shownTools_.cend();
        });
        shownTools_ = tools;
        kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [](const QPointer<QWidget>& p) { return !p; }), kept_.end());
        bool onTopAgain = false;
        for (const QPointer<QWidget>& w : kept_) {
            QWindow* handle = w->windowHandle();
            if (!handle || handle->flags().testFlag(Qt::WindowStaysOnTopHint) == above)
                continue;
            SetStaysOnTop(handle, above);
            onTopAgain = onTopAgain || above;
        }
        raiseOnExpose_ = (raiseOnExpose_ || onTopAgain) && above;
        if (!above) {
            restacks_ = 0;
            unsettled_.clear();
        } else if (shownAgain || onTopAgain) {
            restacks_ = kRestacks;
            unsettled_ = kept_;
        }
        if (onTopAgain)
            RaiseKept(tools);
        else
            RestackKept(tools);
    }

    QList<QPointer<QWidget>> active_; // the latest last
    std::vector<QPointer<QWidget>> kept_; // shown dialogs that stay on top while a tool window does
    std::vector<QPointer<QWidget>> shownTools_; // the tool windows shown at the last look
    bool raiseOnExpose_ = false; // they stay on top again: raise them once a tool window is shown
    int restacks_ = 0; // the restacks left before the order holds again
    std::vector<QPointer<QWidget>> unsettled_; // kept dialogs not yet seen above the tool windows since then
};

QPointer<DialogWatch> g_watch;

} // namespace

bool IsShownOnTopToolWindow(const QWidget* w)
{
    return IsShown(w) && IsOnTopToolWindow(w) && wm::OnShownDesktop(w->windowHandle());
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
