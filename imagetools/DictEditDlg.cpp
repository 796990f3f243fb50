#include "imagetools/DictEditDlg.h"

#include "core/AppGlobals.h"
#include "core/ContextMenus.h"
#include "core/DialogRun.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "imagetools/BmpFile.h"
#include "imagetools/CatchColorDlg.h"
#include "imagetools/CatchScreenDlg.h"
#include "imagetools/EdgeRect.h"
#include "imagetools/FlashFrame.h"
#include "imagetools/MyPic.h"
#include "imagetools/OvapiClient.h"
#include "imagetools/ScreenSource.h"
#include "imagetools/SetRectDlg.h"
#include "imagetools/SnapshotPage.h"
#include "maker/ColourRules.h"
#include "maker/Glyphs.h"
#include "maker/TextRecogniser.h"
#include "platform/LeadingInteger.h"
#include "platform/PrivateFolder.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>
#include <utility>

void ColourSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(colour_));
}

void ColourSwatch::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
    if (rect().contains(e->position().toPoint()))
        emit clicked();
}

CDictEditDlg::CDictEditDlg(QWidget* parent, FileChooser chooser) : QDialog(parent), m_chooser(std::move(chooser))
{
    BuildControls();
    // Opening: colour rows from the settings, row 1 ticked, the dictionary file read.
    m_initialising = true;
    LoadColourSettings();
    m_tick[0]->setChecked(true);
    m_lastDescription = m_colour[0]->text() + u'-' + m_offset[0]->text();
    m_description->setText(m_lastDescription);
    m_initialising = false;
    m_similarity->setText(QStringLiteral("1.0"));
    m_mode = DictMode::Android;
    LoadDictionary(ReadBy::Page);
    (m_mode == DictMode::Pc ? m_pc : m_android)->setChecked(true);
    EnableSetRange();
    m_capture->setEnabled(PcCaptureAvailable());
    m_regionDisplay->setText(QStringLiteral("0,0,2000,2000"));
    // F6 anywhere on the desktop captures while the page is shown.
    auto* hotKey = new QTimer(this);
    hotKey->setObjectName(QStringLiteral("timer2"));
    connect(hotKey, &QTimer::timeout, this, [this] {
        if (isVisible() && m_capture->isEnabled() && !m_capturing && CurrentScreenSource().IsKeyDown(Qt::Key_F6))
            OnCaptureScreen();
    });
    hotKey->start(100);
}

