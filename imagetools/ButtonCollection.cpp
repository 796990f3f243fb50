#include "imagetools/ButtonCollection.h"

#include "core/ColorStatic.h"
#include "core/MessageBox.h"
#include "imagetools/EditImageDlg.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/ScreenSpyDlg.h"
#include "imagetools/SnapshotPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

std::atomic<int> g_nSnapshotCount{1};
std::atomic<int> g_nSnapshotMode{1};
std::atomic<int> g_nHomeOrientation{0};
std::atomic<bool> g_bNewSnapshotPage{false};

PhoneSnapshotStep DecidePhoneSnapshot(bool runtimeAlive, int platform, const std::function<DeviceSearchResult()>& search)
{
    if (runtimeAlive)
        return PhoneSnapshotStep::TakeSnapshots;
    if (platform != 1)
        return PhoneSnapshotStep::NotAndroid;
    switch (search ? search() : DeviceSearchResult::NoDevice) {
    case DeviceSearchResult::NoDevice:
        return PhoneSnapshotStep::NoDevice;
    case DeviceSearchResult::PickerCancelled:
    case DeviceSearchResult::ForwardFailed: // the search said why; nothing to take
        return PhoneSnapshotStep::PickerCancelled;
    case DeviceSearchResult::Found:
        break;
    }
    return PhoneSnapshotStep::DeviceReady;
}

namespace {

QPushButton* Button(QWidget* parent, int id, const QString& text, const QString& tip = QString())
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

QComboBox* Combo(QWidget* parent, int id, const QStringList& items, int selected)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::number(id));
    c->addItems(items);
    c->setCurrentIndex(selected);
    return c;
}

} // namespace

