#include "editor/QDXmlView.h"

#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/Settings.h"
#include "editor/CompletionDispatcher.h"
#include "editor/CompletionImages.h"
#include "editor/ControlCatalogue.h"
#include "editor/DocManager.h"
#include "editor/Document.h"
#include "editor/FindDialog.h"
#include "editor/InfoTip.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "editor/TextSearch.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

using Sci = QsciScintillaBase;

int g_nLastTypedChar = 0;

namespace {

// The bytes of the line end the text ends with.
int TrailingLineEnd(const QByteArray& text)
{
    if (text.endsWith("\r\n"))
        return 2;
    return text.endsWith('\n') || text.endsWith('\r') ? 1 : 0;
}

} // namespace

LayoutFormatResult FormatLayoutLines(const QList<QByteArray>& lines, int tabWidth, bool deleteBlank)
{
    LayoutFormatResult result;
    const auto fail = [&result] {
        result = {};
        result.ok = false;
        return result;
    };
    qsizetype inputSize = 0;
    for (const QByteArray& line : lines) {
        if (line.size() >= kMaxLineBytes)
            return fail();
        inputSize += line.size();
    }
    QByteArray& out = result.text;
    const qsizetype tab = std::max(0, tabWidth);
    int depth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& raw = lines[i];
        const QByteArray text = SkipBlanks(raw);
        if (deleteBlank) {
            if (text.startsWith('\r') || text.startsWith('\n'))
                continue;
            if (text.isEmpty()) {
                // A last line of only blanks goes with the line end before it, whichever that is;
                // when nothing is left, the empty text is that line.
                out.chop(TrailingLineEnd(out));
                if (result.kept.empty())
                    result.kept.push_back(static_cast<int>(i));
                continue;
            }
        }
        const QString decoded = QString::fromUtf8(raw);
        const bool closes = IsXmlCloseTagLine(decoded);
        const bool opens = IsXmlOpenTagLine(QString::fromUtf8(text));
        if (closes && depth > 0)
            --depth;
        const qsizetype indent = static_cast<qsizetype>(depth) * tab;
        // A blank line that would join the lone CR before it into one line end keeps its blanks.
        const bool joins = indent == 0 && text.startsWith('\n') && out.endsWith('\r');
        const QByteArray& written = joins ? raw : text;
        if (indent + written.size() >= kMaxLineBytes)
            return fail();
        out += QByteArray(indent, ' ') + written;
        if (FormatOutgrows(out.size(), inputSize))
            return fail();
        result.kept.push_back(static_cast<int>(i));
        if (opens)
            ++depth;
    }
    return result;
}

TagPair TagPairAt(const QByteArray& line, int c)
{
    TagPair none;
    if (c < 0 || c >= line.size())
        return none;
    const auto code = [&line](int i) { return !IsInStringOrComment(line, i); };
    const auto partnerAfter = [&](int from) {
        int depth = 1;
        for (int j = from; j < line.size(); ++j) {
            if (!code(j))
                continue;
            if (line[j] == '<')
                ++depth;
            else if (line[j] == '>' && --depth == 0)
                return j;
        }
        return -1;
    };
    TagPair remembered;
    for (int i = c; i < line.size(); ++i) {
        if (!code(i))
            continue;
        if (line[i] == '<' && i == c) {
            remembered = {c, partnerAfter(c + 1)};
            continue;
        }
        if (line[i] == '<') {
            // The caret stands inside a tag: its opener lies before it, its end after it.
            int balance = 0;
            int opener = -1;
            for (int j = c; j >= 1; --j) {
                if (!code(j))
                    continue;
                if (line[j] == '>') {
                    --balance;
                } else if (line[j] == '<') {
                    if (balance == 0) {
                        opener = j;
                        break;
                    }
                    ++balance;
                }
            }
            const int close = opener >= 0 ? partnerAfter(c) : -1;
            return opener >= 0 && close > opener ? TagPair{opener, close} : remembered;
        }
        if (line[i] == '>') {
            int depth = 1;
            for (int j = i - 1; j >= 0; --j) {
                if (!code(j))
                    continue;
                if (line[j] == '>')
                    ++depth;
                else if (line[j] == '<' && --depth == 0)
                    return {j, i};
            }
            return remembered;
        }
    }
    return remembered;
}