void CDictEditDlg::BuildControls()
{
    setWindowTitle(QStringLiteral("字库制作"));
    auto named = [this](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    auto button = [&](const QString& text, int id, auto slot) {
        auto* b = new QPushButton(text, this);
        named(b, id);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto readOnly = [&](int id) {
        auto* e = new QLineEdit(this);
        named(e, id);
        e->setReadOnly(true);
        return e;
    };
    auto box = [&](int id, QSize size) {
        auto* w = new QWidget(this);
        named(w, id);
        w->setFixedSize(size);
        w->installEventFilter(this);
        return w;
    };

    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    root->addLayout(left);
    root->addLayout(right);

    // Pictures and their commands.
    auto* pictures = new QGridLayout;
    pictures->addWidget(new QLabel(QStringLiteral("原图"), this), 0, 0);
    pictures->addWidget(new QLabel(QStringLiteral("二值化图"), this), 0, 1);
    m_sourceBox = box(1163, kImageBox);
    m_binarisedBox = box(1164, kImageBox);
    pictures->addWidget(m_sourceBox, 1, 0);
    pictures->addWidget(m_binarisedBox, 1, 1);
    left->addLayout(pictures);
    auto* imageRow = new QHBoxLayout;
    m_capture = button(QStringLiteral("截图/ F6"), 1180, &CDictEditDlg::OnCaptureScreen);
    imageRow->addWidget(m_capture);
    imageRow->addWidget(button(QStringLiteral("加载"), 1157, &CDictEditDlg::OnLoadImage));
    imageRow->addWidget(button(QStringLiteral("编辑"), 1158, &CDictEditDlg::OnEditImage));
    imageRow->addWidget(button(QStringLiteral("保存"), 1159, &CDictEditDlg::OnSaveImage));
    imageRow->addWidget(new QLabel(QStringLiteral("截图范围:"), this));
    m_captureRange = readOnly(1182);
    imageRow->addWidget(m_captureRange);
    left->addLayout(imageRow);

    // Colour rows.
    auto* rows = new QGridLayout;
    rows->addWidget(new QLabel(QStringLiteral("RGB"), this), 0, 1);
    rows->addWidget(new QLabel(QStringLiteral("偏色"), this), 0, 2);
    rows->addWidget(new QLabel(QStringLiteral("选择"), this), 0, 3);
    for (int i = 0; i < kRows; ++i) {
        m_swatch[i] = new ColourSwatch(this);
        named(m_swatch[i], 1147 + i);
        m_swatch[i]->setFixedSize(20, 20);
        m_colour[i] = new QLineEdit(this);
        named(m_colour[i], 1127 + i);
        m_offset[i] = new QLineEdit(this);
        named(m_offset[i], 1137 + i);
        m_tick[i] = new QCheckBox(this);
        named(m_tick[i], i == 0 ? 1162 : 1029 + i + 1);
        rows->addWidget(m_swatch[i], i + 1, 0);
        rows->addWidget(m_colour[i], i + 1, 1);
        rows->addWidget(m_offset[i], i + 1, 2);
        rows->addWidget(m_tick[i], i + 1, 3);
        connect(m_swatch[i], &ColourSwatch::clicked, this, [this, i] { OnSwatchClicked(i); });
        connect(m_colour[i], &QLineEdit::textChanged, this, [this, i](const QString& t) {
            m_swatch[i]->SetColour(SwatchColour(t));
            UpdateColourDescription();
            SaveColourSettings();
        });
        connect(m_offset[i], &QLineEdit::textChanged, this, [this] {
            UpdateColourDescription();
            SaveColourSettings();
        });
        connect(m_tick[i], &QCheckBox::clicked, this, [this] { UpdateColourDescription(); });
    }
    left->addLayout(rows);
    auto* descriptionRow = new QHBoxLayout;
    descriptionRow->addWidget(new QLabel(QStringLiteral("颜色描述:"), this));
    m_description = readOnly(1161);
    connect(m_description, &QLineEdit::textChanged, this, [this] {
        if (!m_source.isNull())
            Binarize();
    });
    descriptionRow->addWidget(m_description);
    left->addLayout(descriptionRow);
    auto* extractRow = new QHBoxLayout;
    extractRow->addWidget(button(QStringLiteral("提取点阵(单个)"), 1166, [this] { ExtractGlyphs(false); }));
    extractRow->addWidget(button(QStringLiteral("提取点阵(多个)"), 1167, [this] { ExtractGlyphs(true); }));
    left->addLayout(extractRow);
    m_previewBox = box(1165, QSize(202, 179));
    left->addWidget(m_previewBox);
    m_scroll = new QScrollBar(Qt::Horizontal, this);
    named(m_scroll, 1168);
    m_scroll->setFixedWidth(202);
    m_scroll->setEnabled(false);
    connect(m_scroll, &QScrollBar::valueChanged, m_previewBox, qOverload<>(&QWidget::update));
    // Page steps leave the preview where it is; lines, ends and the thumb move it.
    connect(m_scroll, &QScrollBar::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
            m_scroll->setSliderPosition(m_scroll->value());
    });
    left->addWidget(m_scroll);

    // Dictionary, list and tests.
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(button(QStringLiteral("打开/新建字库"), 1160, &CDictEditDlg::OnOpenDictionary));
    fileRow->addWidget(button(QStringLiteral("字库另存为"), 1179, &CDictEditDlg::OnSaveDictionaryAs));
    fileRow->addWidget(button(QStringLiteral("编辑字库"), 1169, [this] { LoadDictionary(); }));
    right->addLayout(fileRow);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("字库文件:"), this));
    m_path = readOnly(1125);
    pathRow->addWidget(m_path);
    right->addLayout(pathRow);
    m_readOnlyNote = new QLabel(QStringLiteral("只读:此字库文件未能完整读取,为免丢失未读的内容不会改写;"
                                               "改动请用“字库另存为”保存到另一个文件。"),
                                this);
    m_readOnlyNote->setObjectName(QStringLiteral("readOnlyNote"));
    m_readOnlyNote->setWordWrap(true);
    m_readOnlyNote->setStyleSheet(QStringLiteral("color: #C00000;"));
    m_readOnlyNote->hide();
    right->addWidget(m_readOnlyNote);
    m_list = new QListWidget(this);
    named(m_list, 1086);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CDictEditDlg::ShowPreview);
    connect(m_list, &QListWidget::customContextMenuRequested, this, &CDictEditDlg::ShowListMenu);
    right->addWidget(m_list);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("定义文字:"), this));
    m_text = new QLineEdit(this);
    named(m_text, 1126);
    nameRow->addWidget(m_text);
    nameRow->addWidget(button(QStringLiteral("回车添加到字库"), 1170, &CDictEditDlg::OnEnterText));
    nameRow->addWidget(button(QStringLiteral("删除(Delete键)"), 1171, &CDictEditDlg::OnDeleteEntries));
    right->addLayout(nameRow);
    auto* modeRow = new QHBoxLayout;
    m_android = new QRadioButton(QStringLiteral("安卓"), this);
    named(m_android, 1189);
    m_pc = new QRadioButton(QStringLiteral("PC"), this);
    named(m_pc, 1190);
    connect(m_android, &QRadioButton::clicked, this, [this] { OnModeClicked(DictMode::Android); });
    connect(m_pc, &QRadioButton::clicked, this, [this] { OnModeClicked(DictMode::Pc); });
    modeRow->addWidget(m_android);
    modeRow->addWidget(m_pc);
    modeRow->addWidget(button(QStringLiteral("识字(Ocr)测试"), 1172, [this] { OnRecognitionTest(false); }));
    modeRow->addWidget(button(QStringLiteral("找字(FindStr)测试"), 1173, [this] { OnRecognitionTest(true); }));
    right->addLayout(modeRow);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(new QLabel(QStringLiteral("相似度:"), this));
    m_similarity = new QLineEdit(this);
    named(m_similarity, 1175);
    testRow->addWidget(m_similarity);
    testRow->addWidget(new QLabel(QStringLiteral("输入要找的字:"), this));
    m_find = new QLineEdit(this);
    named(m_find, 1176);
    testRow->addWidget(m_find);
    right->addLayout(testRow);
    auto* regionRow = new QHBoxLayout;
    m_setRange = button(QStringLiteral("设置范围 (识找字)"), 1181, &CDictEditDlg::OnSetRange);
    regionRow->addWidget(m_setRange);
    m_regionDisplay = readOnly(1026);
    regionRow->addWidget(m_regionDisplay);
    right->addLayout(regionRow);
    m_result = new QPlainTextEdit(this);
    named(m_result, 1174);
    m_result->setReadOnly(true);
    right->addWidget(m_result);
    // The window finder and binding.
    m_finderTimer = new QTimer(this);
    m_finderTimer->setObjectName(QStringLiteral("timer1"));
    connect(m_finderTimer, &QTimer::timeout, this, &CDictEditDlg::ShowWindowUnderCursor);
    auto* finder = new QGroupBox(QStringLiteral("窗口相关"), this);
    auto* finderColumn = new QVBoxLayout(finder);
    auto* finderRow = new QHBoxLayout;
    finderColumn->addLayout(finderRow);
    m_finder = new CMyPic(finder);
    named(m_finder, 1191);
    m_finder->isBound = [this] { return m_bound; };
    connect(m_finder, &CMyPic::grabbed, this, [this] {
        if (isVisible())
            m_finderTimer->start(150);
    });
    connect(m_finder, &CMyPic::released, m_finderTimer, &QTimer::stop);
    finderRow->addWidget(m_finder);
    m_bind = new QPushButton(QStringLiteral("绑定"), finder);
    named(m_bind, 1183);
    m_bind->setAutoDefault(false);
    connect(m_bind, &QPushButton::clicked, this, &CDictEditDlg::OnBind);
    finderRow->addWidget(m_bind);
    m_hex = new QCheckBox(QStringLiteral("16进制"), finder);
    named(m_hex, 1192);
    connect(m_hex, &QCheckBox::clicked, this, &CDictEditDlg::OnHexHandle);
    finderRow->addWidget(m_hex);
    QLineEdit** boxes[] = {&m_handle, &m_class, &m_title};
    int next = 0;
    for (auto [label, id] : {std::pair{"句柄:", 1019}, std::pair{"类型:", 1020}, std::pair{"标题:", 1021}}) {
        finderRow->addWidget(new QLabel(QString::fromUtf8(label), finder));
        auto* e = new QLineEdit(finder);
        named(e, id);
        finderRow->addWidget(e);
        *boxes[next++] = e;
    }
    m_flash = new CFlashFrame(this);
    // Other programs' windows are only within reach on X11.
    m_foreignWindows = CurrentScreenSource().HasForeignWindows();
    if (!m_foreignWindows) {
        auto* note = new QLabel(QStringLiteral("窗口查找、绑定、截图/ F6 和 PC 设置范围需要 X11 桌面 (QT_QPA_PLATFORM=xcb)。"), finder);
        note->setObjectName(QStringLiteral("x11Note"));
        note->setWordWrap(true);
        finderColumn->addWidget(note);
        for (QWidget* w : std::initializer_list<QWidget*>{m_finder, m_bind, m_hex, m_handle, m_class, m_title})
            w->setEnabled(false);
    }
    right->addWidget(finder);

    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

