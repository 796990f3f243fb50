#include "editor/DocManager.h"

#include "editor/ComObjects.h"

#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/MainFrame.h"
#include "core/QDApp.h"
#include "core/SetOnce.h"
#include "core/StringConv.h"
#include "editor/ChildFrame.h"
#include "editor/EditorView.h"
#include "editor/QDDoc.h"
#include "editor/QDView.h"
#include "editor/QDXmlDoc.h"
#include "editor/ScintillaWnd.h"
#include "editor/ScriptFile.h"
#include "editor/SymbolIndex.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <algorithm>
#include <cerrno>

using Sci = QsciScintillaBase;

namespace {
CDocManager* s_instance = nullptr;
}

CMainFrame* EditorFrame()
{
    return s_instance ? s_instance->Frame() : nullptr;
}

CDocManager::CDocManager(CMainFrame* frame) : QObject(frame), frame_(frame)
{
    s_instance = this;
    connect(frame_->MdiArea(), &QMdiArea::subWindowActivated, this, &CDocManager::OnSubWindowActivated);
}

CDocManager::~CDocManager()
{
    if (s_instance == this)
        s_instance = nullptr;
}

CDocManager* CDocManager::Instance()
{
    return s_instance;
}

CChildFrame* CDocManager::AddChild(CChildFrame* child)
{
    // Added hidden, then shown and activated. A window added to the hidden area (before the frame
    // first shows: a project or script on the command line, the start page) would be shown with
    // it, and the tab row activates the first tab it gets before the area listens to that window:
    // the window would count itself active while the area had none, and never report it (not when
    // its tab is clicked, nor when the editor in it has the focus), so that whatever asks the area
    // for its window (关闭 in the file menu) would find none.
    child->hide();
    frame_->MdiArea()->addSubWindow(child);
    child->showMaximized();
    Activate(child);
    child->GetView()->OnInitialUpdate();
    // The area activated the window as it showed, before the first display formatted the text
    // and moved the caret: the status bar is told again where the caret now is.
    if (child == activeChild_)
        child->GetView()->OnActivateView(true);
    return child;
}

CChildFrame* CDocManager::OpenScriptDocument(const QString& path)
{
    auto* document = new CQDDoc;
    auto* view = new CQDView;
    auto* child = new CChildFrame(document, view);
    if (!document->OnOpenDocument(path)) {
        child->CloseWithoutAsking();
        delete child;
        return nullptr;
    }
    return AddChild(child);
}

CChildFrame* CDocManager::OpenXmlDocument(const QString& path)
{
    if (!openXml_)
        return nullptr;
    CChildFrame* child = openXml_(path);
    return child ? AddChild(child) : nullptr;
}

QList<CChildFrame*> CDocManager::Documents(DocumentKind kind) const
{
    QList<CChildFrame*> out;
    if (!frame_->MdiArea())
        return out;
    for (QMdiSubWindow* w : frame_->MdiArea()->subWindowList(QMdiArea::CreationOrder)) {
        auto* child = qobject_cast<CChildFrame*>(w);
        if (child && !child->IsClosed() && child->GetDocument()->Kind() == kind)
            out.append(child);
    }
    return out;
}

CChildFrame* CDocManager::FindChild(const QString& path, DocumentKind kind) const
{
    for (CChildFrame* child : Documents(kind))
        if (IsSamePath(child->GetEditorView()->Editor()->GetFilePath(), path))
            return child;
    return nullptr;
}

CEditorView* CDocManager::FindView(const QString& path, DocumentKind kind) const
{
    CChildFrame* child = FindChild(path, kind);
    return child ? child->GetEditorView() : nullptr;
}

void CDocManager::Activate(CChildFrame* child)
{
    frame_->MdiArea()->setActiveSubWindow(child);
}

void CDocManager::ActivateScriptDocument(const QString& path)
{
    if (CChildFrame* child = FindChild(path, DocumentKind::Script))
        Activate(child);
    else
        OpenScriptDocument(path);
}

void CDocManager::ActivateXmlDocument(const QString& path)
{
    if (CChildFrame* child = FindChild(path, DocumentKind::Layout))
        Activate(child);
    else
        OpenXmlDocument(path);
}

void CDocManager::ActivateDocument(const QString& path)
{
    CChildFrame* child = FindChild(path, DocumentKind::Script);
    if (!child)
        child = FindChild(path, DocumentKind::Layout);
    if (child)
        Activate(child);
    else
        OpenScriptDocument(path);
}