CQDXmlView::CQDXmlView(QWidget* parent) : CEditorView(parent)
{
    setObjectName(QStringLiteral("layoutView"));
    SetupEditor();
    SetLineNumberColour();
    CScintillaWnd* e = editor_;
    connect(e, &QsciScintillaBase::SCN_CHARADDED, this, &CQDXmlView::OnCharAdded);
    connect(e, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { OnUpdateUi(); });
    connect(e, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int, int, int, int, int, int, int) { OnModified(position, type); });
    connect(e, &QsciScintillaBase::SCN_MARGINCLICK, this, [this](int position, int, int margin) {
        if (margin == 2)
            editor_->Call(Sci::SCI_TOGGLEFOLD, editor_->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
    });
    connect(e, &QsciScintillaBase::SCN_SAVEPOINTREACHED, this, [this] { MarkSavePoint(true); });
    connect(e, &QsciScintillaBase::SCN_SAVEPOINTLEFT, this, [this] { MarkSavePoint(false); });
    connect(e, &QsciScintillaBase::SCN_NEEDSHOWN, this, [this](int, int) {
        const long line = editor_->Call(Sci::SCI_LINEFROMPOSITION, editor_->Call(Sci::SCI_GETCURRENTPOS));
        if (!editor_->Call(Sci::SCI_GETFOLDEXPANDED, line))
            editor_->Call(Sci::SCI_TOGGLEFOLD, line);
    });
    connect(e, &CScintillaWnd::autoCompleted, this, &CQDXmlView::OnAutoCompleted);
    e->installEventFilter(this);
    e->viewport()->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void CQDXmlView::SetupEditor()
{
    CScintillaWnd* e = editor_;
    e->Call(Sci::SCI_SETMARGINTYPEN, 0, Sci::SC_MARGIN_NUMBER);
    e->Call(Sci::SCI_SETMARGINWIDTHN, 0, 42);
    e->Call(Sci::SCI_SETMARGINTYPEN, 1, Sci::SC_MARGIN_SYMBOL);
    e->Call(Sci::SCI_SETMARGINSENSITIVEN, 1, 1);
    e->Call(Sci::SCI_MARKERDEFINE, 1, Sci::SC_MARK_CIRCLE);
    e->Call(Sci::SCI_MARKERSETFORE, 1, 0x0000FF);
    e->Call(Sci::SCI_MARKERSETBACK, 1, 0x00FFFF);
    e->Call(Sci::SCI_MARKERDEFINE, 2, Sci::SC_MARK_ARROW);
    e->Call(Sci::SCI_MARKERSETFORE, 2, 0x00FFFF);
    e->Call(Sci::SCI_MARKERSETBACK, 2, 0x0000FF);

    ApplyFont(g_strFontFace, g_nFontSize, g_bFontBold, g_nTabWidth);
    e->Call(Sci::SCI_SETLEXER, Sci::SCLEX_XML);
    const int colours[][2] = {
        {1, 0x7F7F3A}, {2, 0x0000FF}, {3, 0x7F007F}, {4, 0x0000FF}, {6, 0xFF002A}, {7, 0xFF002A},
        {8, 0x000000}, {9, 0x327906}, {10, 0x800000}, {11, 0x7F7F3A}, {12, 0x7F7F3A}, {13, 0x7F7F3A},
    };
    for (const auto& c : colours) {
        e->Call(Sci::SCI_STYLESETFORE, static_cast<unsigned long>(c[0]), c[1]);
        e->Call(Sci::SCI_STYLESETBACK, static_cast<unsigned long>(c[0]), 0xFFFFFF);
    }
    e->Call(Sci::SCI_STYLESETBACK, Sci::STYLE_BRACELIGHT, 0xFFD6AD);

    const QByteArray properties[][2] = {
        {"fold", "1"}, {"fold.compact", "1"}, {"fold.html", "1"}, {"fold.comment", "2"}, {"fold.html.preprocessor", "1"},
    };
    for (const auto& p : properties)
        e->CallText(Sci::SCI_SETPROPERTY, p[0], p[1]);

    e->Call(Sci::SCI_SETMARGINTYPEN, 2, Sci::SC_MARGIN_SYMBOL);
    e->Call(Sci::SCI_SETMARGINWIDTHN, 2, 13);
    e->Call(Sci::SCI_SETMARGINMASKN, 2, Sci::SC_MASK_FOLDERS);
    e->Call(Sci::SCI_SETMARGINSENSITIVEN, 2, 1);
    const int folds[][2] = {
        {Sci::SC_MARKNUM_FOLDEROPEN, Sci::SC_MARK_BOXMINUS}, {Sci::SC_MARKNUM_FOLDER, Sci::SC_MARK_BOXPLUS},
        {Sci::SC_MARKNUM_FOLDERSUB, Sci::SC_MARK_VLINE}, {Sci::SC_MARKNUM_FOLDERTAIL, Sci::SC_MARK_LCORNER},
        {Sci::SC_MARKNUM_FOLDEREND, Sci::SC_MARK_BOXPLUSCONNECTED},
        {Sci::SC_MARKNUM_FOLDEROPENMID, Sci::SC_MARK_BOXMINUSCONNECTED},
        {Sci::SC_MARKNUM_FOLDERMIDTAIL, Sci::SC_MARK_TCORNER},
    };
    for (const auto& f : folds) {
        e->Call(Sci::SCI_MARKERDEFINE, static_cast<unsigned long>(f[0]), f[1]);
        e->Call(Sci::SCI_MARKERSETFORE, static_cast<unsigned long>(f[0]), 0xFFFFFF);
        e->Call(Sci::SCI_MARKERSETBACK, static_cast<unsigned long>(f[0]), 0x808080);
        e->Call(Sci::SCI_MARKERSETBACKSELECTED, static_cast<unsigned long>(f[0]), 0x0000FF);
    }
    e->Call(Sci::SCI_MARKERENABLEHIGHLIGHT, 0);

    e->Call(Sci::SCI_SETFOLDFLAGS, 16);
    e->Call(Sci::SCI_SETYCARETPOLICY, Sci::CARET_SLOP, 100);
    e->Call(Sci::SCI_SETINDENTATIONGUIDES, Sci::SC_IV_REAL);
    e->Call(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
    e->Call(Sci::SCI_USEPOPUP, 0);
    e->Call(Sci::SCI_SETSCROLLWIDTHTRACKING, 1);
    e->Call(Sci::SCI_AUTOCSETIGNORECASE, 1);

    e->Call(Sci::SCI_CLEARREGISTEREDIMAGES);
    e->Call(Sci::SCI_RGBAIMAGESETWIDTH, kCompletionImageSize);
    e->Call(Sci::SCI_RGBAIMAGESETHEIGHT, kCompletionImageSize);
    for (int type = 1; type <= 2; ++type)
        e->CallBuffer(Sci::SCI_REGISTERRGBAIMAGE, static_cast<unsigned long>(type),
                      const_cast<unsigned char*>(CompletionImage(type).data()));
}

void CQDXmlView::SetLineNumberColour()
{
    editor_->Call(Sci::SCI_STYLESETFORE, Sci::STYLE_LINENUMBER, 0x8B8600);
}

void CQDXmlView::OnInitialUpdate()
{
    m_nLineCount = static_cast<int>(editor_->Call(Sci::SCI_GETLINECOUNT));
    const bool keepFile = TakeKeepFile();
    const QByteArray loaded = editor_->Text();
    // Formatting the opened file is no edit of the user's: it leaves no place in the history.
    const bool formatted = FormatXml();
    m_bTracking = true;
    if (!formatted) // a line too long to format: the file stays as it is
        return;
    // The formatted text is what the file is to hold: the file is written back at once, formatted
    // and with its byte-order mark. Not a file already in shape, nor one that another program
    // wrote, nor one outside the project. Until the write succeeds the document shows as modified;
    // but as long as nothing else was edited, commands that save first go on without it.
    const bool inShape = editor_->LoadedWithBom() && editor_->Text() == loaded;
    const bool write = !keepFile && !inShape;
    editor_->TakeFormattedTextAsSaved(write);
    MarkSavePoint(true);
    if (write)
        if (CDocument* doc = GetDocument())
            doc->DoFileSave(SaveWay::Opening);
}

// ---------------------------------------------------------------------------------------------
// Commands

void CQDXmlView::contextMenuEvent(QContextMenuEvent* event)
{
    ShowCommandMenu(QStringLiteral("menu346"), event->globalPos(), this,
                    {{"全文排版(&F2)", ID_QD_TYPESETTING}, {nullptr, 0}, {"撤消(&Z)\tCtrl+Z", ID_EDIT_UNDO},
                     {"重做(&R)\tCtrl+R", ID_EDIT_REDO}, {nullptr, 0}, {"剪切(&T)\tCtrl+X", ID_EDIT_CUT},
                     {"复制(&C)\tCtrl+C", ID_EDIT_COPY}, {"粘贴(&P)\tCtrl+V", ID_EDIT_PASTE},
                     {"删除(&D)\tDel", ID_EDIT_DELETE}});
}

bool CQDXmlView::OnCommand(int id)
{
    switch (id) {
    case ID_QD_TYPESETTING:
        m_bTracking = false;
        FormatXml();
        m_bTracking = true;
        return true;
    case ID_EDIT_ADDCOMMENT:
    case ID_EDIT_REMOVECOMMENT:
        return true;
    default:
        return RunEditCommand(id);
    }
}

std::optional<bool> CQDXmlView::CommandEnabled(int id)
{
    switch (id) {
    case ID_QD_TYPESETTING: return true;
    case ID_EDIT_ADDCOMMENT:
    case ID_EDIT_REMOVECOMMENT: return false;
    default: return EditCommandEnabled(id);
    }
}

// ---------------------------------------------------------------------------------------------
// Notifications

void CQDXmlView::OnModified(int position, int modificationType)
{
    if (!m_bTracking || !(modificationType & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT)))
        return;
    RefreshTagHighlight();
    RecordEditPosition(position, (modificationType & Sci::SC_MOD_DELETETEXT) != 0);
}

void CQDXmlView::RefreshTagHighlight()
{
    if (editor_->Call(Sci::SCI_GETSELECTIONEMPTY))
        HighlightTag(0);
    else
        editor_->Call(Sci::SCI_BRACEBADLIGHT, static_cast<unsigned long>(-1));
}

void CQDXmlView::OnCharAdded(int ch)
{
    CScintillaWnd* e = editor_;
    const long caret = e->Call(Sci::SCI_GETCURRENTPOS);
    const int lineNo = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)));
    if (e->LineLength(lineNo) >= kMaxLineBytes)
        return;
    UpdateCaretStatus();
    const long lineStart = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lineNo));
    if (IsInStringOrComment(e->LineText(lineNo), static_cast<int>(caret - lineStart - 1)))
        return;
    g_nLastTypedChar = ch;
    if (e->Call(Sci::SCI_GETSELECTIONEMPTY))
        HighlightTag(ch == '>' ? 1 : 0);
    else
        e->Call(Sci::SCI_BRACEBADLIGHT, static_cast<unsigned long>(-1));
    // The component reports the update of a keystroke before the character itself: the typed
    // character is taken up once the keystroke has been handled.
    QMetaObject::invokeMethod(this, &CQDXmlView::OnUpdateUi, Qt::QueuedConnection);
}