QString CDictEditDlg::ChooseFile(const QString& caption, const QString& filter, bool save, const QString& name)
{
    if (m_chooser)
        return m_chooser(caption, filter, save, name);
    if (save) {
        const QString chosen = QFileDialog::getSaveFileName(this, caption, name, filter);
        return ProgramEndBegun() ? QString() : chosen; // the program's end chooses nothing
    }
    // The dictionary may be a new file; a picture must exist.
    QFileDialog dialog(this, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(filter.contains(QLatin1String("*.txt")) ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    return DialogAccepted(dialog) && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front() : QString();
}

QString CDictEditDlg::ItemText(const DictEntry& e)
{
    return e.text + u'|' + e.count + u'|' + e.height + u'|' + e.matrix;
}

// ---- colour rows ----

void CDictEditDlg::LoadColourSettings()
{
    for (int i = 0; i < kRows; ++i) {
        const QString colour = ReadSetting(QStringLiteral("RGB"), QStringLiteral("RGB%1").arg(1127 + i));
        const QString offset = ReadSetting(QStringLiteral("OFFSET"), QStringLiteral("OFFSET%1").arg(1137 + i));
        m_colour[i]->setText(colour.isEmpty() ? QStringLiteral("000000") : colour);
        m_offset[i]->setText(offset.isEmpty() ? QStringLiteral("000000") : offset);
    }
    m_path->setText(g_strAppDir + QStringLiteral("/quvconfig.txt"));
}

void CDictEditDlg::SaveColourSettings()
{
    if (m_initialising)
        return;
    for (int i = 0; i < kRows; ++i)
        WriteSetting(QStringLiteral("RGB"), QStringLiteral("RGB%1").arg(1127 + i), m_colour[i]->text());
    for (int i = 0; i < kRows; ++i)
        WriteSetting(QStringLiteral("OFFSET"), QStringLiteral("OFFSET%1").arg(1137 + i), m_offset[i]->text());
}

void CDictEditDlg::UpdateColourDescription()
{
    QStringList pieces;
    for (int i = 0; i < kRows; ++i)
        if (m_tick[i]->isChecked())
            pieces << m_colour[i]->text() + u'-' + m_offset[i]->text();
    const QString description = pieces.join(u'|');
    if (description == m_lastDescription)
        return;
    m_lastDescription = description;
    m_description->setText(description);
}

void CDictEditDlg::OnSwatchClicked(int row)
{
    CCatchColorDlg catcher(this);
    const bool ok = catcher.exec() == QDialog::Accepted;
    update();
    if (!ok)
        return;
    const uint32_t rgb = (g_clrCaught & 0xFF) << 16 | (g_clrCaught & 0xFF00) | (g_clrCaught >> 16 & 0xFF);
    m_colour[row]->setText(QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')));
}

// ---- pictures ----

void CDictEditDlg::LoadImageFile(const QString& path)
{
    m_source = QImage();
    const QImage image = LoadPictureFile(path);
    if (image.isNull()) {
        m_sourceBox->update();
        QuvMessageBox(QStringLiteral("图片加载失败,文件不存在或不是可读的图片:\r\n%1").arg(path));
        return;
    }
    m_source = image.convertToFormat(QImage::Format_RGB32);
    m_sourceBox->update();
    Binarize();
}

void CDictEditDlg::Binarize()
{
    if (m_source.isNull())
        return;
    m_binarised = ::Binarize(m_source, ParseColourDescription(m_description->text()), kImageBox);
    m_binarisedBox->update();
}

void CDictEditDlg::OnLoadImage()
{
    const QString path = ChooseFile(QStringLiteral("加载"), QStringLiteral("BMP 位图文件(*.bmp)"), false, QString());
    if (!path.isEmpty())
        LoadImageFile(path);
}

void CDictEditDlg::OnEditImage()
{
    if (m_source.isNull()) {
        QuvMessageBox(QStringLiteral("还未加载图片,请先加载图片再操作!"));
        return;
    }
    HandOverPicture(m_source, editImage, QStringLiteral("加载图片出现异常!"));
}

void CDictEditDlg::OnSaveImage()
{
    if (m_source.isNull())
        return;
    const QString name = SuggestedSaveName(QDateTime::currentDateTime());
    const QString path = ChooseFile(QStringLiteral("保存"), QStringLiteral("Save File(*.bmp)"), true, name + QStringLiteral(".bmp"));
    if (!path.isEmpty())
        SaveBmpOrSayWhy(path, m_source);
}

// ---- extraction, list and preview ----

void CDictEditDlg::ExtractGlyphs(bool multiple)
{
    if (m_binarised.isNull())
        return;
    std::vector<DictEntry> found = ::ExtractGlyphs(m_binarised, multiple, m_dictionary);
    // A picture without white keeps what the list shows, and the entries behind it.
    if (found.empty())
        return;
    m_extraction = std::move(found);
    ShowExtraction();
}

void CDictEditDlg::ShowExtraction()
{
    ShowList(m_extraction, Shown::Extraction);
}

void CDictEditDlg::ShowList(const std::vector<DictEntry>& list, Shown shown)
{
    m_shown = shown;
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const DictEntry& e : list)
        m_list->addItem(ItemText(e));
    if (!list.empty()) {
        m_list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        ShowPreview();
    } else {
        m_preview = QImage();
        m_previewBox->update();
    }
}

QList<int> CDictEditDlg::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : m_list->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CDictEditDlg::ShowPreview()
{
    const QList<int> selected = SelectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.front();
    m_text->setFocus();
    m_text->clear();
    const std::vector<DictEntry>& list = ShownList();
    if (row >= int(list.size()))
        return;
    m_preview = PreviewGrid(list[size_t(row)].matrix, MatrixRows(list[size_t(row)].height));
    m_previewWidth = m_preview.width();
    const int page = m_previewBox->width() - 2;
    if (page < m_previewWidth) {
        m_scroll->setRange(0, m_previewWidth - page);
        m_scroll->setPageStep(page);
        m_scroll->setSingleStep(m_previewWidth / 70);
        m_scroll->setValue(0);
        m_scroll->setEnabled(true);
    } else {
        m_scroll->setRange(0, 0);
        m_scroll->setEnabled(false);
    }
    m_previewBox->repaint();
}

void CDictEditDlg::OnEnterText()
{
    const QList<int> selected = SelectedRows();
    if (selected.isEmpty())
        return;
    const int e = selected.front();
    const QString text = m_text->text().trimmed();
    if (text.contains(u'$')) {
        QuvMessageBox(QStringLiteral("定义字库文字不能有符号($),请重新输入!"));
        m_text->clear();
        return;
    }
    if (text.isEmpty() || e >= int(ShownList().size()))
        return;
    DictEntry named = ShownList()[size_t(e)];
    named.text = text;
    std::vector<DictEntry> dictionary = m_dictionary;
    // In the dictionary the item's own entry takes the text, even where the file repeats a glyph.
    bool changed = true;
    if (m_shown == Shown::Dictionary)
        dictionary[size_t(e)] = named;
    else
        changed = AddOrReplaceEntry(dictionary, named);
    // The file first: when it cannot take the new list, nothing changes and the text stays typed.
    if (changed && !SaveList(dictionary))
        return;
    m_list->item(e)->setText(ItemText(named));
    m_dictionary = std::move(dictionary);
    if (e + 1 < m_list->count()) {
        const QSignalBlocker block(m_list);
        m_list->clearSelection();
        m_list->setCurrentRow(e + 1, QItemSelectionModel::ClearAndSelect);
    }
    ShowPreview();
    m_text->clear();
    m_text->setFocus();
}

void CDictEditDlg::OnDeleteEntries()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    const int after = m_list->count() - 1 - rows.back();
    std::vector<DictEntry> list = ShownList();
    bool removed = false;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (*it < int(list.size())) {
            list.erase(list.begin() + *it);
            removed = true;
        }
    }
    // Entries of the dictionary go from the file first: when it cannot be written, nothing goes.
    if (removed && m_shown == Shown::Dictionary && !SaveList(list))
        return;
    ShownList() = std::move(list);
    {
        const QSignalBlocker block(m_list);
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            delete m_list->takeItem(*it);
    }
    if (m_list->count() > 0) {
        {
            const QSignalBlocker block(m_list);
            m_list->setCurrentRow(std::min(m_list->count() - after, m_list->count() - 1), QItemSelectionModel::ClearAndSelect);
        }
        ShowPreview();
    } else {
        m_preview = QImage();
        m_previewBox->update();
    }
}

