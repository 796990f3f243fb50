#include "project/OutputWnd.h"

#include "core/CommandIds.h"
#include "core/ContextMenus.h"
#include "core/DialogRun.h"
#include "core/FolderHelper.h"
#include "core/LinkOpener.h"
#include "core/MessageBox.h"
#include "core/Readability.h"
#include "core/ProjectFile.h"
#include "core/StringConv.h"
#include "core/UiThread.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "project/QDVarListCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------------
// LogCat reading

// One run of the device log command. Made by each start and deleted by the stop, so a reader
// that ends late can never touch the list of a later start.
class LogcatReader : public QObject {
    Q_OBJECT
public:
    LogcatReader(const QString& program, QObject* parent) : QObject(parent)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        connect(&process_, &QProcess::readyRead, this, [this] {
            const QStringList lines = SplitLogcatChunk(pending_, process_.readAll());
            if (!lines.isEmpty())
                emit linesRead(lines);
        });
        connect(&process_, &QProcess::finished, this, [this] {
            QStringList lines = SplitLogcatChunk(pending_, process_.readAll());
            if (!pending_.isEmpty())
                lines << DecodeLogcatLine(pending_);
            pending_.clear();
            if (!lines.isEmpty())
                emit linesRead(lines);
        });
        if (!program.isEmpty())
            process_.start(program, {QStringLiteral("shell"), QStringLiteral("logcat"), QStringLiteral("-s"), QStringLiteral("DEBUG")},
                           QIODevice::ReadOnly);
    }
    ~LogcatReader() override
    {
        process_.disconnect(this);
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

signals:
    void linesRead(const QStringList& lines);

private:
    QProcess process_;
    QByteArray pending_;
};

QString DecodeLogcatLine(const QByteArray& line)
{
    if (line.contains("LUA_ERRRUN"))
        return AnsiToWide(line.toStdString());
    return Utf8ToWide(line);
}

QStringList SplitLogcatChunk(QByteArray& pending, const QByteArray& chunk)
{
    pending += chunk;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n', start)) {
        qsizetype end = nl;
        if (end > start && pending[end - 1] == '\r')
            --end;
        lines << DecodeLogcatLine(pending.mid(start, end - start));
        start = nl + 1;
    }
    pending.remove(0, start);
    return lines;
}

// ---------------------------------------------------------------------------------------------
// CQDListCtrl

namespace {

class RowColourDelegate : public QStyledItemDelegate {
public:
    explicit RowColourDelegate(CQDListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const CQDListCtrl::RowColours c = list_->ShownRowColours(index.row());
        option->palette.setColor(QPalette::Text, c.text);
        option->palette.setColor(QPalette::HighlightedText, c.selectedText);
    }

private:
    CQDListCtrl* list_;
};

const QColor kLinkColour(205, 55, 0);
const QColor kRowColour(0, 128, 0);

} // namespace

CQDListCtrl::CQDListCtrl(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setItemDelegate(new RowColourDelegate(this));
}

void CQDListCtrl::AddLink(int row, const QString& path, int kind)
{
    if (linkCount_ >= kMaxLinks)
        return;
    OutputLinkEntry& e = links_[static_cast<size_t>(linkCount_)];
    e.row = row;
    e.path = path.left(259);
    e.kind = kind;
    ++linkCount_;
}

void CQDListCtrl::ClearLinks()
{
    links_.fill(OutputLinkEntry{});
    linkCount_ = 0;
}

QColor CQDListCtrl::GetRowTextColor(int row) const
{
    if (!linkColouring_)
        return palette().color(QPalette::Text);
    for (int i = 0; i < linkCount_; ++i)
        if (links_[static_cast<size_t>(i)].row == row)
            return kLinkColour;
    return kRowColour;
}

CQDListCtrl::RowColours CQDListCtrl::ShownRowColours(int row) const
{
    // A row keeps its colour where the skin's background lets it be read; a selected row shows
    // the selection's text colour, since a red or green row on the selection's blue is not.
    const QPalette& p = palette();
    return {ReadableOn(GetRowTextColor(row), p.color(QPalette::Base)),
            ReadableOn(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight))};
}

