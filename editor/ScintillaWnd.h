// The editing component of both editor views: one Scintilla control (driven through its SCI
// messages only), the path of the file it shows, and the reading and writing of that file
// (editor/ScriptFile.h). The control keeps the file's own line ends: a file whose first line end is
// a lone LF is edited with LF, every other file with CR LF.
//
// The completion list's notifications arrive as signals: autoCompleted (an item of the list was
// chosen and is now in the document; from SCN_AUTOCCOMPLETED) and autoCompletionHighlighted (the
// highlighted item changed; from SCN_AUTOCSELECTIONCHANGE). The list's geometry is read from the
// list window itself.
#pragma once

#include <Qsci/qsciscintillabase.h>

#include "editor/ScriptFile.h"
#include "editor/ScriptScan.h"
#include "platform/Workers.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>
#include <QRect>
#include <QString>

class QListWidget;

class CScintillaWnd : public QsciScintillaBase {
    Q_OBJECT
public:
    explicit CScintillaWnd(QWidget* parent = nullptr);
    ~CScintillaWnd() override;

    // Reads the file into the control: not undoable, saved state, caret at the start. Shows the
    // refusal message and returns false when the file is missing, unreadable, UTF-16 or binary.
    // What an opening makes of the file's text before it shows (the script formatter): the text to
    // show, which is loaded in one insertion, as the saved state.
    using LoadFilter = std::function<QByteArray(const QByteArray& text)>;
    bool LoadFile(const QString& path, const LoadFilter& filter = {});
    // Writes the text to the path (the stored path when empty) and sets the save point. False, with
    // nothing written, when the file does not exist; false after "保存失败,请重试!" (with the file and
    // the system's reason) when the write fails, and the document keeps its modified state.
    // With `create` a missing file is made (save as): the control then shows that file.
    bool SaveFile(const QString& path = QString(), bool create = false);
    // Writes the text of the save point over the loaded file where the opening's own formatting
    // never reached it (FileBehind, no edit since): as SaveFile, but a failure, which the opening
    // has reported already, is not shown again. False when nothing was written.
    bool CatchUpFile();
    // Writes the text over the loaded file on a worker (atomically, like SaveFile) and, once it is
    // written, scans the written bytes there too (editor/ScriptScan.h). `written` gets the result on
    // the interface thread, unless a save or a load came after it or the editor is gone. Every later
    // save, load and the editor's end wait for the worker first, so it never overtakes them.
    // A write-back that fails leaves the file behind the save point (FileBehind) until a load or a
    // save succeeds: reaching the save point again (by undo) then does not make the text saved.
    // Not so where the file holds the text already and only the byte-order mark was to be added.
    void WriteBackInBackground(std::function<void(const ScriptWriteBack&)> written);
    void WaitForWriteBack();
    bool FileBehind() const { return fileBehind_; }
    // The opening formatted the loaded text in the control: the formatted text becomes the save
    // point, and the file counts as behind it until a save writes it (`behind`), or, for a file
    // that another program wrote and that only it may change, as holding it.
    void TakeFormattedTextAsSaved(bool behind);
    // The text differs from its save point: the user edited it since it was loaded or saved. Not
    // so where only the opening's formatting is missing from the file (FileBehind).
    bool HasUnsavedEdits() const { return Call(SCI_GETMODIFY) != 0; }
    // The file no longer holds the bytes this editor last read from it or wrote to it (another
    // program changed it, or it is gone or unreadable). A write-back under way ends first.
    bool FileChangedOnDisk();
    QString GetFilePath() const { return filePath_; }
    void SetFilePath(const QString& path) { filePath_ = path; }
    // The last loaded file began with the byte-order mark.
    bool LoadedWithBom() const { return loadedWithBom_; }

    // Message helpers with plain integer arguments.
    long Call(unsigned msg, unsigned long w = 0, long l = 0) const { return SendScintilla(msg, w, l); }
    long CallText(unsigned msg, unsigned long w, const char* text) const
    {
        return SendScintilla(msg, static_cast<uintptr_t>(w), text);
    }
    long CallText(unsigned msg, const QByteArray& w, const QByteArray& l) const
    {
        return SendScintilla(msg, w.constData(), l.constData());
    }
    long CallBuffer(unsigned msg, unsigned long w, void* buffer) const { return SendScintilla(msg, w, buffer); }

    // The whole text, and one line with its line end.
    QByteArray Text() const;
    QByteArray LineText(int line) const;
    int LineLength(int line) const { return static_cast<int>(Call(SCI_LINELENGTH, line)); }
    // The line end the document is edited with ("\r\n" or "\n").
    QByteArray EolText() const;

    // The autocompletion list window while it is shown, its screen rectangle (empty when none),
    // and the rectangle of its highlighted item relative to the list.
    QListWidget* AutoCompletionList() const;
    QRect AutoCompletionScreenRect() const;
    QRect HighlightedItemRect() const;

signals:
    // Text of the chosen item (UTF-8, without image suffix), where it starts, its byte length.
    void autoCompleted(const QByteArray& text, int position, int length);
    // Text of the newly highlighted item and the item's position inside the list.
    void autoCompletionHighlighted(const QByteArray& text, int x, int y);

protected:
    // The editing component shows no menu of its own: a right-click goes on to the view, which
    // shows the editor's menu.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString filePath_;
    bool loadedWithBom_ = false;
    bool fileBehind_ = false; // the file does not hold the text at the save point
    // The file's bytes as last read or written here (none before either): the very arrays that the
    // load read and the write wrote, kept as they are, so that an opening spends nothing on them;
    // only a look at the file compares it with them.
    std::optional<QByteArray> diskBytes_;
    void TakeWrittenBytes();
    bool WriteText(const QString& target, bool create, bool report);
    WorkerPtr writeBack_;
    // Set by the write-back worker once its write succeeded.
    std::shared_ptr<std::optional<QByteArray>> writtenBytes_;
    unsigned writes_ = 0; // counts saves, loads and write-backs: a write-back's result is only for the latest
    unsigned edits_ = 0;  // counts insertions and deletions of text
    // The control shows the file's text as it was read (no formatting changed it), as of edits_ =
    // loadEdits_: a write-back of it would only add the byte-order mark.
    bool loadedAsRead_ = false;
    unsigned loadEdits_ = 0;
};
