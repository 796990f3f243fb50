#include "imagetools/PickColorDlg.h"

#include "core/ColorStatic.h"
#include "core/MessageBox.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/ScreenSource.h"
#include "imagetools/SnapshotPage.h"
#include "platform/LeadingInteger.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kSampleSide = 20;
constexpr int kMagnifierSide = 180; // nine pixels for each sampled one
constexpr int kTickMs = 100;
const QColor kHintColour(6, 121, 50);
const QString kNoTolerance = QStringLiteral("000000");

// Control ids of the ten rows: coordinate, swatch, colour, tick box, tolerance.
struct RowIds {
    int coordinate, swatch, colour, tick, tolerance;
};
RowIds IdsOfRow(int index)
{
    const int base = 1028 + 3 * index;
    const int tolerance = index < 2 ? 1058 + index : 1068 + index;
    return {base, 1060 + index, base + 1, base + 2, tolerance};
}

quint32 RgbOf(quint32 bgr)
{
    return (bgr & 0xFFu) << 16 | (bgr & 0xFF00u) | (bgr >> 16 & 0xFFu);
}

QColor ColourOf(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF));
}

QString Hex(quint32 value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QLineEdit* Edit(QWidget* parent, int id, int width)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

QLabel* Label(QWidget* parent, int id, const QString& text = QString())
{
    auto* l = new QLabel(text, parent);
    if (id)
        l->setObjectName(QString::number(id));
    return l;
}

QPushButton* Button(QWidget* parent, int id, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

CColorPictureCtrl* Swatch(QWidget* parent, int id, int w, int h)
{
    auto* s = new CColorPictureCtrl(parent);
    s->setObjectName(QString::number(id));
    s->setFixedSize(w, h);
    return s;
}

CColorStatic* Hint(QWidget* parent, int id, const QString& text)
{
    auto* h = new CColorStatic(text, parent);
    h->setObjectName(QString::number(id));
    h->SetTextColor(kHintColour);
    h->setWordWrap(true);
    return h;
}

// The magnifier over the 20 x 20 sample: nine pixels for each, a grey grid, red cells left and
// right of the centre cell and blue ones above and below it.
QImage DrawMagnifier(const QImage& sample)
{
    QImage image = sample.scaled(kMagnifierSide, kMagnifierSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPainter p(&image);
    const QPen grid(QColor(80, 80, 80), 1);
    p.setPen(grid);
    for (int x = 0; x <= kMagnifierSide; x += 9)
        p.drawLine(x, 0, x, kMagnifierSide);
    for (int y = 0; y <= kMagnifierSide; y += 9)
        p.drawLine(0, y, kMagnifierSide, y);
    // A cell from (left, top) up to, not including, (right, bottom), outlined with the grid pen.
    const auto cell = [&p](int left, int top, int right, int bottom, const QColor& fill) {
        p.setBrush(fill);
        p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    };
    cell(81, 90, 90, 99, Qt::red);
    cell(99, 90, 108, 99, Qt::red);
    cell(90, 81, 99, 90, Qt::blue);
    cell(90, 99, 99, 108, Qt::blue);
    return image;
}

QPoint CursorInPoints()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const qreal ratio = s ? s->devicePixelRatio() : 1.0;
    return (QPointF(CurrentScreenSource().CursorPos()) / ratio).toPoint();
}

} // namespace

QPoint ParsePoint(const QString& text)
{
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {0, ReadLeadingInteger(text)};
    return {ReadLeadingInteger(QStringView(text).left(comma)), ReadLeadingInteger(QStringView(text).mid(comma + 1))};
}

std::optional<QString> MultiPointText(const std::array<PickRow, 10>& rows)
{
    const PickRow& first = rows[0];
    if (!first.ticked)
        return QString();
    if (first.coordinate.isEmpty())
        return std::nullopt;
    const auto tolerance = [](const PickRow& r) {
        const QString t = r.tolerance.trimmed();
        return t.isEmpty() ? kNoTolerance : t;
    };
    const QPoint origin = ParsePoint(first.coordinate);
    const QString head = QStringLiteral("\"%1-%2\"").arg(first.colour, tolerance(first));
    QStringList items;
    for (size_t k = 1; k < rows.size(); ++k) {
        const PickRow& r = rows[k];
        if (!r.ticked || r.coordinate.isEmpty())
            continue;
        const QPoint p = ParsePoint(r.coordinate);
        items << QStringLiteral("%1|%2|%3-%4")
                     .arg(QString::number(p.x() - origin.x()), QString::number(p.y() - origin.y()), r.colour, tolerance(r));
    }
    if (items.isEmpty())
        return head;
    return head + QStringLiteral(",\"") + items.join(QLatin1Char(',')) + QLatin1Char('"');
}

QString RangeWithoutSize(const QString& range)
{
    const qsizetype size = range.indexOf(QStringLiteral(" 宽"));
    return size < 0 ? range : range.left(size);
}

CMyPickColorDlg::CMyPickColorDlg(CMyImageAssistantDlg* assistant)
    : QWidget(assistant), assistant_(assistant), sampleTimer_(new QTimer(this)), hotKeyTimer_(new QTimer(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(4);

    // The magnifier and the colour of the sample.
    auto* top = new QHBoxLayout;
    magnifierFrame_ = Label(this, 1012);
    magnifierFrame_->setFixedSize(kMagnifierSide, kMagnifierSide);
    top->addWidget(magnifierFrame_);
    auto* texts = new QVBoxLayout;
    for (int id : {1013, 1014, 1015, 1019, 1020})
        texts->addWidget(Label(this, id));
    currentSwatch_ = Swatch(this, 1023, 60, 24);
    texts->addWidget(currentSwatch_);
    texts->addStretch(1);
    top->addLayout(texts, 1);
    column->addLayout(top);

    // The typed coordinate and its colour.
    auto* lookup = new QHBoxLayout;
    x_ = Edit(this, 1021, 50);
    y_ = Edit(this, 1022, 50);
    lookup->addWidget(Label(this, 0, QStringLiteral("X:")));
    lookup->addWidget(x_);
    lookup->addWidget(Label(this, 0, QStringLiteral("Y:")));
    lookup->addWidget(y_);
    lookup->addWidget(Label(this, 1024), 1);
    lookupSwatch_ = Swatch(this, 1025, 24, 20);
    lookup->addWidget(lookupSwatch_);
    column->addLayout(lookup);
    column->addWidget(Hint(this, 1081, QStringLiteral("提示:输入坐标则获取指定坐标颜色信息!")));

    // The ten rows.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    const QStringList headers{QStringLiteral("坐标"), QStringLiteral("显示"), QStringLiteral("颜色值"), QString(),
                              QStringLiteral("色偏"), QStringLiteral("热键")};
    for (int c = 0; c < headers.size(); ++c)
        grid->addWidget(Label(this, 0, headers[c]), 0, c);
    for (int i = 0; i < kRows; ++i) {
        const RowIds ids = IdsOfRow(i);
        RowControls& r = rows_[size_t(i)];
        r.coordinate = Edit(this, ids.coordinate, 80);
        r.swatch = Swatch(this, ids.swatch, 20, 20);
        r.colour = Edit(this, ids.colour, 64);
        r.tick = new QCheckBox(this);
        r.tick->setObjectName(QString::number(ids.tick));
        r.tick->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        r.tolerance = Edit(this, ids.tolerance, 64);
        r.tolerance->setText(kNoTolerance);
        grid->addWidget(r.coordinate, i + 1, 0);
        grid->addWidget(r.swatch, i + 1, 1);
        grid->addWidget(r.colour, i + 1, 2);
        grid->addWidget(r.tick, i + 1, 3);
        grid->addWidget(r.tolerance, i + 1, 4);
        grid->addWidget(Label(this, 0, QStringLiteral("Ctrl+%1").arg((i + 1) % 10)), i + 1, 5);
        for (QLineEdit* e : {r.coordinate, r.colour, r.tolerance})
            connect(e, &QLineEdit::textChanged, this, &CMyPickColorDlg::BuildMultiPointText);
        connect(r.tick, &QCheckBox::toggled, this, &CMyPickColorDlg::BuildMultiPointText);
    }
    column->addLayout(grid);
    column->addWidget(Hint(this, 1080, QStringLiteral("提示:多点找色是以第一点为比对点,所以必须先选择第一点,再选其他点!")));

    // The range of the PC capture and the multi-point text, each with its copy button.
    auto* texts2 = new QGridLayout;
    QLabel* rangeLabel = Label(this, 1194, QStringLiteral("选择范围:"));
    QLabel* multiLabel = Label(this, 1195, QStringLiteral("多点找色:"));
    QPushButton* copyRange = Button(this, 1181, QStringLiteral("复制"));
    QPushButton* copyMulti = Button(this, 1222, QStringLiteral("复制"));
    texts2->addWidget(rangeLabel, 0, 0);
    texts2->addWidget(Edit(this, 1026, 0), 0, 1);
    texts2->addWidget(copyRange, 0, 2);
    texts2->addWidget(multiLabel, 1, 0);
    texts2->addWidget(Edit(this, 1027, 0), 1, 1);
    texts2->addWidget(copyMulti, 1, 2);
    column->addLayout(texts2);
    for (QLabel* l : {rangeLabel, multiLabel})
        l->installEventFilter(this);

    auto* commands = new QHBoxLayout;
    QPushButton* clear = Button(this, 1223, QStringLiteral("清除"));
    QPushButton* sync = Button(this, 1245, QStringLiteral("同步色偏"));
    QLineEdit* syncText = Edit(this, 1246, 64);
    syncText->setText(kNoTolerance);
    auto* withRange = new QCheckBox(QStringLiteral("坐标+多点同步复制"), this);
    withRange->setObjectName(QStringLiteral("1247"));
    commands->addWidget(clear);
    commands->addWidget(sync);
    commands->addWidget(syncText);
    commands->addWidget(withRange);
    commands->addStretch(1);
    column->addLayout(commands);
    column->addStretch(1);

    connect(copyRange, &QPushButton::clicked, this, &CMyPickColorDlg::CopyRangeText);
    connect(copyMulti, &QPushButton::clicked, this, &CMyPickColorDlg::CopyMultiPointText);
    connect(clear, &QPushButton::clicked, this, &CMyPickColorDlg::ClearRows);
    connect(sync, &QPushButton::clicked, this, &CMyPickColorDlg::SyncTolerances);
    for (QLineEdit* e : {x_, y_}) {
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this, e] { OnCoordinateEdited(e); });
    }

    // Arrow keys move the mouse cursor by a pixel and then do what they do in the control.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus)
            w->installEventFilter(this);

    ShowColourTexts(0);
    magnifier_ = DrawMagnifier([] {
        QImage black(kSampleSide, kSampleSide, QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }());
    magnifierFrame_->setPixmap(QPixmap::fromImage(magnifier_));

    sampleTimer_->setInterval(kTickMs);
    hotKeyTimer_->setInterval(kTickMs);
    connect(sampleTimer_, &QTimer::timeout, this, &CMyPickColorDlg::SampleUnderCursor);
    connect(hotKeyTimer_, &QTimer::timeout, this, &CMyPickColorDlg::PollHotKeys);
    sampleTimer_->start();
    hotKeyTimer_->start();
}