void CQDListCtrl::TrackHotRow(const QPoint& viewportPos)
{
    const QModelIndex index = indexAt(viewportPos);
    hotRow_ = index.isValid() ? index.row() : -1;
}

void CQDListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    TrackHotRow(event->position().toPoint());
    QListWidget::mouseMoveEvent(event);
}

void CQDListCtrl::mousePressEvent(QMouseEvent* event)
{
    TrackHotRow(event->position().toPoint());
    QListWidget::mousePressEvent(event);
}

void CQDListCtrl::leaveEvent(QEvent* event)
{
    hotRow_ = -1;
    QListWidget::leaveEvent(event);
}

void CQDListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // A mouse's menu event comes through the viewport, in its coordinates; a key's to the list.
    TrackHotRow(event->reason() == QContextMenuEvent::Mouse ? event->pos() : viewport()->mapFrom(this, event->pos()));
    event->ignore(); // the pane shows the menu of its active tab
}

void CQDListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    emit rowDoubleClicked(index.isValid() ? item(index.row())->text() : QString());
    QListWidget::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------------------------
// COutputWnd

COutputWnd::COutputWnd(Hooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("outputPane"));
    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setMovable(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);

    const auto makeList = [this](const char* name) {
        auto* list = new CQDListCtrl(this);
        list->setObjectName(QLatin1String(name));
        list->SetLinkColouring(true);
        connect(list, &CQDListCtrl::rowDoubleClicked, this, &COutputWnd::JumpToRow);
        return list;
    };
    output_ = makeList("outputList");
    find_ = makeList("findList");
    logcat_ = makeList("logcatList");

    auto* variables = new CQDVarListCtrl(this);
    variables->setObjectName(QStringLiteral("variableList"));
    variables_ = variables;

    tabs_->addTab(output_, QStringLiteral("输出信息"));
    tabs_->addTab(variables, QStringLiteral("变量查看"));
    tabs_->addTab(find_, QStringLiteral("查找"));
    tabs_->addTab(logcat_, QStringLiteral("LogCat"));
}

COutputWnd::~COutputWnd()
{
    delete reader_;
}

void COutputWnd::SetVariableList(QWidget* list)
{
    if (!list)
        return;
    const int index = variables_ ? tabs_->indexOf(variables_) : -1;
    const int position = index >= 0 ? index : 1;
    if (index >= 0) {
        tabs_->removeTab(index);
        variables_->deleteLater();
    }
    variables_ = list;
    tabs_->insertTab(position, list, QStringLiteral("变量查看"));
}

void COutputWnd::ActivateTab(int id)
{
    QWidget* page = id == kOutputTab ? output_ : id == kVariableTab ? variables_.data() : id == kFindTab ? find_
                  : id == kLogcatTab ? logcat_ : nullptr;
    if (page)
        tabs_->setCurrentWidget(page);
}

int COutputWnd::ActiveTab() const
{
    QWidget* page = tabs_->currentWidget();
    if (page == output_)
        return kOutputTab;
    if (page == find_)
        return kFindTab;
    if (page == logcat_)
        return kLogcatTab;
    return page && page == variables_ ? kVariableTab : 0;
}

void COutputWnd::RunInOrder(std::function<void()> work)
{
    // Work from any thread runs on the interface thread in the order it was handed in: while
    // queued work is pending, work of the interface thread queues behind it.
    if (IsUiThread() && pending_.load() == 0) {
        work();
        return;
    }
    ++pending_;
    QMetaObject::invokeMethod(this, [this, work = std::move(work)] {
        --pending_;
        work();
    }, Qt::QueuedConnection);
}

void COutputWnd::AddOutputLine(const QString& text, bool link, const QString& path, int kind)
{
    RunInOrder([this, text, link, path, kind] { AddOutputLineNow(text, link, path, kind); });
}

void COutputWnd::AddOutputLineNow(const QString& text, bool link, const QString& path, int kind)
{
    const int row = output_->count();
    output_->addItem(text);
    if (link) {
        output_->AddLink(row, path, kind);
        output_->viewport()->update();
    }
    output_->scrollToBottom();
}