CMyButtonCollection::CMyButtonCollection(CMyImageAssistantDlg* assistant) : QWidget(assistant), assistant_(assistant)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 5, 10, 10);
    column->setSpacing(5);

    QPushButton* shot = Button(this, 1011, QStringLiteral("快照(安卓)"));
    column->addWidget(shot);

    auto* cloudGroup = new QGroupBox(this);
    cloudGroup->setObjectName(QStringLiteral("1250"));
    auto* cloudBox = new QVBoxLayout(cloudGroup);
    QPushButton* cloud = Button(cloudGroup, 1221, QStringLiteral("红手指截图"));
    remember_ = new QCheckBox(QStringLiteral("记住设备"), cloudGroup);
    remember_->setObjectName(QStringLiteral("1249"));
    cloudBox->addWidget(cloud);
    cloudBox->addWidget(remember_);
    column->addWidget(cloudGroup);

    QPushButton* range = Button(this, 1012, QStringLiteral("选取范围"));
    column->addWidget(range);
    QPushButton* save = Button(this, 1013, QStringLiteral("保存"));
    column->addWidget(save);
    QPushButton* load = Button(this, 1114, QStringLiteral("加载本地图"));
    column->addWidget(load);

    auto* options = new QGroupBox(QStringLiteral("快照设置"), this);
    options->setObjectName(QStringLiteral("1172"));
    auto* optionBox = new QVBoxLayout(options);
    QStringList counts;
    for (int i = 1; i <= 9; ++i)
        counts << QStringLiteral("快照 %1次").arg(i);
    count_ = Combo(options, 1124, counts, 0);
    mode_ = Combo(options, 1125, {QStringLiteral("0 模式"), QStringLiteral("1 模式"), QStringLiteral("2 模式")}, 1);
    newPage_ = new QCheckBox(QStringLiteral("新窗口打开"), options);
    newPage_->setObjectName(QStringLiteral("1031"));
    optionBox->addWidget(count_);
    optionBox->addWidget(mode_);
    optionBox->addWidget(newPage_);
    column->addWidget(options);

    auto* axes = new QGroupBox(QStringLiteral("坐标体系设置"), this);
    axes->setObjectName(QStringLiteral("1173"));
    auto* axesBox = new QVBoxLayout(axes);
    home_ = Combo(axes, 1127,
                  {QStringLiteral("0 HOME在下"), QStringLiteral("1 HOME在右"), QStringLiteral("2 HOME在左"), QStringLiteral("3 HOME在上")}, 0);
    auto* hint = new QLabel(QStringLiteral("设置快照图像获取方式，以便得到正向展示的快照。"), axes);
    hint->setObjectName(QStringLiteral("1193"));
    hint->setWordWrap(true);
    axesBox->addWidget(home_);
    axesBox->addWidget(hint);
    column->addWidget(axes);

    // The bitmap editor's tools, shown in editing mode.
    static const struct {
        int id;
        const char* text;
        const char* tip;
    } kTools[] = {
        {1116, "移动图片", "当图片无法完整显示时,可以移动图片"},
        {1117, "矩形选择", "选择需要填充的区域"},
        {1118, "魔法棒选择", "根据选择的颜色,智能圈出所有符合条件的区域"},
        {1119, "画笔", "使用画笔填充"},
        {1120, "油漆桶", "使用油漆桶填充"},
        {1121, "取色器", "为画笔/油漆桶获取填充颜色"},
        {1122, "放大", "放大图片"},
        {1115, "缩小", "缩小图片"},
        {1123, "原始大小", "缩放到图片原始大小"},
        {1126, "自动裁剪", "智能裁剪图片(注:四边的颜色必须一致)"},
    };
    for (const auto& t : kTools) {
        QPushButton* b = Button(this, t.id, QString::fromUtf8(t.text), QString::fromUtf8(t.tip));
        b->hide();
        column->addWidget(b);
        if (t.id >= 1116 && t.id <= 1121)
            connect(b, &QPushButton::clicked, this, [this, id = t.id] { OnToolCommand(id); });
    }
    connect(Control<QPushButton>(1122), &QPushButton::clicked, this, &CMyButtonCollection::OnZoomIn);
    connect(Control<QPushButton>(1115), &QPushButton::clicked, this, &CMyButtonCollection::OnZoomOut);
    connect(Control<QPushButton>(1123), &QPushButton::clicked, this, &CMyButtonCollection::OnZoomOriginal);
    connect(Control<QPushButton>(1126), &QPushButton::clicked, this, [this] { assistant_->Editor()->AutoCrop(); });

    column->addStretch(1);
    auto* caption = new CColorStatic(QStringLiteral("-主功能菜单区-"), this);
    caption->setObjectName(QStringLiteral("1186"));
    caption->SetTextColor(QColor(0, 128, 0));
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    QPushButton* phoneMode = Button(this, 1111, QStringLiteral("手机快照"), QStringLiteral("用于手机快照处理的界面"));
    QPushButton* dictMode = Button(this, 1113, QStringLiteral("制作字库"), QStringLiteral("用于制作字库的界面"));
    QPushButton* editMode = Button(this, 1112, QStringLiteral("图片编辑"), QStringLiteral("用于图片编辑的界面"));
    column->addWidget(phoneMode);
    column->addWidget(dictMode);
    column->addWidget(editMode);

    connect(shot, &QPushButton::clicked, this, &CMyButtonCollection::OnPhoneSnapshot);
    connect(cloud, &QPushButton::clicked, this, &CMyButtonCollection::OnCloudSnapshot);
    connect(range, &QPushButton::clicked, this, &CMyButtonCollection::OnRangeSelect);
    connect(save, &QPushButton::clicked, this, [this] {
        if (CMyShowImageDlg* page = assistant_->Tabs()->ActivePage())
            page->SavePicture();
        assistant_->BringToTop();
    });
    connect(load, &QPushButton::clicked, this, [this] { assistant_->LoadLocalPicture(); });
    connect(phoneMode, &QPushButton::clicked, this, &CMyButtonCollection::OnSnapshotMode);
    connect(dictMode, &QPushButton::clicked, this, &CMyButtonCollection::OnDictionaryMode);
    connect(editMode, &QPushButton::clicked, this, &CMyButtonCollection::OnEditMode);
    connect(newPage_, &QCheckBox::toggled, this, [this](bool on) { newWindow_ = on; });
    connect(remember_, &QCheckBox::toggled, this, [this](bool on) { rememberDevice_ = on; });

    setFixedWidth(150);
    ResetSnapshotOptions();
    ShowSnapshotControls();
}

