#include "editor/QDView.h"

#include "editor/QDDoc.h"

#include "core/CommandIds.h"
#include "core/BreakpointTable.h"
#include "core/FolderHelper.h"
#include "core/MainFrame.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "core/StringConv.h"
#include "editor/ApiMng.h"
#include "editor/BlockWords.h"
#include "editor/ComObjects.h"
#include "editor/CompletionDispatcher.h"
#include "editor/CompletionImages.h"
#include "editor/DocManager.h"
#include "editor/Document.h"
#include "editor/FindDialog.h"
#include "editor/LuaWords.h"
#include "editor/InfoTip.h"
#include "editor/NavigationHistory.h"
#include "editor/References.h"
#include "editor/ScintillaWnd.h"
#include "editor/SymbolIndex.h"
#include "maker/ScriptRegions.h"
#include "tooltip/XSuperTooltip.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

using Sci = QsciScintillaBase;

int g_nScriptLastChar = 0;
QByteArray g_strCallTipText;
int g_nCallTipParamEnd = -1;

namespace {

// Styles of the Lua lexer.
enum LuaStyle {
    kDefault = 0, kComment = 1, kCommentLine = 2, kNumber = 4, kWord = 5, kString = 6, kLiteralString = 8,
    kPreprocessor = 9, kOperator = 10, kIdentifier = 11, kStringEol = 12, kWord2 = 13, kWord3 = 14,
};
constexpr int kBreakpointMarker = 1;
constexpr int kDebugLineMarker = 2;
constexpr int kBracketLight = 0xADD6FF; // "FFD6AD" in the settings' notation

// Word lists of the lexer: keyword set 0 the script words, keyword set 2 the catalogue's functions.
QByteArray KeywordList()
{
    return QByteArrayLiteral("false true null array and in nil not or repeat until print boolean number string "
                             "userdata thread table type array module function end if elseif else for while "
                             "select case default return continue break tonumber tostring then local do");
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

bool IsInStringOrComment(const QByteArray& line, int column)
{
    if (column >= line.size())
        return true;
    bool inString = false;
    for (int i = 0; i <= column; ++i) {
        const char c = line[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '"')
            inString = !inString;
        else if (!inString && c == '/' && i + 1 < line.size() && line[i + 1] == '/')
            return true;
    }
    return inString;
}

bool BuildCallTipText(const QString& word, QByteArray& tip)
{
    QString name = word.trimmed();
    if (!name.endsWith(QLatin1Char('(')) && !name.endsWith(QLatin1Char('"')))
        return false;
    if (name.endsWith(QLatin1Char('"')))
        name.chop(1);
    if (name.endsWith(QLatin1Char('(')))
        name.chop(1);
    const QString example = g_apiMng.FindApiExample(name);
    if (!example.isEmpty()) {
        const qsizetype bar = example.indexOf(QLatin1Char('|'));
        const qsizetype end = example.indexOf(QStringLiteral("\r\n"), bar + 1);
        tip = example.mid(bar + 1, end < 0 ? -1 : end - bar - 1).trimmed().toUtf8();
        return true;
    }
    QString signature;
    if (FindCustomFunction(name, signature)) {
        tip = signature.toUtf8();
        return true;
    }
    return false;
}

bool CallTipParameterRange(const QByteArray& tip, int k, int* start, int* end)
{
    const qsizetype open = tip.indexOf('(');
    if (open < 0 || k < 1)
        return false;
    qsizetype from = open + 1;
    for (int p = 1;; ++p) {
        qsizetype sep = tip.indexOf(',', from);
        if (sep < 0)
            sep = tip.indexOf(')', from);
        if (sep < 0)
            return false;
        if (p == k) {
            *start = static_cast<int>(from);
            *end = static_cast<int>(sep);
            return true;
        }
        from = sep + 1;
    }
}

CQDView::CQDView(QWidget* parent) : CEditorView(parent)
{
    setObjectName(QStringLiteral("scriptView"));
    SetupEditor();
    UpdateLineNumberMargin();
    CScintillaWnd* e = editor_;
    connect(e, &QsciScintillaBase::SCN_CHARADDED, this, &CQDView::OnCharAdded);
    connect(e, &QsciScintillaBase::SCN_UPDATEUI, this, &CQDView::OnUpdateUi);
    connect(e, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int, int, int, int, int, int, int) { OnModified(position, type); });
    connect(e, &QsciScintillaBase::SCN_MARGINCLICK, this,
            [this](int position, int, int margin) { OnMarginClick(position, margin); });
    connect(e, &QsciScintillaBase::SCN_SAVEPOINTREACHED, this, [this] { OnSavePoint(true); });
    connect(e, &QsciScintillaBase::SCN_SAVEPOINTLEFT, this, [this] { OnSavePoint(false); });
    connect(e, &QsciScintillaBase::SCN_NEEDSHOWN, this, [this](int, int) {
        const long line = editor_->Call(Sci::SCI_LINEFROMPOSITION, editor_->Call(Sci::SCI_GETCURRENTPOS));
        if (!editor_->Call(Sci::SCI_GETFOLDEXPANDED, line))
            editor_->Call(Sci::SCI_TOGGLEFOLD, line);
    });
    connect(e, &CScintillaWnd::autoCompletionHighlighted, this, [this](const QByteArray& item, int x, int y) {
        anchorX_ = x;
        anchorY_ = y;
        DescribeCompletionItem(item);
    });
    connect(e, &CScintillaWnd::autoCompleted, this, &CQDView::OnAutoCompleted);
    e->installEventFilter(this);
    e->viewport()->installEventFilter(this);
    tooltip_ = std::make_unique<CXSuperTooltip>();
    if (tooltip_->Create(e))
        tooltip_->SetDefaultStyle();
}

CQDView::~CQDView()
{
    // The table keeps the file's marks after the tab closes.
    if (shown_)
        RecordBreakpoints();
}

// ---------------------------------------------------------------------------------------------
// Set-up and styling

void CQDView::SetupEditor()
{
    CScintillaWnd* e = editor_;
    e->Call(Sci::SCI_SETMARGINTYPEN, 0, Sci::SC_MARGIN_NUMBER);
    e->Call(Sci::SCI_SETMARGINWIDTHN, 0, 42);
    e->Call(Sci::SCI_SETMARGINTYPEN, 1, Sci::SC_MARGIN_SYMBOL);
    e->Call(Sci::SCI_SETMARGINSENSITIVEN, 1, 1);
    e->Call(Sci::SCI_SETMARGINMASKN, 1, (1 << kBreakpointMarker) | (1 << kDebugLineMarker));

    e->Call(Sci::SCI_MARKERDEFINE, kBreakpointMarker, Sci::SC_MARK_CIRCLE);
    e->Call(Sci::SCI_MARKERSETFORE, kBreakpointMarker, 0x0000FF);
    e->Call(Sci::SCI_MARKERSETBACK, kBreakpointMarker, 0x00FFFF);
    e->Call(Sci::SCI_MARKERDEFINE, kDebugLineMarker, Sci::SC_MARK_ARROW);
    e->Call(Sci::SCI_MARKERSETFORE, kDebugLineMarker, 0x00FFFF);
    e->Call(Sci::SCI_MARKERSETBACK, kDebugLineMarker, 0x0000FF);

    ApplyFont(g_strFontFace, g_nFontSize, g_bFontBold, g_nTabWidth);
    e->Call(Sci::SCI_SETLEXER, Sci::SCLEX_LUA);
    e->CallText(Sci::SCI_SETKEYWORDS, 0, KeywordList().constData());
    e->CallText(Sci::SCI_SETKEYWORDS, 2, g_apiMng.BuildApiKeywordList().toUtf8().constData());
    ApplyForeColors();

    e->Call(Sci::SCI_STYLESETBACK, Sci::STYLE_BRACELIGHT, kBracketLight);
    e->Call(Sci::SCI_SETCARETLINEVISIBLE, 1);
    e->Call(Sci::SCI_SETCARETLINEBACK, g_EditBkColor[kBkCurLine]);

    const QByteArray properties[][2] = {
        {"fold", "1"}, {"fold.compact", "1"}, {"fold.html", "1"}, {"fold.comment", "2"}, {"fold.preprocessor", "1"},
    };
    for (const auto& p : properties)
        e->CallText(Sci::SCI_SETPROPERTY, p[0], p[1]);

    e->Call(Sci::SCI_SETMARGINTYPEN, 2, Sci::SC_MARGIN_SYMBOL);
    e->Call(Sci::SCI_SETMARGINMASKN, 2, Sci::SC_MASK_FOLDERS);
    e->Call(Sci::SCI_SETMARGINWIDTHN, 2, 13);
    e->Call(Sci::SCI_SETMARGINSENSITIVEN, 2, 1);
    const int folds[][2] = {
        {Sci::SC_MARKNUM_FOLDER, Sci::SC_MARK_BOXPLUS},
        {Sci::SC_MARKNUM_FOLDEROPEN, Sci::SC_MARK_BOXMINUS},
        {Sci::SC_MARKNUM_FOLDEREND, Sci::SC_MARK_BOXPLUSCONNECTED},
        {Sci::SC_MARKNUM_FOLDEROPENMID, Sci::SC_MARK_BOXMINUSCONNECTED},
        {Sci::SC_MARKNUM_FOLDERMIDTAIL, Sci::SC_MARK_TCORNERCURVE},
        {Sci::SC_MARKNUM_FOLDERSUB, Sci::SC_MARK_VLINE},
        {Sci::SC_MARKNUM_FOLDERTAIL, Sci::SC_MARK_LCORNERCURVE},
    };
    for (const auto& f : folds)
        e->Call(Sci::SCI_MARKERDEFINE, f[0], f[1]);
    ApplyBackColors();

    e->Call(Sci::SCI_SETFOLDFLAGS, 16);
    e->Call(Sci::SCI_SETYCARETPOLICY, Sci::CARET_SLOP, 100);
    e->Call(Sci::SCI_SETINDENTATIONGUIDES, 1);
    e->Call(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
    e->Call(Sci::SCI_USEPOPUP, 0);
    e->Call(Sci::SCI_SETSCROLLWIDTHTRACKING, 1);
    e->Call(Sci::SCI_AUTOCSETIGNORECASE, 1);

    e->Call(Sci::SCI_CLEARREGISTEREDIMAGES);
    e->Call(Sci::SCI_RGBAIMAGESETWIDTH, kCompletionImageSize);
    e->Call(Sci::SCI_RGBAIMAGESETHEIGHT, kCompletionImageSize);
    for (int type = 1; type <= kCompletionImageCount; ++type)
        e->CallBuffer(Sci::SCI_REGISTERRGBAIMAGE, static_cast<unsigned long>(type),
                      const_cast<unsigned char*>(CompletionImage(type).data()));
}

void CQDView::ApplyForeColors()
{
    CScintillaWnd* e = editor_;
    const ColorRef text = g_EditColor[kColorText];
    const ColorRef comment = g_EditColor[kColorComment];
    e->Call(Sci::SCI_STYLESETFORE, kDefault, text);
    e->Call(Sci::SCI_STYLESETFORE, kComment, comment);
    e->Call(Sci::SCI_STYLESETFORE, kCommentLine, comment);
    e->Call(Sci::SCI_STYLESETFORE, kNumber, g_EditColor[kColorNumber]);
    e->Call(Sci::SCI_STYLESETFORE, kWord, g_EditColor[kColorKeywords]);
    e->Call(Sci::SCI_STYLESETBOLD, kWord, 1);
    e->Call(Sci::SCI_STYLESETFORE, kString, g_EditColor[kColorString]);
    e->Call(Sci::SCI_STYLESETFORE, kOperator, text);
    e->Call(Sci::SCI_STYLESETFORE, kPreprocessor, text);
    e->Call(Sci::SCI_STYLESETFORE, kStringEol, text);
    e->Call(Sci::SCI_STYLESETFORE, kWord2, text);
    e->Call(Sci::SCI_STYLESETFORE, kWord3, g_EditColor[kColorQdApi]);
}

void CQDView::ApplyBackColors()
{
    CScintillaWnd* e = editor_;
    const ColorRef code = g_EditBkColor[kBkCode];
    for (int style : {kDefault, kComment, kCommentLine, kNumber, kWord, kString, kLiteralString, kIdentifier,
                      kStringEol, kWord2, kPreprocessor, kOperator, kWord3})
        e->Call(Sci::SCI_STYLESETBACK, static_cast<unsigned long>(style), code);
    e->Call(Sci::SCI_STYLESETFORE, kWord2, g_EditBkColor[kBkSelText]);
    e->Call(Sci::SCI_STYLESETBACK, Sci::STYLE_DEFAULT, code);
    const ColorRef expLine = g_EditBkColor[kBkExpLine];
    const ColorRef expBk = g_EditBkColor[kBkExpBk];
    for (int marker : {Sci::SC_MARKNUM_FOLDERSUB, Sci::SC_MARKNUM_FOLDERMIDTAIL, Sci::SC_MARKNUM_FOLDERTAIL})
        e->Call(Sci::SCI_MARKERSETBACK, static_cast<unsigned long>(marker), expLine);
    for (int marker : {Sci::SC_MARKNUM_FOLDER, Sci::SC_MARKNUM_FOLDEREND, Sci::SC_MARKNUM_FOLDEROPEN, Sci::SC_MARKNUM_FOLDEROPENMID}) {
        e->Call(Sci::SCI_MARKERSETBACK, static_cast<unsigned long>(marker), expBk);
        e->Call(Sci::SCI_MARKERSETFORE, static_cast<unsigned long>(marker), expLine);
    }
    e->Call(Sci::SCI_SETFOLDMARGINCOLOUR, 1, expBk);
    e->Call(Sci::SCI_SETFOLDMARGINHICOLOUR, 1, expBk);
    e->Call(Sci::SCI_STYLESETBACK, Sci::STYLE_LINENUMBER, g_EditBkColor[kBkLineBk]);
    e->Call(Sci::SCI_MARKERSETFORE, kBreakpointMarker, 0x0000FF);
    e->Call(Sci::SCI_MARKERSETBACK, kBreakpointMarker, g_EditBkColor[kBkBreakpoint]);
    e->Call(Sci::SCI_SETCARETLINEVISIBLE, 1);
    e->Call(Sci::SCI_SETCARETLINEBACK, g_EditBkColor[kBkCurLine]);
    e->Call(Sci::SCI_SETSELBACK, 1, g_EditBkColor[kBkSelTextBk]);
}

void CQDView::UpdateLineNumberMargin()
{
    const long lines = editor_->Call(Sci::SCI_GETLINECOUNT);
    const int digits = static_cast<int>(QString::number(lines).size());
    editor_->Call(Sci::SCI_SETMARGINWIDTHN, 0, 8 * digits + 12);
    editor_->Call(Sci::SCI_STYLESETFORE, Sci::STYLE_LINENUMBER, g_EditBkColor[kBkLine]);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void CQDView::OnInitialUpdate()
{
    m_nLineCount = static_cast<int>(editor_->Call(Sci::SCI_GETLINECOUNT));
    m_bTracking = true;
    shown_ = true;
    // The marks come back before the formatter runs: it re-records the file's marks first.
    RestoreBreakpoints();
    scrollCaretWhenShown_ = !isVisible();
    const bool keepFile = TakeKeepFile();
    auto* script = qobject_cast<CQDDoc*>(GetDocument());
    const std::optional<CQDDoc::OpenFormat> format = script ? script->TakeOpenFormat() : std::nullopt;
    if (!format) {
        // A text that did not come from an opening is formatted here.
        const QByteArray loaded = editor_->Text();
        FormatDocument();
        CDocument* doc = GetDocument();
        if (!doc)
            return;
        // A file already in shape is not rewritten, nor one that is kept as it is.
        if (editor_->Text() == loaded && editor_->LoadedWithBom())
            editor_->Call(Sci::SCI_SETSAVEPOINT);
        if (!keepFile)
            doc->DoFileSave(SaveWay::Opening);
        return;
    }
    // The opening formatted the text as it loaded.
    if (format->longLine >= 0) {
        if (CMainFrame* frame = EditorFrame())
            frame->AddOutput(FormatStopMessage(editor_->GetFilePath(), format->longLine + 1, format->outgrown), true);
    } else {
        editor_->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(editor_->Call(Sci::SCI_GETLINEENDPOSITION, 0)));
    }
    // A file already in shape is not rewritten, nor a file that another program wrote, nor one
    // outside the project. A file without its byte-order mark gets one, an empty file stays as it is.
    if (!keepFile && format->longLine < 0 &&
        (format->changed || (!editor_->LoadedWithBom() && editor_->Call(Sci::SCI_GETLENGTH) > 0)))
        script->WriteBackInBackground();
}

void CQDView::showEvent(QShowEvent* event)
{
    CEditorView::showEvent(event);
    if (!scrollCaretWhenShown_)
        return;
    scrollCaretWhenShown_ = false;
    // The tab area places its maximised windows after its children are shown: scroll once that
    // layout is done.
    QTimer::singleShot(0, this, [this] {
        editor_->Call(Sci::SCI_SETXOFFSET, 0);
        editor_->Call(Sci::SCI_SCROLLCARET);
    });
}

void CQDView::OnActivateView(bool activate)
{
    if (!activate) {
        if (CXInfoTip* tip = FrameInfoTip())
            tip->RemoveTool(this);
        return;
    }
    UpdateCaretStatus();
    CMainFrame* frame = EditorFrame();
    if (!frame)
        return;
    frame->SetFileSizeText(static_cast<int>(editor_->Call(Sci::SCI_GETLENGTH)));
    // The pane gets the path as it is: on this file system a lower-cased path may name no file.
    const QString path = editor_->GetFilePath().trimmed();
    if (path.toLower().endsWith(QStringLiteral(".t")))
        frame->ShowFileProperties(FileNameOfPath(path), path);
}

void CQDView::contextMenuEvent(QContextMenuEvent* event)
{
    ShowCommandMenu(QStringLiteral("menu489"), event->globalPos(), this,
                    {{"查找所有引用(&F4)", ID_EDIT_FINDREFERENCES}, {"转定义(&F3)", ID_EDIT_GOTODEFINITION},
                     {"全文排版(&F2)", ID_QD_TYPESETTING}, {nullptr, 0}, {"撤消(&Z)\tCtrl+Z", ID_EDIT_UNDO},
                     {"重做(&R)\tCtrl+R", ID_EDIT_REDO}, {nullptr, 0}, {"剪切(&T)\tCtrl+X", ID_EDIT_CUT},
                     {"复制(&C)\tCtrl+C", ID_EDIT_COPY}, {"粘贴(&P)\tCtrl+V", ID_EDIT_PASTE},
                     {"删除(&Del)", ID_EDIT_DELETE}});
}

bool CQDView::OnCommand(int id)
{
    switch (id) {
    case ID_QD_TYPESETTING:
        m_bTracking = false;
        FormatDocument();
        m_bTracking = true;
        return true;
    case ID_EDIT_ADDCOMMENT: CommentLines(); return true;
    case ID_EDIT_REMOVECOMMENT: UncommentLines(); return true;
    case ID_EDIT_FINDREFERENCES: FindReferences(); return true;
    case ID_EDIT_GOTODEFINITION: GotoDefinition(); return true;
    case ID_QD_NEW_DEL_BP:
        ToggleBreakpoint(static_cast<int>(editor_->Call(Sci::SCI_LINEFROMPOSITION, editor_->Call(Sci::SCI_GETCURRENTPOS))));
        return true;
    case ID_QD_DELETEALLBP: DeleteAllBreakpoints(); return true;
    default: return RunEditCommand(id);
    }
}

std::optional<bool> CQDView::CommandEnabled(int id)
{
    switch (id) {
    case ID_QD_TYPESETTING:
    case ID_QD_NEW_DEL_BP:
    case ID_QD_DELETEALLBP:
    case ID_EDIT_ADDCOMMENT:
    case ID_EDIT_REMOVECOMMENT:
    case ID_EDIT_FINDREFERENCES:
    case ID_EDIT_GOTODEFINITION:
        return true;
    default: return EditCommandEnabled(id);
    }
}

// ---------------------------------------------------------------------------------------------
// Notifications

void CQDView::OnSavePoint(bool reached)
{
    MarkSavePoint(reached);
    // Loading the file reaches a save point too, before its marks are restored.
    if (reached && shown_)
        RecordBreakpoints();
}

void CQDView::OnMarginClick(int position, int margin)
{
    const long line = editor_->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    if (margin == 2)
        editor_->Call(Sci::SCI_TOGGLEFOLD, static_cast<unsigned long>(line));
    else if (margin == 1)
        ToggleBreakpoint(static_cast<int>(line));
}

void CQDView::OnModified(int position, int modificationType)
{
    if (!m_bTracking || !(modificationType & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT)))
        return;
    RecordEditPosition(position, (modificationType & Sci::SC_MOD_DELETETEXT) != 0);
    if (editor_->Call(Sci::SCI_GETSELECTIONEMPTY))
        MatchBraces(0);
    else
        editor_->Call(Sci::SCI_BRACEBADLIGHT, static_cast<unsigned long>(-1));
}

QByteArray CQDView::WordAround(long position, long* start) const
{
    const long s = editor_->Call(Sci::SCI_WORDSTARTPOSITION, static_cast<unsigned long>(std::max(0L, position)), 0);
    const long e = editor_->Call(Sci::SCI_WORDENDPOSITION, static_cast<unsigned long>(std::max(0L, position)), 0);
    if (start)
        *start = s;
    return Range(s, e);
}

void CQDView::ShowList(const QString& list, int typedLength, bool colonSeparated)
{
    if (list.isEmpty())
        return;
    const QByteArray bytes = list.toUtf8();
    if (bytes.size() == typedLength + 2) {
        editor_->Call(Sci::SCI_AUTOCCANCEL);
        return;
    }
    if (colonSeparated)
        editor_->Call(Sci::SCI_AUTOCSETSEPARATOR, ':');
    editor_->Call(Sci::SCI_AUTOCSETORDER, Sci::SC_ORDER_PERFORMSORT);
    editor_->CallText(Sci::SCI_AUTOCSHOW, static_cast<unsigned long>(typedLength), bytes.constData());
    if (colonSeparated)
        editor_->Call(Sci::SCI_AUTOCSETSEPARATOR, ' ');
}

void CQDView::ResourceCompletion(long caret, long lineStart, const QByteArray& line)
{
    // The name typed after "rc:" runs back from the caret to that marker; file names may hold
    // dots and other punctuation, so it is not the editor's word.
    const int end = static_cast<int>(caret - lineStart);
    int start = end;
    while (start > 0 && line[start - 1] != ':' && line[start - 1] != '"' && line[start - 1] != '\'' && line[start - 1] != ' ')
        --start;
    if (start < 3 || line.mid(start - 3, 3) != "rc:")
        return;
    const QByteArray prefix = line.mid(start, end - start);
    const QString list = GetResourceFileList(QString::fromUtf8(prefix), g_strProjectDir);
    ShowList(list, static_cast<int>(prefix.size()), true);
}

void CQDView::OnCharAdded(int ch)
{
    CScintillaWnd* e = editor_;
    const long caret = e->Call(Sci::SCI_GETCURRENTPOS);
    const long lineNo = e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    if (e->LineLength(static_cast<int>(lineNo)) >= kMaxLineBytes)
        return;
    UpdateCaretStatus();
    const QByteArray line = e->LineText(static_cast<int>(lineNo));
    const long lineStart = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lineNo));
    long wordStart = 0;
    const QByteArray word = WordAround(caret - 1, &wordStart);
    if (word.size() > kMaxLineBytes)
        return;
    if (IsInStringOrComment(line, static_cast<int>(caret - lineStart - 1))) {
        ResourceCompletion(caret, lineStart, line);
        return;
    }
    g_nScriptLastChar = ch;
    // The component reports the update of a keystroke before the character itself, so the typed
    // character is taken up once the keystroke has been handled.
    QMetaObject::invokeMethod(this, &CQDView::OnPendingChar, Qt::QueuedConnection);
    if (e->Call(Sci::SCI_GETSELECTIONEMPTY))
        MatchBraces(ch == ')' ? 1 : 0);
    else
        e->Call(Sci::SCI_BRACEBADLIGHT, static_cast<unsigned long>(-1));

    if (ch == '(') {
        CallTipAtParen(caret);
    } else if (ch == ')') {
        e->Call(Sci::SCI_CALLTIPCANCEL);
        g_strCallTipText.clear();
        g_nCallTipParamEnd = -1;
    } else if (ch == ',') {
        CallTipAtComma(caret);
    }
}