void COutputWnd::ClearOutputAndFind()
{
    RunInOrder([this] {
        output_->clear();
        output_->ClearLinks();
        find_->clear();
    });
}

void COutputWnd::FillFindResults(const QList<FindResult>& results)
{
    RunInOrder([this, results] {
        find_->clear();
        ActivateTab(kFindTab);
        for (const FindResult& r : results)
            find_->addItem(FindResultRow(r.line + 1, QString::fromUtf8(r.text.trimmed()), r.path));
        find_->scrollToBottom();
    });
}

void COutputWnd::AddLogcatText(const QString& text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    RunInOrder([this, lines] { AddLogcatLines(lines); });
}

void COutputWnd::AddLogcatLines(const QStringList& lines)
{
    logcat_->addItems(lines);
    logcat_->scrollToBottom();
}

// ---------------------------------------------------------------------------------------------
// Commands

bool COutputWnd::IsCommandEnabled(int id) const
{
    switch (id) {
    case ID_OUTPUT_COPY: return output_->HotRow() >= 0;
    case ID_OUTPUT_SAVE:
    case ID_OUTPUT_CLEAR: return output_->count() > 0;
    case ID_FIND_JUMP:
    case ID_FIND_COPY: return find_->currentRow() >= 0 && !find_->selectedItems().isEmpty();
    case ID_FIND_CLEAR: return find_->count() > 0;
    case ID_LOGCAT_START: return reader_ == nullptr;
    case ID_LOGCAT_STOP: return reader_ != nullptr;
    case ID_LOGCAT_CLEAR: return true;
    default: return false;
    }
}

void COutputWnd::OnCommand(int id)
{
    if (!IsCommandEnabled(id))
        return;
    switch (id) {
    case ID_OUTPUT_COPY: CopyRow(output_); break;
    case ID_OUTPUT_SAVE: SaveOutputToFile(); break;
    case ID_OUTPUT_CLEAR:
        output_->clear();
        output_->ClearLinks();
        break;
    case ID_FIND_JUMP: OnJumpToReference(); break;
    case ID_FIND_COPY: CopyRow(find_); break;
    case ID_FIND_CLEAR: find_->clear(); break;
    case ID_LOGCAT_START: StartLogcat(); break;
    case ID_LOGCAT_STOP: StopLogcat(); break;
    case ID_LOGCAT_CLEAR: ClearLogcat(); break;
    default: break;
    }
}