QList<QWidget*> CMyButtonCollection::SnapshotControls() const
{
    QList<QWidget*> list;
    for (int id : {1011, 1012, 1013, 1221, 1114, 1172, 1250, 1124, 1125, 1031, 1249, 1127, 1173, 1193})
        if (QWidget* w = Control(id))
            list << w;
    return list;
}

void CMyButtonCollection::ResetSnapshotOptions()
{
    newWindow_ = true;
    newPage_->setChecked(true);
    rememberDevice_ = false;
    remember_->setChecked(false);
}

QList<QPushButton*> CMyButtonCollection::ToolButtons() const
{
    QList<QPushButton*> list;
    for (int id : {1116, 1117, 1118, 1119, 1120, 1121, 1122, 1115, 1123, 1126})
        list << Control<QPushButton>(id);
    return list;
}

void CMyButtonCollection::HideModeControls()
{
    for (QWidget* w : SnapshotControls())
        w->hide();
    for (QPushButton* b : ToolButtons())
        b->hide();
    newPage_->setChecked(newWindow_);
    Mark(0);
}

void CMyButtonCollection::ShowSnapshotControls()
{
    HideModeControls();
    for (QWidget* w : SnapshotControls())
        w->show();
    newPage_->setChecked(newWindow_);
    Mark(1111);
}

void CMyButtonCollection::Mark(int modeId)
{
    Q_INIT_RESOURCE(images);
    markedMode_ = modeId;
    for (int id : {1111, 1113, 1112})
        if (auto* b = Control<QPushButton>(id))
            b->setIcon(id == modeId ? QIcon(QStringLiteral(":/imagetools/tick.png")) : QIcon());
}

void CMyButtonCollection::CopyOptions()
{
    g_nSnapshotCount = count_->currentIndex() + 1;
    g_nSnapshotMode = mode_->currentIndex();
    g_nHomeOrientation = home_->currentIndex();
    g_bNewSnapshotPage = newPage_->isChecked();
}

void CMyButtonCollection::OnPhoneSnapshot()
{
    const ImageAssistantHooks& h = assistant_->Hooks();
    const bool alive = h.runtimeAlive && h.runtimeAlive();
    switch (DecidePhoneSnapshot(alive, h.platform ? h.platform() : 0, h.searchDevice)) {
    case PhoneSnapshotStep::TakeSnapshots:
        CopyOptions();
        assistant_->TakePhoneSnapshots();
        assistant_->BringToTop();
        break;
    case PhoneSnapshotStep::NotAndroid:
        QuvMessageBox(QStringLiteral("此功能为截取手机屏幕快照功能,仅支持安卓项目!"));
        break;
    case PhoneSnapshotStep::NoDevice:
        QuvMessageBox(QStringLiteral("未检测到手机设备."));
        break;
    case PhoneSnapshotStep::DeviceReady:
    case PhoneSnapshotStep::PickerCancelled:
        break;
    }
}

void CMyButtonCollection::OnCloudSnapshot()
{
    CopyOptions();
    assistant_->TakeCloudSnapshot(rememberDevice_);
    assistant_->BringToTop();
}

void CMyButtonCollection::OnRangeSelect()
{
    CMyShowImageDlg* page = assistant_->Tabs()->ActivePage();
    if (!page)
        return;
    CScreenSpyDlg spy(assistant_); // the screen as it is now, the assistant included
    spy.SetPictureOrigin(page->mapToGlobal(QPoint(0, 0)));
    spy.SetPictureScroll(page->ScrollPos());
    spy.exec();
    assistant_->BringToTop();
}

