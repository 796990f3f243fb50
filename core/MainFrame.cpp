#include "core/MainFrame.h"
#include "core/PackWorkRoot.h"

#include "core/AboutDlg.h"
#include "core/AppGlobals.h"
#include "core/Settings.h"
#include "core/AppProfile.h"
#include "core/CommandIds.h"
#include "core/CommandTarget.h"
#include "core/KeyOwner.h"
#include "core/DebugBlock.h"
#include "core/DialogOwner.h"
#include "core/FolderHelper.h"
#include "core/LinkOpener.h"
#include "core/MessageBox.h"
#include "core/PrivateMessages.h"
#include "core/Readability.h"
#include "core/RibbonBar.h"
#include "core/ScreenFit.h"
#include "core/SetOnce.h"
#include "core/StringConv.h"
#include "core/WarnTipsDlg.h"
#include "core/WindowManagerDlg.h"
#include "platform/Workers.h"

#include <utility>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTimer>
#include <QVariant>
#include <QToolButton>
#include <unistd.h>

std::atomic<int> g_bLoggedIn{0};

namespace {
const QString kUsbButtonText = QStringLiteral("USB设备管理");
const QString kLoginButtonText = QStringLiteral("注册\\登录");

// A status-bar label that reports clicks. One that is a link shows underlined in its colour, made
// readable on the status bar of each skin.
class ClickLabel : public QLabel {
public:
    ClickLabel(const QString& text, std::function<void()> onClick, QWidget* parent = nullptr)
        : QLabel(text, parent), onClick_(std::move(onClick))
    {
    }
    void SetLinkColour(const QColor& colour)
    {
        linkColour_ = colour;
        QFont underlined = font();
        underlined.setUnderline(true);
        setFont(underlined);
        ShowLinkColour();
    }

protected:
    void changeEvent(QEvent* e) override
    {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::PaletteChange)
            ShowLinkColour();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_)
            onClick_();
        QLabel::mouseReleaseEvent(e);
    }

private:
    void ShowLinkColour()
    {
        if (!linkColour_.isValid())
            return;
        QPalette p = palette();
        const QColor shown = ReadableOn(linkColour_, p.color(QPalette::Window));
        if (p.color(QPalette::WindowText) == shown)
            return; // also ends the change event that setting the palette sends
        p.setColor(QPalette::WindowText, shown);
        setPalette(p);
    }

    std::function<void()> onClick_;
    QColor linkColour_;
};

QPalette LookPalette(int id)
{
    struct Look {
        int id;
        const char* window;
        const char* base;
        const char* text;
        const char* highlight;
    };
    static const Look looks[] = {
        {205, "#d4d0c8", "#ffffff", "#000000", "#0a246a"}, {206, "#f6f6f6", "#ffffff", "#000000", "#316ac5"},
        {207, "#ece9d8", "#ffffff", "#000000", "#316ac5"}, {208, "#c3daf9", "#ffffff", "#000000", "#316ac5"},
        {209, "#eeede5", "#ffffff", "#000000", "#316ac5"}, {210, "#e9ecf2", "#ffffff", "#000000", "#3399ff"},
        {215, "#c9dcf3", "#ffffff", "#15428b", "#3c7fb1"}, {216, "#4a4a4a", "#353535", "#f0f0f0", "#6c8ebf"},
        {217, "#dfe3ea", "#ffffff", "#2c2c2c", "#6f7f99"}, {218, "#d0dcdc", "#ffffff", "#1e3232", "#5f9ea0"},
        {219, "#f0f0f0", "#ffffff", "#000000", "#3399ff"},
    };
    for (const Look& l : looks) {
        if (l.id != id)
            continue;
        const QColor window(QLatin1String(l.window));
        const QColor text(QLatin1String(l.text));
        QPalette p(window);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::Button, window);
        p.setColor(QPalette::Base, QColor(QLatin1String(l.base)));
        p.setColor(QPalette::AlternateBase, window.lighter(110));
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Highlight, QColor(QLatin1String(l.highlight)));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::ToolTipBase, QColor(QLatin1String(l.base)));
        p.setColor(QPalette::ToolTipText, text);
        // Disabled commands show greyed-out labels: half way between the text and the background.
        const QColor greyed((text.red() + window.red()) / 2, (text.green() + window.green()) / 2,
                            (text.blue() + window.blue()) / 2);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            p.setColor(QPalette::Disabled, role, greyed);
        return p;
    }
    return QPalette();
}

bool IsOffice2007Look(int id)
{
    return id >= ID_VIEW_APPLOOK_OFF_2007_BLUE && id <= ID_VIEW_APPLOOK_OFF_2007_AQUA;
}
} // namespace

