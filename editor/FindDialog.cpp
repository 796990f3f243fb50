#include "editor/FindDialog.h"

#include "core/MainFrame.h"
#include "core/ProjectState.h"
#include "core/Settings.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/QDView.h"
#include "editor/References.h"
#include "editor/ScintillaWnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using Sci = QsciScintillaBase;

namespace {

CDiaTViewFind* s_dialog = nullptr;

const QString kSection = QStringLiteral("Found/Replace");
constexpr int kHistoryEntries = 15;
constexpr int kMaxSelection = 1024;

void SelectRange(CScintillaWnd* editor, long start, long end)
{
    editor->Call(Sci::SCI_SETSEL, static_cast<unsigned long>(start), end);
}

// Moves the text to the front of the history (an entry already there swaps places with the first).
void Remember(QStringList& history, const QString& text)
{
    if (text.isEmpty())
        return;
    const qsizetype at = history.indexOf(text);
    if (at > 0)
        history.swapItemsAt(0, at);
    else if (at < 0)
        history.prepend(text);
}

void StoreHistory(const QStringList& history, const QString& countKey, const QString& entryKey)
{
    // A text with a line break cannot be stored as a setting: it stays out of the stored list.
    QStringList stored;
    for (const QString& entry : history)
        if (!entry.contains(QLatin1Char('\n')) && !entry.contains(QLatin1Char('\r')) && stored.size() < kHistoryEntries)
            stored.append(entry);
    WriteSetting(kSection, countKey, QString::number(stored.size()));
    for (qsizetype i = 0; i < stored.size(); ++i)
        WriteSetting(kSection, entryKey.arg(i), stored[i]);
}

bool HasEnding(const QString& path, const char* ending)
{
    return path.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
}

// The editor of a result's file, brought to the front (opened when no editor shows it); null for
// a file of another kind, or a ".twin" file outside an Android project.
CEditorView* OpenResultView(const QString& path)
{
    CDocManager* docs = CDocManager::Instance();
    if (!docs)
        return nullptr;
    if (HasEnding(path, ".t"))
        return docs->GetScriptView(path);
    if (HasEnding(path, ".xml") || (HasEnding(path, ".twin") && g_nPlatform.load() == 1))
        return docs->GetXmlView(path);
    return nullptr;
}

// Selects a result in the editor that now shows its file. A file opened from disk is formatted as
// it opens, which can move the match: then the first match on the result's line is selected.
void SelectMatch(CScintillaWnd* editor, const FindResult& result, const QByteArray& needle, const SearchOptions& options)
{
    const QByteArray text = editor->Text();
    if (MatchesAt(text, result.start, needle, options)) {
        SelectRange(editor, result.start, result.end);
        return;
    }
    const long lineStart = editor->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(std::max(0, result.line)));
    const qsizetype at = FindNextMatch(text, needle, lineStart, options);
    if (at >= 0 && editor->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(at)) == result.line)
        SelectRange(editor, at, at + needle.size());
}

} // namespace

CDiaTViewFind* FindDialog()
{
    return s_dialog;
}

// ---------------------------------------------------------------------------------------------
// Searches of one editor and of files

bool FindAllInEditor(CScintillaWnd* editor, const QByteArray& needle, const SearchOptions& options,
                     QList<FindResult>& results)
{
    const QByteArray text = editor->Text();
    for (qsizetype at : FindMatches(text, needle, options)) {
        const int line = static_cast<int>(editor->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(at)));
        if (editor->LineLength(line) >= kMaxSelection)
            return false;
        results.append({editor->GetFilePath(), editor->LineText(line), line, static_cast<int>(at),
                        static_cast<int>(at + needle.size())});
    }
    return true;
}

void ReplaceNextInEditor(CScintillaWnd* editor, const QByteArray& needle, const QByteArray& replacement,
                         const SearchOptions& options)
{
    const long selStart = editor->Call(Sci::SCI_GETSELECTIONSTART);
    const long selEnd = editor->Call(Sci::SCI_GETSELECTIONEND);
    // The selection is replaced when it is what the search finds, in whatever letter case.
    if (selEnd - selStart == needle.size()) {
        const QByteArray text = editor->Text();
        if (MatchesAt(text, selStart, needle, options))
            editor->CallText(Sci::SCI_REPLACESEL, 0, replacement.constData());
    }
    const QByteArray text = editor->Text();
    const qsizetype next = FindNextMatch(text, needle, editor->Call(Sci::SCI_GETCURRENTPOS), options);
    if (next < 0) {
        editor->Call(Sci::SCI_GOTOPOS, 0);
        return;
    }
    editor->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(next));
    SelectRange(editor, next, next + needle.size());
}

