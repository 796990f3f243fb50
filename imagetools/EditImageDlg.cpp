#include "imagetools/EditImageDlg.h"

#include "core/MessageBox.h"
#include "core/Settings.h"
#include "imagetools/BmpFile.h"
#include "imagetools/ButtonCollection.h"
#include "imagetools/ScreenSource.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QColor kGrey(128, 128, 128);
const QString kToleranceMessage = QStringLiteral("魔法棒的容差值只能在0~100之间");
constexpr int kMaxStep = 8;

// The fill colour's swatch: its rectangle less one pixel on each side in the colour.
class Swatch : public QWidget {
public:
    using QWidget::QWidget;
    QRgb colour = qRgb(0, 0, 0);

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect().adjusted(1, 1, -1, -1), QColor(colour));
    }
};

// The frame of a rectangle: the rectangle less itself shrunk by one pixel.
QRegion Frame(const QRect& r)
{
    return QRegion(r).subtracted(QRegion(r.adjusted(1, 1, -1, -1)));
}

} // namespace

static QCursor ResourceCursor(const QString& name, const QPoint& hotSpot, Qt::CursorShape fallback)
{
    Q_INIT_RESOURCE(images);
    const QPixmap pixmap(name);
    return pixmap.isNull() ? QCursor(fallback) : QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

int EditZoomFactor(int step)
{
    return step <= 1 ? 1 : 2 * (std::min(step, kMaxStep) - 1);
}

// ---- selection mask ----

SelectionMask::SelectionMask(int width, int height) : bits_(width, height, QImage::Format_MonoLSB)
{
    bits_.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    bits_.fill(0);
}

void SelectionMask::FillRect(const QRect& r)
{
    const QRect area = r & QRect(0, 0, bits_.width(), bits_.height());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            Set(x, y);
}

void SelectionMask::Unite(const SelectionMask& other)
{
    if (other.bits_.size() != bits_.size())
        return;
    const qsizetype n = bits_.sizeInBytes();
    uchar* to = bits_.bits();
    const uchar* from = other.bits_.constBits();
    for (qsizetype i = 0; i < n; ++i)
        to[i] |= from[i];
}

QRegion SelectionMask::Region(const QRect& area) const
{
    QRegion region;
    const QRect a = area & QRect(0, 0, bits_.width(), bits_.height());
    for (int y = a.top(); y <= a.bottom(); ++y) {
        int x = a.left();
        while (x <= a.right()) {
            if (!Contains(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x <= a.right() && Contains(x, y))
                ++x;
            region += QRect(start, y, x - start, 1); // rows in order: each run is appended
        }
    }
    return region;
}

SelectionMask MatchColour(const QImage& picture, QRgb colour, int tolerance)
{
    SelectionMask mask(picture.width(), picture.height());
    const int r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = row[x];
            if (std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance && std::abs(qBlue(c) - b) <= tolerance)
                mask.Set(x, y);
        }
    }
    return mask;
}

QRegion RegionOutline(const QRegion& region)
{
    return region.subtracted(region.translated(1, 1)).united(region.subtracted(region.translated(-1, -1)));
}