void CQDView::ShowCallTip(long position, const QByteArray& tip, int parameter)
{
    if (tip.isEmpty())
        return;
    g_strCallTipText = tip;
    g_nCallTipParamEnd = -1;
    editor_->CallText(Sci::SCI_CALLTIPSHOW, static_cast<unsigned long>(position), tip.constData());
    if (tip.endsWith("()"))
        return;
    int start = 0;
    int end = 0;
    if (!CallTipParameterRange(tip, parameter, &start, &end)) {
        editor_->Call(Sci::SCI_CALLTIPCANCEL);
        g_strCallTipText.clear();
        g_nCallTipParamEnd = -1;
        return;
    }
    editor_->Call(Sci::SCI_CALLTIPSETHLT, static_cast<unsigned long>(start), end);
    g_nCallTipParamEnd = end;
}

void CQDView::CallTipAtParen(long caret)
{
    // The name before the "(" and the bracket itself.
    const long nameStart = editor_->Call(Sci::SCI_WORDSTARTPOSITION, static_cast<unsigned long>(std::max(0L, caret - 1)), 1);
    if (caret - nameStart > kMaxLineBytes)
        return;
    const QByteArray word = Range(nameStart, caret);
    QByteArray tip;
    if (nameStart > 0 && Range(nameStart - 1, nameStart) == ".") {
        // A member call (obj.method): the prototype of the declared objects' method.
        QString name = QString::fromUtf8(word);
        name.truncate(name.indexOf(QLatin1Char('(')) < 0 ? name.size() : name.indexOf(QLatin1Char('(')));
        tip = ComObjects().FindComMethodPrototype(name.trimmed()).toUtf8();
        ShowCallTip(caret, tip, 1);
        return;
    }
    if (BuildCallTipText(QString::fromUtf8(word), tip))
        ShowCallTip(caret, tip, 1);
}