PickRow CMyPickColorDlg::Row(int index) const
{
    const RowControls& r = rows_[size_t(index)];
    return {r.tick->isChecked(), r.coordinate->text(), r.colour->text(), r.tolerance->text()};
}

void CMyPickColorDlg::SampleUnderCursor()
{
    if (!isVisible())
        return;
    const QPoint global = CursorInPoints();
    // Only over a snapshot page, not over its scroll bars or the tab strip.
    CMyShowImageDlg* page = PageAt(global);
    if (!page)
        return;
    const QPoint client = page->mapFromGlobal(global);
    if (!page->ViewRect().contains(client))
        return;
    point_ = client + page->ScrollPos();
    ShowMagnifier(page, client);
    x_->setText(QString::number(point_.x()));
    y_->setText(QString::number(point_.y()));
    ShowColourTexts(colour_);
}

void CMyPickColorDlg::ShowMagnifier(CMyShowImageDlg* page, const QPoint& clientPos)
{
    // The page's own rendering stands for the screen: what the author sees there.
    QImage sample(kSampleSide, kSampleSide, QImage::Format_RGB32);
    sample.fill(Qt::black);
    const QRect wanted(clientPos - QPoint(kSampleSide / 2, kSampleSide / 2), QSize(kSampleSide, kSampleSide));
    const QRect part = wanted & page->rect();
    if (!part.isEmpty()) {
        QPainter p(&sample);
        p.drawPixmap(part.topLeft() - wanted.topLeft(), page->grab(part));
    }
    const QRgb c = sample.pixel(kSampleSide / 2, kSampleSide / 2);
    colour_ = quint32(qRed(c)) | quint32(qGreen(c)) << 8 | quint32(qBlue(c)) << 16;
    magnifier_ = DrawMagnifier(sample);
    magnifierFrame_->setPixmap(QPixmap::fromImage(magnifier_));
}

