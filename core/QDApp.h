// The application object: start-up in its fixed order, the command line, the file associations,
// and shut-down with its time limits.
#pragma once

#include "core/MainFrame.h"
#include "core/MainFrameServices.h"

#include <QApplication>
#include <QFont>
#include <QPointer>
#include <functional>

class CMainFrame;

// What start-up and shut-down ask of the other subsystems. Entries left empty are skipped; each is
// set once (SetOnce), by its owner.
struct AppHooks {
    std::function<bool()> loadStartupData;        // false ends start-up
    std::function<void()> createToolWindows;      // image assistant and layout preview, hidden
    std::function<void()> destroyToolWindows;
    std::function<void(CMainFrame*)> frameCreated; // panes, document types and commands join the frame
    // Ends a debug session on the device as the stop command does (a run still starting stops
    // first), within a short limit of its own and without asking anything.
    std::function<void()> endDeviceSession;
    std::function<void()> stopLogReader;
    std::function<void()> stopVersionManager;
    // One attempt to end the debug-bridge server that this program started; true when none of
    // ours is left running. Servers that other programs started are never touched.
    std::function<bool()> endOwnAdbServer;
};

// The interface font ("新宋体", 12 pixels high).
extern QFont g_fontUI;

class CQDApp : public QApplication {
    Q_OBJECT
public:
    CQDApp(int& argc, char** argv);
    ~CQDApp() override;

    MainFrameServices services;
    AppHooks hooks;

    // Builds the program; false ends it.
    bool InitInstance();
    // Stops what runs, within its time limits; returns the exit code.
    int ExitInstance(int code = 0);
    // The shut-down sequence itself: exit flag, the device's debug session ended while every
    // worker can still reach the device, then every worker's token set, log reader, version
    // manager, our own debug-bridge server (200 ms at most), the tool windows, then 2,000 ms at
    // most for each waited thread.
    static int Shutdown(const AppHooks& hooks, int code);
    // The toolkit ends the process with exit() the moment its display connection breaks (the X
    // server ended, the session closed), and exit() destroys static objects that running workers
    // may still use. From this call on, that moment first shuts down as a normal end does (without
    // the windows, whose display is gone) and stops and joins every worker; a worker that ignores
    // its token past the limit ends the process at once.
    static void EndCleanlyOnDisplayLoss();

    CMainFrame* MainFrame() const { return frame_; }
    int m_nAppLook = 215;
    bool m_bHiColorIcons = true;

    // Adds a project to the recent-file list; scripts and layout files never go there.
    static bool BelongsInRecentList(const QString& path);

    // The command line: the whole text after the program name is one path.
    enum class CommandKind { None, Project, Script };
    static CommandKind ClassifyCommandLine(const QString& text, QString* resolved);

    // Opens what the command line names: a project, or a script with the start page behind it;
    // else the start page when the start-page setting is on.
    static void OpenCommandLine(const QString& commandLine, MainFrameServices& services);

    // Rewrites the desktop entry and the file types (.quvproj, .t, .tll) in the user's data folder.
    static bool RegisterFileAssociations(const QString& executable, const QString& appDir);

    // The toolkit's own dialogs (file and folder choosers) in Chinese, the program's language,
    // whatever the desktop's language is. False when the translation is not installed.
    static bool LoadToolkitTranslations();

private:
    QPointer<CMainFrame> frame_;
    QString commandLine_;
};

CQDApp* theApp();
// The application's main frame; null before it exists and in programs without the application.
CMainFrame* theMainFrame();