CMainFrame::CMainFrame(MainFrameServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("MainFrame"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    const QVariant stored = OpenAppProfile()->value(QStringLiteral("ApplicationLook"));
    storedLook_ = stored.isValid() ? stored.toInt() : -1;
    appLook_ = stored.isValid() ? storedLook_ : ID_VIEW_APPLOOK_DEFAULT;
    if (appLook_ < ID_VIEW_APPLOOK_FIRST || appLook_ > ID_VIEW_APPLOOK_LAST)
        appLook_ = ID_VIEW_APPLOOK_DEFAULT;
    runWelcomeDialog = [this] {
        CMyWarnTipsDlg dlg(this);
        dlg.openUrl = [this](const QUrl& url) { OpenUrl(url); };
        dlg.exec();
    };
}

CMainFrame::~CMainFrame()
{
    // The threads that report to this frame end first (the commands' workers and the debug
    // session's threads, then the background threads); a pending report to it is given up.
    emit ending();
    for (const WorkerPtr& w : workers_)
        w->RequestStop();
    for (const WorkerPtr& w : workers_)
        w->Wait();
    qApp->removeEventFilter(this);
    // Document windows go first: their views still record breakpoints in the frame's table.
    delete mdi_;
    mdi_ = nullptr;
}

bool CMainFrame::Create()
{
    // First run: the welcome text once per settings file; the key is written before it shows.
    if (ReadSetting(QStringLiteral("OPEN"), QStringLiteral("FRIST")).isEmpty()) {
        WriteSetting(QStringLiteral("OPEN"), QStringLiteral("FRIST"), QStringLiteral("FALSE"));
        if (runWelcomeDialog)
            runWelcomeDialog();
    }

    OnApplicationLook(appLook_);

    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("documents"));
    mdi_->setViewMode(QMdiArea::TabbedView);
    mdi_->setTabsClosable(true);
    mdi_->setTabsMovable(true);
    mdi_->setDocumentMode(true);
    setCentralWidget(mdi_);

    ribbon_ = new CRibbonBar(this);
    setMenuWidget(ribbon_);
    connect(ribbon_, &CRibbonBar::commandTriggered, this, &CMainFrame::OnCommand);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
    if (!CreateDockingWindows() || !CreateStatusBar())
        return false;

    // Left: project manager with the API library as its active tab; bottom: output with the
    // function description behind it; right: properties.
    tabifyDockWidget(panes_[ID_VIEW_PROJFILE], panes_[ID_VIEW_CLASSVIEW]);
    panes_[ID_VIEW_CLASSVIEW]->raise();
    tabifyDockWidget(panes_[ID_VIEW_OUTPUTWND], panes_[ID_VIEW_DECFUNWNDS]);
    panes_[ID_VIEW_OUTPUTWND]->raise();

    RegisterCommands();
    CreateAccelerators();

    if (services_.initDeviceLink)
        services_.initDeviceLink();
    if (services_.devicePollThreadProc)
        g_pDevicePollThread = StartWorker("device poll", [body = services_.devicePollThreadProc](std::stop_token) { body(); });
    if (services_.autoBackupThreadProc)
        g_pAutoBackupThread = StartWorker("auto backup", [body = services_.autoBackupThreadProc](std::stop_token) { body(); });
    if (services_.createInfoTips)
        services_.createInfoTips(this);

    const int32_t window = static_cast<int32_t>(winId());
    debugBlock_ = std::make_unique<CDebugBlock>();
    if (!debugBlock_->Create(static_cast<int>(getpid()), window)) {
        debugBlock_.reset();
        QuvMessageBox(QStringLiteral("创建映射文件失败"), MB_OK, QStringLiteral("QUV"));
    }

    if (services_.startRunnerWatcher)
        services_.startRunnerWatcher();
    setWindowTitle(QStringLiteral("QUV %1 ").arg(g_strAppVersion));
    PlaceOnScreen();
    if (services_.startBackgroundWorkers)
        workers_ = services_.startBackgroundWorkers(this);

    setAcceptDrops(true);
    // The frame's keys (F1, F5, F7, F8, F12 and Shift+F5) work wherever the focus is in its
    // window, but a key is sent to the widget with the focus and reaches the frame only when every
    // widget on the way lets it go: so the filter is the application's, and sees a key before the
    // widget does. It acts on those keys and on a press on the "安卓" tab, in the frame's own
    // window only, and leaves a key to a window inside that handles it itself (IKeyOwner); every
    // other key and event passes on untouched. Coming back to the foreground focuses the editor.
    qApp->installEventFilter(this);
    // The image tools' windows stay above the others: the boxes and dialogs of every part of the
    // program go above them while they are up.
    KeepDialogsAboveToolWindows();
    updateTimer_ = new QTimer(this);
    connect(updateTimer_, &QTimer::timeout, this, &CMainFrame::UpdateCommandUi);
    updateTimer_->start(200);
    UpdateCommandUi();
    return true;
}

void CMainFrame::PlaceOnScreen()
{
    // The preferred size where it fits with the window manager's frame; on a smaller screen the
    // window opens maximized, so that its title bar and status bar show whatever the frame's size
    // (and restoring it gives a window that fits as well).
    const QSize preferred(1600, 1000);
    const QSize room = ClientRoom();
    resize(preferred.boundedTo(room));
    if (preferred.width() > room.width() || preferred.height() > room.height())
        setWindowState(windowState() | Qt::WindowMaximized);
}

bool CMainFrame::CreateDockingWindows()
{
    struct PaneDef {
        int id;
        const char* title;
        Qt::DockWidgetArea area;
        QSize size;
    };
    static const PaneDef defs[] = {
        {ID_VIEW_OUTPUTWND, "输出框", Qt::BottomDockWidgetArea, {100, 200}},
        {ID_VIEW_DECFUNWNDS, "功能描述", Qt::BottomDockWidgetArea, {100, 200}},
        {ID_VIEW_PROPERTIESWND, "属性", Qt::RightDockWidgetArea, {200, 200}},
        {ID_VIEW_PROJFILE, "项目管理", Qt::LeftDockWidgetArea, {200, 200}},
        {ID_VIEW_CLASSVIEW, "QUV库", Qt::LeftDockWidgetArea, {200, 200}},
    };
    for (const PaneDef& d : defs) {
        auto* dock = new QDockWidget(QString::fromUtf8(d.title), this);
        dock->setObjectName(QStringLiteral("pane_%1").arg(d.id));
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        auto* placeholder = new QWidget(dock);
        placeholder->setMinimumSize(d.size.width() / 2, d.size.height() / 2);
        dock->setWidget(placeholder);
        addDockWidget(d.area, dock);
        panes_.insert(d.id, dock);
    }
    return true;
}

void CMainFrame::SetPaneWidget(int id, QWidget* widget)
{
    if (QDockWidget* dock = panes_.value(id)) {
        QWidget* old = dock->widget();
        dock->setWidget(widget);
        if (old && old != widget)
            old->deleteLater();
    }
}

