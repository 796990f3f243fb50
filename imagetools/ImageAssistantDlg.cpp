#include "imagetools/ImageAssistantDlg.h"

#include "core/DialogRun.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "core/MyProgressDlg.h"
#include "core/ScreenFit.h"
#include "device/SelRFDevices.h"
#include "imagetools/DictEditDlg.h"
#include "imagetools/EditImageDlg.h"
#include "imagetools/PickColorDlg.h"
#include "imagetools/ScreenSource.h"
#include "imagetools/SnapshotPage.h"
#include "platform/PrivateFolder.h"
#include "platform/Workers.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTextEdit>
#include <memory>
#include <mutex>

namespace {

// One snapshot's hand-over between its worker and the window. A worker that ends after the window
// stopped waiting (Esc) removes its own file: its picture is dropped.
struct ShotHandOver {
    QString path;
    std::mutex mutex;
    bool finished = false;
    bool ok = false;
    bool abandoned = false;

    void Finish(bool result)
    {
        std::lock_guard lock(mutex);
        finished = true;
        ok = result;
        if (abandoned)
            QFile::remove(path);
    }
    // After the busy bar: true when the worker has finished (its result stands); otherwise the
    // window stops waiting for it (Esc, which also ends the bar's operation).
    bool FinishedOrAbandon()
    {
        std::lock_guard lock(mutex);
        abandoned = !finished;
        return finished;
    }
};

bool IsEnterOrEsc(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
}

// A control that edits or shows text, read-only ones included: Ctrl+A selects its text there.
bool IsTextField(const QWidget* w)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w)
           || qobject_cast<const QAbstractSpinBox*>(w);
}

} // namespace

CMyImageAssistantDlg::CMyImageAssistantDlg(ImageAssistantHooks hooks, QWidget* parent)
    : QDialog(parent), hooks_(std::move(hooks))
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("图色助手"));
    setWindowIcon(QApplication::windowIcon());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    panel_ = new CMyButtonCollection(this);
    row->addWidget(panel_);

    pages_ = new QStackedWidget(this);
    snapshotArea_ = new QWidget(pages_);
    auto* area = new QHBoxLayout(snapshotArea_);
    area->setContentsMargins(2, 2, 2, 2);
    tabs_ = new CMyMFCTabCtrl(snapshotArea_);
    tabs_->setObjectName(QStringLiteral("1"));
    tabs_->pageMade = [this](CMyShowImageDlg* page) { SetUpPage(page); };
    area->addWidget(tabs_, 1);
    picker_ = new CMyPickColorDlg(this);
    area->addWidget(picker_);
    pages_->addWidget(snapshotArea_);
    dict_ = new CDictEditDlg(pages_);
    dict_->setWindowFlags(Qt::Widget);
    // The dictionary page asks for more room than a small screen has: there it scrolls.
    dictArea_ = new QScrollArea(pages_);
    dictArea_->setWidgetResizable(true);
    dictArea_->setFrameShape(QFrame::NoFrame);
    dictArea_->setFocusPolicy(Qt::NoFocus);
    dictArea_->setWidget(dict_);
    pages_->addWidget(dictArea_);
    editor_ = new CEditImageDlg(pages_);
    pages_->addWidget(editor_);
    row->addWidget(pages_, 1);
    editor_->SetPanel(panel_);
    dict_->editImage = [this](const QString& path) { EditPictureFile(path); };
    editor_->handToDictionary = [this](const QString& path) {
        ShowDictionaryPage();
        dict_->LoadImageFile(path);
        dict_->repaint();
    };
    panel_->UpdateEditToolStates();

    NewPage(QStringLiteral("快照#") + QString::number(tabs_->pageCounter++));
    // Room for the dictionary page where the screen has it; where it is too low, the page scrolls
    // up and down only.
    const QSize page = dictArea_->widget()->minimumSizeHint();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, dictArea_);
    const int panel = std::max(panel_->minimumWidth(), panel_->minimumSizeHint().width());
    resize(QSize(1100, 720).expandedTo(QSize(panel + page.width() + scrollBar, page.height())));
    FitWindowToScreen(this);
    // The window's keys act wherever the focus is in it, in pages and controls made later too
    // (snapshot pages come and go), and before the controls' own use of the keys, so the filter
    // is the application's and picks this window's keys out. It passes on every key it does not
    // own (see eventFilter).
    qApp->installEventFilter(this);
}

CMyImageAssistantDlg::~CMyImageAssistantDlg()
{
    qApp->removeEventFilter(this);
}