void CQDXmlView::OnUpdateUi()
{
    if (g_nLastTypedChar == '\n') {
        const long caret = editor_->Call(Sci::SCI_GETCURRENTPOS);
        const int line = static_cast<int>(editor_->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)));
        if (editor_->LineLength(line) >= kMaxLineBytes)
            return;
        AutoIndent();
    }
    if (g_nLastTypedChar != 0 && ShowTypingCompletion())
        g_nLastTypedChar = 0;
}

void CQDXmlView::AutoIndent()
{
    CScintillaWnd* e = editor_;
    const long caret = e->Call(Sci::SCI_GETCURRENTPOS);
    const int line = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)));
    const long start = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = e->Call(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    if (line < 1)
        return;
    const int previousIndent = static_cast<int>(e->Call(Sci::SCI_GETLINEINDENTATION, static_cast<unsigned long>(line - 1)));
    const QByteArray previous = e->LineText(line - 1);
    if (previousIndent + previous.size() >= kMaxLineBytes)
        return;
    const int indent = previousIndent + (IsXmlOpenTagLine(QString::fromUtf8(previous)) ? g_nTabWidth : 0);
    const QByteArray rest = Range(start, end).trimmed();
    if (indent + rest.size() >= kMaxLineBytes)
        return;
    ReplaceRange(start, end, QByteArray(indent, ' ') + rest);
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(start + indent));
}