bool CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar_%1").arg(ID_VIEW_STATUS_BAR));

    auto* status = new QLabel(bar);
    status->setObjectName(QStringLiteral("pane_%1").arg(ID_STATUSBAR_PANE1));
    status->setAccessibleName(QStringLiteral("状态"));
    bar->addWidget(status, 1);

    auto* caret = new ClickLabel(QString(), [this] { OnCommand(ID_STATUSBAR_PANE2); }, bar);
    caret->setObjectName(QStringLiteral("pane_%1").arg(ID_STATUSBAR_PANE2));
    caret->setAccessibleName(QStringLiteral("位置"));
    caret->setMinimumWidth(120);
    bar->addPermanentWidget(caret);

    auto* size = new QLabel(bar);
    size->setObjectName(QStringLiteral("pane_%1").arg(ID_STATUSBAR_FILESIZE));
    size->setAccessibleName(QStringLiteral("文件大小:"));
    size->setMinimumWidth(100);
    bar->addPermanentWidget(size);

    auto* separator = new QFrame(bar);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    bar->addPermanentWidget(separator);

    auto* link = new ClickLabel(QStringLiteral("__Vantor官网___"), [this] { OnCommand(ID_STATUSBAR_LINK); }, bar);
    link->setObjectName(QStringLiteral("pane_%1").arg(ID_STATUSBAR_LINK));
    link->setAccessibleName(QStringLiteral("Vantor官网"));
    link->setCursor(Qt::PointingHandCursor);
    link->SetLinkColour(QColor(0x1f, 0x5f, 0xbf));
    bar->addPermanentWidget(link);

    statusPanes_ = {{ID_STATUSBAR_PANE1, status}, {ID_STATUSBAR_PANE2, caret},
                    {ID_STATUSBAR_FILESIZE, size}, {ID_STATUSBAR_LINK, link}};
    return true;
}

QLabel* CMainFrame::StatusPane(int id) const
{
    return statusPanes_.value(id);
}

QProgressBar* CMainFrame::ProgressBar() const
{
    return progressBar_;
}

// A command's prompt shows in the status pane while the pointer rests on the command, and the
// pane's own text comes back after it. (The bar's temporary message would be drawn in the same
// place as the pane's text.)
void CMainFrame::ShowStatusTip(const QString& tip)
{
    QLabel* l = statusPanes_.value(ID_STATUSBAR_PANE1);
    if (!l)
        return;
    if (!tip.isEmpty()) {
        if (!tipShown_)
            textUnderTip_ = l->text();
        tipShown_ = true;
        l->setText(tip);
    } else if (tipShown_) {
        tipShown_ = false;
        l->setText(textUnderTip_);
    }
}

void CMainFrame::SetStatusText(const QString& text, const QString& tooltip)
{
    tipShown_ = false;
    if (QLabel* l = statusPanes_.value(ID_STATUSBAR_PANE1)) {
        l->setText(text);
        l->setToolTip(tooltip);
        statusBar()->repaint();
    }
}

int CMainFrame::SetCaretPosText(int line, int column)
{
    QLabel* l = statusPanes_.value(ID_STATUSBAR_PANE2);
    if (!l)
        return 0;
    l->setText(QStringLiteral("行: %1   列: %2").arg(line).arg(column).left(31));
    l->setToolTip(QStringLiteral("光标所在位置"));
    statusBar()->repaint();
    return 1;
}

void CMainFrame::SetFileSizeText(int size)
{
    if (QLabel* l = statusPanes_.value(ID_STATUSBAR_FILESIZE)) {
        const QString text = QStringLiteral("文件大小: %1").arg(size);
        l->setText(text);
        l->setToolTip(text);
        statusBar()->repaint();
    }
}

void CMainFrame::EditorClosed(const QString& path, bool lastEditor)
{
    if (!propertiesFile_.isEmpty() && IsSamePath(propertiesFile_, path))
        propertiesFileClosed_ = true;
    if (!lastEditor)
        return;
    for (int id : {ID_STATUSBAR_PANE2, ID_STATUSBAR_FILESIZE}) {
        if (QLabel* l = statusPanes_.value(id)) {
            l->clear();
            l->setToolTip(QString());
        }
    }
    statusBar()->repaint();
    if (propertiesFileClosed_ && services_.clearProperties) {
        services_.clearProperties();
        propertiesFile_.clear();
        propertiesFileClosed_ = false;
    }
}

void CMainFrame::ShowProgressBar(bool show)
{
    if (show && !progressElement_) {
        progressElement_ = new QWidget(statusBar());
        progressElement_->setObjectName(QStringLiteral("pane_%1").arg(ID_STATUSBAR_PROGRESS));
        auto* h = new QHBoxLayout(progressElement_);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new QLabel(QStringLiteral("进度: "), progressElement_));
        progressBar_ = new QProgressBar(progressElement_);
        progressBar_->setRange(0, 100);
        progressBar_->setValue(0);
        progressBar_->setFixedSize(160, 22);
        h->addWidget(progressBar_);
        // Permanent widgets are counted after the bar's one ordinary widget, the status pane: the
        // progress element becomes the first of them.
        statusBar()->insertPermanentWidget(1, progressElement_);
        progressElement_->show();
    } else if (!show && progressElement_) {
        // Deleting the element takes it off the bar, which lays out its other panes again.
        // (QStatusBar::removeWidget would hide the pane after it as well: the caret pane stayed
        // hidden after every job.)
        delete progressElement_;
        progressElement_ = nullptr;
        progressBar_ = nullptr;
    }
    statusBar()->repaint();
}

void CMainFrame::SetProgressPos(int position)
{
    if (progressBar_) {
        progressBar_->setValue(position);
        progressBar_->repaint();
    }
}