CEditorView* CDocManager::GetScriptView(const QString& path)
{
    ActivateDocument(path);
    CChildFrame* child = FindChild(path, DocumentKind::Script);
    if (!child)
        child = FindChild(path, DocumentKind::Layout);
    if (!child)
        return nullptr;
    Activate(child);
    return child->GetEditorView();
}

CEditorView* CDocManager::GetXmlView(const QString& path)
{
    ActivateXmlDocument(path);
    CChildFrame* child = FindChild(path, DocumentKind::Layout);
    if (!child)
        return nullptr;
    Activate(child);
    return child->GetEditorView();
}

CEditorView* CDocManager::GetFirstEditorView() const
{
    for (DocumentKind kind : {DocumentKind::Script, DocumentKind::Layout}) {
        const QList<CChildFrame*> docs = Documents(kind);
        if (!docs.isEmpty())
            return docs.first()->GetEditorView();
    }
    return nullptr;
}

CEditorView* CDocManager::ActiveEditorView() const
{
    auto* child = qobject_cast<CChildFrame*>(frame_->ActiveDocumentFrame());
    return child && !child->IsClosed() ? child->GetEditorView() : nullptr;
}

void CDocManager::CloseAllDocuments()
{
    for (DocumentKind kind : {DocumentKind::Script, DocumentKind::Layout, DocumentKind::StartPage})
        for (CChildFrame* child : Documents(kind))
            child->CloseWithoutAsking();
    ClearSymbolIndex();
}

bool CDocManager::ReloadDocument(CChildFrame* child, bool keepFile)
{
    CEditorView* view = child->GetEditorView();
    if (!view)
        return false;
    CScintillaWnd* editor = view->Editor();
    const long line = editor->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(editor->Call(Sci::SCI_GETCURRENTPOS)));
    const long top = editor->Call(Sci::SCI_GETFIRSTVISIBLELINE);
    if (!child->GetDocument()->OnOpenDocument(editor->GetFilePath())) {
        child->CloseWithoutAsking();
        return false;
    }
    if (keepFile)
        view->KeepFileAtNextUpdate();
    view->OnInitialUpdate();
    editor->Call(Sci::SCI_GOTOLINE, static_cast<unsigned long>(line));
    editor->Call(Sci::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(top));
    return true;
}

void CDocManager::CloseDocumentByPath(const QString& path)
{
    if (CChildFrame* child = FindChild(path, DocumentKind::Script))
        child->CloseWithoutAsking();
}

void CDocManager::RenameOpenDocument(const QString& oldPath, const QString& newPath)
{
    CChildFrame* child = FindChild(oldPath, DocumentKind::Script);
    if (!child)
        return;
    child->GetDocument()->SetPathName(newPath);
    if (CQDApp::BelongsInRecentList(newPath) && frame_->Services().addRecentProject)
        frame_->Services().addRecentProject(newPath);
    child->GetEditorView()->Editor()->SetFilePath(newPath);
}

bool CDocManager::SaveAllDocuments()
{
    bool ok = true;
    for (DocumentKind kind : {DocumentKind::Script, DocumentKind::Layout})
        for (CChildFrame* child : Documents(kind))
            if (!SaveDocument(child))
                ok = false;
    return ok;
}

bool CDocManager::SaveDocument(CChildFrame* child, SaveWay way)
{
    CEditorView* view = child->GetEditorView();
    if (!view)
        return true;
    CScintillaWnd* editor = view->Editor();
    if (editor->GetFilePath().isEmpty())
        return true;
    bool written = false;
    if (editor->HasUnsavedEdits()) {
        if (!SaveEditedDocument(child, way))
            return false;
        written = true;
    } else if (way == SaveWay::Command) {
        // Nothing the user edited. A file that another program changed since is read again and
        // stays as that program wrote it; the opening's formatting that never reached the file is
        // written when it can be, without a word when it cannot (the opening said so).
        if (editor->FileChangedOnDisk()) {
            if (!ReloadDocument(child, true))
                return true;
        } else {
            written = editor->CatchUpFile();
        }
    } else if (way == SaveWay::Opening) {
        // A file that another program wrote in the meantime stays as it is.
        if (!editor->FileBehind() || editor->FileChangedOnDisk())
            return true;
        if (SavesElsewhere(child, way))
            written = qobject_cast<CQDXmlDoc*>(child->GetDocument())->SaveAs();
        else
            written = editor->SaveFile();
        if (!written)
            return false;
    } // Closing without edits: nothing of the user's to save, and nothing is written.
    const QString path = editor->GetFilePath(); // a save-as shows another file now
    if (way == SaveWay::Command || (written && child->GetDocument()->Kind() == DocumentKind::Script)) {
        frame_->UpdateFileSymbols(path);
        ComObjects().ScanComObjects(path);
    }
    if (written && child == activeChild_ && child->GetDocument()->Kind() == DocumentKind::Script)
        frame_->SetFileSizeText(static_cast<int>(editor->Call(Sci::SCI_GETLENGTH)));
    return true;
}

