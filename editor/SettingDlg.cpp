#include "editor/SettingDlg.h"

#include "core/ColorStatic.h"
#include "core/MessageBox.h"
#include "core/UiFont.h"
#include "editor/DocManager.h"

#include <QButtonGroup>
#include <algorithm>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

ColorChooser g_colorChooser;
PathChooser g_javaFileChooser;
PathChooser g_folderChooser;
std::function<JavaSources()> g_javaSources;

std::optional<QColor> ChooseColor(QWidget* parent)
{
    if (g_colorChooser)
        return g_colorChooser(parent);
    const QColor c = QColorDialog::getColor(Qt::black, parent);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

QString ChooseJavaFile(QWidget* parent)
{
    if (g_javaFileChooser)
        return g_javaFileChooser(parent);
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("Java程序 (java)"), nullptr,
                                        QFileDialog::ReadOnly);
}

QString ChooseFolder(QWidget* parent)
{
    if (g_folderChooser)
        return g_folderChooser(parent);
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("请选择CygWin安装目录"));
}

QLabel* GroupCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("border-bottom: 1px dashed gray;"));
    return label;
}

const QString kRestoreText = QStringLiteral("恢复本页默认设置");

} // namespace

int TabWidthFromText(const QString& text)
{
    const int n = ParseDecimalPrefix(text);
    if (n > 8)
        return 8;
    if (n < 0)
        return 4;
    return n;
}