bool CQDXmlView::ShowTypingCompletion()
{
    CScintillaWnd* e = editor_;
    const long caret = e->Call(Sci::SCI_GETCURRENTPOS);
    const int line = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)));
    const long lineStart = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    if (e->LineLength(line) >= kMaxLineBytes)
        return false;
    // The word is the run of bytes of one kind (word, blanks, punctuation) the caret ends.
    const QByteArray lineText = e->LineText(line);
    int wordStart = 0;
    const QByteArray word = WordBeforeColumn(lineText, static_cast<int>(caret - lineStart), &wordStart);
    const int wordEnd = wordStart + static_cast<int>(word.size());
    bool mayOpen = lineStart + wordEnd >= e->Call(Sci::SCI_GETLENGTH) || e->LineLength(line) == 2;
    if (!mayOpen) {
        const char next = wordEnd < lineText.size() ? lineText[wordEnd] : '\n';
        mayOpen = next == ' ' || next == '\t' || next == '>' || next == '\n' || next == '\r' || next == '=';
    }
    if (!mayOpen || IsInStringOrComment(lineText, static_cast<int>(caret - lineStart - 1)))
        return true;
    const QString w = QString::fromUtf8(word);
    QString element;
    if (w != QStringLiteral("<"))
        GetEnclosingElement(line, element);
    QString list;
    const int typed = BuildCompletionList(list, w, e->GetFilePath(), element);
    const QByteArray bytes = list.toUtf8();
    if (bytes.isEmpty() || bytes.size() == typed + 2) {
        e->Call(Sci::SCI_AUTOCCANCEL);
        return true;
    }
    e->Call(Sci::SCI_AUTOCSETORDER, Sci::SC_ORDER_PERFORMSORT);
    e->CallText(Sci::SCI_AUTOCSHOW, static_cast<unsigned long>(typed), bytes.constData());
    return true;
}