bool CDocManager::SavesElsewhere(CChildFrame* child, SaveWay way)
{
    return way != SaveWay::Command && qobject_cast<CQDXmlDoc*>(child->GetDocument()) &&
           IsReadOnlyFile(child->GetEditorView()->Editor()->GetFilePath());
}

bool CDocManager::SaveEditedDocument(CChildFrame* child, SaveWay way)
{
    CScintillaWnd* editor = child->GetEditorView()->Editor();
    const QString path = editor->GetFilePath();
    const QString fail = QStringLiteral("QUV");
    // Something other than a regular file in the file's place is never written over, nor read.
    if (!NonRegularFileText(path).isEmpty()) {
        QuvMessageBox(SaveFailureMessage(path, EACCES), MB_OK, fail);
        return false;
    }
    // The file the save writes, through any links as the system follows them. Where it cannot be
    // told for sure nothing is written: a missing folder says so; anything else (a folder that may
    // not be searched, a loop of links) gives the system's reason.
    const WriteTarget target = FileWriteTarget(path);
    if (target.error == ENOENT || target.error == ENOTDIR) {
        QuvMessageBox(QStringLiteral("保存失败,请重试!\n%1\n文件所在的文件夹 %2 已不存在").arg(path, target.folder), MB_OK, fail);
        return false;
    }
    if (target.error) {
        QuvMessageBox(SaveFailureMessage(path, target.error), MB_OK, fail);
        return false;
    }
    // Another program removed the file: the edits make it anew where its folder stands (where a
    // link left dangling leads).
    if (!QFileInfo::exists(target.path))
        return editor->SaveFile(path, true);
    // Closing a layout editor whose file may not be written offers to save it elsewhere.
    if (SavesElsewhere(child, way))
        return qobject_cast<CQDXmlDoc*>(child->GetDocument())->SaveAs();
    // Unsaved edits go over a file that changed since only when the user says so.
    if (editor->FileChangedOnDisk()) {
        Activate(child);
        if (QuvMessageBox(QStringLiteral("%1\n已被其他程序修改,编辑器中还有未保存的修改。\n是否用编辑器中的内容覆盖此文件?").arg(path),
                          MB_YESNO | MB_ICONWARNING, fail) != IDYES)
            return false;
    }
    // The user asked for this save: a file that another program removed since it was looked at
    // (while the question above was up) is made anew, as above, instead of the save being dropped.
    return editor->SaveFile(path, true);
}

bool CDocManager::SaveBeforeClosing(CChildFrame* child)
{
    CEditorView* view = child->GetEditorView();
    if (!view || !view->Editor()->HasUnsavedEdits())
        return true;
    const int answer = QuvMessageBox(QStringLiteral("是否保存对 %1 的修改?").arg(child->GetDocument()->GetPathName()),
                                     MB_YESNOCANCEL | MB_ICONQUESTION);
    return answer == IDNO || (answer == IDYES && SaveDocument(child, SaveWay::Closing));
}

void CDocManager::GoToEditorPosition(const QString& path, int first, int second, int line)
{
    const bool script = path.right(2).compare(QStringLiteral(".t"), Qt::CaseInsensitive) == 0;
    CChildFrame* found = nullptr;
    for (CChildFrame* child : Documents(script ? DocumentKind::Script : DocumentKind::Layout)) {
        if (IsSamePath(child->GetEditorView()->Editor()->GetFilePath(), path)) {
            Activate(child);
            found = child;
        }
    }
    if (!found)
        return;
    CScintillaWnd* editor = found->GetEditorView()->Editor();
    const long position = editor->Call(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line)) + second - first + 1;
    editor->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(std::max(0L, position)));
    found->GetEditorView()->FocusEditor();
}