void CQDView::CallTipAtComma(long caret)
{
    const long lineNo = editor_->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    const long lineStart = editor_->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lineNo));
    const QByteArray line = editor_->LineText(static_cast<int>(lineNo));
    int commas = 0;
    int depth = 0;
    int open = -1;
    for (int i = static_cast<int>(caret - lineStart) - 1; i >= 0; --i) {
        if (IsInStringOrComment(line, i))
            continue;
        const char c = line[i];
        if (c == ')') {
            ++depth;
        } else if (c == '(') {
            if (depth == 0) {
                open = i;
                break;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            ++commas;
        }
    }
    if (open < 0)
        return;
    const long paren = lineStart + open;
    const long nameStart = editor_->Call(Sci::SCI_WORDSTARTPOSITION, static_cast<unsigned long>(std::max(0L, paren)), 1);
    if (nameStart > 0 && Range(nameStart - 1, nameStart) == ".")
        return;
    QByteArray tip;
    if (!BuildCallTipText(QString::fromUtf8(Range(nameStart, paren + 1)), tip))
        return;
    if (tip.count(',') + 1 >= commas + 1)
        ShowCallTip(paren + 1, tip, commas + 1);
}

void CQDView::OnUpdateUi(int updated)
{
    UpdateLineNumberMargin();
    OnPendingChar();
    // The status bar follows the caret and the size of the active editor, whatever moved them
    // (keys, clicks, commands, saves). The notification comes while the editor paints, and the
    // status bar repaints at once: the update waits until the paint is over.
    if ((updated & (Sci::SC_UPDATE_CONTENT | Sci::SC_UPDATE_SELECTION)) && !statusPending_) {
        statusPending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            statusPending_ = false;
            UpdateStatusPanes();
        }, Qt::QueuedConnection);
    }
}