QImage OutlinePattern(int phase)
{
    Q_INIT_RESOURCE(images);
    const QImage stripes = QImage(QStringLiteral(":/imagetools/487.png")).convertToFormat(QImage::Format_RGB32);
    QImage pattern(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pattern.setPixel(x, y, stripes.pixel((x + phase) % 8, y)); // the 2 x 2 tiling cut at x = phase
    return pattern;
}

QRect ContentRect(const QImage& picture)
{
    const int w = picture.width(), h = picture.height();
    if (w == 0 || h == 0)
        return {};
    const QRgb reference = picture.pixel(0, 0) & 0xFFFFFF;
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if ((row[x] & 0xFFFFFF) != reference) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// ---- the page ----

CEditImageDlg::CEditImageDlg(QWidget* parent) : QWidget(parent)
{
    auto named = [](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    auto* column = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("图像展示区域"), this);
    named(group, 1185);
    auto* grid = new QGridLayout(group);
    grid->setSpacing(0);
    view_ = named(new QWidget(group), 1181);
    view_->setMouseTracking(true);
    view_->setAttribute(Qt::WA_OpaquePaintEvent);
    view_->setMinimumSize(200, 150);
    view_->installEventFilter(this);
    hbar_ = new QScrollBar(Qt::Horizontal, group);
    vbar_ = new QScrollBar(Qt::Vertical, group);
    named(hbar_, 1180);
    named(vbar_, 1179);
    grid->addWidget(view_, 0, 0);
    grid->addWidget(vbar_, 0, 1);
    grid->addWidget(hbar_, 1, 0);
    column->addWidget(group, 1);
    for (QScrollBar* bar : {hbar_, vbar_}) {
        bar->setRange(0, 0);
        connect(bar, &QAbstractSlider::valueChanged, this, [this] { Repaint(); });
    }

    auto* settings = new QHBoxLayout;
    settings->addWidget(new QLabel(QStringLiteral("画笔大小:"), this));
    brushCombo_ = new QComboBox(this);
    named(brushCombo_, 1124);
    brushCombo_->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    settings->addWidget(brushCombo_);
    settings->addWidget(new QLabel(QStringLiteral("填充颜色RGB:"), this));
    fillEdit_ = new QLineEdit(this);
    named(fillEdit_, 1182);
    fillEdit_->setMaximumWidth(90);
    settings->addWidget(fillEdit_);
    auto* swatch = new Swatch(this);
    swatch_ = named(swatch, 1183);
    swatch_->setFixedSize(24, 20);
    settings->addWidget(swatch_);
    settings->addWidget(new QLabel(QStringLiteral("魔法棒容差:"), this));
    toleranceEdit_ = new QLineEdit(this);
    named(toleranceEdit_, 1190);
    toleranceEdit_->setMaximumWidth(60);
    settings->addWidget(toleranceEdit_);
    zoomLabel_ = new QLabel(QStringLiteral("当前放大倍数: 100%"), this);
    named(zoomLabel_, 1184);
    settings->addWidget(zoomLabel_);
    settings->addStretch(1);
    column->addLayout(settings);

    auto* buttons = new QHBoxLayout;
    auto button = [&](int id, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        named(b, id);
        b->setToolTip(tip);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    toDictionary_ = button(1113, QStringLiteral("制作成字库"), QStringLiteral("把当前编辑图片导出到制作字库界面,用于提取字库"));
    load_ = button(1111, QStringLiteral("加载本地图"), QStringLiteral("加载指定路径里的图片(只支持BMP图片)"));
    save_ = button(1112, QStringLiteral("保存"), QStringLiteral("把当前编辑的图片保存到指定路径里"));
    invert_ = button(1114, QStringLiteral("反向选择"), QString());
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto* hint = new QLabel(QStringLiteral("提示：移动图片:Atl+Q      矩阵选择:Atl+W      魔法棒:Atl+E      画笔:Atl+R      "
                                           "油漆桶:Atl+A      取色器:Atl+S"),
                            this);
    named(hint, 1080);
    column->addWidget(hint);

    toDictionary_->setEnabled(false);
    save_->setEnabled(false);
    invert_->setEnabled(false);
    connect(load_, &QPushButton::clicked, this, [this] { LoadPicture(QString()); });
    connect(save_, &QPushButton::clicked, this, &CEditImageDlg::OnSave);
    connect(toDictionary_, &QPushButton::clicked, this, &CEditImageDlg::OnHandToDictionary);
    connect(invert_, &QPushButton::clicked, this, &CEditImageDlg::OnInvert);
    connect(brushCombo_, &QComboBox::currentIndexChanged, this, [this](int index) { brushSize_ = index + 1; });

    // The stored tolerance and fill colour; a stored value is taken as it stands, without asking.
    const QString magic = ReadSetting(QStringLiteral("EDITIMAGE"), QStringLiteral("magic"));
    const QString colour = ReadSetting(QStringLiteral("EDITIMAGE"), QStringLiteral("color"));
    toleranceEdit_->setText(magic.isEmpty() ? QStringLiteral("0") : magic);
    fillEdit_->setText(colour.isEmpty() ? QStringLiteral("000000") : colour);
    OnFillColourText();
    connect(toleranceEdit_, &QLineEdit::textChanged, this, &CEditImageDlg::OnToleranceText);
    connect(fillEdit_, &QLineEdit::textChanged, this, &CEditImageDlg::OnFillColourText);

    for (int phase = 0; phase < 8; ++phase)
        patterns_[phase] = QBrush(OutlinePattern(phase));
    outlineTimer_ = new QTimer(this);
    outlineTimer_->setObjectName(QStringLiteral("1000"));
    outlineTimer_->setInterval(200);
    connect(outlineTimer_, &QTimer::timeout, this, [this] {
        phase_ = phase_ % 8 + 1;
        Repaint();
    });
    keyTimer_ = new QTimer(this);
    keyTimer_->setObjectName(QStringLiteral("1002"));
    keyTimer_->setInterval(100);
    connect(keyTimer_, &QTimer::timeout, this, &CEditImageDlg::OnAltKeys);
    keyTimer_->start();
}

QRect CEditImageDlg::SelectionRect() const
{
    if (!hasRect_)
        return {};
    const QPoint a = anchorCorner_.topLeft(), b = anchorCorner_.bottomRight();
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
}

QRect CEditImageDlg::VisibleRect() const
{
    if (picture_.isNull())
        return {};
    return QRect(0, 0, std::min(factor_ * picture_.width(), view_->width()), std::min(factor_ * picture_.height(), view_->height()));
}

QPoint CEditImageDlg::PicturePixel(const QPoint& viewPoint) const
{
    return {(viewPoint.x() + hbar_->value()) / factor_, (viewPoint.y() + vbar_->value()) / factor_};
}

QPoint CEditImageDlg::SnappedPoint(const QPoint& viewPoint) const
{
    return PicturePixel(viewPoint) * factor_;
}

void CEditImageDlg::Repaint()
{
    view_->update();
}

void CEditImageDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutPicture(false);
}

void CEditImageDlg::LayOutPicture(bool resetPositions)
{
    const int w = picture_.isNull() ? 0 : factor_ * picture_.width();
    const int h = picture_.isNull() ? 0 : factor_ * picture_.height();
    hbar_->setRange(0, std::max(0, w - view_->width()));
    vbar_->setRange(0, std::max(0, h - view_->height()));
    hbar_->setPageStep(std::max(1, view_->width()));
    vbar_->setPageStep(std::max(1, view_->height()));
    hbar_->setSingleStep(factor_);
    vbar_->setSingleStep(factor_);
    if (resetPositions || factor_ == 1) {
        hbar_->setValue(0);
        vbar_->setValue(0);
    }
}

// ---- loading, saving, handing over ----

void CEditImageDlg::LoadPicture(const QString& givenPath)
{
    QString path = givenPath;
    if (path.isEmpty()) {
        if (chooseOpenPath)
            path = chooseOpenPath();
        else
            path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("图像 (*.bmp)"));
        if (path.isEmpty())
            return;
    }
    const QImage image = LoadPictureFile(path);
    if (image.isNull())
        return; // a picture that does not load is ignored; the edited one stays
    picture_ = image.convertToFormat(QImage::Format_RGB32);
    // The old selections belong to the old picture.
    StopOutline();
    hasRect_ = false;
    anchorCorner_ = QRect();
    inverted_ = false;
    wand_ = SelectionMask();
    tool_ = kMove;
    LayOutPicture(true);
    toDictionary_->setEnabled(true);
    save_->setEnabled(true);
    Repaint();
    if (panel_) {
        panel_->UpdateEditToolStates();
        panel_->ClearToolMarks();
        panel_->MarkToolButton(1116);
    }
}

void CEditImageDlg::OnSave()
{
    if (picture_.isNull())
        return;
    QString path = chooseSavePath ? chooseSavePath()
                                  : AskBmpSavePath(this, QStringLiteral("保存图片文件"), QString(), QStringLiteral("图像 (*.bmp)"));
    if (path.isEmpty())
        return;
    QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty()) {
        path += QStringLiteral(".bmp");
        suffix = QStringLiteral("bmp");
    }
    // The format follows the name; a name no writer knows is not saved. A file that could not be
    // written is named, with the reason.
    bool saved = false;
    WriteResult result;
    if (suffix == QLatin1String("bmp")) {
        result = SaveBmp24(path, picture_);
        saved = result.ok();
    } else if (QImageWriter::supportedImageFormats().contains(suffix.toLatin1())) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, suffix.toLatin1());
        if (writer.write(picture_)) {
            result = WriteFileAtomically(path, bytes);
            saved = result.ok();
        }
    }
    if (saved)
        QuvMessageBox(QStringLiteral("保存成功"));
    else if (result.failed())
        QuvMessageBox(QStringLiteral("保存失败\n%1\n%2").arg(path, WriteFailureReason(path, result)));
    else
        QuvMessageBox(QStringLiteral("保存失败"));
}