void CMyPickColorDlg::ShowColourTexts(quint32 bgr)
{
    Control<QLabel>(1013)->setText(QStringLiteral("R: ") + Hex(bgr & 0xFF, 2));
    Control<QLabel>(1014)->setText(QStringLiteral("G: ") + Hex(bgr >> 8 & 0xFF, 2));
    Control<QLabel>(1015)->setText(QStringLiteral("B: ") + Hex(bgr >> 16 & 0xFF, 2));
    Control<QLabel>(1019)->setText(QStringLiteral("RGB:") + Hex(RgbOf(bgr), 6));
    Control<QLabel>(1020)->setText(QStringLiteral("BGR:") + Hex(bgr, 6));
    currentSwatch_->SetColor(ColourOf(bgr));
}

void CMyPickColorDlg::OnCoordinateEdited(QLineEdit* edit)
{
    // Digits only: the text is cut at the first other character (which edits it once more).
    const QString text = edit->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) {
            edit->setText(text.left(i));
            edit->setCursorPosition(int(i));
            return;
        }
    }
    if (!text.isEmpty())
        ShowColourAtCoordinate();
}

void CMyPickColorDlg::ShowColourAtCoordinate()
{
    const quint32 c = assistant_->GetActivePagePixel(ReadLeadingInteger(x_->text()), ReadLeadingInteger(y_->text()));
    auto* text = Control<QLabel>(1024);
    if (c == CMyImageAssistantDlg::kOutsidePicture) {
        text->setText(QStringLiteral("坐标越界"));
        return;
    }
    text->setText(QStringLiteral("RGB: ") + Hex(RgbOf(c), 6));
    lookupSwatch_->SetColor(ColourOf(c));
}