void CDocManager::ShowDebugLine(const QString& path, int line)
{
    ActivateScriptDocument(path);
    auto* view = qobject_cast<CQDView*>(FindView(path, DocumentKind::Script));
    if (!view)
        return;
    CScintillaWnd* editor = view->Editor();
    // Line 0 (no line): the editor is shown and the caret moves to its start, no arrow is set.
    const unsigned long at = static_cast<unsigned long>(std::max(line, 1) - 1);
    if (line > 0) {
        editor->Call(Sci::SCI_MARKERDELETEALL, 2);
        editor->Call(Sci::SCI_MARKERADD, at, 2);
        view->EnsureLineVisible(line);
    }
    editor->Call(Sci::SCI_GOTOLINE, at);
}

void CDocManager::ClearDebugLines()
{
    for (CChildFrame* child : Documents(DocumentKind::Script))
        if (CEditorView* view = child->GetEditorView())
            view->Editor()->Call(Sci::SCI_MARKERDELETEALL, 2);
}

void CDocManager::OnSubWindowActivated()
{
    OnChildActivated(qobject_cast<CChildFrame*>(frame_->MdiArea()->activeSubWindow()));
}

void CDocManager::OnChildActivated(CChildFrame* now)
{
    if (now == activeChild_)
        return;
    if (activeChild_ && !activeChild_->IsClosed())
        activeChild_->GetView()->OnActivateView(false);
    activeChild_ = now;
    if (now)
        now->GetView()->OnActivateView(true);
}

void CDocManager::DocumentClosed(CChildFrame* child)
{
    // The start page shows nothing in those panes.
    if (CEditorView* view = child->GetEditorView())
        frame_->EditorClosed(view->Editor()->GetFilePath(), GetFirstEditorView() == nullptr);
}

bool CDocManager::SaveModified()
{
    for (DocumentKind kind : {DocumentKind::Script, DocumentKind::Layout}) {
        for (CChildFrame* child : Documents(kind)) {
            if (!child->GetEditorView()->Editor()->HasUnsavedEdits())
                continue;
            Activate(child);
            if (!SaveBeforeClosing(child))
                return false;
        }
    }
    return true;
}

void CDocManager::ApplyEditorSettings()
{
    ApplyEditorFont();
    ApplyEditorForeColors();
    ApplyEditorBackColors();
}

void CDocManager::ApplyEditorFont()
{
    for (CChildFrame* child : Documents(DocumentKind::Script)) {
        if (auto* view = qobject_cast<CQDView*>(child->GetView())) {
            view->ApplyFont(g_strFontFace, g_nFontSize, g_bFontBold, g_nTabWidth);
            view->UpdateLineNumberMargin();
        }
    }
    // Layout editors take the font and the tab width only.
    for (CChildFrame* child : Documents(DocumentKind::Layout))
        child->GetEditorView()->ApplyFont(g_strFontFace, g_nFontSize, g_bFontBold, g_nTabWidth);
}

void CDocManager::ApplyEditorForeColors()
{
    for (CChildFrame* child : Documents(DocumentKind::Script))
        if (auto* view = qobject_cast<CQDView*>(child->GetView()))
            view->ApplyForeColors();
}

void CDocManager::ApplyEditorBackColors()
{
    for (CChildFrame* child : Documents(DocumentKind::Script))
        if (auto* view = qobject_cast<CQDView*>(child->GetView()))
            view->ApplyBackColors();
}

bool CDocManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frame_ && event->type() == QEvent::Close && !SaveModified()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CDocManager::WireFrame()
{
    frame_->installEventFilter(this);
    MainFrameServices& s = frame_->Services();
    SetOnce(s.openScriptFile, "openScriptFile", [this](const QString& path) {
        ActivateScriptDocument(path);
        return FindView(path, DocumentKind::Script) != nullptr;
    });
    SetOnce(s.saveAllDocuments, "saveAllDocuments", [this] { return SaveAllDocuments(); });
    SetOnce(s.showDebugLine, "showDebugLine", [this](const QString& path, int line) { ShowDebugLine(path, line); });
    SetOnce(s.clearDebugLines, "clearDebugLines", [this] { ClearDebugLines(); });
    SetOnce(s.scriptDocumentOpen, "scriptDocumentOpen", [this] { return !Documents(DocumentKind::Script).isEmpty(); });
    SetOnce(s.goToEditorPosition, "goToEditorPosition", [this](const QString& path, int first, int second, int line) {
        GoToEditorPosition(path, first, second, line);
    });
    // 保存 writes every script and layout editor, whichever window is in front: with none open
    // there is nothing to save, and it is greyed.
    frame_->SetCommandHandler(ID_FILE_SAVE, [this] { SaveAllDocuments(); }, [this] { return GetFirstEditorView() != nullptr; });
}