bool CDictEditDlg::StepSelectionByKey(int key)
{
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return false;
    const int target = key == Qt::Key_Up ? std::max(rows.front() - 1, 0) : std::min(rows.back() + 1, m_list->count() - 1);
    {
        const QSignalBlocker block(m_list);
        m_list->setCurrentRow(target, QItemSelectionModel::ClearAndSelect);
    }
    ShowPreview();
    return true;
}

void CDictEditDlg::ShowListMenu(const QPoint& pos)
{
    QMenu menu(this);
    menu.setObjectName(ContextMenuName(375));
    QAction* remove = menu.addAction(QStringLiteral("删除选中项"));
    menu.addAction(QStringLiteral("取消"));
    if (menu.exec(m_list->viewport()->mapToGlobal(pos)) == remove)
        OnDeleteEntries();
}

// ---- dictionary file ----

DictMode CDictEditDlg::ModeFromRadios(DictMode otherwise) const
{
    return m_android->isChecked() ? DictMode::Android : m_pc->isChecked() ? DictMode::Pc : otherwise;
}

void CDictEditDlg::TakeModeFromRadios()
{
    m_mode = ModeFromRadios(m_mode);
}

void CDictEditDlg::LoadDictionary(ReadBy by)
{
    const QString path = m_path->text();
    if (path.isEmpty())
        return;
    const DictionaryFile::Read read = m_file.Load(path);
    ShowDictionary(read, by);
    // Only a whole read is written back: the file then takes the page's own form and mode.
    if (read.whole) {
        TakeModeFromRadios();
        Report(m_file.Save(path, m_dictionary, m_mode), by);
    }
}