QMenu* COutputWnd::CreateContextMenu(QWidget* parent)
{
    struct Entry {
        int id; // 0: separator
        const char* text;
    };
    std::vector<Entry> entries;
    int resource = 0;
    switch (ActiveTab()) {
    case kOutputTab:
        resource = 473;
        entries = {{ID_OUTPUT_COPY, "复制(&C)"}, {ID_OUTPUT_SAVE, "保存到txt文件(&S)"}, {0, nullptr}, {ID_OUTPUT_CLEAR, "清空(&E)"}};
        break;
    case kFindTab:
        resource = 485;
        entries = {{ID_FIND_JUMP, "跳至引用(&J)"}, {ID_FIND_COPY, "复制(&C)"}, {ID_FIND_CLEAR, "全部清空(&D)"}};
        break;
    case kLogcatTab:
        resource = 537;
        entries = {{ID_LOGCAT_START, "开户LogCat日志"}, {ID_LOGCAT_STOP, "关闭LogCat日志"}, {ID_LOGCAT_CLEAR, "清空日志"}};
        break;
    default:
        // The variable list brings its own menu.
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    menu->setObjectName(ContextMenuName(resource).isEmpty() ? QStringLiteral("menu%1").arg(resource) : ContextMenuName(resource));
    for (const Entry& e : entries) {
        if (e.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(e.text));
        a->setData(e.id);
        a->setEnabled(IsCommandEnabled(e.id));
        const int id = e.id;
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    return menu;
}

void COutputWnd::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = CreateContextMenu(this);
    if (!menu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void COutputWnd::CopyRow(CQDListCtrl* list)
{
    const int row = list->currentRow();
    if (row < 0 || row >= list->count())
        return;
    if (QClipboard* clipboard = QApplication::clipboard())
        clipboard->setText(list->item(row)->text().trimmed());
}

WriteResult COutputWnd::WriteOutputFile(const QString& path) const
{
    QString text;
    for (int i = 0; i < output_->count(); ++i)
        text += output_->item(i)->text() + QStringLiteral("\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
    return WriteFileAtomically(path, bytes);
}

void COutputWnd::SaveOutputToFile()
{
    const std::shared_ptr<const ProjectSnapshot> project = CurrentProject();
    const QString proposed = project->loaded ? project->projectName + QStringLiteral(".txt") : QStringLiteral("未命名.txt");
    QString path;
    if (hooks_.chooseSaveFile) {
        path = hooks_.chooseSaveFile(proposed);
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setNameFilter(QStringLiteral("QD Saved Files (*.txt)"));
        dialog.selectFile(proposed);
        if (DialogAccepted(dialog) && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    if (path.isEmpty())
        return;
    if (const WriteResult result = WriteOutputFile(path); result.failed()) {
        QuvMessageBox(QStringLiteral("保存文件失败: %1\n%2").arg(path, WriteFailureReason(path, result)));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    OpenLinkOrSay(url, hooks_.openUrl);
}

void COutputWnd::StartLogcat()
{
    if (reader_)
        return;
    AddLogcatText(QStringLiteral("开启LogCat日志功能..."));
    reader_ = new LogcatReader(hooks_.adbProgram ? hooks_.adbProgram() : QString(), this);
    connect(reader_, &LogcatReader::linesRead, this, &COutputWnd::AddLogcatLines);
}

void COutputWnd::StopLogcat()
{
    if (!reader_)
        return;
    AddLogcatText(QStringLiteral("关闭LogCat日志功能..."));
    delete reader_;
    reader_ = nullptr;
}

void COutputWnd::ClearLogcat()
{
    logcat_->clear();
    const QString program = hooks_.adbProgram ? hooks_.adbProgram() : QString();
    if (program.isEmpty())
        return;
    // The device's log is emptied in the background; ten seconds at most.
    auto* p = new QProcess(this);
    connect(p, &QProcess::finished, p, &QObject::deleteLater);
    connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            p->deleteLater();
    });
    QTimer::singleShot(10000, p, [p] { p->kill(); });
    p->start(program, {QStringLiteral("shell"), QStringLiteral("logcat"), QStringLiteral("-c")}, QIODevice::ReadOnly);
}

// ---------------------------------------------------------------------------------------------
// Jumps

void COutputWnd::JumpToRow(const QString& text)
{
    const std::shared_ptr<const ProjectSnapshot> project = CurrentProject();
    OutputLineTarget target = RecognizeOutputLine(text, project->projectDir, project->projectName);
    // A pause row names whatever file the device sent: as the pause itself, it leads only to a
    // script of the project, by the project's own path; any other row opens nothing.
    if (target.form == OutputLineForm::Paused)
        target.path = PausedScriptPath(target.path);
    const OutputJump jump = PlanOutputJump(target, project->platform == 1,
                                           [](const QString& p) { return QFileInfo::exists(p); });
    if (jump.editor != JumpEditor::None && hooks_.jump)
        hooks_.jump(jump);
}

void COutputWnd::OnJumpToReference()
{
    const int row = find_->currentRow();
    if (row < 0 || row >= find_->count())
        return;
    if (hooks_.hasFindHits && !hooks_.hasFindHits())
        return;
    const QString text = find_->item(row)->text();
    if (!text.startsWith(QStringLiteral("行号:")))
        return;
    const OutputLineTarget target = RecognizeOutputLine(text);
    // No test that the file exists: opening a missing file fails in the editor on its own.
    const OutputJump jump = PlanOutputJump(target, g_nPlatform.load() == 1, [](const QString&) { return true; });
    if (jump.editor != JumpEditor::None && hooks_.jump)
        hooks_.jump(jump);
}

#include "OutputWnd.moc"