void CMainFrame::RedrawPanes()
{
    for (int id : {ID_VIEW_PROJFILE, ID_VIEW_CLASSVIEW, ID_VIEW_OUTPUTWND, ID_VIEW_DECFUNWNDS, ID_VIEW_PROPERTIESWND})
        if (QDockWidget* d = panes_.value(id))
            d->update();
}

void CMainFrame::AddOutput(const QString& text, bool link)
{
    emit outputLine(text, link);
}

// ---------------------------------------------------------------------------------------------
// Breakpoint table and navigation history

IBreakpointTable& CMainFrame::Breakpoints()
{
    if (!breakpoints_)
        breakpoints_ = std::make_unique<CBlockBreakpointTable>(debugBlock_ ? debugBlock_->Block() : nullptr);
    return *breakpoints_;
}

void CMainFrame::SetBreakpointTable(std::unique_ptr<IBreakpointTable> table)
{
    breakpoints_ = std::move(table);
}

bool CMainFrame::AddBreakpoint(const QString& file, int line)
{
    return Breakpoints().Add(file, line);
}

bool CMainFrame::RemoveBreakpoint(const QString& file, int line)
{
    return Breakpoints().Remove(file, line);
}

void CMainFrame::ClearBreakpoints()
{
    Breakpoints().Clear();
}

void CMainFrame::RemoveFileBreakpoints(const QString& file)
{
    const QString key = BreakpointFileKey(file);
    QList<int> lines;
    for (const BreakpointRecord& r : Breakpoints().Records())
        if (r.file == key)
            lines.append(r.line);
    for (int line : lines)
        RemoveBreakpoint(key, line);
}

void CMainFrame::MoveFileBreakpoints(const QString& oldPath, const QString& newPath)
{
    // A failed delivery has said so already; the table holds the change.
    Breakpoints().Rename(BreakpointFileKey(oldPath), BreakpointFileKey(newPath));
}

QList<BreakpointRecord> CMainFrame::BreakpointRecords() const
{
    return const_cast<CMainFrame*>(this)->Breakpoints().Records();
}

void CMainFrame::RemoveNavigationEntries(const QString& path)
{
    for (QList<NavigationEntry>* stack : {&navBack_, &navForward_})
        stack->removeIf([&path](const NavigationEntry& e) { return e.path == path; });
}

void CMainFrame::ClearNavigationHistory()
{
    navBack_.clear();
    navForward_.clear();
}

void CMainFrame::GoToEditorPosition(const QString& path, int first, int second, int line)
{
    if (services_.goToEditorPosition)
        services_.goToEditorPosition(path, first, second, line);
}

void CMainFrame::ShowFindResults()
{
    if (QDockWidget* pane = panes_.value(ID_VIEW_OUTPUTWND)) {
        pane->show();
        pane->raise();
    }
    if (services_.fillFindResults)
        services_.fillFindResults(findResults_);
}

void CMainFrame::UpdateFileSymbols(const QString& path)
{
    if (services_.updateFileSymbols)
        services_.updateFileSymbols(path);
}

void CMainFrame::ApplyFileSymbols(const QString& path, const QString& md5, const QString& symbols)
{
    if (services_.applyFileSymbols)
        services_.applyFileSymbols(path, md5, symbols);
    else
        UpdateFileSymbols(path);
}

void CMainFrame::ShowFunctionHelp(const QString& nameSpace, const QString& name, const QString& prototype,
                                  const QString& description, const QString& example)
{
    if (services_.showFunctionHelp)
        services_.showFunctionHelp(nameSpace, name, prototype, description, example);
}

void CMainFrame::ShowFileProperties(const QString& fileName, const QString& fullPath)
{
    if (!services_.showFileProperties)
        return;
    services_.showFileProperties(fileName, fullPath);
    propertiesFile_ = fullPath;
    propertiesFileClosed_ = false;
}

void CMainFrame::ShowProjectProperties(const QString& first, const QString& second)
{
    if (!services_.showProjectProperties)
        return;
    services_.showProjectProperties(first, second);
    propertiesFile_.clear();
    propertiesFileClosed_ = false;
}

// ---------------------------------------------------------------------------------------------
// Visual styles

