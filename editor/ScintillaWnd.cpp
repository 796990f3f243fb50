#include "editor/ScintillaWnd.h"

#include "core/MessageBox.h"
#include "core/UiThread.h"
#include "editor/ScriptFile.h"
#include "platform/RegularFile.h"

#include <QPointer>

#include <QContextMenuEvent>
#include <QListWidget>

using Sci = QsciScintillaBase;

CScintillaWnd::CScintillaWnd(QWidget* parent) : QsciScintillaBase(parent)
{
    setObjectName(QStringLiteral("scintilla"));
    setWindowTitle(QStringLiteral("QUV"));
    connect(this, qOverload<const char*, int, int, int>(&QsciScintillaBase::SCN_AUTOCCOMPLETED), this,
            [this](const char* selection, int position, int, int) {
                const QByteArray text(selection ? selection : "");
                emit autoCompleted(text, position, static_cast<int>(text.size()));
            });
    connect(this, &QsciScintillaBase::SCN_AUTOCSELECTIONCHANGE, this,
            [this](const char* selection, int, int) {
                const QRect item = HighlightedItemRect();
                emit autoCompletionHighlighted(QByteArray(selection ? selection : ""), item.x(), item.y());
            });
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, [this](int, int type) {
        if (type & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT))
            ++edits_;
    });
}

CScintillaWnd::~CScintillaWnd()
{
    WaitForWriteBack();
}

bool CScintillaWnd::LoadFile(const QString& path, const LoadFilter& filter)
{
    WaitForWriteBack();
    ++writes_;
    ScriptFileText file;
    const ScriptReadStatus status = ReadScriptFile(path, file);
    if (status != ScriptReadStatus::Ok) {
        QuvMessageBox(ScriptReadMessage(status, path, file.reason), MB_OK, QStringLiteral("QUV"));
        return false;
    }
    filePath_ = path;
    loadedWithBom_ = file.bom;
    fileBehind_ = false;
    diskBytes_ = std::move(file.bytes);
    QByteArray shown = filter ? filter(file.text) : file.text;
    loadedAsRead_ = shown == file.text;
    file.text.clear();
    const qsizetype firstLf = shown.indexOf('\n');
    const bool lfOnly = firstLf == 0 || (firstLf > 0 && shown.at(firstLf - 1) != '\r');
    if (Call(Sci::SCI_GETREADONLY))
        Call(Sci::SCI_SETREADONLY, 0);
    Call(Sci::SCI_CANCEL);
    // One insertion without undo records and without a modification notice per line: the views'
    // line tracking starts from the loaded text.
    const long eventMask = Call(Sci::SCI_GETMODEVENTMASK);
    Call(Sci::SCI_SETMODEVENTMASK, 0);
    Call(Sci::SCI_SETUNDOCOLLECTION, 0);
    Call(Sci::SCI_EMPTYUNDOBUFFER);
    Call(Sci::SCI_CLEARALL);
    Call(Sci::SCI_MARKERDELETEALL, static_cast<unsigned long>(-1));
    Call(Sci::SCI_SETEOLMODE, lfOnly ? Sci::SC_EOL_LF : Sci::SC_EOL_CRLF);
    CallText(Sci::SCI_ADDTEXT, static_cast<unsigned long>(shown.size()), shown.constData());
    Call(Sci::SCI_SETUNDOCOLLECTION, 1);
    Call(Sci::SCI_EMPTYUNDOBUFFER);
    Call(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(eventMask));
    Call(Sci::SCI_SETSAVEPOINT);
    Call(Sci::SCI_GOTOPOS, 0);
    Call(Sci::SCI_CHOOSECARETX);
    loadEdits_ = edits_;
    return true;
}

bool CScintillaWnd::SaveFile(const QString& path, bool create)
{
    return WriteText(path.isEmpty() ? filePath_ : path, create, true);
}

bool CScintillaWnd::CatchUpFile()
{
    if (!fileBehind_ || HasUnsavedEdits())
        return false;
    return WriteText(filePath_, false, false);
}

bool CScintillaWnd::WriteText(const QString& target, bool create, bool report)
{
    WaitForWriteBack();
    ++writes_;
    const QByteArray text = Text();
    WriteResult result;
    QByteArray written;
    switch (WriteScriptFile(target, text, create, &result, &written)) {
    case ScriptWriteStatus::Missing:
        return false;
    case ScriptWriteStatus::Failed:
        if (report)
            QuvMessageBox(SaveFailureMessage(target, result), MB_OK, QStringLiteral("QUV"));
        return false;
    case ScriptWriteStatus::Ok:
        break;
    }
    if (create)
        filePath_ = target;
    if (target == filePath_)
        diskBytes_ = std::move(written);
    loadedAsRead_ = false;
    const bool caughtUp = fileBehind_ && !HasUnsavedEdits();
    fileBehind_ = false;
    Call(Sci::SCI_SETSAVEPOINT);
    // At the save point already, the control tells nothing: the views hear that the file now holds
    // the saved text as they hear a save point reached.
    if (caughtUp)
        emit SCN_SAVEPOINTREACHED();
    return true;
}