QString ColorRefText(ColorRef c)
{
    return QStringLiteral("%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

QColor ColorFromRef(ColorRef c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

ColorRef RefFromColor(const QColor& c)
{
    return static_cast<ColorRef>(c.red()) | (static_cast<ColorRef>(c.green()) << 8) |
           (static_cast<ColorRef>(c.blue()) << 16);
}

JavaSources SystemJavaSources()
{
    JavaSources s;
    s.javaHomeVariable = [] { return qEnvironmentVariable("JAVA_HOME").trimmed(); };
    s.resolvedJavaOnPath = [] {
        const QString java = QStandardPaths::findExecutable(QStringLiteral("java"));
        return java.isEmpty() ? QString() : QFileInfo(java).canonicalFilePath();
    };
    s.isExecutable = [](const QString& file) {
        const QFileInfo info(file);
        return info.isFile() && info.isExecutable();
    };
    return s;
}

QString FindJavaHome(const JavaSources& sources)
{
    auto usable = [&](const QString& home) {
        return !home.isEmpty() && sources.isExecutable && sources.isExecutable(home + QStringLiteral("/bin/java"));
    };
    QString home = sources.javaHomeVariable ? sources.javaHomeVariable() : QString();
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    if (usable(home))
        return home;
    const QString java = sources.resolvedJavaOnPath ? sources.resolvedJavaOnPath() : QString();
    if (!java.isEmpty()) {
        // .../<home>/bin/java: the home is two levels up.
        const QString bin = java.section(QLatin1Char('/'), 0, -2);
        if (bin.endsWith(QStringLiteral("/bin"))) {
            const QString fromPath = bin.chopped(4);
            if (usable(fromPath))
                return fromPath;
        }
    }
    if (usable(sources.defaultFolder))
        return sources.defaultFolder;
    return QString();
}

void SetSettingsChoosers(ColorChooser color, PathChooser javaFile, PathChooser folder)
{
    g_colorChooser = std::move(color);
    g_javaFileChooser = std::move(javaFile);
    g_folderChooser = std::move(folder);
}

void SetJavaSources(std::function<JavaSources()> sources)
{
    g_javaSources = std::move(sources);
}

// ---- Editor page ------------------------------------------------------------------------------

CEditorSettingPage::CEditorSettingPage(QWidget* parent) : QWidget(parent), face_(g_strFontFace)
{
    fontList = new QComboBox(this);
    QStringList families = QFontDatabase::families();
    families.removeDuplicates();
    families.sort(Qt::CaseInsensitive);
    fontList->addItems(families);
    sizeList = new QComboBox(this);
    for (int size = 6; size <= 24; ++size)
        sizeList->addItem(QString::number(size));
    bold = new QRadioButton(QStringLiteral("粗体"), this);
    regular = new QRadioButton(QStringLiteral("常规"), this);
    auto* boldGroup = new QButtonGroup(this);
    boldGroup->addButton(bold);
    boldGroup->addButton(regular);
    tabEdit = new QLineEdit(this);
    tabUp = new QPushButton(QStringLiteral("▲"), this);
    tabDown = new QPushButton(QStringLiteral("▼"), this);
    for (QPushButton* b : {tabUp, tabDown}) {
        b->setFixedWidth(24);
        b->setAutoDefault(false);
    }
    replaceYes = new QRadioButton(QStringLiteral("是"), this);
    replaceNo = new QRadioButton(QStringLiteral("否"), this);
    auto* replaceGroup = new QButtonGroup(this);
    replaceGroup->addButton(replaceYes);
    replaceGroup->addButton(replaceNo);
    auto* replaceCaption = new QLabel(QStringLiteral("中文输入状态下使用英文标点(仅限QUV相关标点)："), this);
    for (QWidget* w : {static_cast<QWidget*>(replaceYes), static_cast<QWidget*>(replaceNo),
                       static_cast<QWidget*>(replaceCaption)}) {
        w->setEnabled(false);
        w->hide();
    }
    restoreButton = new QPushButton(kRestoreText, this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(GroupCaption(QStringLiteral("字体设置"), this), 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("字体："), this), 1, 0);
    grid->addWidget(fontList, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("大小："), this), 2, 0);
    grid->addWidget(sizeList, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("粗体："), this), 3, 0);
    grid->addWidget(bold, 3, 1);
    grid->addWidget(regular, 3, 2);
    grid->addWidget(GroupCaption(QStringLiteral("TAB键设置"), this), 4, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("TAB占用空格数："), this), 5, 0);
    auto* tabBox = new QHBoxLayout;
    tabBox->setSpacing(0);
    tabBox->addWidget(tabEdit);
    tabBox->addWidget(tabUp);
    tabBox->addWidget(tabDown);
    grid->addLayout(tabBox, 5, 1);
    grid->addWidget(GroupCaption(QStringLiteral("其他设置"), this), 6, 0, 1, 4);
    grid->addWidget(replaceCaption, 7, 0, 1, 2);
    grid->addWidget(replaceYes, 7, 2);
    grid->addWidget(replaceNo, 7, 3);
    grid->addWidget(restoreButton, 8, 3);
    grid->setRowStretch(9, 1);

    const int face = fontList->findText(g_strFontFace);
    if (face >= 0) {
        fontList->setCurrentIndex(face);
    } else {
        // The configured face is not installed: the list stays without a selection and the
        // confirmation takes the default face. Until then the setting stays as it is, so a
        // cancelled dialog changes nothing.
        face_ = QStringLiteral("新宋体");
        fontList->setCurrentIndex(-1);
    }
    sizeList->setCurrentIndex(g_nFontSize >= 6 && g_nFontSize <= 24 ? g_nFontSize - 6 : -1);
    (g_bFontBold ? bold : regular)->setChecked(true);
    tabEdit->setText(QString::number(g_nTabWidth));
    (g_bReplaceSign ? replaceYes : replaceNo)->setChecked(true);

    connect(restoreButton, &QPushButton::clicked, this, &CEditorSettingPage::RestoreDefaults);
    auto step = [this](int by) {
        return [this, by] { tabEdit->setText(QString::number(std::clamp(std::clamp(ParseDecimalPrefix(tabEdit->text()), 1, 8) + by, 1, 8))); };
    };
    connect(tabUp, &QPushButton::clicked, this, step(1));
    connect(tabDown, &QPushButton::clicked, this, step(-1));
}