int CQDXmlView::GetEnclosingElement(int line, QString& name) const
{
    if (line <= 0)
        return 0;
    bool startTagClosed = false;
    for (int l = line; l >= 1; --l) {
        const QString t = QString::fromUtf8(editor_->LineText(l)).trimmed();
        if (t.startsWith(QStringLiteral("</"))) {
            name.clear();
            return 0;
        }
        if (t.startsWith(QLatin1Char('<'))) {
            const QString rest = t.mid(1);
            if (rest.endsWith(QLatin1Char('>')) && l != line)
                startTagClosed = true;
            QString tag;
            if (const int kind = ClassifyLayoutTag(rest, startTagClosed, tag)) {
                name = tag;
                return kind;
            }
        }
        if (t.endsWith(QLatin1Char('>')) && l != line)
            startTagClosed = true;
    }
    return 0;
}

void CQDXmlView::HighlightTag(int back)
{
    CScintillaWnd* e = editor_;
    e->Call(Sci::SCI_BRACEBADLIGHT, static_cast<unsigned long>(-1));
    const long caret = e->Call(Sci::SCI_GETCURRENTPOS);
    const int lineNo = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)));
    if (e->LineLength(lineNo) >= kMaxLineBytes)
        return;
    const long lineStart = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lineNo));
    const TagPair pair = TagPairAt(e->LineText(lineNo), static_cast<int>(caret - (caret > 0 ? back : 0) - lineStart));
    if (pair.open >= 0 && pair.close > pair.open)
        e->Call(Sci::SCI_BRACEHIGHLIGHT, static_cast<unsigned long>(lineStart + pair.open), lineStart + pair.close);
}

void CQDXmlView::OnAutoCompleted(const QByteArray& text, int position, int length)
{
    CScintillaWnd* e = editor_;
    QString item = QString::fromUtf8(text);
    const long caretLine = e->Call(Sci::SCI_LINEFROMPOSITION, e->Call(Sci::SCI_GETCURRENTPOS));
    const int indent = static_cast<int>(e->Call(Sci::SCI_GETLINEINDENTATION, static_cast<unsigned long>(caretLine)));
    int offset = 0;
    QString expanded = item;
    if (ExpandLayoutSnippet(expanded, indent, offset)) {
        QByteArray snippet = expanded.toUtf8();
        snippet.replace("\n", e->EolText());
        ReplaceRange(position, position + length, snippet);
        e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(position + offset));
    }
    QString values;
    if (BuildAttrValueCompletionList(values, item) != 0) {
        e->Call(Sci::SCI_AUTOCSETORDER, Sci::SC_ORDER_PERFORMSORT);
        e->CallText(Sci::SCI_AUTOCSHOW, 0, values.toUtf8().constData());
    }
}

// ---------------------------------------------------------------------------------------------
// Formatter