void CMainFrame::OnApplicationLook(int id)
{
    if (id < ID_VIEW_APPLOOK_FIRST || id > ID_VIEW_APPLOOK_LAST)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (IsOffice2007Look(id))
        lastOffice2007Look_ = id;
    // 211..214 are the Office 2007 look in its current colour.
    const int paletteId = (id >= 211 && id <= 214) ? lastOffice2007Look_ : id;
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
    QApplication::setPalette(LookPalette(paletteId));
    appLook_ = id;
    // The profile is rewritten only when the look differs from the stored one.
    if (id != storedLook_) {
        OpenAppProfile()->setValue(QStringLiteral("ApplicationLook"), id);
        storedLook_ = id;
    }
    update();
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------------
// Command routing

bool CMainFrame::ProjectLoaded() const { return services_.projectLoaded && services_.projectLoaded(); }
bool CMainFrame::ProjectOpened() const { return services_.projectOpened && services_.projectOpened(); }
bool CMainFrame::DeviceAppAlive() const { return services_.deviceAppAlive && services_.deviceAppAlive(); }

void CMainFrame::Register(int id, std::function<void()> handler, std::function<bool()> enabled,
                          std::function<bool()> checked)
{
    commands_[id] = Command{std::move(handler), std::move(enabled), std::move(checked)};
}

void CMainFrame::RegisterCommands()
{
    const auto projectLoaded = [this] { return ProjectLoaded(); };

    for (int id : {ID_VIEW_PROJFILE, ID_VIEW_CLASSVIEW, ID_VIEW_OUTPUTWND, ID_VIEW_DECFUNWNDS, ID_VIEW_PROPERTIESWND})
        Register(id, [this, id] { OnTogglePane(id); }, {}, [this, id] { return !panes_.value(id)->isHidden(); });
    Register(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); }, {},
             [this] { return !statusBar()->isHidden(); });
    for (int id = ID_VIEW_APPLOOK_FIRST; id <= ID_VIEW_APPLOOK_LAST; ++id)
        Register(id, [this, id] { OnApplicationLook(id); }, {}, [this, id] { return appLook_ == id; });

    Register(ID_WINDOW_MANAGER, [this] {
        CWindowManagerDlg dlg(mdi_, this);
        dlg.exec();
    });
    Register(ID_STATUSBAR_PANE2, [this] { OnGotoLine(); },
             [this] { return services_.scriptDocumentOpen && services_.scriptDocumentOpen(); });
    Register(ID_STATUSBAR_LINK, [this] { OnSiteLink(); });
    for (int id : {ID_STATUSBAR_PANE1, ID_STATUSBAR_FILESIZE})
        commands_[id].display = true;

    Register(ID_QD_SAVEPROJECT, [this] { if (services_.saveAllDocuments) services_.saveAllDocuments(); },
             [this] { return DeviceAppAlive() && ProjectOpened(); });
    Register(ID_ASSISTANT, [this] { OnImageAssistant(); });
    Register(ID_QD_UIEDITOR, [this] { OnUiEditor(); });
    Register(ID_DEVICES_MANAGE, [this] { OnDeviceManager(); });
    // A selected device whose runtime does not answer can be let go too.
    Register(ID_BTN_DISCONNECT, [this] { OnDisconnect(); }, [this] {
        return DeviceAppAlive() || (services_.currentDevice && !services_.currentDevice().isEmpty());
    });
    // The packing environment is rebuilt in place: never under a build or install that uses it.
    Register(ID_BTN_INSTALLQDAPK, [this] { OnInstallDebugRuntime(); }, [this] { return !m_bBusy.load(); });
    Register(ID_RESETADBSERVER, [this] { OnRestartAdbServer(); });
    Register(ID_BUTTON_QDSETTING, [this] { if (services_.runSettingsDialog) services_.runSettingsDialog(); });
    Register(ID_WIFI_MANAGER, [this] { OnWifiConnect(); });
    Register(ID_BTN_GETAPPINFO, [this] { if (services_.runAppInfoDialog) services_.runAppInfoDialog(); });
    Register(ID_QD_OPENBUILD, [this] { OnOpenBuildFolder(); }, projectLoaded);
    Register(ID_QD_DEBUGMODE, [] { QuvMessageBox(QStringLiteral("选择调试模式")); }, projectLoaded);
    Register(ID_QD_OPENSTARTVIEW, [this] { if (services_.showStartPage) services_.showStartPage(); });
    Register(ID_QD_PICKORA, [this] { StartProgram(g_strAppDir + QStringLiteral("/Pickora")); });
    Register(ID_QD_COMVIEWER, [this] { StartProgram(g_strAppDir + QStringLiteral("/接口查看器")); });
    Register(ID_BTN_USERLOGIN, [this] { OnUserLogin(); });
    Register(ID_BTN_BBY, [this] { OpenUrl(QUrl(MakerVideoTutorialUrl())); });
    for (int id : {IDC_BTN_MEMSEARCH, IDC_BTN_MEMCHANGE, IDC_BTN_MEMVIEW})
        Register(id, [] { QuvMessageBox(QStringLiteral("功能尚在开发,请耐心等候!"), MB_OK, QStringLiteral("Vantor")); });
    Register(ID_BTN_PLUGIN, [this] {
        if (services_.runPluginDialog)
            services_.runPluginDialog();
        if (services_.fillProjectTree)
            services_.fillProjectTree();
    }, [this] { return ProjectOpened(); });
    // 32821, 33004, 33033 and the tab row's 57664 do nothing: they stay without a handler, so
    // that they are shown disabled.
    Register(ID_BTN_ABOUT, [this] {
        CAboutDlg dlg(this);
        dlg.openUrl = [this](const QUrl& url) { OpenUrl(url); };
        dlg.exec();
    });
    Register(ID_APP_EXIT, [this] { close(); });
    // The rule and the handler look at the one window that the other commands act on.
    Register(ID_FILE_CLOSE, [this] { if (QMdiSubWindow* w = ActiveDocumentFrame()) w->close(); },
             [this] { return ActiveDocumentFrame() != nullptr; });
    Register(ID_NEXT_PANE, [this] { CyclePane(1); });
    Register(ID_PREV_PANE, [this] { CyclePane(-1); });

    // Commands whose work belongs to the build, debug, backup and project code: the frame keeps
    // their enabling rules; the owners give the handlers through SetCommandHandler.
    const auto buildRule = [this] { return ProjectLoaded() && !m_bBusy.load(); };
    for (int id : {ID_QD_COMPILE, ID_QD_BUILD, ID_QD_CLEAR, ID_QD_DEBUGRUN, ID_QD_APP_SETUP})
        Register(id, {}, buildRule);
    for (int id : {ID_QD_DEBUGPRO, ID_QD_DEBUGSTEP})
        Register(id, {}, [this] { return m_bDebugging.load() && m_bPaused.load(); });
    Register(ID_QD_DEBUGSTOP, {}, [this] { return m_bDebugging.load(); });
    Register(ID_QD_REAL_BAK, {}, projectLoaded);
    Register(ID_QD_BAKMANAGER, {});
    for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE})
        Register(id, {});

    // The service entries the frame's own commands hand their work to: while one of them is empty
    // its service is not there, and the command is disabled.
    Needs(ID_STATUSBAR_PANE2, &MainFrameServices::runGotoLineDialog);
    Needs(ID_QD_SAVEPROJECT, &MainFrameServices::saveAllDocuments);
    Needs(ID_ASSISTANT, &MainFrameServices::showImageAssistant);
    Needs(ID_DEVICES_MANAGE, &MainFrameServices::runDeviceListDialog);
    Needs(ID_BTN_DISCONNECT, &MainFrameServices::forwardDebugAppPorts);
    Needs(ID_BTN_INSTALLQDAPK, &MainFrameServices::updatePackTemplate);
    Needs(ID_RESETADBSERVER, &MainFrameServices::runAdb);
    Needs(ID_BUTTON_QDSETTING, &MainFrameServices::runSettingsDialog);
    Needs(ID_WIFI_MANAGER, &MainFrameServices::runWifiDialog);
    Needs(ID_BTN_GETAPPINFO, &MainFrameServices::runAppInfoDialog);
    Needs(ID_QD_OPENBUILD, &MainFrameServices::buildDir);
    Needs(ID_QD_OPENSTARTVIEW, &MainFrameServices::showStartPage);
    Needs(ID_BTN_USERLOGIN, &MainFrameServices::runLoginDialog);
    Needs(ID_BTN_PLUGIN, &MainFrameServices::runPluginDialog);
}

