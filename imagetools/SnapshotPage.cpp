#include "imagetools/SnapshotPage.h"

#include "core/ContextMenus.h"
#include "core/MessageBox.h"
#include "imagetools/BmpFile.h"

#include <QAbstractSlider>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>

QRect g_rcPictureView;
int g_nPictureScrollX = 0;
int g_nPictureScrollY = 0;

namespace {

constexpr int kBarThickness = 17;
const QColor kGrey(128, 128, 128);

} // namespace

QString SuggestedSaveName(const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("QUV%1%2%3%4%5%6")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

CMyShowImageDlg::CMyShowImageDlg(QWidget* parent)
    : QWidget(parent), hbar_(new QScrollBar(Qt::Horizontal, this)), vbar_(new QScrollBar(Qt::Vertical, this))
{
    hbar_->setObjectName(QStringLiteral("1109"));
    vbar_->setObjectName(QStringLiteral("1110"));
    for (QScrollBar* bar : {hbar_, vbar_}) {
        bar->setRange(0, 0);
        bar->installEventFilter(this);
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) { OnBarAction(bar, action); });
        connect(bar, &QAbstractSlider::valueChanged, this, [this] { repaint(); });
    }
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A click on the picture takes the keyboard focus from a text field, so that the window's keys
    // (Ctrl+A, the range selector) act on the page again.
    setFocusPolicy(Qt::ClickFocus);
    resize(400, 300);
}

void CMyShowImageDlg::resizeEvent(QResizeEvent*)
{
    const int w = width();
    const int h = height();
    view_ = QRect(0, 0, std::max(0, w - kBarThickness - 7), std::max(0, h - kBarThickness - 26));
    hbar_->setGeometry(0, h - 24 - kBarThickness, std::max(0, w - 5), kBarThickness);
    vbar_->setGeometry(w - 6 - kBarThickness, 0, kBarThickness, std::max(0, h - 24 - kBarThickness));
    g_rcPictureView = view_;
    UpdateRanges();
}

QPoint CMyShowImageDlg::ScrollPos() const
{
    return {hbar_->value(), vbar_->value()};
}

void CMyShowImageDlg::UpdateRanges()
{
    // The bars reach as far as the last part of the picture that fills the view.
    hbar_->setRange(0, std::max(0, picture_.width() - view_.width()));
    vbar_->setRange(0, std::max(0, picture_.height() - view_.height()));
    hbar_->setPageStep(std::max(1, view_.width()));
    vbar_->setPageStep(std::max(1, view_.height()));
    hbar_->setSingleStep(picture_.width() / 70);
    vbar_->setSingleStep(picture_.height() / 70);
}

bool CMyShowImageDlg::OpenPicture(const QString& path)
{
    if (path.isEmpty()) {
        QuvMessageBox(QStringLiteral("加载的图片路径出现异常!"));
        return false;
    }
    picture_ = QImage();
    const QImage image = LoadPictureFile(path);
    const bool loaded = !image.isNull();
    if (loaded)
        picture_ = image.convertToFormat(QImage::Format_RGB32);
    hbar_->setValue(0);
    vbar_->setValue(0);
    UpdateRanges();
    repaint();
    if (!loaded)
        QuvMessageBox(QStringLiteral("加载图片失败,可能是图片数据损坏,请重试!"));
    return loaded;
}

void CMyShowImageDlg::paintEvent(QPaintEvent*)
{
    g_nPictureScrollX = hbar_->value();
    g_nPictureScrollY = vbar_->value();
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.fillRect(view_, kGrey);
    if (picture_.isNull())
        return;
    p.setPen(Qt::black);
    p.drawRect(view_.adjusted(0, 0, -1, -1));
    p.setClipRect(view_);
    p.drawImage(QPoint(-hbar_->value(), -vbar_->value()), picture_);
}

void CMyShowImageDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        anchor_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void CMyShowImageDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    if (event->buttons() != Qt::LeftButton || (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) || pt == anchor_)
        return;
    const int x = hbar_->value() - (pt.x() - anchor_.x());
    const int y = vbar_->value() - (pt.y() - anchor_.y());
    const auto outside = [](const QScrollBar* bar, int v) { return v < bar->minimum() || v > bar->maximum(); };
    if (!(outside(hbar_, x) && outside(vbar_, y))) {
        hbar_->setValue(x); // each bar keeps to its range
        vbar_->setValue(y);
        repaint();
    }
    anchor_ = pt;
}

void CMyShowImageDlg::OnBarAction(QScrollBar* bar, int action)
{
    // Page steps leave the picture where it is.
    if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
        bar->setSliderPosition(bar->value());
}

