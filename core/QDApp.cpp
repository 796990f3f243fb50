#include "core/QDApp.h"

#include "core/DebugBlock.h"

#include "core/AppProfile.h"
#include "core/MainFrame.h"
#include "core/PrivateMessages.h"
#include "core/AppGlobals.h"
#include "core/DialogRun.h"
#include "core/Settings.h"
#include "core/UiFont.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/Workers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTranslator>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

QFont g_fontUI;

CQDApp* theApp()
{
    return qobject_cast<CQDApp*>(QCoreApplication::instance());
}

CMainFrame* theMainFrame()
{
    CQDApp* app = theApp();
    return app ? app->MainFrame() : nullptr;
}

CQDApp::CQDApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("QUV"));
    setOrganizationName(QStringLiteral("QuvDeveloper"));
    setDesktopFileName(QStringLiteral("quv"));
    QStringList parts;
    for (int i = 1; i < argc; ++i)
        parts.append(QString::fromLocal8Bit(argv[i]));
    commandLine_ = parts.join(QLatin1Char(' '));
    LoadToolkitTranslations();
}

bool CQDApp::LoadToolkitTranslations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

CQDApp::~CQDApp()
{
    delete frame_.data();
}

bool CQDApp::InitInstance()
{
    g_fontUI = UiFont();
    if (hooks.loadStartupData && !hooks.loadStartupData())
        return false;

    m_nAppLook = OpenAppProfile()->value(QStringLiteral("ApplicationLook"), 215).toInt();
    if (hooks.createToolWindows)
        hooks.createToolWindows();

    auto* frame = new CMainFrame(services);
    if (!frame->Create()) {
        delete frame;
        return false;
    }
    frame_ = frame;
    // Closing the main window ends the program, whatever else is shown: the main loop returns (and
    // every loop running inside it), and the shut-down then stops the workers and the bridge
    // server and destroys the tool windows. The image assistant hides on its close box and is
    // never closed, so waiting for the last window to close would keep the program running.
    connect(frame, &CMainFrame::closeAccepted, this, [] { BeginProgramEnd(0); });
    m_nAppLook = frame->AppLook();
    if (hooks.frameCreated)
        hooks.frameCreated(frame);

    RegisterFileAssociations(applicationFilePath(), g_strAppDir);
    OpenCommandLine(commandLine_, frame->Services());
    frame->show();
    return true;
}

void CQDApp::OpenCommandLine(const QString& commandLine, MainFrameServices& s)
{
    QString path;
    const CommandKind kind = ClassifyCommandLine(commandLine, &path);
    if (kind == CommandKind::Project) {
        if (s.openProject && s.openProject(path) && s.updateMainTitle)
            s.updateMainTitle(QString());
        return;
    }
    if (kind == CommandKind::Script) {
        // A script opens with the start page behind it, whatever the start-page setting says.
        if (s.showStartPage)
            s.showStartPage();
        if (s.openScriptFile)
            s.openScriptFile(path);
        return;
    }
    if (g_bStartPageShow.load() && s.showStartPage)
        s.showStartPage();
}

CQDApp::CommandKind CQDApp::ClassifyCommandLine(const QString& text, QString* resolved)
{
    resolved->clear();
    if (text.isEmpty())
        return CommandKind::None;
    const QFileInfo info(text);
    if (!info.exists())
        return CommandKind::None;
    *resolved = info.absoluteFilePath();
    if (resolved->endsWith(QStringLiteral(".quvproj")))
        return CommandKind::Project;
    if (resolved->endsWith(QStringLiteral(".t")))
        return CommandKind::Script;
    resolved->clear();
    return CommandKind::None;
}

bool CQDApp::BelongsInRecentList(const QString& path)
{
    for (const char* ext : {".t", ".xml", ".lua", ".twin"})
        if (path.endsWith(QLatin1String(ext)))
            return false;
    return true;
}

int CQDApp::ExitInstance(int code)
{
    if (frame_ && frame_->DebugBlock())
        frame_->DebugBlock()->RemoveNames();
    return Shutdown(hooks, code);
}

namespace {
// One step of the shut-down: a step that throws is reported, and the shut-down goes on.
template <class Step>
void RunShutdownStep(Step&& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shut-down step failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "shut-down step failed\n");
    }
}
} // namespace

int CQDApp::Shutdown(const AppHooks& hooks, int code)
{
    g_bAppExiting.store(true);
    NoteProgramEnd(); // a dialog shown from here on confirms nothing
    // The device is told to end what a debug run started on it before the tokens are set: from
    // then on no request reaches it. The way out of the session has a limit of its own.
    RunShutdownStep([&] {
        if (hooks.endDeviceSession)
            hooks.endDeviceSession();
    });
    // Every blocking call of every worker returns now: tools are ended, transfers and waits cut short.
    StopAllWorkers();
    SetPrivateMessagesClosed(true);
    RunShutdownStep([&] {
        if (hooks.stopLogReader)
            hooks.stopLogReader();
        if (hooks.stopVersionManager)
            hooks.stopVersionManager();
        // Our own debug-bridge server: 200 ms of attempts at most, then it is left running.
        if (hooks.endOwnAdbServer) {
            QElapsedTimer clock;
            clock.start();
            while (!hooks.endOwnAdbServer() && clock.elapsed() < 200)
                QThread::msleep(10);
        }
        if (hooks.destroyToolWindows)
            hooks.destroyToolWindows();
        for (WorkerPtr* t : {&g_pDevicePollThread, &g_pAutoBackupThread}) {
            if (*t) {
                (*t)->Wait(2000);
                t->reset();
            }
        }
    });
    return code;
}