void CEditImageDlg::OnHandToDictionary()
{
    HandOverPicture(picture_, handToDictionary);
}

// ---- tools ----

void CEditImageDlg::MarkPanelTool(int tool)
{
    if (!panel_)
        return;
    panel_->ClearToolMarks();
    panel_->MarkToolButton(1116 + tool);
}

void CEditImageDlg::SelectRectangleTool()
{
    StartSelecting(kRectangle);
}

void CEditImageDlg::SelectWandTool()
{
    StopOutline();
    StartSelecting(kWand);
}

void CEditImageDlg::StartSelecting(int tool)
{
    invert_->setEnabled(true);
    hasRect_ = false;
    anchorCorner_ = QRect();
    inverted_ = false;
    wand_ = SelectionMask();
    previousTool_ = tool_;
    tool_ = tool;
    Repaint();
}

void CEditImageDlg::SetTool(int tool)
{
    invert_->setEnabled(false);
    previousTool_ = tool_;
    tool_ = tool;
    Repaint();
}

void CEditImageDlg::OnInvert()
{
    inverted_ = !inverted_;
    Repaint();
}

void CEditImageDlg::StartOutline()
{
    phase_ = 1;
    outlineTimer_->start();
}

void CEditImageDlg::StopOutline()
{
    outlineTimer_->stop();
}