void CScintillaWnd::TakeFormattedTextAsSaved(bool behind)
{
    loadedAsRead_ = false;
    fileBehind_ = behind;
    Call(Sci::SCI_SETSAVEPOINT);
}

void CScintillaWnd::WriteBackInBackground(std::function<void(const ScriptWriteBack&)> written)
{
    WaitForWriteBack();
    const unsigned ticket = ++writes_;
    const unsigned edits = edits_;
    QPointer<CScintillaWnd> self(this);
    auto writtenBytes = std::make_shared<std::optional<QByteArray>>();
    writtenBytes_ = writtenBytes;
    auto deliver = [self, ticket, edits, writtenBytes, written = std::move(written)](ScriptWriteBack result) {
        if (!self || self->writes_ != ticket)
            return;
        if (self->writtenBytes_ == writtenBytes)
            self->TakeWrittenBytes();
        // A file that only lacks the mark holds the text of the save point all the same.
        if (result.status != ScriptWriteStatus::Ok && !result.markOnly)
            self->fileBehind_ = true;
        if (!written)
            return;
        result.textEdited = self->edits_ != edits;
        written(result);
    };
    // The text shown is the file's as it was read, unedited: only the mark is to be added.
    const bool markOnly = loadedAsRead_ && edits_ == loadEdits_;
    const auto writeAndScan = [writtenBytes, markOnly](const QString& path, const QByteArray& text) {
        ScriptWriteBack result;
        result.markOnly = markOnly;
        QByteArray bytes;
        result.status = WriteScriptFile(path, text, false, &result.write, &bytes);
        if (result.status == ScriptWriteStatus::Ok) {
            result.scan = ScanScriptFile(bytes);
            *writtenBytes = std::move(bytes);
        }
        return result;
    };
    const QByteArray text = Text();
    writeBack_ = StartWorker("script write-back", [path = filePath_, text, deliver, writeAndScan](std::stop_token) {
        PostToUiThread([deliver, result = writeAndScan(path, text)] { deliver(result); });
    });
    if (!writeBack_) // no thread at the program's end: written here
        deliver(writeAndScan(filePath_, text));
}

void CScintillaWnd::WaitForWriteBack()
{
    if (writeBack_)
        writeBack_->Wait();
    writeBack_.reset();
    TakeWrittenBytes();
}

void CScintillaWnd::TakeWrittenBytes()
{
    // Read only once the worker has ended or posted its result.
    if (writtenBytes_ && *writtenBytes_)
        diskBytes_ = std::move(*writtenBytes_);
    writtenBytes_.reset();
}

bool CScintillaWnd::FileChangedOnDisk()
{
    WaitForWriteBack();
    return filePath_.isEmpty() || !diskBytes_ || !RegularFileHolds(filePath_, *diskBytes_);
}

QByteArray CScintillaWnd::Text() const
{
    const long length = Call(Sci::SCI_GETLENGTH);
    QByteArray buffer(length + 1, '\0');
    CallBuffer(Sci::SCI_GETTEXT, static_cast<unsigned long>(length + 1), buffer.data());
    buffer.resize(length);
    return buffer;
}

QByteArray CScintillaWnd::LineText(int line) const
{
    const long start = Call(Sci::SCI_POSITIONFROMLINE, line);
    const long length = Call(Sci::SCI_LINELENGTH, line);
    if (start < 0 || length <= 0)
        return QByteArray();
    QByteArray buffer(length + 1, '\0');
    CallBuffer(Sci::SCI_GETLINE, line, buffer.data());
    buffer.resize(length);
    return buffer;
}

QByteArray CScintillaWnd::EolText() const
{
    switch (Call(Sci::SCI_GETEOLMODE)) {
    case Sci::SC_EOL_LF: return QByteArrayLiteral("\n");
    case Sci::SC_EOL_CR: return QByteArrayLiteral("\r");
    default: return QByteArrayLiteral("\r\n");
    }
}

QListWidget* CScintillaWnd::AutoCompletionList() const
{
    if (!Call(Sci::SCI_AUTOCACTIVE))
        return nullptr;
    // The component shows its list as a child list window of the editor; a list replaced by a new
    // one lingers until it is deleted, so the newest visible one is the list on show.
    const QList<QListWidget*> lists = findChildren<QListWidget*>();
    for (auto it = lists.crbegin(); it != lists.crend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

QRect CScintillaWnd::AutoCompletionScreenRect() const
{
    QListWidget* list = AutoCompletionList();
    if (!list)
        return QRect();
    return QRect(list->mapToGlobal(QPoint(0, 0)), list->size());
}

QRect CScintillaWnd::HighlightedItemRect() const
{
    QListWidget* list = AutoCompletionList();
    if (!list || !list->currentItem())
        return QRect();
    return list->visualItemRect(list->currentItem());
}

void CScintillaWnd::contextMenuEvent(QContextMenuEvent* event)
{
    event->ignore();
}