bool CQDView::IsActiveView() const
{
    CMainFrame* frame = EditorFrame();
    return frame && frame->ActiveDocumentWindow() == this;
}

void CQDView::UpdateStatusPanes()
{
    if (!IsActiveView())
        return;
    UpdateCaretStatus();
    EditorFrame()->SetFileSizeText(static_cast<int>(editor_->Call(Sci::SCI_GETLENGTH)));
}

void CQDView::OnPendingChar()
{
    if (g_nScriptLastChar == 0)
        return;
    const long caret = editor_->Call(Sci::SCI_GETCURRENTPOS);
    const long lineNo = editor_->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    if (editor_->LineLength(static_cast<int>(lineNo)) >= kMaxLineBytes) {
        g_nScriptLastChar = 0;
        return;
    }
    if (g_nScriptLastChar == '\n')
        AutoIndent();
    if (ShowCompletion() && g_nScriptLastChar != 0)
        HighlightSameWord();
    g_nScriptLastChar = 0;
}

bool CQDView::ShowCompletion()
{
    CScintillaWnd* e = editor_;
    const long caret = e->Call(Sci::SCI_GETCURRENTPOS);
    const long lineNo = e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    if (e->LineLength(static_cast<int>(lineNo)) >= kMaxLineBytes)
        return false;
    const QByteArray line = e->LineText(static_cast<int>(lineNo));
    const long lineStart = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lineNo));
    long wordStart = 0;
    const QByteArray word = WordAround(caret - 1, &wordStart);
    if (word.size() > kMaxLineBytes)
        return false;
    if (IsInStringOrComment(line, static_cast<int>(caret - lineStart - 1))) {
        ResourceCompletion(caret, lineStart, line);
        return true;
    }
    const QString w = QString::fromUtf8(word);
    const bool member = w.startsWith(QLatin1Char('.')) || (wordStart > 0 && Range(wordStart - 1, wordStart) == ".")
                        || (w.endsWith(QLatin1Char('.')) && !(w.size() > 0 && w[0].isDigit()))
                        || (w.size() >= 3 && w[1] == QLatin1Char('.'));
    QString list;
    // After a dot: the members of the objects the project's scripts declare.
    const int typed = member ? ComObjects().BuildComCompletionList(list, w)
                             : BuildCompletionList(list, w, e->GetFilePath(), QString());
    if (!list.isEmpty())
        ShowList(list, typed, false);
    else if (!word.isEmpty() && (word.endsWith(' ') || IsLineBreak(word.back())))
        e->Call(Sci::SCI_AUTOCCANCEL);
    return true;
}