namespace {
QtMessageHandler g_nextMessageHandler = nullptr;

// The toolkit's last words before its exit(1) on a broken display connection.
bool IsDisplayLoss(QtMsgType type, const QString& text)
{
    return type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"));
}

void EndBeforeTheToolkitExits()
{
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set())
        return;
    AppHooks hooks;
    CQDApp* app = theApp();
    if (app && QThread::currentThread() == app->thread()) {
        if (app->MainFrame() && app->MainFrame()->DebugBlock())
            app->MainFrame()->DebugBlock()->RemoveNames();
        hooks = app->hooks;
        hooks.destroyToolWindows = nullptr;
    }
    CQDApp::Shutdown(hooks, 1);
    FinishProgram(1, kWorkerJoinLimitMs);
}

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_nextMessageHandler)
        g_nextMessageHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    if (IsDisplayLoss(type, text))
        EndBeforeTheToolkitExits();
}
} // namespace

void CQDApp::EndCleanlyOnDisplayLoss()
{
    static std::once_flag installed;
    std::call_once(installed, [] { g_nextMessageHandler = qInstallMessageHandler(OnToolkitMessage); });
}

// ---------------------------------------------------------------------------------------------
// File associations

namespace {
// Quotes a path for the Exec key of a desktop entry: inside double quotes the characters
// `"`, `` ` ``, `$` and `\` take a backslash, a literal `%` is doubled, and the key's own
// string escaping doubles every backslash once more.
QString QuoteExecArgument(const QString& path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool WriteWhole(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return WriteFileAtomically(path, bytes) == 0;
}

// Makes us the default application of our types in mimeapps.list where the user has chosen none;
// a default the user has (ours or another program's) and every other line stay as they are.
bool SetDefaultApplications(const QString& file, const QStringList& types, const QString& desktopId)
{
    QStringList lines;
    QByteArray bytes;
    const bool existed = QFileInfo::exists(file);
    if (ReadRegularFile(file, bytes))
        lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    else if (existed)
        return false; // what stands there (unreadable, read in part, a pipe or folder) is not replaced
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    int section = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == QStringLiteral("[Default Applications]"))
            section = i;
    if (section < 0) {
        lines.append(QStringLiteral("[Default Applications]"));
        section = lines.size() - 1;
    }
    int end = section + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith(QLatin1Char('[')))
        ++end;
    bool changed = false;
    for (const QString& type : types) {
        const QString entry = type + QLatin1Char('=') + desktopId;
        int empty = -1;
        bool chosen = false;
        for (int i = section + 1; i < end; ++i) {
            if (lines[i].section(QLatin1Char('='), 0, 0).trimmed() != type)
                continue;
            if (lines[i].section(QLatin1Char('='), 1).trimmed().isEmpty())
                empty = i;
            else
                chosen = true;
        }
        if (chosen)
            continue;
        if (empty >= 0)
            lines[empty] = entry;
        else
            lines.insert(end++, entry);
        changed = true;
    }
    if (!changed && existed)
        return true; // nothing to add: the user's file is not rewritten
    return WriteWhole(file, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}
} // namespace

bool CQDApp::RegisterFileAssociations(const QString& executable, const QString& appDir)
{
    QByteArray desktopTemplate, mimeTemplate;
    if (!ReadRegularFile(appDir + QStringLiteral("/xdg/quv.desktop.in"), desktopTemplate)
        || !ReadRegularFile(appDir + QStringLiteral("/xdg/quv-mime.xml"), mimeTemplate))
        return false;
    QString desktop = QString::fromUtf8(desktopTemplate);
    desktop.replace(QStringLiteral("@EXEC@"), QuoteExecArgument(executable));
    desktop.replace(QStringLiteral("@ICON@"), appDir + QStringLiteral("/ico/proj.ico"));

    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString applications = dataHome + QStringLiteral("/applications");
    const QString mime = dataHome + QStringLiteral("/mime");
    bool ok = WriteWhole(applications + QStringLiteral("/quv.desktop"), desktop.toUtf8());
    ok = WriteWhole(mime + QStringLiteral("/packages/quv.xml"), mimeTemplate) && ok;
    ok = SetDefaultApplications(configHome + QStringLiteral("/mimeapps.list"),
                                {QStringLiteral("application/x-quvproj"), QStringLiteral("text/x-quv-script")},
                                QStringLiteral("quv.desktop"))
         && ok;
    // Let the desktop pick up the changes; the tools may be missing, which changes nothing here.
    const QString updateMime = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!updateMime.isEmpty())
        QProcess::startDetached(updateMime, {mime});
    const QString updateDesktop = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!updateDesktop.isEmpty())
        QProcess::startDetached(updateDesktop, {applications});
    return ok;
}