void CDictEditDlg::ShowDictionary(const DictionaryFile::Read& read, ReadBy by)
{
    m_mode = read.content.mode;
    m_dictionary = read.content.entries;
    ShowList(m_dictionary, Shown::Dictionary);
    ShowReadOnlyNote();
    for (const QString& message : read.messages)
        Report(message, by);
}

bool CDictEditDlg::Report(const QString& message, ReadBy by)
{
    if (message.isEmpty())
        return true;
    // What the author was told once, a read of the page's own does not tell again.
    const bool told = m_reported.contains(message);
    m_reported.insert(message);
    if (by == ReadBy::Author || !told)
        QuvMessageBox(message);
    return false;
}

void CDictEditDlg::ShowReadOnlyNote()
{
    m_readOnlyNote->setVisible(m_file.IsReadOnly(m_path->text()));
}

bool CDictEditDlg::SaveList(const std::vector<DictEntry>& list)
{
    TakeModeFromRadios();
    const QString path = m_path->text();
    if (path.isEmpty())
        return true;
    return Report(m_file.Save(path, list, m_mode));
}

bool CDictEditDlg::SaveDictionary()
{
    return SaveList(m_dictionary);
}

void CDictEditDlg::OnSaveDictionaryAs()
{
    TakeModeFromRadios();
    QString path = ChooseFile(QStringLiteral("字库另存为"), QStringLiteral("字库文件(.txt)(*.txt)"), true, QString());
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    if (!Report(m_file.Save(path, m_dictionary, m_mode)))
        return;
    // A file that is read-only keeps its name in the box no longer: the list is the new file's
    // now, and the changes the author goes on to make belong there.
    if (m_file.IsReadOnly(m_path->text())) {
        m_path->setText(path);
        ShowReadOnlyNote();
    }
}