bool CMyShowImageDlg::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == hbar_ || watched == vbar_) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QPoint d = key == Qt::Key_Left ? QPoint(-1, 0)
                         : key == Qt::Key_Right ? QPoint(1, 0)
                         : key == Qt::Key_Up ? QPoint(0, -1)
                         : key == Qt::Key_Down ? QPoint(0, 1)
                                               : QPoint();
        if (!d.isNull()) {
            if (moveCursor)
                moveCursor(d.x(), d.y());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CMyShowImageDlg::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(event->globalPos());
}

void CMyShowImageDlg::ShowContextMenu(const QPoint& screenPos)
{
    QMenu menu(ContextMenuName(325), this);
    for (int row = 0; row < 10; ++row) {
        const int number = row == 9 ? 0 : row + 1;
        QAction* a = menu.addAction(QStringLiteral("颜色加入第%1点").arg(number));
        a->setData(32801 + row);
        a->setEnabled(bool(takePoint)); // greyed while no colour picker takes the point
        connect(a, &QAction::triggered, this, [this, screenPos, row] {
            if (takePoint)
                takePoint(screenPos, row);
        });
    }
    menu.addSeparator();
    QAction* dict = menu.addAction(QStringLiteral("制作字库"));
    dict->setData(33018);
    connect(dict, &QAction::triggered, this, &CMyShowImageDlg::MakeDictionary);
    QAction* edit = menu.addAction(QStringLiteral("编辑图片"));
    edit->setData(32919);
    connect(edit, &QAction::triggered, this, &CMyShowImageDlg::EditPicture);
    menu.addSeparator();
    menu.addAction(QStringLiteral("取消"))->setData(32811);
    menu.exec(screenPos);
}

void CMyShowImageDlg::MakeDictionary()
{
    HandOverPicture(picture_, makeDictionary);
}

void CMyShowImageDlg::EditPicture()
{
    HandOverPicture(picture_, editPicture);
}

void CMyShowImageDlg::SavePicture()
{
    if (picture_.isNull()) {
        QuvMessageBox(QStringLiteral("未加载图片,请先加载图片再点击保存!"));
        return;
    }
    const QString suggested = SuggestedSaveName(QDateTime::currentDateTime());
    const QString path = chooseSavePath ? chooseSavePath(suggested)
                                        : AskBmpSavePath(this, QString(), suggested, QStringLiteral("Save File(*.bmp)"));
    if (!path.isEmpty())
        SaveBmpOrSayWhy(path, picture_);
}

CMyMFCTabCtrl::CMyMFCTabCtrl(QWidget* parent) : QTabWidget(parent)
{
    setTabsClosable(true);
    setMovable(false);
    connect(this, &QTabWidget::tabCloseRequested, this, &CMyMFCTabCtrl::CloseTab);
    connect(this, &QTabWidget::currentChanged, this, &CMyMFCTabCtrl::UpdateCloseButtons);
}

CMyShowImageDlg* CMyMFCTabCtrl::AddPage(const QString& label)
{
    auto* page = new CMyShowImageDlg(this);
    if (pageMade)
        pageMade(page);
    addTab(page, label);
    UpdateCloseButtons();
    return page;
}

CMyShowImageDlg* CMyMFCTabCtrl::ActivePage() const
{
    return qobject_cast<CMyShowImageDlg*>(currentWidget());
}

CMyShowImageDlg* CMyMFCTabCtrl::Page(int index) const
{
    return qobject_cast<CMyShowImageDlg*>(widget(index));
}

void CMyMFCTabCtrl::CloseTab(int index)
{
    const int tabs = count();
    if (tabs <= 1 || index <= 0 || index != currentIndex()) {
        setCurrentIndex(0); // the first page stays
        return;
    }
    QWidget* page = widget(index);
    removeTab(index);
    delete page;
    if (tabs == 2) {
        if (tabText(0).contains(QStringLiteral("截取图"))) {
            pageCounter = 0;
        } else {
            setTabText(0, QStringLiteral("快照#0"));
            pageCounter = 1;
        }
    }
    setCurrentIndex(0);
    UpdateCloseButtons();
}

void CMyMFCTabCtrl::UpdateCloseButtons()
{
    // Only the active tab shows its close button, and the first tab has none.
    for (int i = 0; i < count(); ++i) {
        for (auto side : {QTabBar::LeftSide, QTabBar::RightSide}) {
            if (QWidget* button = tabBar()->tabButton(i, side))
                button->setVisible(i > 0 && i == currentIndex());
        }
    }
}