void CMyPickColorDlg::PollHotKeys()
{
    if (!isVisible())
        return;
    ScreenSource& screen = CurrentScreenSource();
    if (!screen.IsKeyDown(Qt::Key_Control))
        return;
    for (int digit = 0; digit <= 9; ++digit) {
        if (screen.IsKeyDown(Qt::Key_0 + digit)) {
            StoreSampleInRow(digit == 0 ? 9 : digit - 1);
            return;
        }
    }
}

void CMyPickColorDlg::StoreSampleInRow(int index)
{
    const RowControls& r = rows_[size_t(std::clamp(index, 0, kRows - 1))];
    r.coordinate->setText(QStringLiteral("%1,%2").arg(point_.x()).arg(point_.y()));
    r.colour->setText(Hex(RgbOf(colour_), 6));
    r.swatch->SetColor(ColourOf(colour_));
    r.tick->setChecked(true);
    BuildMultiPointText();
}

// The page under the point, when it is one of this window's.
CMyShowImageDlg* CMyPickColorDlg::PageAt(const QPoint& screenPos) const
{
    auto* page = qobject_cast<CMyShowImageDlg*>(QApplication::widgetAt(screenPos));
    return page && page->window() == window() ? page : nullptr;
}

void CMyPickColorDlg::TakePointIntoRow(const QPoint& screenPos, int index)
{
    CMyShowImageDlg* page = PageAt(screenPos);
    if (!page)
        return;
    const RowControls& r = rows_[size_t(index >= 0 && index < kRows ? index : 0)];
    const QPoint pt = page->mapFromGlobal(screenPos) + page->ScrollPos();
    const quint32 c = assistant_->GetActivePagePixel(pt.x(), pt.y());
    r.coordinate->setText(QStringLiteral("%1,%2").arg(pt.x()).arg(pt.y()));
    r.colour->setText(Hex(RgbOf(c), 6));
    r.swatch->SetColor(ColourOf(c));
}