void CMyImageAssistantDlg::SetUpPage(CMyShowImageDlg* page)
{
    page->moveCursor = [this](int dx, int dy) { MoveCursorBy(dx, dy); };
    page->takePoint = [this](const QPoint& screenPos, int row) { picker_->TakePointIntoRow(screenPos, row); };
    page->makeDictionary = [this](const QString& path) {
        ShowDictionaryPage();
        dict_->LoadImageFile(path);
    };
    page->editPicture = [this](const QString& path) { EditPictureFile(path); };
}

CMyShowImageDlg* CMyImageAssistantDlg::NewPage(const QString& label)
{
    CMyShowImageDlg* page = tabs_->AddPage(label);
    page->resize(tabs_->currentWidget() ? tabs_->currentWidget()->size() : page->size());
    return page;
}

void CMyImageAssistantDlg::OpenSnapshotImage(const QString& path)
{
    if (g_bNewSnapshotPage.load()) {
        CMyShowImageDlg* page = NewPage(QStringLiteral("快照#") + QString::number(tabs_->pageCounter));
        tabs_->setCurrentWidget(page);
        ++tabs_->pageCounter;
        page->OpenPicture(path);
    } else if (CMyShowImageDlg* page = tabs_->ActivePage()) {
        page->OpenPicture(path);
    }
}

void CMyImageAssistantDlg::AddCapturePage(const QString& path)
{
    CMyShowImageDlg* page = NewPage(QStringLiteral("截取图 "));
    ++tabs_->pageCounter;
    tabs_->setCurrentIndex(tabs_->count() - 1);
    page->OpenPicture(path);
}

void CMyImageAssistantDlg::LoadLocalPicture()
{
    QString path;
    if (hooks_.chooseOpenFile)
        path = hooks_.chooseOpenFile();
    else
        path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("图片文件(*.bmp *.png)"));
    if (!path.isEmpty())
        AddCapturePage(path);
}

QString PhoneSnapshotFailureText(const QString& why)
{
    const QString failed = QStringLiteral("获取手机快照失败!");
    return why.isEmpty() ? failed : failed + u'\n' + why;
}

void CMyImageAssistantDlg::TakePhoneSnapshots()
{
    QString why;
    const QString folder = HandOffFolder(&why);
    if (folder.isEmpty() || !hooks_.fetchPhoneSnapshot) {
        QuvMessageBox(PhoneSnapshotFailureText(why));
        return;
    }
    const int count = g_nSnapshotCount.load();
    const int mode = g_nSnapshotMode.load();
    const int orientation = g_nHomeOrientation.load();
    for (int i = 0; i < count; ++i) {
        auto shot = std::make_shared<ShotHandOver>();
        shot->path = folder + QStringLiteral("/tempScreen-%1.bmp").arg(++shotSequence_);
        const WorkerDonePtr done = NewWorkerOperation();
        const auto fetch = hooks_.fetchPhoneSnapshot;
        StartWorker("phone snapshot", [shot, done, fetch, mode, orientation](std::stop_token) {
            const bool ok = fetch(shot->path, mode, orientation);
            shot->Finish(ok);
            done->Set();
        });
        CMyProgressDlg busy(done, this);
        busy.SetText(QStringLiteral("正在获取快照..."));
        busy.exec();
        if (!shot->FinishedOrAbandon())
            return; // Esc ends the count; this picture is dropped when it comes
        if (shot->ok)
            OpenSnapshotImage(shot->path);
        QFile::remove(shot->path);
    }
}

void CMyImageAssistantDlg::TakeCloudSnapshot(bool rememberDevice)
{
    const CloudServices& cloud = hooks_.cloud;
    if (!cloud.serList)
        return;
    const QString token = cloud.token ? cloud.token() : QString();
    const CloudPhoneList list = ParseCloudPhoneList(cloud.serList(token));
    if (!list.message.isEmpty()) {
        ShowCloudMessage(list.message);
        return;
    }
    if (list.serials.size() >= 2) {
        if (cloudSerial_.isEmpty() || !rememberDevice) {
            CSelRFDevices chooser(this);
            chooser.SetSerials(list.serials);
            if (!DialogAccepted(chooser))
                return;
            cloudSerial_ = chooser.GetSelectedId();
        }
    } else {
        cloudSerial_ = list.serials.first();
    }
    if (cloudSerial_.isEmpty())
        return;
    QString why;
    const QString folder = HandOffFolder(&why);
    if (folder.isEmpty()) {
        ShowCloudMessage(QStringLiteral("图片下载失败\r\n检查网络后重新下载\r\n%1").arg(why));
        return;
    }
    auto shot = std::make_shared<ShotHandOver>();
    shot->path = folder + QStringLiteral("/tempFile-%1.png").arg(++shotSequence_);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const WorkerDonePtr done = NewWorkerOperation();
    const QString serial = cloudSerial_;
    StartWorker("cloud snapshot", [shot, done, cancelled, cloud, token, serial](std::stop_token) {
        const bool ok = RunCloudSnapshot(cloud, token, serial, shot->path, *cancelled);
        shot->Finish(ok);
        done->Set();
    });
    CMyProgressDlg busy(done, this);
    busy.SetText(QStringLiteral("正在获取[ VM%1 ]设备图片,请耐心等候...").arg(serial));
    busy.exec();
    if (!shot->FinishedOrAbandon()) {
        cancelled->store(true); // the worker ends on its next pass
        return;
    }
    if (shot->ok)
        OpenSnapshotImage(shot->path);
    QFile::remove(shot->path);
}

