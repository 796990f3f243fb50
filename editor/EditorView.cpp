#include "editor/EditorView.h"

#include "core/CommandIds.h"
#include "core/CommandTarget.h"
#include "core/FolderHelper.h"
#include "core/ProjectState.h"
#include "core/MainFrame.h"
#include "editor/BlockWords.h"
#include "editor/DocManager.h"
#include "editor/InfoTip.h"
#include "editor/Document.h"
#include "editor/NavigationHistory.h"
#include "editor/ScintillaWnd.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>

#include <QVBoxLayout>
#include <algorithm>

using Sci = QsciScintillaBase;

CEditorView::CEditorView(QWidget* parent) : CView(parent), editor_(new CScintillaWnd(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    setFocusProxy(editor_);
}

CEditorView::~CEditorView() = default;

bool CEditorView::TakeKeepFile()
{
    const bool keep = std::exchange(keepFile_, false);
    const QString path = editor_->GetFilePath();
    if (path.isEmpty())
        return keep;
    const QString project = g_strProjectFolder.get();
    const QString folder = project.isEmpty() ? QFileInfo(path).absolutePath() : project;
    QString reaches;
    if (WriteStaysInside(path, folder, &reaches))
        return keep;
    if (CMainFrame* frame = EditorFrame())
        frame->AddOutput(OpenedOutsideText(path, reaches, folder));
    return true;
}

QString OpenedOutsideText(const QString& path, const QString& reaches, const QString& folder)
{
    return QStringLiteral("%1 %2,打开时没有写回,只有保存时才写入此文件").arg(path, OutsideFolderText(reaches, folder));
}

void CEditorView::FocusEditor()
{
    editor_->setFocus(Qt::OtherFocusReason);
}

void CEditorView::GotoLine(int line)
{
    // Going to the 1-based number itself brings the line after the target into view as well.
    editor_->Call(Sci::SCI_GOTOLINE, static_cast<unsigned long>(std::max(0, line)));
    FocusEditor();
    editor_->Call(Sci::SCI_GOTOPOS,
                  static_cast<unsigned long>(editor_->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(std::max(0, line - 1)))));
}

void CEditorView::EnsureLineVisible(int line)
{
    // Every contracted block around the line opens, the enclosing ones included; a walk over the
    // lines above would miss a block's first line and could contract an open outer block.
    if (line >= 1)
        editor_->Call(Sci::SCI_ENSUREVISIBLE, static_cast<unsigned long>(line - 1));
}

void CEditorView::RecordEditPosition(long p, bool deleted)
{
    CMainFrame* frame = EditorFrame();
    if (!frame)
        return;
    CScintillaWnd* e = editor_;
    const int line = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(p)));
    if (e->LineLength(line) >= kMaxLineBytes)
        return;
    const int count = static_cast<int>(e->Call(Sci::SCI_GETLINECOUNT));
    NavigationEdit edit;
    edit.path = e->GetFilePath();
    edit.line = line;
    edit.lineDelta = count - m_nLineCount;
    m_nLineCount = count;
    const long start = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    edit.column = static_cast<int>(p - start);
    edit.lineLength = static_cast<int>(e->Call(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line)) - start);
    const char c = static_cast<char>(e->Call(Sci::SCI_GETCHARAT, static_cast<unsigned long>(p)));
    edit.lineBreak = c == '\r' || c == '\n';
    // Typing at the very start records no place, but the entries below still follow its lines.
    edit.place = p != 0 || deleted;
    RecordNavigationEdit(frame->BackStack(), frame->ForwardStack(), edit);
}

void CEditorView::OnNavigateBack()
{
    Navigate(true);
}

void CEditorView::OnNavigateForward()
{
    Navigate(false);
}