void CQDView::MatchBraces(int adjust)
{
    CScintillaWnd* e = editor_;
    e->Call(Sci::SCI_BRACEBADLIGHT, static_cast<unsigned long>(-1));
    const long caret = e->Call(Sci::SCI_GETCURRENTPOS);
    const long lineNo = e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    if (e->LineLength(static_cast<int>(lineNo)) >= kMaxLineBytes)
        return;
    const QByteArray line = e->LineText(static_cast<int>(lineNo));
    const long lineStart = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lineNo));
    const int c = static_cast<int>(caret - lineStart) - adjust;
    const auto bracket = [&](int i, char b) { return i >= 0 && i < line.size() && line[i] == b && !IsInStringOrComment(line, i); };
    // The innermost pair holding c: its "(" at c or the nearest unmatched one left of c.
    int open = bracket(c, '(') ? c : -1;
    for (int i = c - 1, depth = 0; open < 0 && i >= 0; --i) {
        if (bracket(i, ')'))
            ++depth;
        else if (bracket(i, '(') && depth-- == 0)
            open = i;
    }
    if (open < 0)
        return;
    int close = -1;
    for (int i = open + 1, depth = 0; close < 0 && i < line.size(); ++i) {
        if (bracket(i, '('))
            ++depth;
        else if (bracket(i, ')') && depth-- == 0)
            close = i;
    }
    if (close >= c && close > open)
        e->Call(Sci::SCI_BRACEHIGHLIGHT, static_cast<unsigned long>(lineStart + open), lineStart + close);
}

void CQDView::HighlightSameWord()
{
    CScintillaWnd* e = editor_;
    e->CallText(Sci::SCI_SETKEYWORDS, 1, "");
    const long caret = e->Call(Sci::SCI_GETCURRENTPOS);
    const QByteArray word = WordAround(caret - 1);
    if (word.isEmpty() || word.size() > kMaxLineBytes - 1)
        return;
    const QByteArray before = Range(std::max(0L, caret - 1), caret);
    if (before == " ")
        return;
    const long lineNo = e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    if (e->LineLength(static_cast<int>(lineNo)) > kMaxLineBytes - 1)
        return;
    const long lineStart = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lineNo));
    if (IsInStringOrComment(e->LineText(static_cast<int>(lineNo)), static_cast<int>(caret - lineStart - 1)))
        return;
    QString w = QString::fromUtf8(word);
    while (!w.isEmpty() && w.back().isSpace())
        w.chop(1);
    w = RemoveLeadingOperators(w, false);
    if (w.isEmpty())
        return;
    e->CallText(Sci::SCI_SETKEYWORDS, 1, w.toUtf8().constData());
    e->Call(Sci::SCI_STYLESETBACK, kWord2, g_EditBkColor[kBkSelTextBk]);
}

QRect CQDView::GetAutoCompletionRect() const
{
    QRect r = editor_->AutoCompletionScreenRect();
    if (!r.isNull())
        r.setTop(r.top() + anchorY_);
    return r;
}

bool CQDView::IsAutoCompletionActive()
{
    const bool active = editor_->Call(Sci::SCI_AUTOCACTIVE) != 0;
    if (!active)
        describedItem_.clear();
    return active;
}

void CQDView::AutoIndent()
{
    CScintillaWnd* e = editor_;
    const long caret = e->Call(Sci::SCI_GETCURRENTPOS);
    const int line = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)));
    if (line == 0)
        return;
    const int prev = line - 1;
    const int tab = g_nTabWidth;
    const int prevIndent = static_cast<int>(e->Call(Sci::SCI_GETLINEINDENTATION, static_cast<unsigned long>(prev)));
    if (prevIndent + e->LineLength(prev) >= kMaxLineBytes)
        return;
    const QByteArray prevBytes = e->LineText(prev);
    const QString prevText = QString::fromUtf8(prevBytes);
    const long lineStart = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineEnd = e->Call(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    const QByteArray current = Range(lineStart, lineEnd);
    // The text carried to the new line loses only its leading blanks: blanks at its end may lie in
    // a string or long comment that opens on it.
    const QByteArray rest = SkipBlanks(current);
    // Keys typed right after the line break may already be on the line when this runs (the next
    // keystroke's update comes first): the caret keeps its place among them.
    const qsizetype blanks = current.size() - rest.size();
    const long caretInRest = std::clamp<long>(caret - lineStart - static_cast<long>(blanks), 0, static_cast<long>(rest.size()));
    const long prevStart = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(prev));
    const std::vector<ScriptPlace> places = ScriptPlacesAt(e->Text(), {prevStart, lineStart});
    const bool continues = IsBlockContinuer(prevText);
    int indent = prevIndent;
    bool caretAtEnd = false;
    if (IsStringRegion(places[1].kind))
        return; // the new line goes on a string, where blanks are data
    if (places[1].kind != ScriptRegion::Code) {
        // Inside a long comment the lines follow each other; their words are no code.
    } else if (places[0].kind != ScriptRegion::Code) {
        // The string or comment that prev goes on ended there: code goes on at the indentation of
        // the line that began it.
        const long opener = e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(places[0].regionStart));
        indent = static_cast<int>(e->Call(Sci::SCI_GETLINEINDENTATION, static_cast<unsigned long>(opener)));
    } else if (IsBlockCloser(prevText)) {
        const int before = line >= 2 ? static_cast<int>(e->Call(Sci::SCI_GETLINEINDENTATION, static_cast<unsigned long>(line - 2))) : 0;
        const int q = before - tab;
        if (q < 0)
            return;
        if (q > 0 && q != prevIndent) {
            QByteArray prevLine = SkipBlanks(prevBytes);
            while (!prevLine.isEmpty() && IsLineBreak(prevLine.back()))
                prevLine.chop(1);
            const int newIndent = continues ? prevIndent : q;
            if (prevLine.size() + rest.size() + 2 * newIndent > kMaxLineBytes)
                return;
            const QByteArray text = QByteArray(q, ' ') + prevLine + e->EolText() + QByteArray(newIndent, ' ') + rest;
            ReplaceRange(e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(prev)), lineEnd, text);
            return;
        }
        indent = q > 0 ? prevIndent + (continues ? tab : 0) : (continues ? prevIndent + tab : 0);
    } else if (IsBlockOpener(prevText)) {
        indent = prevIndent + tab;
        caretAtEnd = true;
    }
    if (rest.size() + indent > kMaxLineBytes)
        return;
    ReplaceRange(lineStart, lineEnd, QByteArray(indent, ' ') + rest);
    if (!caretAtEnd)
        e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(lineStart + indent + caretInRest));
}