void CDictEditDlg::OnOpenDictionary()
{
    const QString path = ChooseFile(QStringLiteral("打开/新建字库"), QStringLiteral("txt文件(*.txt);;所有文件(*)"), false, QString());
    if (path.isEmpty())
        return;
    SaveColourSettings();
    // The chosen file becomes the page's dictionary once it has been read and, read whole, written
    // back in the page's mode, as every read of the page writes it. A file of which nothing could be
    // read (anything but a regular file, one that cannot be made, opened or read, one too large) or
    // whose write-back is refused is said and leaves the page as it was: its file box, its entries,
    // its mode and the file it keeps from being written. A file read in part is taken, read-only,
    // so that what could be read is there to be saved elsewhere.
    DictionaryFile file = m_file;
    const DictionaryFile::Read read = file.Load(path);
    const QString refusal = read.whole ? file.Save(path, read.content.entries, ModeFromRadios(read.content.mode)) : QString();
    if (!read.readable || !refusal.isEmpty()) {
        for (const QString& message : read.messages)
            Report(message);
        Report(refusal);
        return;
    }
    m_file = file;
    m_path->setText(path);
    ShowDictionary(read, ReadBy::Author);
    if (read.whole)
        TakeModeFromRadios();
}

void CDictEditDlg::OnModeClicked(DictMode mode)
{
    const QString path = m_path->text();
    if (!path.isEmpty() && !Report(m_file.Convert(path, mode)) && !m_file.IsReadOnly(path)) {
        // The file stays in its own encoding, and so must what the page writes into it next: the
        // buttons show the file's mode again. (A file the page does not write, one that did not
        // read whole, keeps the chosen mode for 字库另存为.)
        if (const std::optional<DictMode> stored = StoredDictionaryMode(path)) {
            mode = *stored;
            (mode == DictMode::Pc ? m_pc : m_android)->setChecked(true);
        }
    }
    m_mode = mode;
    EnableSetRange();
}

// ---- tests ----