bool CQDXmlView::FormatXml()
{
    CScintillaWnd* e = editor_;
    const long length = e->Call(Sci::SCI_GETLENGTH);
    const long caretLine = e->Call(Sci::SCI_LINEFROMPOSITION, e->Call(Sci::SCI_GETCURRENTPOS));
    const int lastLine = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(length)));
    QList<QByteArray> lines;
    lines.reserve(lastLine + 1);
    for (int i = 0; i <= lastLine; ++i)
        lines.append(e->LineText(i));
    const LayoutFormatResult result = FormatLayoutLines(lines, g_nTabWidth, g_bDeleteLine.load());
    if (!result.ok)
        return false;
    const FoldMemory folds = CaptureFolds(result.kept);
    ReplaceRange(0, length, result.text);
    RestoreFolds(folds);
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(e->Call(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(caretLine))));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Keys and clicks

namespace {

bool IsViewCtrlKey(int key)
{
    switch (key) {
    case Qt::Key_A: case Qt::Key_C: case Qt::Key_R: case Qt::Key_V: case Qt::Key_X: case Qt::Key_Z:
    case Qt::Key_B: case Qt::Key_E: case Qt::Key_Q: case Qt::Key_F: case Qt::Key_G:
        return true;
    default:
        return false;
    }
}

bool IsSwallowedAltKey(int key)
{
    return key == Qt::Key_B || key == Qt::Key_C || key == Qt::Key_G;
}

} // namespace

bool CQDXmlView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != editor_ && watched != editor_->viewport())
        return CEditorView::eventFilter(watched, event);
    RelayToInfoTip(event);
    if (ClaimShortcut(event, IsViewCtrlKey, IsSwallowedAltKey))
        return true;
    switch (event->type()) {
    case QEvent::KeyPress:
        return OnKeyPress(static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        return OnKeyRelease(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            UpdateCaretStatus();
            editor_->Call(Sci::SCI_AUTOCCANCEL);
            if (CXInfoTip* tip = FrameInfoTip())
                tip->RemoveTool(this);
            RefreshTagHighlight();
        }
        break;
    default:
        break;
    }
    return CEditorView::eventFilter(watched, event);
}

bool CQDXmlView::OnKeyPress(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    const int key = event->key();
    if (alt && !ctrl && IsSwallowedAltKey(key))
        return true;
    if (key != Qt::Key_Backspace)
        QMetaObject::invokeMethod(this, &CQDXmlView::UpdateCaretStatus, Qt::QueuedConnection);
    if (!ctrl || !IsViewCtrlKey(key))
        return false;
    CMainFrame* frame = EditorFrame();
    switch (key) {
    case Qt::Key_A: OnCommand(ID_EDIT_SELECT_ALL); break;
    case Qt::Key_C: OnCommand(ID_EDIT_COPY); break;
    case Qt::Key_R: OnCommand(ID_EDIT_REDO); break;
    case Qt::Key_V: OnCommand(ID_EDIT_PASTE); break;
    case Qt::Key_X: OnCommand(ID_EDIT_CUT); break;
    case Qt::Key_Z: OnCommand(ID_EDIT_UNDO); break;
    case Qt::Key_F:
        if (frame)
            frame->OnCommand(ID_EDIT_FIND);
        break;
    case Qt::Key_G:
        if (frame)
            frame->OnGotoLine();
        break;
    default: break; // B, E, Q: swallowed
    }
    return true;
}

bool CQDXmlView::OnKeyRelease(QKeyEvent* event)
{
    CMainFrame* frame = EditorFrame();
    switch (event->key()) {
    case Qt::Key_Backspace:
        UpdateCaretStatus();
        ShowTypingCompletion();
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (CXInfoTip* tip = FrameInfoTip())
            tip->RemoveTool(this);
        return false;
    case Qt::Key_F2:
        OnCommand(ID_QD_TYPESETTING);
        return true;
    case Qt::Key_F3:
    case Qt::Key_F4:
        if (CDiaTViewFind* find = FindDialog()) {
            if (event->key() == Qt::Key_F3)
                find->FindNextInActiveView();
            else
                find->OnFindAll();
        }
        if (frame)
            frame->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_Escape:
        editor_->Call(Sci::SCI_AUTOCCANCEL);
        return false;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        UpdateCaretStatus();
        return false;
    default:
        return false;
    }
}