void CQDView::OnAutoCompleted(const QByteArray& text, int position, int length)
{
    CScintillaWnd* e = editor_;
    QString item = QString::fromUtf8(text);
    const long caretLine = e->Call(Sci::SCI_LINEFROMPOSITION, e->Call(Sci::SCI_GETCURRENTPOS));
    const int indent = static_cast<int>(e->Call(Sci::SCI_GETLINEINDENTATION, static_cast<unsigned long>(caretLine)));
    int offset = 0;
    if (ExpandCodeSnippet(item, indent, offset)) {
        QByteArray snippet = item.toUtf8();
        snippet.replace("\n", e->EolText());
        ReplaceRange(position, position + length, snippet);
        e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(position + offset));
        return;
    }
    const qsizetype angle = item.indexOf(QLatin1Char('<'));
    if (angle >= 0) {
        const QByteArray name = item.left(angle).toUtf8();
        ReplaceRange(position, position + length, name);
        e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(position + name.size()));
        return;
    }
    if (g_apiMng.FindApiExample(item).isEmpty())
        return;
    const bool hasParen = Range(position + length, position + length + 1) == "(";
    QByteArray name = text;
    if (!hasParen)
        name += "()";
    ReplaceRange(position, position + length, name);
    const long paren = position + static_cast<long>(text.size());
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(paren + 1));
    QByteArray tip;
    if (BuildCallTipText(item + QLatin1Char('('), tip))
        ShowCallTip(paren + 1, tip, 1);
}

void CQDView::GotoLineAndSelect(int line, const QString& text)
{
    GotoLine(line);
    const int index = line - 1;
    if (index < 0 || editor_->LineLength(index) > kMaxLineBytes)
        return;
    const QByteArray needle = text.toUtf8();
    const qsizetype at = needle.isEmpty() ? -1 : editor_->LineText(index).indexOf(needle);
    if (at < 0)
        return;
    const long start = editor_->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(index)) + static_cast<long>(at);
    editor_->Call(Sci::SCI_SETSEL, static_cast<unsigned long>(start), start + static_cast<long>(needle.size()));
}

// ---------------------------------------------------------------------------------------------
// Formatter

bool CQDView::FormatDocument()
{
    CScintillaWnd* e = editor_;
    RecordBreakpoints();
    const long caretLine = e->Call(Sci::SCI_LINEFROMPOSITION, e->Call(Sci::SCI_GETCURRENTPOS));
    const int lastLine = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, e->Call(Sci::SCI_GETLENGTH)));
    std::vector<int> all(static_cast<size_t>(lastLine) + 1);
    for (int i = 0; i <= lastLine; ++i)
        all[static_cast<size_t>(i)] = i;
    const FoldMemory folds = CaptureFolds(all);
    const FormatResult result = FormatScriptText(e->Text(), g_nTabWidth, g_bDeleteLine.load());
    if (!result.ok) {
        if (CMainFrame* frame = EditorFrame())
            frame->AddOutput(FormatStopMessage(e->GetFilePath(), result.longLine + 1, result.outgrown), true);
        return false;
    }
    ReplaceRange(0, e->Call(Sci::SCI_GETLENGTH), result.text);
    RestoreFolds(folds);
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(e->Call(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(caretLine))));
    RestoreBreakpoints();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Breakpoints

QString CQDView::BreakpointKey() const
{
    return BreakpointFileKey(editor_->GetFilePath());
}

void CQDView::ToggleBreakpoint(int line)
{
    CMainFrame* frame = EditorFrame();
    if (editor_->Call(Sci::SCI_MARKERGET, static_cast<unsigned long>(line)) & (1 << kBreakpointMarker)) {
        editor_->Call(Sci::SCI_MARKERDELETE, static_cast<unsigned long>(line), kBreakpointMarker);
        if (frame)
            frame->RemoveBreakpoint(BreakpointKey(), line + 1);
    } else {
        editor_->Call(Sci::SCI_MARKERADD, static_cast<unsigned long>(line), kBreakpointMarker);
        if (frame)
            frame->AddBreakpoint(BreakpointKey(), line + 1);
    }
}

void CQDView::DeleteAllBreakpoints()
{
    editor_->Call(Sci::SCI_MARKERDELETEALL, static_cast<unsigned long>(-1));
    if (CMainFrame* frame = EditorFrame())
        frame->ClearBreakpoints();
}

void CQDView::RecordBreakpoints()
{
    CMainFrame* frame = EditorFrame();
    if (!frame || editor_->GetFilePath().isEmpty())
        return;
    const QString key = BreakpointKey();
    frame->RemoveFileBreakpoints(key);
    for (long line = editor_->Call(Sci::SCI_MARKERNEXT, 0, 1 << kBreakpointMarker); line >= 0;
         line = editor_->Call(Sci::SCI_MARKERNEXT, static_cast<unsigned long>(line + 1), 1 << kBreakpointMarker))
        frame->AddBreakpoint(key, static_cast<int>(line + 1));
}

void CQDView::RestoreBreakpoints()
{
    CMainFrame* frame = EditorFrame();
    if (!frame)
        return;
    // Marks that survived an edit are replaced, so no line carries a mark twice.
    editor_->Call(Sci::SCI_MARKERDELETEALL, kBreakpointMarker);
    const QString key = BreakpointKey();
    for (const BreakpointRecord& r : frame->BreakpointRecords())
        if (r.file == key)
            editor_->Call(Sci::SCI_MARKERADD, static_cast<unsigned long>(r.line - 1), kBreakpointMarker);
}