void CDictEditDlg::OnRecognitionTest(bool find)
{
    TakeModeFromRadios();
    const bool android = m_mode == DictMode::Android;
    if (android && !g_bDeviceAppAlive) {
        QuvMessageBox(QStringLiteral("QUV未连接手机设备,请先连接设备!"));
        return;
    }
    m_result->clear();
    if (m_dictionary.empty()) {
        QuvMessageBox(QStringLiteral("当前字库文件为空,请先制作字库再测试!"));
        return;
    }
    const QString path = m_path->text();
    if (path.isEmpty())
        return;
    const QString similarityText = m_similarity->text().trimmed();
    const auto similarity = ParseSimilarity(similarityText);
    if (!similarity) {
        QuvMessageBox(QStringLiteral("相似度输入有误,取值范围为0.5~1.0!"));
        return;
    }
    QString colour = m_description->text().trimmed();
    if (colour.isEmpty())
        colour = QStringLiteral("000000-000000");
    const QString text = m_find->text().trimmed();
    if (find && text.isEmpty()) {
        QuvMessageBox(QStringLiteral("请输入你要找的字,再点击找字测试按钮!"));
        return;
    }
    QString shown;
    if (android) {
        shown = find ? QStringLiteral("(安卓平台下找字结果):\r\n") + RemoteFindText(path, m_region, colour, similarityText, text)
                     : QStringLiteral("(安卓平台下识字结果):\r\n") + RemoteOcr(path, m_region, colour, similarityText);
    } else {
        const std::optional<QString> answer = find ? OvapiFindText(m_region, path, text, colour, *similarity)
                                                   : OvapiOcr(m_region, path, colour, *similarity);
        shown = (find ? QStringLiteral("(windows平台下找字结果):\r\n") : QStringLiteral("(windows平台下识字结果):\r\n"))
                + answer.value_or(QStringLiteral("加载库失败。"));
    }
    m_result->setPlainText(QString(shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void CDictEditDlg::OnSetRange()
{
    TakeModeFromRadios();
    if (m_mode != DictMode::Android) {
        // The region is cut from the screen, in screen coordinates also when the page is bound.
        CutFromScreen(QStringLiteral("catchRange.bmp"), [this](const QRect& selected, const QString&) {
            const EdgeRect r = EdgeRect::FromQRect(selected);
            m_regionDisplay->setText(RegionDisplayText(r.left, r.top, r.right, r.bottom));
            m_region = QStringLiteral("%1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
        });
        return;
    }
    CMySetRectDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    m_region = dlg.RegionText();
    m_regionDisplay->setText(dlg.DisplayText());
}

void CDictEditDlg::EnableSetRange()
{
    m_setRange->setEnabled(m_mode == DictMode::Android || PcCaptureAvailable());
}

bool CDictEditDlg::PcCaptureAvailable() const
{
    return m_foreignWindows;
}

// ---- PC screen captures ----

void CDictEditDlg::CutFromScreen(const QString& fileName, std::function<void(const QRect&, const QString&)> taken)
{
    if (m_capturing || !PcCaptureAvailable())
        return;
    m_capturing = true;
    // The assistant (this page's window) leaves the screen first; the display takes a moment to
    // show what was under it. Looked at every 100 ms without holding up the interface, 10 s at most.
    QPointer<QWidget> assistant = window();
    assistant->hide();
    auto* poll = new QTimer(this);
    auto looks = std::make_shared<int>(0);
    auto gone = std::make_shared<bool>(false);
    connect(poll, &QTimer::timeout, this, [=, this] {
        if (!*gone) {
            const bool shown = assistant && CurrentScreenSource().IsOnDisplay(assistant);
            if (!shown || ++*looks >= 100)
                *gone = true; // then one more moment for the windows under it to repaint
            return;
        }
        poll->stop();
        QString why;
        const QString folder = HandOffFolder(&why);
        const QString path = folder + u'/' + fileName;
        QRect rect;
        bool ok = false;
        if (!folder.isEmpty()) {
            QFile::remove(path);
            CMyCatchScreenDlg cutter(this);
            cutter.SetSavePath(path);
            // A cut counts once its picture is in the file. A save that failed was said by the
            // cutter, with its reason; a band too small for a picture (or none) took nothing.
            // Either way the page stays as it was.
            ok = cutter.exec() == QDialog::Accepted && cutter.Saved();
            rect = cutter.SelectedRect();
        }
        if (assistant)
            assistant->show();
        m_capturing = false;
        if (folder.isEmpty())
            QuvMessageBox(QStringLiteral("截图失败:无法使用临时文件夹\n%1").arg(why));
        else if (ok)
            taken(rect, path);
        poll->deleteLater();
    });
    poll->start(100);
}

void CDictEditDlg::OnCaptureScreen()
{
    CutFromScreen(QStringLiteral("tempqd.bmp"), [this](const QRect& selected, const QString& path) {
        EdgeRect r = EdgeRect::FromQRect(selected);
        QString lost;
        if (m_bound) {
            // Client coordinates of the bound window; a window that is gone (or a handle that never
            // named one) leaves screen coordinates, and the binding goes.
            if (const std::optional<ForeignWindow> w = CurrentScreenSource().DescribeWindow(quint32(m_boundHandle))) {
                r.Offset(-w->client.left(), -w->client.top());
            } else {
                lost = HandleText(m_boundHandle, m_hexHandle);
                Unbind();
            }
        }
        m_captureRange->setText(RegionDisplayText(r.left, r.top, r.right, r.bottom));
        if (!lost.isEmpty())
            QuvMessageBox(QStringLiteral("句柄 %1 不是一个窗口(窗口已关闭?),已解除绑定。截图范围是屏幕坐标。").arg(lost));
        LoadImageFile(path);
    });
}

// ---- window finder and binding ----

QString CDictEditDlg::HandleText(qint32 handle, bool hex)
{
    return hex ? QString::number(quint32(handle), 16).toUpper() : QString::number(handle);
}

void CDictEditDlg::ShowWindowUnderCursor()
{
    const std::optional<ForeignWindow> w = CurrentScreenSource().WindowUnderCursor();
    if (!w)
        return;
    m_title->setText(w->title);
    m_class->setText(w->className);
    m_boundHandle = qint32(w->id);
    m_handle->setText(HandleText(m_boundHandle, m_hexHandle));
    m_flash->Flash(w->client);
}

void CDictEditDlg::OnBind()
{
    if (m_bound) {
        Unbind();
        return;
    }
    const QString text = m_handle->text();
    if (text.isEmpty())
        return;
    m_boundHandle = ReadLeadingInteger(text, m_hexHandle ? 16 : 10);
    m_handle->setEnabled(false);
    m_bind->setText(QStringLiteral("解除绑定"));
    m_bound = true;
}

void CDictEditDlg::Unbind()
{
    m_boundHandle = 0;
    m_bound = false;
    m_bind->setText(QStringLiteral("绑定"));
    m_handle->setEnabled(true);
}

void CDictEditDlg::OnHexHandle()
{
    m_hexHandle = m_hex->isChecked();
    m_handle->setText(m_boundHandle ? HandleText(m_boundHandle, m_hexHandle) : QString());
}

// ---- events ----

bool CDictEditDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && (watched == m_sourceBox || watched == m_binarisedBox || watched == m_previewBox)) {
        auto* w = static_cast<QWidget*>(watched);
        QPainter p(w);
        if (watched == m_previewBox) {
            p.fillRect(w->rect(), Qt::white);
            if (!m_preview.isNull()) {
                const int inner = w->width() - 2;
                const int from = m_preview.width() > inner ? m_scroll->value() : 0;
                p.drawImage(QPoint(1, 1), m_preview, QRect(from, 0, std::min(m_preview.width(), inner), std::min(m_preview.height(), w->height() - 2)));
            }
        } else {
            p.fillRect(w->rect(), Qt::black);
            p.drawImage(0, 0, watched == m_sourceBox ? m_source : m_binarised);
        }
        return true;
    }
    // A key counts where it is delivered first, at the control that has the focus. A key that
    // control leaves goes on to its parents, and the 窗口相关 group, which holds controls of its
    // own, is one of them: there it is not counted again.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!key || !watched->isWidgetType() || static_cast<QWidget*>(watched)->focusPolicy() == Qt::NoFocus)
        return QDialog::eventFilter(watched, event);
    const auto* k = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress) {
        if (StepSelectionByKey(k->key()))
            return watched == m_list; // the list would move its own current item again
        // Delete removes the selected entries wherever the focus is, except in a text the author
        // is editing: there it edits the text, and in 定义文字 (where picking an entry puts the
        // focus) it removes entries only while the box is empty when the key goes down. A held
        // key counts once.
        if (k->key() == Qt::Key_Delete && !k->isAutoRepeat()) {
            const auto* edit = qobject_cast<QLineEdit*>(watched);
            m_deleteTakesEntries = watched == m_text ? m_text->text().isEmpty() : !(edit && !edit->isReadOnly());
        }
    } else if (!k->isAutoRepeat()) {
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && watched == m_text) {
            OnEnterText();
            return true;
        }
        if (k->key() == Qt::Key_Delete && std::exchange(m_deleteTakesEntries, false))
            OnDeleteEntries();
    }
    return QDialog::eventFilter(watched, event);
}

void CDictEditDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Esc neither press a default button nor close the page.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