void CEditorView::Navigate(bool back)
{
    CMainFrame* frame = EditorFrame();
    if (!frame)
        return;
    NavigationStack& from = back ? frame->BackStack() : frame->ForwardStack();
    NavigationStack& to = back ? frame->ForwardStack() : frame->BackStack();
    const QString path = editor_->GetFilePath();
    const long caretLine = editor_->Call(Sci::SCI_LINEFROMPOSITION, editor_->Call(Sci::SCI_GETCURRENTPOS));
    // The place the user is at is passed over.
    if (!from.isEmpty() && from.last().path == path && from.last().line == caretLine)
        to.append(from.takeLast());
    // A place in a file that is gone can never be visited again: it is dropped instead of
    // blocking the way to the places before it.
    while (!from.isEmpty() && from.last().path != path && !QFileInfo::exists(from.last().path))
        from.removeLast();
    if (from.isEmpty())
        return;
    const CMainFrame::NavigationEntry entry = from.takeLast();
    to.append(entry);
    if (entry.path != path) {
        frame->GoToEditorPosition(entry.path, entry.lineLength, entry.column, entry.line);
        return;
    }
    EnsureLineVisible(entry.line + 1);
    const long lineEnd = editor_->Call(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(entry.line));
    editor_->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(std::max(0L, lineEnd - (entry.lineLength - entry.column) + 1)));
    FocusEditor();
}

void CEditorView::ApplyFont(const QString& face, int size, bool bold, int tabWidth)
{
    editor_->CallText(Sci::SCI_STYLESETFONT, Sci::STYLE_DEFAULT, face.toUtf8().constData());
    editor_->Call(Sci::SCI_STYLESETSIZE, Sci::STYLE_DEFAULT, size);
    editor_->Call(Sci::SCI_STYLESETBOLD, Sci::STYLE_DEFAULT, bold ? 1 : 0);
    editor_->Call(Sci::SCI_SETTABWIDTH, static_cast<unsigned long>(std::max(1, tabWidth)));
}

void CEditorView::UpdateCaretStatus()
{
    const long caret = editor_->Call(Sci::SCI_GETCURRENTPOS);
    const long line = editor_->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    const long column = editor_->Call(Sci::SCI_GETCOLUMN, static_cast<unsigned long>(caret));
    if (CMainFrame* frame = EditorFrame())
        frame->SetCaretPosText(static_cast<int>(line + 1), static_cast<int>(column + 1));
}

QByteArray CEditorView::Range(long start, long end) const
{
    end = std::min(end, editor_->Call(Sci::SCI_GETLENGTH));
    if (end <= start)
        return QByteArray();
    QByteArray buffer(end - start + 1, '\0');
    struct {
        long cpMin, cpMax;
        char* text;
    } range{start, end, buffer.data()};
    editor_->CallBuffer(Sci::SCI_GETTEXTRANGE, 0, &range);
    buffer.resize(end - start);
    return buffer;
}

void CEditorView::ReplaceRange(long start, long end, const QByteArray& text)
{
    editor_->Call(Sci::SCI_SETSEL, static_cast<unsigned long>(start), end);
    editor_->CallText(Sci::SCI_REPLACESEL, 0, text.constData());
}

void CEditorView::MarkSavePoint(bool reached)
{
    CDocument* doc = GetDocument();
    if (!doc)
        return;
    const QString name = FileNameOfPath(editor_->GetFilePath());
    // After a failed write-back the save point's text never reached the file.
    reached = reached && !editor_->FileBehind();
    doc->SetModifiedFlag(!reached);
    doc->SetTitle(reached ? name : name + QLatin1Char('*'));
}

bool CEditorView::RunEditCommand(int id)
{
    switch (id) {
    case ID_EDIT_UNDO: editor_->Call(Sci::SCI_UNDO); break;
    case ID_EDIT_REDO: editor_->Call(Sci::SCI_REDO); break;
    case ID_EDIT_CUT: editor_->Call(Sci::SCI_CUT); break;
    case ID_EDIT_COPY: editor_->Call(Sci::SCI_COPY); break;
    case ID_EDIT_PASTE: editor_->Call(Sci::SCI_PASTE); break;
    case ID_EDIT_SELECT_ALL: editor_->Call(Sci::SCI_SELECTALL); break;
    case ID_EDIT_DELETE: editor_->Call(Sci::SCI_CLEAR); break;
    case ID_EDIT_TOGGLEFOLDALL: editor_->Call(Sci::SCI_FOLDALL, Sci::SC_FOLDACTION_TOGGLE); return true;
    case ID_EDIT_GOBACK: OnNavigateBack(); return true;
    case ID_EDIT_GOFORWARD: OnNavigateForward(); return true;
    default: return false;
    }
    UpdateCaretStatus();
    return true;
}