// ---- zoom and crop ----

void CEditImageDlg::ZoomIn()
{
    if (step_ >= kMaxStep)
        return;
    previousFactor_ = factor_;
    factor_ = 2 * step_;
    ++step_;
    AfterZoom();
}

void CEditImageDlg::ZoomOut()
{
    if (step_ <= 1)
        return; // there is nothing below the picture's own size
    previousFactor_ = factor_;
    factor_ = std::max(1, 2 * step_ - 4);
    --step_;
    AfterZoom();
}

void CEditImageDlg::ZoomOriginal()
{
    step_ = factor_ = previousFactor_ = 1;
    AfterZoom();
}

void CEditImageDlg::AfterZoom()
{
    LayOutPicture(false);
    if (hasRect_) {
        const auto rescale = [this](int v) { return v / previousFactor_ * factor_; };
        anchorCorner_ = QRect(QPoint(rescale(anchorCorner_.left()), rescale(anchorCorner_.top())),
                              QPoint(rescale(anchorCorner_.right()), rescale(anchorCorner_.bottom())));
    }
    zoomLabel_->setText(QStringLiteral("当前放大倍数: %1 %").arg(factor_ * 100));
    Repaint();
    if (tool_ <= kBucket)
        MarkPanelTool(tool_);
}

void CEditImageDlg::AutoCrop()
{
    if (picture_.isNull())
        return;
    const int w = picture_.width(), h = picture_.height();
    const QRgb corner = picture_.pixel(0, 0) & 0xFFFFFF;
    for (const QPoint& p : {QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
        if ((picture_.pixel(p) & 0xFFFFFF) != corner) {
            QuvMessageBox(QStringLiteral("四个顶点的颜色不一致!"));
            return;
        }
    }
    hasRect_ = false;
    anchorCorner_ = QRect();
    inverted_ = false;
    wand_ = SelectionMask(); // its pixels move with the crop
    const QRect content = ContentRect(picture_);
    if (content.isNull()) {
        QuvMessageBox(QStringLiteral("此图为纯色图,不建议裁剪!"));
        return;
    }
    if (content != picture_.rect()) {
        const QImage cropped = picture_.copy(content);
        if (cropped.isNull()) {
            QuvMessageBox(QStringLiteral("裁剪失败! 图像优化时出现异常,请重新加载图片."));
            return;
        }
        picture_ = cropped;
    }
    LayOutPicture(false);
    zoomLabel_->setText(QStringLiteral("当前放大倍数: %1 %").arg(factor_ * 100));
    tool_ = previousTool_ = kMove;
    MarkPanelTool(kMove);
    Repaint();
}

// ---- mouse ----

void CEditImageDlg::OnPress(const QPoint& pos, Qt::KeyboardModifiers mods)
{
    switch (tool_) {
    case kMove:
        lastMouse_ = pos;
        buttonDown_ = true;
        break;
    case kRectangle:
        StopOutline();
        inverted_ = false;
        hasRect_ = true;
        anchorCorner_ = QRect(SnappedPoint(pos), SnappedPoint(pos));
        buttonDown_ = true;
        Repaint();
        break;
    case kWand: {
        int tolerance = 0;
        if (!ReadTolerance(tolerance)) {
            QuvMessageBox(kToleranceMessage);
            return;
        }
        StopOutline();
        inverted_ = false;
        wandColour_ = picture_.pixel(PicturePixel(pos));
        RunWand(mods & Qt::ShiftModifier);
        Repaint();
        StartOutline();
        break;
    }
    case kBrush:
        buttonDown_ = true;
        PaintBrush(pos);
        break;
    case kBucket:
        FillSelection();
        break;
    case kPicker: {
        const QRgb c = picture_.pixel(PicturePixel(pos));
        fillEdit_->setText(QStringLiteral("%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')));
        break;
    }
    default:
        break;
    }
}

void CEditImageDlg::OnDrag(const QPoint& pos)
{
    if (!buttonDown_)
        return;
    if (tool_ == kMove) {
        const int x = hbar_->value() - (pos.x() - lastMouse_.x());
        const int y = vbar_->value() - (pos.y() - lastMouse_.y());
        const auto inRange = [](const QScrollBar* bar, int v) { return v >= bar->minimum() && v <= bar->maximum(); };
        if (inRange(hbar_, x) || inRange(vbar_, y)) {
            hbar_->setValue(x); // each bar keeps to its range
            vbar_->setValue(y);
            Repaint();
        }
        lastMouse_ = pos;
    } else if (tool_ == kRectangle) {
        const QRect visible = VisibleRect();
        const QPoint clamped(std::clamp(pos.x(), 0, visible.right()), std::clamp(pos.y(), 0, visible.bottom()));
        anchorCorner_.setBottomRight(SnappedPoint(clamped));
        Repaint();
    } else if (tool_ == kBrush) {
        PaintBrush(pos);
    }
}

void CEditImageDlg::PaintBrush(const QPoint& viewPoint)
{
    const QPoint at = PicturePixel(viewPoint);
    const QRect square = QRect(at, QSize(brushSize_, brushSize_)) & picture_.rect();
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x)
            picture_.setPixel(x, y, fill_);
    Repaint();
}

void CEditImageDlg::RunWand(bool add)
{
    int tolerance = 0;
    ReadTolerance(tolerance);
    SelectionMask match = MatchColour(picture_, wandColour_, tolerance);
    if (add && !wand_.IsNull())
        match.Unite(wand_);
    wand_ = std::move(match);
}

SelectionMask CEditImageDlg::FillMask() const
{
    const int w = picture_.width(), h = picture_.height();
    if (hasRect_) {
        const QRect r = SelectionRect();
        const int left = r.left() / factor_, top = r.top() / factor_;
        int right = (r.left() + r.width()) / factor_, bottom = (r.top() + r.height()) / factor_;
        SelectionMask mask(w, h);
        if (inverted_) {
            mask.FillRect(QRect(left, top, right - left, bottom - top));
            mask.Invert();
        } else {
            // The drag stops one pixel short of the far border; such a rectangle reaches it.
            if (right == w - 1)
                right = w;
            if (bottom == h - 1)
                bottom = h;
            mask.FillRect(QRect(left, top, right - left, bottom - top));
        }
        return mask;
    }
    SelectionMask mask = wand_;
    if (inverted_)
        mask.Invert();
    return mask;
}

void CEditImageDlg::FillSelection()
{
    if (!hasRect_ && wand_.IsNull()) {
        QuvMessageBox(QStringLiteral("请先选择区域,之后再操作油漆桶填充!"));
        return;
    }
    const SelectionMask mask = FillMask();
    for (int y = 0; y < picture_.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(picture_.scanLine(y));
        for (int x = 0; x < picture_.width(); ++x)
            if (mask.Contains(x, y))
                row[x] = fill_;
    }
    Repaint();
}

void CEditImageDlg::UpdateCursor(const QPoint& pos)
{
    if (!VisibleRect().contains(pos)) {
        view_->unsetCursor();
        return;
    }
    switch (tool_) {
    case kMove:
        view_->setCursor(Qt::SizeAllCursor);
        break;
    case kRectangle:
        view_->setCursor(Qt::CrossCursor);
        break;
    case kWand:
        if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)
            view_->setCursor(ResourceCursor(QStringLiteral(":/imagetools/486.png"), QPoint(15, 15), Qt::CrossCursor));
        else
            view_->setCursor(ResourceCursor(QStringLiteral(":/imagetools/catch.png"), QPoint(15, 15), Qt::CrossCursor));
        break;
    case kBrush:
        view_->setCursor(Qt::BlankCursor); // the brush square shows where it paints
        break;
    case kBucket:
        view_->setCursor(ResourceCursor(QStringLiteral(":/imagetools/380.png"), QPoint(3, 26), Qt::PointingHandCursor));
        break;
    case kPicker:
        view_->setCursor(ResourceCursor(QStringLiteral(":/imagetools/379.png"), QPoint(1, 30), Qt::CrossCursor));
        break;
    default:
        view_->unsetCursor();
    }
}

bool CEditImageDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter p(view_);
        Render(p);
        return true;
    }
    case QEvent::Resize:
        LayOutPicture(false);
        break;
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        if (me->button() == Qt::LeftButton && VisibleRect().contains(pos))
            OnPress(pos, me->modifiers());
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        cursorPos_ = pos;
        UpdateCursor(pos);
        if (me->buttons() == Qt::LeftButton)
            OnDrag(pos);
        if (tool_ == kBrush)
            Repaint();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && buttonDown_ && tool_ == kRectangle)
            StartOutline();
        if (me->button() == Qt::LeftButton)
            buttonDown_ = false;
        return true;
    }
    case QEvent::Leave:
        cursorPos_ = QPoint(-1, -1);
        if (tool_ == kBrush)
            Repaint();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- settings ----

