#include "editor/QDDoc.h"

#include "editor/ComObjects.h"

#include "core/MainFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "editor/BlockWords.h"
#include "editor/ScriptFile.h"

#include <QPointer>

using Sci = QsciScintillaBase;

bool CQDDoc::OnOpenDocument(const QString& path)
{
    CEditorView* view = GetEditorView();
    if (!view)
        return false;
    OpenFormat format;
    const auto formatter = [&format](const QByteArray& text) {
        FormatResult r = FormatScriptText(text, g_nTabWidth, g_bDeleteLine.load());
        if (!r.ok) {
            format.longLine = r.longLine;
            format.outgrown = r.outgrown;
            return text;
        }
        format.changed = r.text != text;
        return std::move(r.text);
    };
    if (!view->Editor()->LoadFile(path, formatter))
        return false;
    openFormat_ = format;
    SetPathName(path);
    SetModifiedFlag(false);
    if (CMainFrame* frame = EditorFrame())
        frame->SetStatusText(QStringLiteral("就绪"), QStringLiteral("项目已打开"));
    return true;
}

void CQDDoc::WriteBackInBackground()
{
    CEditorView* view = GetEditorView();
    if (!view)
        return;
    QPointer<CQDDoc> self(this);
    view->Editor()->WriteBackInBackground([self](const ScriptWriteBack& result) {
        if (self)
            self->WrittenBack(result);
    });
}

void CQDDoc::WrittenBack(const ScriptWriteBack& result)
{
    CEditorView* view = GetEditorView();
    if (!view || closed_)
        return;
    const QString path = view->Editor()->GetFilePath();
    if (result.status != ScriptWriteStatus::Ok) {
        // The file keeps its old text: the shown one still has to be saved (not when the file
        // holds the shown text and only lacked the byte-order mark, which nothing needs).
        if (!result.markOnly) {
            SetModifiedFlag(true);
            SetTitle(FileNameOfPath(path) + QLatin1Char('*'));
        }
        if (result.status == ScriptWriteStatus::Failed)
            QuvMessageBox(SaveFailureMessage(path, result.write), MB_OK, QStringLiteral("QUV"));
        emit writeBackDone();
        return;
    }
    CMainFrame* frame = EditorFrame();
    // A text edited in the meantime is looked at again when it is saved.
    if (!result.textEdited) {
        ComObjects().UpdateFileObjects(path, result.scan.comNames);
        if (frame)
            frame->ApplyFileSymbols(path, result.scan.md5, result.scan.symbols);
    }
    if (frame)
        frame->SetFileSizeText(static_cast<int>(view->Editor()->Call(Sci::SCI_GETLENGTH)));
    emit writeBackDone();
}

void CQDDoc::OnCloseDocument()
{
    closed_ = true;
    if (CMainFrame* frame = EditorFrame())
        frame->RemoveNavigationEntries(GetPathName());
}