quint32 CMyImageAssistantDlg::GetActivePagePixel(int x, int y) const
{
    const CMyShowImageDlg* page = tabs_->ActivePage();
    if (!page || page->Picture().isNull())
        return 0;
    const QImage& picture = page->Picture();
    if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
        return kOutsidePicture;
    const QRgb c = picture.pixel(x, y);
    return quint32(qRed(c)) | quint32(qGreen(c)) << 8 | quint32(qBlue(c)) << 16;
}

void CMyImageAssistantDlg::SetPickerRangeText(const QString& text)
{
    picker_->SetRangeText(text);
}

void CMyImageAssistantDlg::ShowDictionaryPage()
{
    panel_->ShowDictionaryButtons();
    pages_->setCurrentWidget(dictArea_);
    dict_->repaint();
}

void CMyImageAssistantDlg::ShowEditorPage()
{
    pages_->setCurrentWidget(editor_);
    panel_->ShowEditTools();
}

void CMyImageAssistantDlg::EditPictureFile(const QString& path)
{
    ShowEditorPage();
    editor_->LoadPicture(path);
}

void CMyImageAssistantDlg::ShowSnapshotPages()
{
    pages_->setCurrentWidget(snapshotArea_);
}

void CMyImageAssistantDlg::RestoreWindow()
{
    showNormal();
    raise();
    activateWindow();
}

void CMyImageAssistantDlg::BringToTop()
{
    show();
    raise();
}

void CMyImageAssistantDlg::MoveCursorBy(int dx, int dy)
{
    ScreenSource& screen = CurrentScreenSource();
    screen.SetCursorPos(screen.CursorPos() + QPoint(dx, dy));
}

void CMyImageAssistantDlg::closeEvent(QCloseEvent* event)
{
    // The close box keeps the window (and its pages) for the next showing.
    dict_->LoadDictionary(CDictEditDlg::ReadBy::Page);
    hide();
    event->ignore();
}

void CMyImageAssistantDlg::keyPressEvent(QKeyEvent* event)
{
    if (IsEnterOrEsc(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CMyImageAssistantDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Owned here: Ctrl+A (but not in a text field, where it selects the text), Ctrl+B, the arrow
    // keys (but not in the colour picker), and Ctrl+1 .. Ctrl+0, which also go on. Every other key
    // and every key of another window goes on untouched.
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (ctrl && key->key() == Qt::Key_B) {
        panel_->OnPhoneSnapshot();
        return true;
    }
    if (ctrl && key->key() == Qt::Key_A && !IsTextField(w)) {
        panel_->OnRangeSelect();
        return true;
    }
    // Ctrl+1 .. Ctrl+9, Ctrl+0: the picker also polls the keys held, but a tap shorter than its
    // tick stores at once. The key goes on to its control.
    if (ctrl && key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9 && picker_->isVisible()) {
        const int digit = key->key() - Qt::Key_0;
        picker_->StoreSampleInRow(digit == 0 ? 9 : digit - 1);
        return QDialog::eventFilter(watched, event);
    }
    const QPoint step = key->key() == Qt::Key_Left    ? QPoint(-1, 0)
                        : key->key() == Qt::Key_Right ? QPoint(1, 0)
                        : key->key() == Qt::Key_Up    ? QPoint(0, -1)
                        : key->key() == Qt::Key_Down  ? QPoint(0, 1)
                                                      : QPoint();
    // The picker moves the cursor for its own controls and keeps the arrows' usual meaning there.
    if (!step.isNull() && w != picker_ && !picker_->isAncestorOf(w)) {
        // On the dictionary page Up and Down step its list and preview first, as the page's own
        // handling of a key comes before the window's.
        if (w == dict_ || dict_->isAncestorOf(w))
            dict_->StepSelectionByKey(key->key());
        MoveCursorBy(step.x(), step.y());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