bool CEditImageDlg::ReadTolerance(int& tolerance) const
{
    const QString text = toleranceEdit_->text().trimmed();
    if (text.isEmpty()) {
        tolerance = 0;
        return true;
    }
    bool ok = false;
    tolerance = text.toInt(&ok, 10);
    return ok && tolerance >= 0 && tolerance <= 100;
}

void CEditImageDlg::OnToleranceText()
{
    if (toleranceEdit_->text().trimmed().isEmpty())
        return; // being typed: a click takes it as 0, and the stored value stays
    int tolerance = 0;
    if (!ReadTolerance(tolerance)) {
        QuvMessageBox(kToleranceMessage);
        return;
    }
    WriteSetting(QStringLiteral("EDITIMAGE"), QStringLiteral("magic"), toleranceEdit_->text());
}

void CEditImageDlg::OnFillColourText()
{
    const QString six = (QStringLiteral("000000") + fillEdit_->text().trimmed()).right(6);
    bool ok = false;
    const uint rgb = six.toUInt(&ok, 16);
    if (!ok)
        return; // not a colour: the fill colour stays and is not stored
    fill_ = 0xFF000000u | rgb;
    static_cast<Swatch*>(swatch_)->colour = fill_;
    swatch_->update();
    if (sender() == fillEdit_)
        WriteSetting(QStringLiteral("EDITIMAGE"), QStringLiteral("color"), six);
}