void CMyPickColorDlg::BuildMultiPointText()
{
    std::array<PickRow, kRows> rows;
    for (int i = 0; i < kRows; ++i)
        rows[size_t(i)] = Row(i);
    if (const std::optional<QString> text = MultiPointText(rows))
        Control<QLineEdit>(1027)->setText(*text);
}

void CMyPickColorDlg::SetRangeText(const QString& text)
{
    Control<QLineEdit>(1026)->setText(text);
}

void CMyPickColorDlg::CopyText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void CMyPickColorDlg::CopyRangeText()
{
    const QString range = Control<QLineEdit>(1026)->text();
    if (!range.isEmpty())
        CopyText(RangeWithoutSize(range));
}

void CMyPickColorDlg::CopyMultiPointText()
{
    const QString multi = Control<QLineEdit>(1027)->text();
    if (multi.isEmpty())
        return;
    // Without a range there is nothing to put before the comma.
    const QString range = Control<QLineEdit>(1026)->text();
    if (Control<QCheckBox>(1247)->isChecked() && !range.isEmpty())
        CopyText(RangeWithoutSize(range) + QLatin1Char(',') + multi);
    else
        CopyText(multi);
}

void CMyPickColorDlg::ClearRows()
{
    for (const RowControls& r : rows_) {
        r.tick->setChecked(false);
        r.tolerance->setText(kNoTolerance);
        r.colour->clear();
        r.coordinate->clear();
    }
    BuildMultiPointText();
}

void CMyPickColorDlg::SyncTolerances()
{
    const QString tolerance = Control<QLineEdit>(1246)->text();
    if (tolerance.size() != 6) {
        QuvMessageBox(QStringLiteral("偏色格式不正确"));
        return;
    }
    for (const RowControls& r : rows_)
        r.tolerance->setText(tolerance);
}

static QPoint ArrowStep(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Left:
        return {-1, 0};
    case Qt::Key_Right:
        return {1, 0};
    case Qt::Key_Up:
        return {0, -1};
    case Qt::Key_Down:
        return {0, 1};
    default:
        return {};
    }
}

void CMyPickColorDlg::keyPressEvent(QKeyEvent* event)
{
    // An arrow that a control left unused ends here rather than moving the cursor once more.
    if (!ArrowStep(event).isNull())
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool CMyPickColorDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const QPoint step = ArrowStep(static_cast<QKeyEvent*>(event));
        if (!step.isNull())
            assistant_->MoveCursorBy(step.x(), step.y());
    }
    if (event->type() == QEvent::FocusIn && (watched == x_ || watched == y_)) {
        // After the click that gave the focus has placed the caret.
        QTimer::singleShot(0, static_cast<QLineEdit*>(watched), &QLineEdit::selectAll);
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == Control(1194))
            CopyRangeText();
        else if (watched == Control(1195))
            CopyMultiPointText();
    }
    return QWidget::eventFilter(watched, event);
}