int ReplaceAllInEditor(CScintillaWnd* editor, const QByteArray& needle, const QByteArray& replacement,
                       const SearchOptions& options)
{
    int count = 0;
    QByteArray text = editor->Text();
    for (qsizetype at = FindNextMatch(text, needle, 0, options); at >= 0;
         at = FindNextMatch(text, needle, at + replacement.size(), options)) {
        editor->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(at));
        SelectRange(editor, at, at + needle.size());
        editor->CallText(Sci::SCI_REPLACESEL, 0, replacement.constData());
        text.replace(at, needle.size(), replacement);
        ++count;
    }
    return count;
}

QList<FindResult> FindInFiles(const QStringList& files, const QByteArray& needle, const SearchOptions& options)
{
    QList<FindResult> out;
    for (const QString& path : files) {
        QByteArray text;
        if (ReadSourceText(path, &text))
            out.append(FindInText(text, needle, path, options));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The dialog

CDiaTViewFind::CDiaTViewFind(CMainFrame* frame) : QDialog(frame, Qt::Tool), frame_(frame)
{
    setObjectName(QStringLiteral("dialog314"));
    setWindowTitle(QStringLiteral("查找/替换"));
    setModal(false);
    findBox_ = new QComboBox(this);
    findBox_->setObjectName(QStringLiteral("findBox"));
    replaceBox_ = new QComboBox(this);
    replaceBox_->setObjectName(QStringLiteral("replaceBox"));
    for (QComboBox* box : {findBox_, replaceBox_}) {
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumWidth(300);
    }
    matchCaseBox_ = new QCheckBox(QStringLiteral("大小写匹配"), this);
    matchCaseBox_->setObjectName(QStringLiteral("matchCase"));
    wholeWordBox_ = new QCheckBox(QStringLiteral("全字匹配"), this);
    wholeWordBox_->setObjectName(QStringLiteral("wholeWord"));
    scopeBox_ = new QComboBox(this);
    scopeBox_->setObjectName(QStringLiteral("scope"));

    auto* fields = new QVBoxLayout;
    fields->addWidget(new QLabel(QStringLiteral("查找内容:"), this));
    fields->addWidget(findBox_);
    fields->addWidget(new QLabel(QStringLiteral("替换为:"), this));
    fields->addWidget(replaceBox_);
    auto* options = new QGroupBox(QStringLiteral("查找选项"), this);
    auto* optionGrid = new QGridLayout(options);
    optionGrid->addWidget(matchCaseBox_, 0, 0);
    optionGrid->addWidget(new QLabel(QStringLiteral("查找范围:"), options), 0, 1);
    optionGrid->addWidget(scopeBox_, 0, 2);
    optionGrid->addWidget(wholeWordBox_, 1, 0);
    fields->addWidget(options);

    auto* buttons = new QVBoxLayout;
    const auto addButton = [&](const QString& text, const char* name, void (CDiaTViewFind::*slot)()) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    findNextButton_ = addButton(QStringLiteral("查找下一个"), "findNext", &CDiaTViewFind::OnFindNext);
    addButton(QStringLiteral("查找全部"), "findAll", &CDiaTViewFind::OnFindAll);
    addButton(QStringLiteral("替换"), "replace", &CDiaTViewFind::OnReplace);
    addButton(QStringLiteral("全部替换"), "replaceAll", &CDiaTViewFind::OnReplaceAll);
    addButton(QStringLiteral("退出"), "exit", &QDialog::hide);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    scopeBox_->addItems({QStringLiteral("当前文档"), QStringLiteral("所有打开文档"), QStringLiteral("当前项目")});
    scopeBox_->setCurrentIndex(CurrentDocument);
    LoadHistory();
    s_dialog = this;
}

CDiaTViewFind::~CDiaTViewFind()
{
    if (s_dialog == this)
        s_dialog = nullptr;
}

QList<FindResult>& CDiaTViewFind::Results()
{
    return frame_->FindResults();
}

void CDiaTViewFind::ShowFind()
{
    if (isVisible())
        TakeSelection();
    else
        show(); // the show takes the selection
    move(frame_->geometry().center() - rect().center());
    raise();
    activateWindow();
}

void CDiaTViewFind::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TakeSelection();
}

void CDiaTViewFind::LoadHistory()
{
    findHistory_.clear();
    replaceHistory_.clear();
    const QString find = findBox_->currentText();
    const QString replace = replaceBox_->currentText();
    findBox_->clear();
    replaceBox_->clear();
    const int findCount = ReadSetting(kSection, QStringLiteral("FoundNum")).toInt();
    for (int i = 0; i < findCount; ++i) {
        const QString value = ReadSetting(kSection, QStringLiteral("Found[%1]").arg(i));
        if (!value.isEmpty() && !findHistory_.contains(value))
            findHistory_.append(value);
    }
    const int replaceCount = ReadSetting(kSection, QStringLiteral("ReplaceNum")).toInt();
    for (int i = 0; i < replaceCount; ++i) {
        const QString value = ReadSetting(kSection, QStringLiteral("Replace[%1]").arg(i));
        if (!value.isEmpty())
            replaceHistory_.append(value);
    }
    findBox_->addItems(findHistory_);
    replaceBox_->addItems(replaceHistory_);
    findBox_->setEditText(find);
    replaceBox_->setEditText(replace);
}

CEditorView* CDiaTViewFind::ActiveView() const
{
    CDocManager* docs = CDocManager::Instance();
    return docs ? docs->ActiveEditorView() : nullptr;
}

QList<CEditorView*> CDiaTViewFind::OpenViews() const
{
    QList<CEditorView*> views;
    if (CDocManager* docs = CDocManager::Instance())
        for (DocumentKind kind : {DocumentKind::Script, DocumentKind::Layout})
            for (CChildFrame* child : docs->Documents(kind))
                views.append(child->GetEditorView());
    return views;
}

void CDiaTViewFind::TakeSelection()
{
    LoadHistory();
    CEditorView* view = ActiveView();
    if (view) {
        CScintillaWnd* e = view->Editor();
        const long start = e->Call(Sci::SCI_GETSELECTIONSTART);
        const long end = e->Call(Sci::SCI_GETSELECTIONEND);
        if (end - start < kMaxSelection) {
            if (end > start)
                findText_ = QString::fromUtf8(e->Text().mid(start, end - start));
            else if (qobject_cast<CQDView*>(view))
                findText_ = findHistory_.value(0);
            else
                findText_.clear();
            findBox_->setEditText(findText_);
        }
    }
    // The keys the author types next go into the find box, over its text; Enter there finds the
    // next match as the find button does.
    findBox_->setFocus(Qt::OtherFocusReason);
    findBox_->lineEdit()->selectAll();
}

void CDiaTViewFind::UpdateHistory()
{
    findNextButton_->setFocus(Qt::OtherFocusReason);
    Remember(findHistory_, findBox_->currentText());
    Remember(replaceHistory_, replaceBox_->currentText());
    StoreHistory(findHistory_, QStringLiteral("FoundNum"), QStringLiteral("Found[%1]"));
    StoreHistory(replaceHistory_, QStringLiteral("ReplaceNum"), QStringLiteral("Replace[%1]"));
}

void CDiaTViewFind::TakeControls()
{
    findText_ = findBox_->currentText();
    replaceText_ = replaceBox_->currentText();
    matchCase_ = matchCaseBox_->isChecked();
    wholeWord_ = wholeWordBox_->isChecked();
}

CEditorView* CDiaTViewFind::StartCommand()
{
    TakeControls();
    Results().clear();
    return findText_.isEmpty() ? nullptr : ActiveView();
}

SearchOptions CDiaTViewFind::Options() const
{
    return SearchOptionsFor(findText_, matchCase_, wholeWord_);
}

bool CDiaTViewFind::Search(Scope scope, bool withOptionsOnDisk)
{
    QList<FindResult>& results = Results();
    const QByteArray needle = findText_.toUtf8();
    const SearchOptions options = Options();
    if (scope == CurrentDocument)
        return FindAllInEditor(ActiveView()->Editor(), needle, options, results);
    QStringList shown;
    for (CEditorView* view : OpenViews()) {
        FindAllInEditor(view->Editor(), needle, options, results);
        shown.append(view->Editor()->GetFilePath());
    }
    if (scope == CurrentProject) {
        QStringList files;
        for (const QString& path : CollectProjectFiles(g_strProjectDir.get()))
            if (!shown.contains(path))
                files.append(path);
        // Find All honours the options on disk too; the stepping searches look for the text as it stands.
        SearchOptions disk = options;
        if (!withOptionsOnDisk)
            disk = SearchOptions{true, false, false};
        results.append(FindInFiles(files, needle, disk));
    }
    return true;
}

void CDiaTViewFind::VisitNext(bool replace)
{
    QList<FindResult>& results = Results();
    if (results.isEmpty())
        return;
    if (resultIndex_ >= results.size())
        resultIndex_ = 0;
    const FindResult result = results[resultIndex_];
    if (CEditorView* view = OpenResultView(result.path)) {
        view->GotoLine(result.line + 1);
        SelectMatch(view->Editor(), result, findText_.toUtf8(), Options());
        if (replace)
            ReplaceNextInEditor(view->Editor(), findText_.toUtf8(), replaceText_.toUtf8(), Options());
    }
    UpdateHistory();
    ++resultIndex_;
}

void CDiaTViewFind::OnFindNext()
{
    const auto scope = static_cast<Scope>(scopeBox_->currentIndex());
    if (!StartCommand())
        return;
    if (!Search(scope, false))
        return;
    VisitNext(false);
}

void CDiaTViewFind::FindNextInActiveView()
{
    findText_ = findBox_->currentText();
    Results().clear();
    if (findText_.isEmpty() || !ActiveView())
        return;
    if (Search(CurrentDocument, false))
        VisitNext(false);
}

void CDiaTViewFind::OnFindAll()
{
    const auto scope = static_cast<Scope>(scopeBox_->currentIndex());
    if (!StartCommand())
        return;
    const bool complete = Search(scope, true);
    // A search over the project is always shown and remembered: one that finds nothing empties
    // the list of the search before. The other scopes show only what they found.
    if (scope != CurrentProject && (Results().isEmpty() || (scope == CurrentDocument && !complete)))
        return;
    frame_->ShowFindResults();
    UpdateHistory();
}

void CDiaTViewFind::OnReplace()
{
    const auto scope = static_cast<Scope>(scopeBox_->currentIndex());
    CEditorView* view = StartCommand();
    if (!view)
        return;
    if (scope == CurrentDocument) {
        ReplaceNextInEditor(view->Editor(), findText_.toUtf8(), replaceText_.toUtf8(), Options());
        UpdateHistory();
        return;
    }
    Search(scope, false);
    VisitNext(true);
}

void CDiaTViewFind::OnReplaceAll()
{
    const auto scope = static_cast<Scope>(scopeBox_->currentIndex());
    CEditorView* view = StartCommand();
    if (!view)
        return;
    const QByteArray needle = findText_.toUtf8();
    const QByteArray replacement = replaceText_.toUtf8();
    const SearchOptions options = Options();
    switch (scope) {
    case CurrentDocument:
        ReplaceAllInEditor(view->Editor(), needle, replacement, options);
        UpdateHistory();
        return;
    case OpenDocuments:
        for (CEditorView* open : OpenViews())
            ReplaceAllInEditor(open->Editor(), needle, replacement, options);
        return;
    case CurrentProject:
        break;
    }
    // Every project file with a match is opened (an open editor is searched as it stands) and its
    // matches replaced there; the replacements stay unsaved.
    Search(CurrentProject, true);
    QStringList files;
    for (const FindResult& result : Results())
        if (!files.contains(result.path))
            files.append(result.path);
    for (const QString& path : files)
        if (CEditorView* target = OpenResultView(path))
            ReplaceAllInEditor(target->Editor(), needle, replacement, options);
    UpdateHistory();
}

void CDiaTViewFind::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FindNextInActiveView();
        if (isActiveWindow())
            findNextButton_->setFocus(Qt::OtherFocusReason);
        return;
    case Qt::Key_Escape:
        hide();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