// ---- keys ----

void CEditImageDlg::OnAltKeys()
{
    if (!isVisible() || picture_.isNull() || !panel_)
        return;
    ScreenSource& screen = CurrentScreenSource();
    if (!screen.IsKeyDown(Qt::Key_Alt))
        return;
    static const std::pair<int, int> kKeys[] = {{Qt::Key_Q, 1}, {Qt::Key_W, 2}, {Qt::Key_E, 3},
                                                {Qt::Key_R, 4}, {Qt::Key_A, 5}, {Qt::Key_S, 6}};
    for (const auto& [key, button] : kKeys) {
        if (screen.IsKeyDown(key)) {
            panel_->SelectTool(button);
            return;
        }
    }
}

// ---- painting ----

void CEditImageDlg::Render(QPainter& p)
{
    // Grey where the view shows no picture.
    const QRect visible = VisibleRect();
    for (const QRect& r : QRegion(QRect(QPoint(0, 0), view_->size())).subtracted(visible))
        p.fillRect(r, kGrey);
    if (picture_.isNull())
        return;
    const int f = factor_;
    const QPoint scroll(hbar_->value(), vbar_->value());
    // Only the picture pixels that reach the view are scaled.
    const QRect source = QRect(QPoint(scroll.x() / f, scroll.y() / f),
                               QPoint((scroll.x() + visible.width() - 1) / f, (scroll.y() + visible.height() - 1) / f)) &
                         picture_.rect();
    p.save();
    p.setClipRect(visible);
    p.drawImage(QRect(source.topLeft() * f - scroll, source.size() * f), picture_, source);
    DrawOverlay(p, scroll);
    p.restore();
}