// ---------------------------------------------------------------------------------------------
// Keys and clicks

namespace {

bool IsCtrlKey(int key)
{
    switch (key) {
    case Qt::Key_B: case Qt::Key_Q: case Qt::Key_E: case Qt::Key_C: case Qt::Key_X: case Qt::Key_V:
    case Qt::Key_A: case Qt::Key_Z: case Qt::Key_Y: case Qt::Key_R: case Qt::Key_G: case Qt::Key_F:
    case Qt::Key_K: case Qt::Key_L: case Qt::Key_M: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_W:
        return true;
    default:
        return false;
    }
}

bool IsAltKey(int key)
{
    return key == Qt::Key_G || key == Qt::Key_C || key == Qt::Key_B;
}

bool IsArrowKey(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

} // namespace

bool CQDView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != editor_ && watched != editor_->viewport())
        return CEditorView::eventFilter(watched, event);
    RelayToInfoTip(event);
    // The view's own keys win over the frame's shortcuts (Ctrl+Y is redo here, not the frame's
    // find-all-references).
    if (ClaimShortcut(event, IsCtrlKey, IsAltKey))
        return true;
    const QEvent::Type type = event->type();
    switch (type) {
    case QEvent::KeyPress:
        return OnKeyPress(static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        return OnKeyRelease(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            OnLeftButtonUp();
        break;
    case QEvent::MouseMove:
        if (watched == editor_->viewport())
            OnHover(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::FocusOut:
        // The editing component closes its completion list when the keys go elsewhere (a dialog,
        // another pane); the description of the list's item is the frame's and must go as well,
        // or it stays over whatever took the keys.
        if (watched == editor_)
            HideItemDescription();
        break;
    default:
        break;
    }
    return CEditorView::eventFilter(watched, event);
}

bool CQDView::OnKeyPress(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    const int key = event->key();
    if (alt && !ctrl && IsAltKey(key)) {
        if (key == Qt::Key_G)
            GotoDefinition();
        return true;
    }
    if (!ctrl || !IsCtrlKey(key))
        return false;
    CMainFrame* frame = EditorFrame();
    switch (key) {
    case Qt::Key_C: OnCommand(ID_EDIT_COPY); break;
    case Qt::Key_X: OnCommand(ID_EDIT_CUT); break;
    case Qt::Key_V: OnCommand(ID_EDIT_PASTE); break;
    case Qt::Key_A: OnCommand(ID_EDIT_SELECT_ALL); break;
    case Qt::Key_Z: OnCommand(ID_EDIT_UNDO); break;
    case Qt::Key_Y:
    case Qt::Key_R: OnCommand(ID_EDIT_REDO); break;
    case Qt::Key_G:
        if (frame)
            frame->OnGotoLine();
        break;
    case Qt::Key_F:
        if (frame)
            frame->OnCommand(ID_EDIT_FIND);
        break;
    case Qt::Key_K: CommentLines(); break;
    case Qt::Key_L: UncommentLines(); break;
    case Qt::Key_M: OnCommand(ID_EDIT_TOGGLEFOLDALL); break;
    // With an empty history the key does nothing, not even a word step.
    case Qt::Key_Left: OnNavigateBack(); break;
    case Qt::Key_Right: OnNavigateForward(); break;
    case Qt::Key_W: FindReferences(); break;
    default: break; // B, Q, E: swallowed
    }
    return true;
}

bool CQDView::OnKeyRelease(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
        UpdateStatusPanes();
        ShowCompletion();
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        HideItemDescription();
        return false;
    case Qt::Key_F2:
        OnCommand(ID_QD_TYPESETTING);
        return true;
    case Qt::Key_Escape:
        editor_->Call(Sci::SCI_AUTOCCANCEL);
        return false;
    case Qt::Key_F3:
        if (CDiaTViewFind* find = FindDialog())
            find->FindNextInActiveView();
        if (CMainFrame* frame = EditorFrame())
            frame->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_F4:
        FindReferences();
        return true;
    default:
        if (IsArrowKey(event->key()))
            UpdateBraceHighlight();
        return false;
    }
}

void CQDView::UpdateBraceHighlight()
{
    if (editor_->Call(Sci::SCI_GETSELECTIONEMPTY))
        MatchBraces(0);
    else
        editor_->Call(Sci::SCI_BRACEBADLIGHT, static_cast<unsigned long>(-1));
}

void CQDView::OnLeftButtonUp()
{
    UpdateStatusPanes();
    editor_->Call(Sci::SCI_AUTOCCANCEL);
    HideItemDescription();
    UpdateBraceHighlight();
    HighlightSameWord();
}

// ---------------------------------------------------------------------------------------------
// Comments

void CQDView::CommentLines()
{
    CommentOrUncomment(true);
}

void CQDView::UncommentLines()
{
    CommentOrUncomment(false);
}

void CQDView::CommentOrUncomment(bool comment)
{
    CScintillaWnd* e = editor_;
    long s = e->Call(Sci::SCI_GETSELECTIONSTART);
    long end = e->Call(Sci::SCI_GETSELECTIONEND);
    const bool caretAtStart = e->Call(Sci::SCI_GETCURRENTPOS) < end;
    const int first = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(s)));
    int last = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(end)));
    // A selection that ends at the start of a later line leaves that line alone.
    if (last > first && end == e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(last)))
        --last;
    e->Call(Sci::SCI_BEGINUNDOACTION);
    for (int line = first; line <= last; ++line) {
        const long start = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        const long lineEnd = e->Call(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
        if (lineEnd - start > kMaxLineBytes - 1) {
            QuvMessageBox(QStringLiteral("单行的代码长度超过了Quv限定的最大值(%1)!").arg(kMaxLineBytes));
            e->Call(Sci::SCI_ENDUNDOACTION);
            return;
        }
        if (lineEnd == start)
            continue;
        if (comment) {
            e->CallText(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(start), "--");
            end += 2;
            if (line == first)
                s += 2;
            continue;
        }
        const QByteArray text = Range(start, lineEnd);
        int blanks = 0;
        while (blanks < text.size() && text[blanks] == ' ')
            ++blanks;
        if (text.mid(blanks, 2) != "--")
            continue;
        const long at = start + blanks;
        ReplaceRange(at, at + 2, QByteArray());
        // Only the removed bytes that stood before a selection end move it: a selection starting
        // at the line's start stays there.
        const auto removedBefore = [at](long position) { return std::clamp(position - at, 0L, 2L); };
        end -= removedBefore(end);
        if (line == first)
            s -= removedBefore(s);
    }
    if (caretAtStart)
        e->Call(Sci::SCI_SETSEL, static_cast<unsigned long>(end), s);
    else
        e->Call(Sci::SCI_SETSEL, static_cast<unsigned long>(s), end);
    e->Call(Sci::SCI_ENDUNDOACTION);
    UpdateCaretStatus();
}

// ---------------------------------------------------------------------------------------------
// Symbol lookup

QByteArray CQDView::SelectionOrWord(long position) const
{
    const long s = editor_->Call(Sci::SCI_GETSELECTIONSTART);
    const long e = editor_->Call(Sci::SCI_GETSELECTIONEND);
    if (e - s >= 1 && e - s < kMaxLineBytes)
        return Range(s, e);
    const QByteArray word = WordAround(position);
    return word.size() >= kMaxLineBytes ? QByteArray() : word;
}