std::optional<bool> CEditorView::EditCommandEnabled(int id) const
{
    switch (id) {
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE:
    case ID_EDIT_SELECT_ALL:
    case ID_EDIT_DELETE:
    case ID_EDIT_TOGGLEFOLDALL:
        return true;
    case ID_EDIT_GOBACK: return EditorFrame() && !EditorFrame()->BackStack().isEmpty();
    case ID_EDIT_GOFORWARD: return EditorFrame() && !EditorFrame()->ForwardStack().isEmpty();
    case ID_EDIT_UNDO: return editor_->Call(Sci::SCI_CANUNDO) != 0;
    case ID_EDIT_REDO: return editor_->Call(Sci::SCI_CANREDO) != 0;
    default: return std::nullopt;
    }
}

void CEditorView::ShowCommandMenu(const QString& name, const QPoint& at, ICommandTarget* target,
                                  std::initializer_list<EditorMenuItem> items)
{
    QMenu menu(this);
    menu.setObjectName(name);
    for (const EditorMenuItem& item : items) {
        if (!item.text) {
            menu.addSeparator();
            continue;
        }
        const int id = item.id;
        QAction* action = menu.addAction(QString::fromUtf8(item.text), this, [target, id] { target->OnCommand(id); });
        action->setData(id);
        action->setEnabled(target->CommandEnabled(id).value_or(false));
    }
    menu.exec(at);
}

void CEditorView::RelayToInfoTip(QEvent* event)
{
    CXInfoTip* tip = FrameInfoTip();
    if (!tip)
        return;
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::MouseMove)
        tip->RelayEvent(type);
    else if (type == QEvent::MouseButtonPress)
        tip->RelayEvent(type, static_cast<QMouseEvent*>(event)->button());
}

bool CEditorView::ClaimShortcut(QEvent* event, bool (*ctrlKey)(int), bool (*altKey)(int))
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    const bool ctrl = ke->modifiers() & Qt::ControlModifier;
    const bool alt = ke->modifiers() & Qt::AltModifier;
    if ((ctrl && ctrlKey(ke->key())) || (alt && !ctrl && altKey(ke->key()))) {
        ke->accept();
        return true;
    }
    return false;
}

CEditorView::FoldMemory CEditorView::CaptureFolds(const std::vector<int>& lines) const
{
    FoldMemory folds;
    folds.levels.reserve(lines.size());
    bool hiddenRun = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto line = static_cast<unsigned long>(lines[i]);
        folds.levels.push_back(editor_->Call(Sci::SCI_GETFOLDLEVEL, line));
        const bool hidden = editor_->Call(Sci::SCI_GETLINEVISIBLE, line) == 0;
        if (hidden && !hiddenRun && i > 0)
            folds.collapsed.push_back(static_cast<int>(i) - 1);
        hiddenRun = hidden;
    }
    return folds;
}

void CEditorView::RestoreFolds(const FoldMemory& folds)
{
    const long lineCount = editor_->Call(Sci::SCI_GETLINECOUNT);
    for (long i = 0; i < lineCount && i < static_cast<long>(folds.levels.size()); ++i)
        editor_->Call(Sci::SCI_SETFOLDLEVEL, static_cast<unsigned long>(i), folds.levels[static_cast<size_t>(i)]);
    for (int header : folds.collapsed)
        editor_->Call(Sci::SCI_TOGGLEFOLD, static_cast<unsigned long>(header));
}
