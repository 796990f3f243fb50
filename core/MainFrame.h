// The environment's one top-level window: tabbed documents, the ribbon, five docking panes, the
// status bar, command routing with each command's enabling rule, the key filter, the private
// messages and the debugger block.
#pragma once

#include "core/BreakpointTable.h"
#include "core/MainFrameServices.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CRibbonBar;
class CDebugBlock;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QTimer;
class QWidget;
struct NewsRecord;

// 1 after a login through the login command.
extern std::atomic<int> g_bLoggedIn;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(MainFrameServices services = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds the frame in its fixed order; false when the panes or the status bar cannot be made.
    bool Create();

    MainFrameServices& Services() { return services_; }

    // Status services (interface thread). Each redraws the status bar at once.
    void SetStatusText(const QString& text, const QString& tooltip);
    int SetCaretPosText(int line, int column);
    void SetFileSizeText(int size);
    // An editor of the file `path` closed. Once none is left (`lastEditor`), the panes that show
    // the active editor go back to how they are before any editor opens: the caret and file-size
    // panes empty, and the properties pane too where it still lists a file whose editor closed.
    void EditorClosed(const QString& path, bool lastEditor);
    void ShowProgressBar(bool show);
    void SetProgressPos(int position);
    void RedrawPanes();
    QLabel* StatusPane(int id) const;
    QProgressBar* ProgressBar() const;   // nullptr while the progress element is not shown

    // One row in the output pane; callable from any thread.
    // The login gate of the build and the image assistant: runs the login dialog until the token
    // is longer than 20 characters; false (with ">取消登录 停止编译...") when the author gives up.
    bool EnsureLoggedIn();
    void AddOutput(const QString& text, bool link = false);

    // Commands: the active document window first, then the frame's own table.
    void OnCommand(int id);
    bool IsCommandEnabled(int id);
    bool IsCommandChecked(int id);
    void UpdateCommandUi();
    // Gives a command its handler (and optionally replaces its enabling rule). Subsystems that own
    // a command register it here, once: a second handler for the same command throws EntrySetTwice.
    // A command is enabled only when it has a handler, the service entries that handler hands its
    // work to are set, and its enabling rule (if any) allows it; else it is disabled (greyed).
    void SetCommandHandler(int id, std::function<void()> handler, std::function<bool()> enabled = {});
    bool HasCommandHandler(int id) const;
    QList<int> KnownCommands() const;

    // Panes and documents.
    QDockWidget* Pane(int id) const { return panes_.value(id); }
    void SetPaneWidget(int id, QWidget* widget);
    QMdiArea* MdiArea() const { return mdi_; }
    CRibbonBar* Ribbon() const { return ribbon_; }
    // The document window that the frame's commands act on (关闭, the editing commands, the find
    // dialog, the status bar): the area's current one, which stays current while another window of
    // the program (a dialog, a tool window) is active, else the only one; null when there is none.
    QMdiSubWindow* ActiveDocumentFrame() const;
    // The view in that window.
    QWidget* ActiveDocumentWindow() const;

    // Visual style (command ids 205..219), stored as "ApplicationLook".
    void OnApplicationLook(int id);
    int AppLook() const { return appLook_; }

    // The debugger block; null when it could not be created.
    CDebugBlock* DebugBlock() const { return debugBlock_.get(); }

    // The breakpoint table (interface thread). Callers pass the script's file key
    // (BreakpointFileKey) and the 1-based line. RemoveFileBreakpoints and MoveFileBreakpoints take
    // a path and make its key themselves.
    bool AddBreakpoint(const QString& file, int line);
    bool RemoveBreakpoint(const QString& file, int line);
    void ClearBreakpoints();
    void RemoveFileBreakpoints(const QString& file);
    // The breakpoints of a script given a new name follow it to its new path.
    void MoveFileBreakpoints(const QString& oldPath, const QString& newPath);
    QList<BreakpointRecord> BreakpointRecords() const;
    void SetBreakpointTable(std::unique_ptr<IBreakpointTable> table);

    // Navigation history of the editors: two stacks of recorded editor positions.
    struct NavigationEntry {
        int line = 0;       // 0-based
        int column = 0;     // caret column in bytes
        int lineLength = 0; // length of the line when recorded
        QString path;
    };
    QList<NavigationEntry>& BackStack() { return navBack_; }
    QList<NavigationEntry>& ForwardStack() { return navForward_; }
    // Removes every entry whose path equals `path` exactly (a closed document).
    void RemoveNavigationEntries(const QString& path);
    void ClearNavigationHistory();
    // Activates the editor that shows the path and puts the caret at
    // (end of line `line`) + second - first + 1; opens nothing.
    void GoToEditorPosition(const QString& path, int first, int second, int line);
    // The find-result list: filled by the searches, shown by ShowFindResults in the output pane
    // (which it activates, emptying its find list first). Interface thread.
    QList<FindResult>& FindResults() { return findResults_; }
    void ShowFindResults();
    // Refreshes the symbols of a saved script (index and project tree).
    void UpdateFileSymbols(const QString& path);
    // The same from a scan of the file made beforehand (see MainFrameServices::applyFileSymbols).
    void ApplyFileSymbols(const QString& path, const QString& md5, const QString& symbols);
    // Hand texts to the function-description and properties panes.
    void ShowFunctionHelp(const QString& nameSpace, const QString& name, const QString& prototype,
                          const QString& description, const QString& example);
    void ShowFileProperties(const QString& fileName, const QString& fullPath);
    void ShowProjectProperties(const QString& first, const QString& second);
    // The go-to-line dialog for the active editor; on OK the focus goes back to it. The editors'
    // Ctrl+G calls it directly: the status bar's command (which needs an open script) does not
    // stand between a layout editor and its own dialog.
    void OnGotoLine();

    // Flags shared with the build and debug workers.
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bDebugging{false};
    std::atomic<bool> m_bPaused{false};

    // Runs the first-run welcome dialog; tests may replace it.
    std::function<void()> runWelcomeDialog;

signals:
    void outputLine(const QString& text, bool link);
    // Emitted first when the frame is destroyed (interface thread): whatever runs work that
    // reports to the frame from another thread (rows, progress, status, the shared flags) stops
    // that work and waits for it here, so that nothing reaches the frame once its end has begun.
    void ending();
    // The frame's close was accepted (every question of its close answered): the program ends.
    void closeAccepted();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Command {
        std::function<void()> handler;
        std::function<bool()> enabled;   // empty: always enabled when there is a handler
        std::function<bool()> checked;
        std::function<bool()> servicesSet; // the entries the handler needs are set; empty: none needed
        bool display = false;              // a status pane: shows text, runs nothing
    };

    static bool Enabled(const Command& c);
    void RegisterCommands();
    void Register(int id, std::function<void()> handler, std::function<bool()> enabled = {},
                  std::function<bool()> checked = {});
    // The service entries the command's handler hands its work to.
    template <class... Entry>
    void Needs(int id, Entry MainFrameServices::*... entries)
    {
        commands_[id].servicesSet = [this, entries...] { return (static_cast<bool>(services_.*entries) && ...); };
    }
    void PlaceOnScreen();
    bool CreateDockingWindows();
    bool CreateStatusBar();
    void CreateAccelerators();
    bool PreTranslateKey(QObject* watched, QEvent* event);
    void ShowStatusTip(const QString& tip);
    void FocusActiveEditor();
    void CyclePane(int step);

    // Handlers of the private messages.
    qintptr OnDebugPaused(int line, const QString& file);
    qintptr OnProgressMessage(qintptr wParam, qintptr lParam, const QString& text);
    qintptr OnOpenProjectMessage(const QString& path);
    qintptr OnNewsItem(const NewsRecord* record);

    // Command handlers of the frame.
    void OnTogglePane(int id);
    void OnSiteLink();
    void OnImageAssistant();
    void OnUiEditor();
    void OnDeviceManager();
    void OnDisconnect();
    void OnInstallDebugRuntime();
    void OnRestartAdbServer();
    void OnWifiConnect();
    void OnOpenBuildFolder();
    void OnUserLogin();
    // Opens a page, folder or document; says so, naming the link, when nothing opens it.
    bool OpenUrl(const QUrl& url);
    void StartProgram(const QString& program);

    bool ProjectLoaded() const;
    bool ProjectOpened() const;
    bool DeviceAppAlive() const;
    IBreakpointTable& Breakpoints();

    MainFrameServices services_;
    QHash<int, Command> commands_;
    QList<QAction*> accelerators_;
    QHash<int, QDockWidget*> panes_;
    QHash<int, QLabel*> statusPanes_;
    QWidget* progressElement_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QMdiArea* mdi_ = nullptr;
    CRibbonBar* ribbon_ = nullptr;
    QTimer* updateTimer_ = nullptr;
    std::unique_ptr<CDebugBlock> debugBlock_;
    std::vector<WorkerPtr> workers_; // the threads that report to this frame
    std::unique_ptr<IBreakpointTable> breakpoints_; // made on first use, destroyed before the block
    QList<NavigationEntry> navBack_;
    QList<NavigationEntry> navForward_;
    QList<FindResult> findResults_;
    int appLook_ = 215;
    int lastOffice2007Look_ = 215;
    int storedLook_ = -1; // the look in the profile, -1 when none is stored
    bool foregroundFlag_ = true;
    bool tipShown_ = false;      // the status pane shows a command's prompt
    QString textUnderTip_;       // the pane's text before the prompt
    bool f5PressedWithShift_ = false; // the last press of F5 came with Shift held
    QString propertiesFile_;          // the file the properties pane lists; empty for none or the project
    bool propertiesFileClosed_ = false; // an editor of that file has closed since
    bool deviceManagerOpen_ = false;
};