void CEditorSettingPage::RestoreDefaults()
{
    // The classic faces first, then the CJK families the interface font falls back to.
    QStringList candidates = UiFont().families();
    candidates.removeAll(QStringLiteral("新宋体"));
    candidates.prepend(QStringLiteral("宋体"));
    candidates.prepend(QStringLiteral("新宋体"));
    int found = -1;
    for (const QString& face : candidates) {
        found = fontList->findText(face);
        if (found >= 0)
            break;
    }
    if (found >= 0)
        fontList->setCurrentIndex(found);
    else
        QuvMessageBox(QStringLiteral("字体初始化失败"));
    sizeList->setCurrentIndex(5);
    regular->setChecked(true);
    tabEdit->setText(QStringLiteral("4"));
    replaceYes->setChecked(true);
}

QString CEditorSettingPage::Face() const
{
    return fontList->currentIndex() >= 0 ? fontList->currentText() : face_;
}

int CEditorSettingPage::Size() const
{
    return sizeList->currentIndex() >= 0 ? sizeList->currentText().toInt() : g_nFontSize;
}

bool CEditorSettingPage::Bold() const
{
    return bold->isChecked();
}

int CEditorSettingPage::TabWidth() const
{
    return TabWidthFromText(tabEdit->text());
}

bool CEditorSettingPage::ReplaceSign() const
{
    return replaceYes->isChecked();
}

// ---- Colour pages -----------------------------------------------------------------------------

CColorSettingPage::CColorSettingPage(const std::vector<ColorRowSpec>& rows, ColorRef* globals,
                                     const char* const* keys, const char* const* defaults, const QString& section,
                                     bool hint, QWidget* parent)
    : QWidget(parent), rows_(rows), globals_(globals), keys_(keys), defaults_(defaults), section_(section)
{
    auto* grid = new QGridLayout(this);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int r = static_cast<int>(i);
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setMaximumWidth(80);
        auto* swatch = new CColorPictureCtrl(this);
        swatch->setFixedSize(40, 20);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->installEventFilter(this);
        auto* preview = new CColorStatic(QString::fromUtf8(rows_[i].sample), this);
        preview->setFrameShape(QFrame::Box);
        preview->setMinimumWidth(120);
        grid->addWidget(new QLabel(QString::fromUtf8(rows_[i].caption), this), r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(swatch, r, 2);
        grid->addWidget(preview, r, 3);
        edits.push_back(edit);
        swatches.push_back(swatch);
        previews.push_back(preview);
        values_.push_back(0);
        SetRow(r, globals_[i]);
    }
    const int below = static_cast<int>(rows_.size());
    if (hint)
        grid->addWidget(new QLabel(QStringLiteral("提示:\n单击颜色显示区域会弹出颜色对话框,以便修改颜色。\n颜色格式为：BBGGRR"), this),
                        below, 0, 1, 3);
    restoreButton = new QPushButton(kRestoreText, this);
    grid->addWidget(restoreButton, below, 3);
    grid->setRowStretch(below + 1, 1);
    connect(restoreButton, &QPushButton::clicked, this, &CColorSettingPage::RestoreDefaults);
}

void CColorSettingPage::SetRow(int row, ColorRef c)
{
    const size_t i = static_cast<size_t>(row);
    values_[i] = c;
    const QColor colour = ColorFromRef(c);
    edits[i]->setText(ColorRefText(c));
    swatches[i]->SetColor(colour);
    if (rows_[i].asBackground)
        previews[i]->SetBackgroundColor(colour);
    else {
        previews[i]->SetBackgroundColor(Qt::white);
        previews[i]->SetTextColor(colour);
        previews[i]->update();
    }
}