void CQDView::GotoDefinition()
{
    CMainFrame* frame = EditorFrame();
    CDocManager* docs = CDocManager::Instance();
    if (!frame || !docs)
        return;
    const long caret = editor_->Call(Sci::SCI_GETCURRENTPOS);
    const QString name = RemoveLeadingOperators(QString::fromUtf8(SelectionOrWord(caret)), false).trimmed();
    if (name.isEmpty())
        return;
    QString path;
    const int line = FindSymbolDefinition(name, path);
    if (line < 0)
        return;
    const int caretLine = static_cast<int>(editor_->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)));
    const long lineStart = editor_->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(caretLine));
    const long lineEnd = editor_->Call(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(caretLine));
    frame->BackStack().append({caretLine, static_cast<int>(caret - lineStart), static_cast<int>(lineEnd - lineStart),
                               editor_->GetFilePath()});
    docs->ActivateDocument(path);
    if (auto* view = qobject_cast<CQDView*>(docs->GetScriptView(path)))
        view->GotoLineAndSelect(line, name);
}

void CQDView::FindReferences()
{
    CMainFrame* frame = EditorFrame();
    if (!frame)
        return;
    QList<FindResult>& results = frame->FindResults();
    results.clear();
    const long caret = editor_->Call(Sci::SCI_GETCURRENTPOS);
    const QByteArray word = QString::fromUtf8(SelectionOrWord(caret - 1)).trimmed().toUtf8();
    CDocManager* docs = CDocManager::Instance();
    for (const QString& path : ProjectSourceFiles(g_strProjectDir)) {
        // A file shown in an editor is searched as the editor holds it; the others as they are
        // on disk. A file that cannot be read is passed over.
        CEditorView* view = docs ? docs->FindView(path, DocumentKind::Script) : nullptr;
        if (!view && docs)
            view = docs->FindView(path, DocumentKind::Layout);
        QByteArray text;
        if (view)
            text = view->Editor()->Text();
        else if (!ReadSourceText(path, &text))
            continue;
        results.append(FindOccurrences(text, word, path));
    }
    frame->ShowFindResults();
}

// ---------------------------------------------------------------------------------------------
// Hover help and item descriptions

namespace {

const QString kLabelDescription = QStringLiteral("函数说明:");
const QString kLabelExample = QStringLiteral("调用例子:");

// Each line but the last trimmed and followed by "\n"; the last one trimmed or left as it is.
QString LineByLine(const QString& text, bool trimLast)
{
    const QStringList pieces = text.split(QLatin1Char('\n'));
    QString out;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        out += pieces[i].trimmed() + QLatin1Char('\n');
    out += trimLast ? pieces.last().trimmed() : pieces.last();
    return out;
}

// The prototype section, "\n\n", and the description section line by line, of a text whose
// section marks are gone.
QString HelpHead(const QString& text)
{
    const qsizetype d = text.indexOf(kLabelDescription);
    const qsizetype x = text.indexOf(kLabelExample, std::max<qsizetype>(d, 0));
    const qsizetype protoEnd = d >= 0 ? d : (x >= 0 ? x : text.size());
    QString out = text.left(protoEnd).trimmed() + QStringLiteral("\n\n");
    if (d >= 0)
        out += LineByLine((x >= 0 ? text.mid(d, x - d) : text.mid(d)).trimmed(), false);
    return out;
}

bool IsHoverWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 128 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || c == '.';
}

} // namespace

QString HoverHelpText(const QString& example)
{
    return HelpHead(WithoutSectionMarks(example));
}

QString CompletionItemText(const QString& example)
{
    const QString text = WithoutSectionMarks(example);
    QString out = HelpHead(text) + QStringLiteral("\n\n");
    const qsizetype x = text.indexOf(kLabelExample, std::max<qsizetype>(text.indexOf(kLabelDescription), 0));
    if (x < 0)
        return out;
    const QString section = text.mid(x);
    const qsizetype lf = section.indexOf(QLatin1Char('\n'));
    out += section.left(lf < 0 ? section.size() : lf).trimmed() + QLatin1Char('\n');
    if (lf >= 0)
        out += LineByLine(section.mid(lf + 1), true);
    return out;
}

QByteArray HoverWordAt(const QByteArray& line, int column)
{
    if (column < 0 || column >= line.size() || !IsHoverWordByte(line[column]))
        return QByteArray();
    int start = column;
    while (start > 0 && IsHoverWordByte(line[start - 1]))
        --start;
    int end = column + 1;
    while (end < line.size() && IsHoverWordByte(line[end]))
        ++end;
    return line.mid(start, end - start);
}

void CQDView::SetHoverTip(const QString& text)
{
    SuperTooltipInfo info;
    info.window = editor_;
    info.width = 1024;
    // The catalogue's text is shown as it is, not read as markup.
    info.header = EscapeMarkup(text);
    info.body = QStringLiteral(" ");
    info.key = 112;
    info.keyWParam = 0;
    info.colourBegin = 0xFFFFFF;
    info.colourMiddle = 0xFBF6F2;
    info.colourEnd = 0xEFDACA;
    info.textColour = 0x4C4C4C;
    tooltip_->mode = 0;
    tooltip_->AddTool(info);
}

void CQDView::OnHover(const QPoint& position)
{
    if (CXInfoTipDebug* debugTip = FrameDebugTip())
        debugTip->ForgetTool(editor_);
    tooltip_->RemoveAllTools();
    CScintillaWnd* e = editor_;
    const long at = e->Call(Sci::SCI_POSITIONFROMPOINT, static_cast<unsigned long>(position.x()), position.y());
    const int line = static_cast<int>(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(at)));
    if (e->LineLength(line) >= kMaxLineBytes)
        return;
    const long start = e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const QByteArray word = HoverWordAt(e->LineText(line), static_cast<int>(at - start));
    if (word.isEmpty())
        return;
    const QString name = QString::fromUtf8(word);
    CMainFrame* frame = EditorFrame();
    if (frame && frame->m_bDebugging.load() && frame->Services().variableValue) {
        const QString value = frame->Services().variableValue(name);
        if (!value.isEmpty())
            if (CXInfoTipDebug* debugTip = FrameDebugTip())
                debugTip->AddTool(editor_, value);
    }
    const QString example = g_apiMng.FindApiExample(name);
    if (!example.isEmpty())
        SetHoverTip(HoverHelpText(example));
}

void CQDView::DescribeCompletionItem(const QByteArray& item)
{
    if (item.isEmpty() || item == describedItem_)
        return;
    describedItem_ = item.left(kMaxLineBytes);
    CXInfoTip* tip = FrameInfoTip();
    if (tip)
        tip->RemoveTool(this);
    tooltip_->RemoveAllTools();
    const QString example = g_apiMng.FindApiExample(QString::fromUtf8(item));
    if (example.isEmpty() || !tip)
        return;
    tip->AddTool(this, CompletionItemText(example));
    tip->RelayEvent(QEvent::KeyRelease);
}

void CQDView::HideItemDescription()
{
    describedItem_.clear();
    if (CXInfoTip* tip = FrameInfoTip())
        tip->RemoveTool(this);
}