void CMyButtonCollection::OnSnapshotMode()
{
    assistant_->ShowSnapshotPages();
    ShowSnapshotControls();
}

void CMyButtonCollection::OnDictionaryMode()
{
    assistant_->ShowDictionaryPage();
}

void CMyButtonCollection::ShowDictionaryButtons()
{
    HideModeControls();
    Mark(1113);
}

void CMyButtonCollection::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(QColor(128, 128, 128), 3));
    p.drawLine(width() - 2, 0, width() - 2, height());
}

void CMyButtonCollection::OnEditMode()
{
    LayoutEditMode();
    assistant_->ShowEditorPage();
}

void CMyButtonCollection::LayoutEditMode()
{
    ShowEditTools();
    OnToolCommand(1116);
}

void CMyButtonCollection::ShowEditTools()
{
    HideModeControls();
    for (QPushButton* b : ToolButtons())
        b->show();
    Mark(1112);
}

void CMyButtonCollection::UpdateEditToolStates()
{
    const bool picture = assistant_->Editor()->HasPicture();
    for (QPushButton* b : ToolButtons())
        b->setEnabled(picture);
    Control(1122)->setEnabled(picture && zoomStep_ < 8);
    Control(1115)->setEnabled(picture && zoomStep_ > 1);
}

void CMyButtonCollection::ClearToolMarks()
{
    for (int id = 1116; id <= 1121; ++id)
        Control<QPushButton>(id)->setIcon(QIcon());
}

void CMyButtonCollection::MarkToolButton(int id)
{
    Q_INIT_RESOURCE(images);
    if (auto* b = Control<QPushButton>(id)) {
        b->setIcon(QIcon(QStringLiteral(":/imagetools/tick.png")));
        b->setFocus();
    }
}

void CMyButtonCollection::SelectTool(int n)
{
    if (n < 1 || n > 6)
        return;
    ClearToolMarks();
    OnToolCommand(1115 + n);
    Control(1115 + n)->repaint();
}

void CMyButtonCollection::OnToolCommand(int id)
{
    CEditImageDlg* editor = assistant_->Editor();
    ClearToolMarks();
    MarkToolButton(id);
    if (id == 1120 || id == 1121) {
        QWidget* b = Control(id);
        QPalette tinted = b->palette();
        tinted.setColor(QPalette::Button, QColor(188, 199, 216));
        b->setPalette(tinted);
    }
    switch (id) {
    case 1116:
        editor->SetTool(CEditImageDlg::kMove);
        break;
    case 1117:
        editor->SelectRectangleTool();
        break;
    case 1118:
        editor->SelectWandTool();
        break;
    case 1119:
        editor->SetTool(CEditImageDlg::kBrush);
        break;
    case 1120:
        editor->SetTool(CEditImageDlg::kBucket);
        break;
    case 1121:
        editor->SetTool(CEditImageDlg::kPicker);
        break;
    default:
        break;
    }
}

void CMyButtonCollection::OnZoomIn()
{
    if (zoomStep_ >= 8)
        return;
    ++zoomStep_;
    Control(1122)->setEnabled(zoomStep_ < 8);
    Control(1115)->setEnabled(true);
    assistant_->Editor()->ZoomIn();
}

void CMyButtonCollection::OnZoomOut()
{
    if (zoomStep_ <= 1)
        return;
    --zoomStep_;
    Control(1122)->setEnabled(true);
    Control(1115)->setEnabled(zoomStep_ > 1); // nothing is smaller than the picture's own size
    assistant_->Editor()->ZoomOut();
}

void CMyButtonCollection::OnZoomOriginal()
{
    zoomStep_ = 1;
    assistant_->Editor()->ZoomOriginal();
    Control(1122)->setEnabled(true);
    Control(1115)->setEnabled(false);
}
