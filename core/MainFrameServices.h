// What the main frame needs from the other subsystems: program state it reads, and the dialogs and
// operations its commands hand work to. Each entry is filled once (SetOnce), by the subsystem that
// owns it, when that subsystem is wired into the program; an entry left empty means the service is
// not available, and the command that needs it is disabled (state entries read as false or empty).
#pragma once

#include "core/FindResult.h"
#include "platform/Workers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <vector>

class CMainFrame;

// What a subsystem adds to the frame once it exists: panes, document types, commands and the
// frame's own service entries.
using FrameStep = std::function<void(CMainFrame*)>;

struct MainFrameServices {
    // Program state.
    std::function<bool()> projectLoaded;        // a project is current
    std::function<bool()> projectOpened;        // a project was opened in this run
    std::function<QString()> projectDir;        // folder of the open project, empty when none
    std::function<QString()> projectFile;       // the open project file, empty when none
    std::function<QString()> buildDir;          // the open project's build folder (生成)
    std::function<bool()> deviceAppAlive;       // the device runtime answered
    std::function<QString()> loginToken;        // login token; longer than 20 characters = logged in

    // Projects, documents and panes.
    std::function<bool(const QString& path)> openProject;
    std::function<void(const QString& path)> addRecentProject;   // first in the recent-file list
    std::function<bool()> saveAllDocuments;               // false when a file was not saved
    std::function<void(const QString& deviceText)> updateMainTitle;
    // The image assistant's title, set together with the main window's (interface thread).
    std::function<void(const QString& title)> setAssistantTitle;
    std::function<void()> showStartPage;
    std::function<bool(const QString& path)> openScriptFile;
    // Activates or opens the script editor of a file, moves its current-line marker to the 1-based
    // line and makes that line visible.
    std::function<void(const QString& path, int line)> showDebugLine;
    std::function<void()> clearDebugLines;                          // marker 2 off in every script editor
    std::function<void()> showOutputTab;                           // the output pane's "输出信息" tab to the front
    // While a device session is live: "name = value" of a listed variable, empty when not listed.
    std::function<QString(const QString& name)> variableValue;
    std::function<bool()> scriptDocumentOpen;                      // a script document is open
    // Activates the editor showing the path and moves its caret (see CMainFrame::GoToEditorPosition).
    std::function<void(const QString& path, int first, int second, int line)> goToEditorPosition;
    // Re-reads the symbols of a saved script into the symbol index and the project tree.
    std::function<void(const QString& path)> updateFileSymbols;
    // The same for a script whose file was scanned already: `md5` is the digest of the file's bytes
    // and `symbols` the script analyser's text for them.
    std::function<void(const QString& path, const QString& md5, const QString& symbols)> applyFileSymbols;
    // The panes that show function help and properties.
    std::function<void(const QString& nameSpace, const QString& name, const QString& prototype,
                       const QString& description, const QString& example)> showFunctionHelp;
    std::function<void(const QString& fileName, const QString& fullPath)> showFileProperties;
    std::function<void(const QString& first, const QString& second)> showProjectProperties;
    std::function<void()> clearProperties;                         // the properties pane empty, as at start
    std::function<bool()> runGotoLineDialog;                       // true on OK
    // Empties the output pane's find list, brings its tab to the front and lists the results.
    std::function<void(const QList<FindResult>& results)> fillFindResults;
    std::function<void(const QString& title, const QString& text, const QString& link)> showNewsAlert;
    std::function<void()> fillProjectTree;
    // Rebuilds the API library pane's trees from the catalogue (any thread; the rebuild runs on the
    // interface thread).
    std::function<void()> rebuildApiTree;
    // Empties the output list with its link rows, and the find list (any thread).
    std::function<void()> clearOutput;
    std::function<void()> runSettingsDialog;
    // The API and control catalogues: loaded at start-up; loaded again (any thread) after a newer
    // api.xml arrived.
    std::function<bool()> cataloguesLoaded;
    std::function<void()> reloadCatalogues;

    // Devices and the debug bridge.
    std::function<QString()> adbPath;                             // the configured debug bridge
    std::function<void(const QStringList& args)> runAdb;
    std::function<bool()> pingDeviceApp;
    std::function<int()> scanDevices;
    // The device list is fresh: set when a device enumeration finished; cleared by whoever wants
    // a new one.
    std::function<bool()> devicesScanned;
    std::function<void()> setDevicesScanned;
    std::function<QString()> currentDevice;
    std::function<void(const QString& device)> forwardDebugAppPorts;
    // Clears the selected device when the bridge does not list it as attached.
    std::function<void()> forgetDetachedDevice;
    std::function<void(int kind)> setConnectKind;                 // 0 USB, 1 Wi-Fi
    std::function<bool()> runDeviceListDialog;                    // true on OK
    std::function<void()> runWifiDialog;
    std::function<void()> runAppInfoDialog;
    std::function<void()> runPluginDialog;
    std::function<void()> updatePackTemplate;

    // Account and image tools.
    std::function<bool()> runLoginDialog;                         // true when the login succeeded
    std::function<void()> resetSnapshotOptions;
    std::function<void()> showImageAssistant;

    // Frame creation: the device link, the background threads and the tips, in the frame's order.
    std::function<void()> initDeviceLink;
    std::function<void()> devicePollThreadProc;    // waited for at shut-down
    std::function<void()> autoBackupThreadProc;    // waited for at shut-down
    std::function<void(CMainFrame* frame)> createInfoTips;
    std::function<void()> startRunnerWatcher;      // after the debugger block exists
    // News, log reader, port watcher, versions, scans. The threads returned report to `frame`,
    // which stops them and waits for them before it goes.
    std::function<std::vector<WorkerPtr>(CMainFrame* frame)> startBackgroundWorkers;

    // Shell: opening pages, files and programs. Tests replace these to see what would open.
    std::function<bool(const QUrl& url)> openUrl;
    std::function<bool(const QString& program)> startProgram;
};