void CMainFrame::SetCommandHandler(int id, std::function<void()> handler, std::function<bool()> enabled)
{
    Command& c = commands_[id];
    SetOnce(c.handler, "command handler", std::move(handler));
    if (enabled)
        c.enabled = std::move(enabled);
}

bool CMainFrame::HasCommandHandler(int id) const
{
    auto it = commands_.find(id);
    return it != commands_.end() && static_cast<bool>(it->handler);
}

QList<int> CMainFrame::KnownCommands() const
{
    return commands_.keys();
}

QMdiSubWindow* CMainFrame::ActiveDocumentFrame() const
{
    if (!mdi_)
        return nullptr;
    // The active window when there is one, else the one the area activated last while the frame
    // is not the active window.
    if (QMdiSubWindow* w = mdi_->currentSubWindow())
        return w;
    const QList<QMdiSubWindow*> all = mdi_->subWindowList();
    return all.size() == 1 ? all.first() : nullptr;
}

QWidget* CMainFrame::ActiveDocumentWindow() const
{
    QMdiSubWindow* w = ActiveDocumentFrame();
    return w ? w->widget() : nullptr;
}

bool CMainFrame::IsCommandEnabled(int id)
{
    if (auto* target = dynamic_cast<ICommandTarget*>(ActiveDocumentWindow()))
        if (std::optional<bool> e = target->CommandEnabled(id))
            return *e;
    auto it = commands_.find(id);
    if (it == commands_.end())
        return false;
    return Enabled(*it);
}

// The one enabling rule of the frame's commands.
bool CMainFrame::Enabled(const Command& c)
{
    if (!c.handler && !c.display)
        return false;
    if (c.servicesSet && !c.servicesSet())
        return false;
    return !c.enabled || c.enabled();
}

bool CMainFrame::IsCommandChecked(int id)
{
    auto it = commands_.find(id);
    return it != commands_.end() && it->checked && it->checked();
}

void CMainFrame::OnCommand(int id)
{
    if (auto* target = dynamic_cast<ICommandTarget*>(ActiveDocumentWindow()))
        if (target->CommandEnabled(id).has_value() && target->OnCommand(id))
            return;
    auto it = commands_.find(id);
    if (it == commands_.end() || !it->handler || !Enabled(*it))
        return;
    const std::function<void()> handler = it->handler; // the handler may change the table
    handler();
    UpdateCommandUi();
}

void CMainFrame::UpdateCommandUi()
{
    if (!ribbon_)
        return;
    for (QAction* a : ribbon_->AllActions()) {
        const int id = a->data().toInt();
        a->setEnabled(IsCommandEnabled(id));
        if (a->isCheckable())
            a->setChecked(IsCommandChecked(id));
    }
}

void CMainFrame::CreateAccelerators()
{
    struct Accel {
        QKeySequence keys;
        int id;
    };
    const Accel table[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), ID_FILE_NEW},
        {QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN},
        {QKeySequence(Qt::CTRL | Qt::Key_S), ID_FILE_SAVE},
        {QKeySequence(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY},
        {QKeySequence(Qt::CTRL | Qt::Key_X), ID_EDIT_CUT},
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), ID_EDIT_CUT},
        {QKeySequence(Qt::CTRL | Qt::Key_V), ID_EDIT_PASTE},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), ID_EDIT_PASTE},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), ID_EDIT_UNDO},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO},
        {QKeySequence(Qt::CTRL | Qt::Key_R), ID_EDIT_REDO},
        {QKeySequence(Qt::CTRL | Qt::Key_F), ID_EDIT_FIND},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), ID_EDIT_FINDREFERENCES},
        {QKeySequence(Qt::Key_F9), ID_QD_NEW_DEL_BP},
        {QKeySequence(Qt::Key_F6), ID_NEXT_PANE},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), ID_PREV_PANE},
    };
    for (const Accel& a : table) {
        auto* action = new QAction(this);
        action->setShortcut(a.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setData(a.id);
        action->setObjectName(QStringLiteral("accel_%1").arg(a.keys.toString(QKeySequence::PortableText)));
        const int id = a.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        addAction(action);
        accelerators_.append(action);
    }
}