bool CColorSettingPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (size_t i = 0; i < swatches.size(); ++i) {
            if (watched != swatches[i])
                continue;
            if (const std::optional<QColor> chosen = ChooseColor(this); chosen && chosen->isValid())
                SetRow(static_cast<int>(i), RefFromColor(*chosen));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool CColorSettingPage::Changed() const
{
    for (size_t i = 0; i < values_.size(); ++i)
        if (values_[i] != globals_[i])
            return true;
    return false;
}

void CColorSettingPage::SaveSettings()
{
    for (size_t i = 0; i < values_.size(); ++i) {
        WriteSetting(section_, QString::fromLatin1(keys_[i]), ColorRefText(values_[i]));
        globals_[i] = values_[i];
    }
}

void CColorSettingPage::RestoreDefaults()
{
    for (size_t i = 0; i < edits.size(); ++i)
        edits[i]->setText(QString::fromLatin1(defaults_[i]));
    for (size_t i = 0; i < edits.size(); ++i)
        SetRow(static_cast<int>(i), ParseHexPrefix(edits[i]->text()));
}

CColorSettingPage* NewEditColorSettingPage(QWidget* parent)
{
    static const std::vector<ColorRowSpec> rows = {
        {"关键字颜色:", "function", false},     {"数字颜色:", "0123456789", false},
        {"字符串颜色:", "\"你好QUV\"", false}, {"QuvAPI颜色:", "mousemove", false},
        {"注释内容:", "// QUV Vantor", false}, {"文本内容:", "QUV Vantor", false},
    };
    return new CColorSettingPage(rows, g_EditColor, kEditColorKeys, kEditColorDefaults, QStringLiteral("EditColor"),
                                 true, parent);
}

CColorSettingPage* NewEditorBackColorSettingPage(QWidget* parent)
{
    static const std::vector<ColorRowSpec> rows = {
        {"编辑器背景颜色:", "QUV", true},        {"折叠展开列背景色:", "QUV", true},
        {"展开线颜色:", "QUV", false},           {"行号、断点背景色:", "123456789", true},
        {"行号颜色:", "123456789", false},       {"断点颜色:", "QUV", false},
        {"当前输入行颜色:", "QUV", true},        {"选中文本背景色:", "QUV", true},
        {"选中文本颜色:", "QUV", false},
    };
    return new CColorSettingPage(rows, g_EditBkColor, kEditBkColorKeys, kEditBkColorDefaults,
                                 QStringLiteral("EditBkColor"), false, parent);
}

// ---- Android page -----------------------------------------------------------------------------

CQDAndroidSettingPage::CQDAndroidSettingPage(QWidget* parent) : QWidget(parent), javaPath_(g_strJavaPath.get())
{
    pathEdit = new QLineEdit(javaPath_, this);
    manualButton = new QPushButton(QStringLiteral("手动设置"), this);
    autoButton = new QPushButton(QStringLiteral("自动获取"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(GroupCaption(QStringLiteral("生成APK的基本设置"), this), 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("java.exe路径:"), this), 1, 0);
    grid->addWidget(pathEdit, 1, 1, 1, 3);
    grid->addWidget(manualButton, 2, 2);
    grid->addWidget(autoButton, 2, 3);
    grid->setRowStretch(3, 1);
    connect(pathEdit, &QLineEdit::textChanged, this, [this](const QString& text) { javaPath_ = text; });
    connect(manualButton, &QPushButton::clicked, this, [this] {
        const QString file = ChooseJavaFile(this);
        if (!file.isEmpty())
            pathEdit->setText(file);
    });
    connect(autoButton, &QPushButton::clicked, this, [this] {
        const QString home = FindJavaHome(g_javaSources ? g_javaSources() : SystemJavaSources());
        if (home.isEmpty()) {
            QuvMessageBox(QStringLiteral("自动获取jar路径失败，请手动设置。"));
            return;
        }
        pathEdit->setText(home + QStringLiteral("/bin/java"));
    });
}

void CQDAndroidSettingPage::SaveSettings()
{
    WriteSetting(QStringLiteral("APKSDK"), QStringLiteral("java"), javaPath_);
    g_strJavaPath = javaPath_;
}

// ---- Other settings ---------------------------------------------------------------------------

CEditOtherSettingPage::CEditOtherSettingPage(QWidget* parent) : QWidget(parent)
{
    deleteLine = new QCheckBox(QStringLiteral("排版时，去掉空白行"), this);
    autoSet = new QCheckBox(QStringLiteral("是否开启排版时，智能优化排版格式"), this);
    cygwinEdit = new QLineEdit(g_strCygwinPath.get(), this);
    cygwinButton = new QPushButton(QStringLiteral("选择"), this);
    devicesIpEdit = new QLineEdit(g_strRedfingerDevicesIp.get(), this);
    deleteLine->setChecked(g_bDeleteLine.load());
    autoSet->setChecked(g_bAutoSet.load());
    auto* grid = new QGridLayout(this);
    grid->addWidget(GroupCaption(QStringLiteral("排版设置"), this), 0, 0, 1, 3);
    grid->addWidget(deleteLine, 1, 0, 1, 3);
    grid->addWidget(autoSet, 2, 0, 1, 3);
    grid->addWidget(GroupCaption(QStringLiteral("CygWin目录设置"), this), 3, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("cygwin目录:"), this), 4, 0);
    grid->addWidget(cygwinEdit, 4, 1);
    grid->addWidget(cygwinButton, 4, 2);
    grid->addWidget(new QLabel(QStringLiteral("本地设备IP:"), this), 5, 0);
    grid->addWidget(devicesIpEdit, 5, 1);
    grid->setRowStretch(6, 1);

    auto box = [](std::atomic<bool>& global, const char* key) {
        return [&global, key](bool checked) {
            global = checked;
            WriteSetting(QStringLiteral("OtherSetting"), QString::fromLatin1(key),
                         checked ? QStringLiteral("1") : QStringLiteral("0"));
        };
    };
    connect(deleteLine, &QCheckBox::clicked, this, box(g_bDeleteLine, "deleteLine"));
    connect(autoSet, &QCheckBox::clicked, this, box(g_bAutoSet, "autoSet"));
    connect(cygwinButton, &QPushButton::clicked, this, [this] {
        const QString folder = ChooseFolder(this);
        if (folder.isEmpty())
            return;
        cygwinEdit->setText(folder);
        g_strCygwinPath = folder;
        WriteSetting(QStringLiteral("Redfinger"), QStringLiteral("cygwin"), folder);
    });
    connect(devicesIpEdit, &QLineEdit::textEdited, this, [](const QString& text) {
        g_strRedfingerDevicesIp = text;
        WriteSetting(QStringLiteral("Redfinger"), QStringLiteral("devicesIp"), text);
    });
}

// ---- The dialog -------------------------------------------------------------------------------

CQDSettingDlg::CQDSettingDlg(CDocManager* documents, QWidget* parent) : QDialog(parent), documents_(documents)
{
    setWindowTitle(QStringLiteral("选项窗口"));
    tabs = new QTabWidget(this);
    editorPage = new CEditorSettingPage;
    colorPage = NewEditColorSettingPage();
    backColorPage = NewEditorBackColorSettingPage();
    androidPage = new CQDAndroidSettingPage;
    otherPage = new CEditOtherSettingPage;
    tabs->addTab(editorPage, QStringLiteral("编辑器综合设置"));
    tabs->addTab(colorPage, QStringLiteral("源码颜色设置"));
    tabs->addTab(backColorPage, QStringLiteral("编辑器背景色设置"));
    tabs->addTab(androidPage, QStringLiteral("生成APK环境设置"));
    tabs->addTab(otherPage, QStringLiteral("其他设置"));
    tabs->setCurrentIndex(0);
    // Every tab shows: the dialog is as wide as the row of tabs, none hides behind scroll arrows.
    tabs->tabBar()->setUsesScrollButtons(false);
    okButton = new QPushButton(QStringLiteral("确定"), this);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    okButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void CQDSettingDlg::accept()
{
    SaveEditorSettings(editorPage->Face(), editorPage->Size(), editorPage->Bold(), editorPage->TabWidth(),
                       editorPage->ReplaceSign());
    if (documents_)
        documents_->ApplyEditorFont();
    if (colorPage->Changed()) {
        colorPage->SaveSettings();
        if (documents_)
            documents_->ApplyEditorForeColors();
    }
    if (backColorPage->Changed()) {
        backColorPage->SaveSettings();
        if (documents_)
            documents_->ApplyEditorBackColors();
    }
    // An unchanged path is not written again.
    if (androidPage->JavaPath() != g_strJavaPath.get())
        androidPage->SaveSettings();
    QDialog::accept();
}