void CEditImageDlg::DrawRegion(QPainter& p, const QRegion& region, const QPoint& brushOrigin)
{
    const QBrush& brush = patterns_[phase_ - 1];
    p.setBrushOrigin(brushOrigin);
    for (const QRect& r : region)
        p.fillRect(r, brush);
    p.setBrushOrigin(0, 0);
}

void CEditImageDlg::DrawOverlay(QPainter& p, const QPoint& scroll)
{
    const int f = factor_;
    const QRect whole(0, 0, f * picture_.width(), f * picture_.height());
    const QRect visible = VisibleRect();
    const bool rectangleOutline = tool_ == kRectangle || (tool_ == kBucket && hasRect_);
    if (rectangleOutline && hasRect_) {
        const QRect r = SelectionRect();
        if (inverted_)
            DrawRegion(p, Frame(r).xored(Frame(whole)).translated(-scroll), -scroll);
        else
            DrawRegion(p, Frame(r).translated(-scroll), QPoint(r.left() % 8, r.top() % 8) - scroll);
    }
    if ((tool_ == kWand || tool_ == kBucket) && !wand_.IsNull()) {
        // The selection near the view, one picture pixel around it for the outline's neighbours.
        const QRect area = QRect(QPoint(scroll.x() / f - 1, scroll.y() / f - 1),
                                 QPoint((scroll.x() + visible.width()) / f + 1, (scroll.y() + visible.height()) / f + 1)) &
                           picture_.rect();
        QRegion selected = wand_.Region(area);
        if (inverted_)
            selected = QRegion(area).subtracted(selected);
        QRegion zoomed;
        for (const QRect& r : selected)
            zoomed += QRect(r.x() * f - scroll.x(), r.y() * f - scroll.y(), r.width() * f, r.height() * f);
        DrawRegion(p, RegionOutline(zoomed) & visible, -scroll);
    }
    if (tool_ == kBrush && visible.contains(cursorPos_)) {
        const QPoint at = PicturePixel(cursorPos_);
        const QRect square(at * f - scroll, QSize(brushSize_ * f, brushSize_ * f));
        if (f == 1 && brushSize_ == 1) {
            p.fillRect(square, QColor(~picture_.pixel(at) | 0xFF000000u));
        } else {
            p.setPen(QColor(0, 0, 255));
            p.setBrush(Qt::white);
            p.drawRect(square.adjusted(0, 0, -1, -1));
        }
    }
}