void CMainFrame::CyclePane(int step)
{
    QList<QWidget*> stops{mdi_};
    for (int id : {ID_VIEW_PROJFILE, ID_VIEW_CLASSVIEW, ID_VIEW_OUTPUTWND, ID_VIEW_DECFUNWNDS, ID_VIEW_PROPERTIESWND})
        if (panes_[id]->isVisible())
            stops.append(panes_[id]);
    int current = 0;
    for (int i = 0; i < stops.size(); ++i)
        if (stops[i]->isAncestorOf(QApplication::focusWidget()))
            current = i;
    QWidget* next = stops[(current + step + stops.size()) % stops.size()];
    if (next == mdi_)
        FocusActiveEditor();
    else if (auto* dock = qobject_cast<QDockWidget*>(next))
        dock->widget()->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Key filter

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ApplicationStateChange) {
        // Coming back to the foreground gives the focus to the active editor.
        const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        if (active && !foregroundFlag_)
            FocusActiveEditor();
        foregroundFlag_ = active;
        return false;
    }
    if (PreTranslateKey(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::PreTranslateKey(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::MouseButtonPress)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this)
        return false;

    if (t == QEvent::MouseButtonPress) {
        // A press on the "安卓" category tab is swallowed: the one category never collapses.
        auto* me = static_cast<QMouseEvent*>(event);
        QTabBar* tabs = ribbon_ ? ribbon_->CategoryTabs() : nullptr;
        if (me->button() == Qt::LeftButton && tabs && w == tabs) {
            const int index = tabs->tabAt(me->position().toPoint());
            if (index >= 0 && tabs->tabText(index).compare(QStringLiteral("安卓"), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    auto* ke = static_cast<QKeyEvent*>(event);
    // A window that handles the key itself gets it first (the start page takes F5).
    for (QWidget* p = w; p && p != this; p = p->parentWidget())
        if (auto* owner = dynamic_cast<IKeyOwner*>(p); owner && owner->OwnsKey(*ke))
            return false;
    if (ke->isAutoRepeat())
        return false;
    const bool shift = ke->modifiers() & Qt::ShiftModifier;
    const auto run = [this](int id) {
        auto it = commands_.find(id);
        if (it != commands_.end() && it->handler) {
            const std::function<void()> handler = it->handler;
            handler();
        }
    };
    if (t == QEvent::KeyRelease) {
        switch (ke->key()) {
        case Qt::Key_F1:
            OpenUrl(QUrl::fromLocalFile(g_strAppDir + QStringLiteral("/Quv开发帮助文档.chm")));
            return true;
        case Qt::Key_F5: {
            // The release of Shift+F5 must not start the run that the press just stopped, whichever
            // key is let go first: what counts is whether Shift was held when F5 went down.
            // The release is swallowed: passed on, it would reach the parent widgets' filters again.
            if (std::exchange(f5PressedWithShift_, false))
                return true;
            if (!ProjectLoaded() || shift)
                return false;
            run(ID_QD_DEBUGRUN);
            return true;
        }
        case Qt::Key_F7:
        case Qt::Key_F8:
        case Qt::Key_F12:
            if (!ProjectLoaded())
                return false;
            run(ke->key() == Qt::Key_F7 ? ID_QD_DEBUGPRO : ke->key() == Qt::Key_F8 ? ID_QD_DEBUGSTEP : ID_QD_UIEDITOR);
            return true;
        default:
            return false;
        }
    }
    if (ke->key() == Qt::Key_F5)
        f5PressedWithShift_ = shift;
    if (ke->key() == Qt::Key_F5 && shift && ProjectLoaded()) {
        run(ID_QD_DEBUGSTOP);
        return true;
    }
    return false;
}

void CMainFrame::FocusActiveEditor()
{
    if (QWidget* w = ActiveDocumentWindow()) {
        if (QWidget* proxy = w->focusProxy())
            proxy->setFocus(Qt::OtherFocusReason);
        else
            w->setFocus(Qt::OtherFocusReason);
    }
}

// Files dropped on the frame: a project opens as the project, a script (".t", ".lua") in the script
// editor. Other files are left alone: the script editor formats what it opens and writes it back.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QString lower = path.toLower();
        if (path.endsWith(QStringLiteral(".quvproj"))) {
            if (services_.openProject)
                services_.openProject(path);
        } else if ((lower.endsWith(QStringLiteral(".t")) || lower.endsWith(QStringLiteral(".lua")))
                   && services_.openScriptFile) {
            services_.openScriptFile(path);
        }
    }
    event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------
// Private messages

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        ShowStatusTip(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    if (!IsPrivateMessage(event))
        return QMainWindow::event(event);
    auto* pm = static_cast<PrivateMessageEvent*>(event);
    DispatchPrivateMessage(pm, [this](PrivateMessageEvent& m) -> qintptr {
        switch (m.Message()) {
        case WM_QD_DEBUGPAUSED: return OnDebugPaused(static_cast<int>(m.wParam), m.text);
        case WM_QD_PROGRESS: return OnProgressMessage(m.wParam, m.lParam, m.text);
        case WM_QD_OPENPROJECT: return OnOpenProjectMessage(m.text);
        case WM_QD_NEWSITEM: return OnNewsItem(reinterpret_cast<const NewsRecord*>(m.wParam));
        case WM_QD_RUNNERTEXT:
            // The runner's text lives in a debuggee process; this program never attaches one, so
            // there is nothing to read.
            return 1;
        default: return 0;
        }
    });
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Reached once the documents' questions let the close go on (a refused close stops before).
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closeAccepted();
}

qintptr CMainFrame::OnDebugPaused(int line, const QString& file)
{
    // Back from the task bar in the state it had (a maximized window stays maximized).
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    // Only an existing script inside the open project's source folder is opened: the path comes
    // from the device. The editor that shows it is found by the project's own path.
    const QString script = PausedScriptPath(file);
    if (!script.isEmpty() && services_.showDebugLine)
        services_.showDebugLine(script, line);
    AddOutput(QStringLiteral("程序暂停在 %1 行 \t文件:%2").arg(line).arg(file));
    return 1;
}

qintptr CMainFrame::OnProgressMessage(qintptr wParam, qintptr lParam, const QString& text)
{
    if (wParam == 0) {
        SetStatusText(text, QString());
    } else if (wParam == 1) {
        if (lParam == -1)
            ShowProgressBar(true);
        else if (lParam == 0)
            ShowProgressBar(false);
        else
            SetProgressPos(static_cast<int>(lParam));
    }
    return 0;
}

qintptr CMainFrame::OnOpenProjectMessage(const QString& path)
{
    if (services_.openProject)
        services_.openProject(path);
    const QString opened = services_.projectFile ? services_.projectFile() : QString();
    if (!opened.isEmpty() && services_.addRecentProject)
        services_.addRecentProject(opened);
    return 1;
}

qintptr CMainFrame::OnNewsItem(const NewsRecord* record)
{
    if (!record)
        return 1;
    const NewsRecord copy = *record;
    if (services_.showNewsAlert)
        services_.showNewsAlert(FieldText(copy.title), FieldText(copy.text), FieldText(copy.link));
    WriteSetting(QStringLiteral("News"), QStringLiteral("ID"), QString::number(copy.id));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Command handlers

void CMainFrame::OnTogglePane(int id)
{
    QDockWidget* dock = panes_.value(id);
    if (!dock)
        return;
    if (dock->isHidden()) {
        dock->show();
        dock->raise();
        dock->setFocus(Qt::OtherFocusReason);
    } else {
        dock->hide();
    }
}

void CMainFrame::OnGotoLine()
{
    if (services_.runGotoLineDialog && services_.runGotoLineDialog())
        FocusActiveEditor();
}

void CMainFrame::OnSiteLink()
{
    const QString address = MakerSiteUrl();
    if (!address.isEmpty())
        OpenUrl(QUrl(address));
}

bool CMainFrame::EnsureLoggedIn()
{
    // A login that succeeds starts the check again: a token of 20 characters or fewer is no login.
    for (;;) {
        const QString token = services_.loginToken ? services_.loginToken() : QString();
        if (token.size() > 20)
            return true;
        g_bLoggedIn = 0;
        OnUserLogin();
        if (g_bLoggedIn != 1) {
            AddOutput(QStringLiteral(">取消登录 停止编译..."));
            return false;
        }
    }
}

void CMainFrame::OnImageAssistant()
{
    if (!EnsureLoggedIn())
        return;
    const bool alive = services_.pingDeviceApp && services_.pingDeviceApp();
    if (!alive && services_.scanDevices && services_.scanDevices() >= 1) {
        if (!services_.runDeviceListDialog || !services_.runDeviceListDialog())
            return;
    }
    if (services_.resetSnapshotOptions)
        services_.resetSnapshotOptions();
    if (services_.showImageAssistant)
        services_.showImageAssistant();
}

void CMainFrame::OnUiEditor()
{
    const QString dir = services_.projectDir ? services_.projectDir() : QString();
    if (dir.isEmpty())
        QuvMessageBox(QStringLiteral("当前未打开任何项目,请先打开一个项目,再使用UI编辑器"), MB_OK, QStringLiteral("Quv"));
}

void CMainFrame::OnDeviceManager()
{
    if (ribbon_->ElementText(ID_DEVICES_MANAGE) != kUsbButtonText || deviceManagerOpen_) {
        ribbon_->SetElementText(ID_DEVICES_MANAGE, kUsbButtonText);
        return;
    }
    if (services_.setConnectKind)
        services_.setConnectKind(0);
    if (!services_.runDeviceListDialog)
        return;
    // The picker runs after this command returns, so the frame's own command stays short.
    deviceManagerOpen_ = true;
    QTimer::singleShot(0, this, [this] {
        services_.runDeviceListDialog();
        deviceManagerOpen_ = false;
        ribbon_->SetElementText(ID_DEVICES_MANAGE, kUsbButtonText);
    });
}

void CMainFrame::OnDisconnect()
{
    if (services_.forwardDebugAppPorts)
        services_.forwardDebugAppPorts(services_.currentDevice ? services_.currentDevice() : QString());
    if (services_.forgetDetachedDevice)
        services_.forgetDetachedDevice();
    if (services_.updateMainTitle)
        services_.updateMainTitle(QString());
}

void CMainFrame::OnInstallDebugRuntime()
{
    QFile::remove(PackWorkRoot() + QStringLiteral("/app/apktool.yml"));
    if (services_.updatePackTemplate)
        services_.updatePackTemplate();
}

void CMainFrame::OnRestartAdbServer()
{
    if (services_.runAdb) {
        services_.runAdb({QStringLiteral("kill-server")});
        services_.runAdb({QStringLiteral("start-server")});
    }
    QuvMessageBox(QStringLiteral("完成服务重启!"));
}

void CMainFrame::OnWifiConnect()
{
    if (services_.setConnectKind)
        services_.setConnectKind(1);
    if (services_.runWifiDialog)
        services_.runWifiDialog();
}

void CMainFrame::OnOpenBuildFolder()
{
    SetStatusText(QStringLiteral("打开"), QStringLiteral("打开生成目录"));
    const QString dir = services_.buildDir ? services_.buildDir() : QString();
    if (!dir.isEmpty())
        OpenUrl(QUrl::fromLocalFile(dir));
    SetStatusText(QStringLiteral("就绪"), QString());
}

void CMainFrame::OnUserLogin()
{
    if (ribbon_->ElementText(ID_BTN_USERLOGIN) == kLoginButtonText) {
        if (services_.runLoginDialog && services_.runLoginDialog()) {
            ribbon_->SetElementText(ID_BTN_USERLOGIN, QStringLiteral("脚本中心"));
            g_bLoggedIn = 1;
        }
    } else {
        OpenUrl(QUrl(MakerScriptCentreUrl()));
    }
}

bool CMainFrame::OpenUrl(const QUrl& url)
{
    return OpenLinkOrSay(url, services_.openUrl);
}

void CMainFrame::StartProgram(const QString& program)
{
    if (services_.startProgram)
        services_.startProgram(program);
    else
        QProcess::startDetached(program, {});
}
