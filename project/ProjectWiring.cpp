#include "project/ProjectWiring.h"

#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/DialogRun.h"
#include "core/MainFrame.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/QDApp.h"
#include "core/RibbonBar.h"
#include "core/SetOnce.h"
#include "core/Settings.h"
#include "core/UiThread.h"
#include "editor/ChildFrame.h"
#include "editor/ComObjects.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/QDView.h"
#include "editor/SymbolIndex.h"
#include "project/AutoBackup.h"
#include "project/BackupCommands.h"
#include "project/NewProjectDialogs.h"
#include "project/OutputWnd.h"
#include "project/ProjectOpening.h"
#include "project/ProjectTree.h"
#include "project/PropertiesWnd.h"
#include "project/QDVarListCtrl.h"
#include "project/RecentFiles.h"

#include <QDesktopServices>
#include <QDockWidget>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <memory>

namespace {

struct ProjectState {
    QPointer<CMainFrame> frame;
    QPointer<COutputWnd> output;
    QPointer<CMyProjectsManagerView> tree;
};

void Jump(const OutputJump& jump)
{
    CDocManager* docs = CDocManager::Instance();
    if (!docs)
        return;
    CEditorView* view = jump.editor == JumpEditor::Layout ? docs->GetXmlView(jump.path)
                      : jump.editor == JumpEditor::None   ? nullptr
                                                          : docs->GetScriptView(jump.path);
    if (!view)
        return;
    // The script lookup may give a layout editor, which has no selection step.
    auto* script = qobject_cast<CQDView*>(view);
    if (jump.editor == JumpEditor::ScriptSelect && script)
        script->GotoLineAndSelect(jump.line, jump.selectText);
    else
        view->GotoLine(jump.line);
}

void CloseDocuments(bool all)
{
    CDocManager* docs = CDocManager::Instance();
    if (!docs)
        return;
    if (all) {
        docs->CloseAllDocuments();
        return;
    }
    for (CChildFrame* child : docs->Documents(DocumentKind::Script))
        child->CloseWithoutAsking();
}

ProjectOpenHooks OpenHooks(const std::shared_ptr<ProjectState>& state)
{
    ProjectOpenHooks h;
    h.saveAllDocuments = [] {
        CDocManager* docs = CDocManager::Instance();
        return !docs || docs->SaveAllDocuments();
    };
    h.closeDocuments = CloseDocuments;
    h.openStartScript = [](const QString& path) {
        // One attempt: a script that cannot be opened is reported once.
        if (CDocManager* docs = CDocManager::Instance())
            docs->GetScriptView(path);
    };
    h.resetForOpenedProject = [state] {
        if (state->frame) {
            state->frame->ClearNavigationHistory();
            ComObjects().Clear();
            if (state->frame->Services().rebuildApiTree)
                state->frame->Services().rebuildApiTree();
        }
        if (state->tree)
            state->tree->FillProjectTree();
    };
    return h;
}

void UpdateMainTitle(const std::shared_ptr<ProjectState>& state, const QString& device)
{
    if (g_nPlatform.load() != 1)
        return;
    const auto apply = [state, device] {
        if (!state->frame)
            return;
        QString assistant;
        const QString title = MainTitle(device, &assistant);
        if (const auto& set = state->frame->Services().setAssistantTitle)
            set(assistant); // the assistant's window first, then the main window
        state->frame->setWindowTitle(title);
    };
    // From a worker (the device threads), the frame is looked at on the interface thread only: it
    // may be going meanwhile.
    if (IsUiThread())
        apply();
    else
        PostToUiThread(apply);
}

TreeFileSymbols TreeSymbols(const QString& path)
{
    const FileSymbols f = GetFileSymbols(path);
    TreeFileSymbols t;
    for (const GlobalVarInfo& g : f.globals)
        t.globals.append({g.name, g.line.toInt()});
    for (const CustomFunInfo& c : f.functions)
        t.functions.append({c.signature, c.line.toInt()});
    return t;
}

// What the project pane's commands hand on to the documents, the frame and the file choosers.
void AddPaneCommandHooks(CMyProjectsManagerView::Hooks& h, const std::shared_ptr<ProjectState>& state)
{
    h.openScript = [](const QString& path) {
        if (CDocManager* docs = CDocManager::Instance())
            docs->ActivateScriptDocument(path);
    };
    h.openLayout = [](const QString& path) {
        if (CDocManager* docs = CDocManager::Instance())
            docs->ActivateXmlDocument(path);
    };
    h.selectInScript = [](const QString& path, int line, const QString& text) {
        CDocManager* docs = CDocManager::Instance();
        if (auto* view = docs ? qobject_cast<CQDView*>(docs->GetScriptView(path)) : nullptr)
            view->GotoLineAndSelect(line, text);
    };
    // Tests set the frame's opener to see what would open; the desktop opens it otherwise.
    h.openUrl = [state](const QUrl& url) {
        if (state->frame && state->frame->Services().openUrl)
            return state->frame->Services().openUrl(url);
        return QDesktopServices::openUrl(url);
    };
    h.closeDocument = [](const QString& path) {
        if (CDocManager* docs = CDocManager::Instance())
            docs->CloseDocumentByPath(path);
    };
    h.renameDocument = [state](const QString& oldPath, const QString& newPath) {
        if (CDocManager* docs = CDocManager::Instance())
            docs->RenameOpenDocument(oldPath, newPath);
        if (state->frame)
            state->frame->MoveFileBreakpoints(oldPath, newPath);
    };
    h.forgetFile = [state](const QString& path) {
        ComObjects().ForgetFile(path);
        if (state->frame) {
            state->frame->RemoveNavigationEntries(path);
            state->frame->RemoveFileBreakpoints(path);
        }
    };
    h.showFileProperties = [state](const QString& name, const QString& path) {
        if (state->frame)
            state->frame->ShowFileProperties(name, path);
    };
    h.showProjectProperties = [state](const QString& name, const QString& file) {
        if (state->frame)
            state->frame->ShowProjectProperties(name, file);
    };
    h.showPropertiesPane = [state] {
        if (QDockWidget* pane = state->frame ? state->frame->Pane(ID_VIEW_PROPERTIESWND) : nullptr) {
            pane->show();
            pane->raise();
        }
    };
    h.runFrameCommand = [state](int id) {
        if (state->frame)
            state->frame->OnCommand(id);
    };
    h.frameCommandEnabled = [state](int id) { return state->frame && state->frame->IsCommandEnabled(id); };
    h.runNewFileDialog = [state](const QString& folder) {
        const MainFrameServices* services = state->frame ? &state->frame->Services() : nullptr;
        CDiaNewFile dialog(folder, services ? services->openScriptFile : nullptr, state->frame);
        return DialogAccepted(dialog) ? dialog.CreatedPath() : QString();
    };
    h.chooseImportFile = [state] {
        QFileDialog dialog(state->frame, QStringLiteral("导入源文件(.s)"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("t"));
        // The scripts themselves are ".t" files: the chooser lists them beside ".s" files.
        dialog.setNameFilter(QStringLiteral("QUV Files (*.t *.s)"));
        dialog.selectFile(QStringLiteral("未命名.t"));
        return DialogAccepted(dialog) && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first() : QString();
    };
    h.chooseResources = [state] {
        QFileDialog dialog(state->frame);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        return DialogAccepted(dialog) ? dialog.selectedFiles() : QStringList();
    };
}

void FrameCreated(const std::shared_ptr<ProjectState>& state, CMainFrame* frame)
{
    state->frame = frame;
    MainFrameServices& s = frame->Services();

    COutputWnd::Hooks outputHooks;
    outputHooks.adbProgram = s.adbPath;
    outputHooks.jump = Jump;
    outputHooks.openUrl = s.openUrl;
    outputHooks.hasFindHits = [frame] { return !frame->FindResults().isEmpty(); };
    auto* output = new COutputWnd(outputHooks);
    state->output = output;
    frame->SetPaneWidget(ID_VIEW_OUTPUTWND, output);
    // Direct: the pane queues rows itself, keeping the order of every thread's rows and clears.
    QObject::connect(frame, &CMainFrame::outputLine, output,
                     [output](const QString& text, bool link) { output->AddOutputLine(text, link); }, Qt::DirectConnection);

    CMyProjectsManagerView::Hooks treeHooks;
    treeHooks.parseSymbols = RefreshFileSymbols;
    treeHooks.parseSymbolText = ParseFileSymbols;
    treeHooks.fileSymbols = TreeSymbols;
    treeHooks.indexed = [](const QString& path) { return !GetFileSymbols(path).path.isEmpty(); };
    AddPaneCommandHooks(treeHooks, state);
    auto* tree = new CMyProjectsManagerView(treeHooks);
    state->tree = tree;
    frame->SetPaneWidget(ID_VIEW_PROJFILE, tree);
    // The tree parses a changed script into the symbol index itself, then shows its symbols.
    SetOnce(s.updateFileSymbols, "updateFileSymbols", [state](const QString& path) {
        if (state->tree)
            state->tree->UpdateFileSymbols(path);
        else
            RefreshFileSymbols(path);
    });
    SetOnce(s.applyFileSymbols, "applyFileSymbols", [state](const QString& path, const QString& md5, const QString& symbols) {
        if (state->tree)
            state->tree->ApplyFileSymbols(path, md5, symbols);
        else
            ParseFileSymbols(path, symbols);
    });
    auto* properties = new CPropertiesWnd;
    frame->SetPaneWidget(ID_VIEW_PROPERTIESWND, properties);
    QPointer<CPropertiesWnd> propertiesPane = properties;
    SetOnce(s.showFileProperties, "showFileProperties", [propertiesPane](const QString& name, const QString& path) {
        if (propertiesPane)
            propertiesPane->ShowFileProperties(name, path);
    });
    SetOnce(s.showProjectProperties, "showProjectProperties", [propertiesPane](const QString& name, const QString& file) {
        if (propertiesPane)
            propertiesPane->ShowProjectProperties(name, file);
    });
    SetOnce(s.clearProperties, "clearProperties", [propertiesPane] {
        if (propertiesPane)
            propertiesPane->Clear();
    });
    SetOnce(s.showOutputTab, "showOutputTab", [state] {
        if (state->output)
            state->output->ActivateTab(COutputWnd::kOutputTab);
    });

    InstallBackupCommands(frame);
    // While a compile, build, install or debug run is under way the project stays: the run reads
    // and writes the project it started with.
    const auto notBusy = [state] { return state->frame && !state->frame->m_bBusy.load(); };
    frame->SetCommandHandler(ID_FILE_OPEN, [state] {
        QWidget* owner = state->frame;
        QFileDialog dialog(owner, QStringLiteral("查找项目文件(.quvproj)"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("quvproj"));
        dialog.setNameFilter(QStringLiteral("QUV Files (*.quvproj)"));
        dialog.selectFile(QStringLiteral("未命名.quvproj"));
        if (!DialogAccepted(dialog) || dialog.selectedFiles().isEmpty())
            return;
        if (!OpenProject(dialog.selectedFiles().first(), OpenHooks(state)))
            return;
        UpdateMainTitle(state, QString());
        if (g_bProjectLoaded.load())
            AddRecentProjectToRegistry(g_strProjectFile.get());
    }, notBusy);
    frame->SetCommandHandler(ID_FILE_NEW, [state] {
        CDiaNewProj::Hooks hooks;
        hooks.saveAllDocuments = OpenHooks(state).saveAllDocuments;
        hooks.closeDocuments = [] { CloseDocuments(g_bStartPageClose.load()); };
        CDiaNewProj dialog(hooks, state->frame);
        if (!DialogAccepted(dialog))
            return;
        if (OpenProject(dialog.ProjectFile(), OpenHooks(state)))
            UpdateMainTitle(state, QString());
        if (g_bProjectLoaded.load())
            AddRecentProjectToRegistry(g_strProjectFile.get());
    }, notBusy);
    for (int id = ID_FILE_MRU_FILE1; id < ID_FILE_MRU_FILE1 + kRecentFileCount; ++id) {
        frame->SetCommandHandler(id, [state, id] {
            if (!state->frame || state->frame->m_bBusy.load())
                return;
            const QString path = RecentFiles().value(id - ID_FILE_MRU_FILE1);
            bool unsaved = false;
            if (!path.isEmpty() && OpenProject(path, OpenHooks(state), &unsaved)) {
                UpdateMainTitle(state, QString());
                AddRecentProjectToRegistry(g_strProjectFile.get());
            } else if (!unsaved) {
                // The entry no longer opens; a switch stopped by an editor says nothing about it.
                RemoveFromRecentFileList(path);
            }
        }, notBusy);
    }
    if (QMenu* recent = frame->Ribbon() ? frame->Ribbon()->RecentFilesMenu() : nullptr) {
        // The list is read again each time the file menu opens: its entry is greyed while the list
        // is empty, so it never pops up an empty menu (one shown empty did not open again for the
        // rest of the session), and offers the projects opened since as soon as there are any.
        const auto fill = [state, recent] {
            recent->clear();
            const QStringList files = RecentFiles();
            for (int i = 0; i < files.size(); ++i) {
                const int id = ID_FILE_MRU_FILE1 + i;
                QAction* a = recent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
                a->setData(id);
                QObject::connect(a, &QAction::triggered, recent, [state, id] {
                    if (state->frame)
                        state->frame->OnCommand(id);
                });
            }
            recent->menuAction()->setEnabled(!files.isEmpty());
        };
        QObject::connect(recent, &QMenu::aboutToShow, recent, fill);
        if (QMenu* file = frame->Ribbon()->ApplicationMenu())
            QObject::connect(file, &QMenu::aboutToShow, recent, fill);
        fill();
    }
}

} // namespace

ProjectWiring WireProjects(MainFrameServices& s, AppHooks&)
{
    auto state = std::make_shared<ProjectState>();
    SetOnce(s.projectLoaded, "projectLoaded", [] { return g_bProjectLoaded.load(); });
    SetOnce(s.projectOpened, "projectOpened", [] { return g_bProjectOpened.load(); });
    // Each answer comes from one snapshot: its loaded flag and its folder belong to the same project.
    const auto ofLoaded = [](QString ProjectSnapshot::*field) {
        return [field] {
            const std::shared_ptr<const ProjectSnapshot> p = CurrentProject();
            return p->loaded ? (*p).*field : QString();
        };
    };
    SetOnce(s.projectDir, "projectDir", ofLoaded(&ProjectSnapshot::projectDir));
    SetOnce(s.projectFile, "projectFile", ofLoaded(&ProjectSnapshot::projectFile));
    SetOnce(s.buildDir, "buildDir", ofLoaded(&ProjectSnapshot::buildDir));
    // The start page, a dropped project file and the command line open through here.
    SetOnce(s.openProject, "openProject", [state](const QString& path) {
        if (state->frame && state->frame->m_bBusy.load()) {
            ShowBusyMessage();
            return false;
        }
        return OpenProject(path, OpenHooks(state));
    });
    SetOnce(s.addRecentProject, "addRecentProject", AddRecentProjectToRegistry);
    SetOnce(s.updateMainTitle, "updateMainTitle", [state](const QString& device) { UpdateMainTitle(state, device); });
    SetOnce(s.autoBackupThreadProc, "autoBackupThreadProc", [] { AutoBackupThreadProc(); });
    SetOnce(s.fillProjectTree, "fillProjectTree", [state] {
        if (state->tree)
            state->tree->FillProjectTree();
    });
    SetOnce(s.fillFindResults, "fillFindResults", [state](const QList<FindResult>& results) {
        if (COutputWnd* output = state->output)
            output->FillFindResults(results);
    });
    SetOnce(s.clearOutput, "clearOutput", [state] {
        if (COutputWnd* output = state->output)
            output->ClearOutputAndFind();
    });
    ProjectWiring w;
    w.frameCreated = [state](CMainFrame* frame) { FrameCreated(state, frame); };
    w.variableList = [state]() -> CQDVarListCtrl* {
        return state->output ? qobject_cast<CQDVarListCtrl*>(state->output->VariableList()) : nullptr;
    };
    return w;
}
