#include "project/NewProjectDialogs.h"

#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/Readability.h"
#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "project/ProjectCreation.h"
#include "project/ProjectOpening.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
void PaintBackground(QDialog* dialog)
{
    SetReadableBackground(dialog, QColor(221, 231, 245));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// New file

CDiaNewFile::CDiaNewFile(const QString& folder, std::function<bool(const QString&)> openScript, QWidget* parent)
    : QDialog(parent), m_strFolder(folder), openScript_(std::move(openScript))
{
    setWindowTitle(QStringLiteral("新建文件"));
    PaintBackground(this);
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName(QStringLiteral("fileName"));
    auto* folderEdit = new QLineEdit(folder, this);
    folderEdit->setObjectName(QStringLiteral("folder"));
    folderEdit->setReadOnly(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("文件名:"), this), 0, 0);
    grid->addWidget(nameEdit_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("位置:"), this), 1, 0);
    grid->addWidget(folderEdit, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 2, 0, 1, 2);
    resize(480, 130);
}

void CDiaNewFile::accept()
{
    m_strFileName = nameEdit_->text();
    QString path;
    const QString problem = CreateNewScript(m_strFolder, m_strFileName, &path);
    if (!problem.isEmpty()) {
        QuvMessageBox(problem);
        return;
    }
    if (!QFileInfo::exists(path) || !openScript_ || !openScript_(path)) {
        QuvMessageBox(QStringLiteral("创建文件失败!"));
        return;
    }
    created_ = path;
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------
// New project

CDiaNewProj::CDiaNewProj(Hooks hooks, QWidget* parent) : QDialog(parent), hooks_(std::move(hooks))
{
    setWindowTitle(QStringLiteral("创建项目"));
    PaintBackground(this);

    typeList_ = new QListWidget(this);
    typeList_->setObjectName(QStringLiteral("types"));
    typeList_->setViewMode(QListView::IconMode);
    typeList_->setIconSize(QSize(48, 48));
    typeList_->setMaximumHeight(110);
    chinese_ = new QRadioButton(QStringLiteral("中文"), this);
    chinese_->setVisible(false);
    chinese_->setEnabled(false);
    english_ = new QRadioButton(QStringLiteral("English"), this);
    english_->setObjectName(QStringLiteral("english"));
    language_ = new QButtonGroup(this);
    language_->addButton(chinese_, 0);
    language_->addButton(english_, 1);
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName(QStringLiteral("name"));
    nameEdit_->setMaxLength(31);
    locationEdit_ = new QLineEdit(this);
    locationEdit_->setObjectName(QStringLiteral("location"));
    auto* browse = new QPushButton(QStringLiteral("浏览"), this);
    browse->setObjectName(QStringLiteral("browse"));
    templates_ = new QComboBox(this);
    templates_->setObjectName(QStringLiteral("templates"));
    packageNote_ = new QLabel(this);
    packageLabel_ = new QLabel(QStringLiteral("APK包名:"), this);
    packageEdit_ = new QLineEdit(this);
    packageEdit_->setObjectName(QStringLiteral("package"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("项目类型："), this), 0, 0, 1, 3);
    grid->addWidget(typeList_, 1, 0, 1, 3);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(english_);
    languageRow->addStretch();
    languageRow->addWidget(chinese_);
    grid->addWidget(new QLabel(QStringLiteral("语言:"), this), 2, 0);
    grid->addLayout(languageRow, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("名称:"), this), 3, 0);
    grid->addWidget(nameEdit_, 3, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("位置:"), this), 4, 0);
    grid->addWidget(locationEdit_, 4, 1);
    grid->addWidget(browse, 4, 2);
    grid->addWidget(new QLabel(QStringLiteral("模版:"), this), 5, 0);
    grid->addWidget(templates_, 5, 1, 1, 2);
    grid->addWidget(packageNote_, 6, 0, 1, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(packageLabel_);
    bottom->addWidget(packageEdit_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    bottom->addWidget(buttons);
    grid->addLayout(bottom, 7, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &CDiaNewProj::OnBrowse);
    connect(templates_, &QComboBox::currentIndexChanged, this, &CDiaNewProj::OnTemplateChosen);

    // Opening.
    auto* android = new QListWidgetItem(style()->standardIcon(QStyle::SP_ComputerIcon), QStringLiteral("Android"), typeList_);
    m_strLocation = ReadSetting(QStringLiteral("配置"), QStringLiteral("项目新建位置"));
    packageNote_->setText(QStringLiteral("注意：包名只允许小写字母,且必须包含一个或二个点,且前面必须为com.quv\n例如:com.quv.aa或com.quv.aa.bb"));
    packageEdit_->setText(g_strPackageName.get());
    m_arrTemplates = QStringList{QStringLiteral("空模版|")} + ListTemplates(TemplateRoot());
    FillTemplateCombo();
    ShowMembers();
    connect(typeList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row == 0)
            OnTypeChosen();
    });
    typeList_->setCurrentItem(android);
    typeList_->setFocus();
    resize(520, 430);
}

QString CDiaNewProj::TemplateRoot() const
{
    return g_strAppDir + QStringLiteral("/Template/Android");
}

void CDiaNewProj::OnTypeChosen()
{
    m_bAndroidTypeChosen = true;
    english_->setEnabled(true);
    packageEdit_->show();
    packageNote_->show();
    packageLabel_->show();
    FillTemplateCombo();
}

void CDiaNewProj::FillTemplateCombo()
{
    const QSignalBlocker block(templates_);
    templates_->clear();
    for (const QString& entry : m_arrTemplates)
        if (entry.contains(QLatin1Char('|')))
            templates_->addItem(entry.section(QLatin1Char('|'), 0, 0), entry);
    templates_->setCurrentIndex(0);
}

void CDiaNewProj::OnTemplateChosen(int index)
{
    if (!m_bAndroidTypeChosen || index <= 0)
        return;
    const QString entry = templates_->itemData(index).toString();
    QFile f(TemplateRoot() + QLatin1Char('/') + QString(entry).replace(QLatin1Char('|'), QLatin1Char('/')));
    if (!f.exists())
        return;
    const QString package = TemplatePackageName(TemplateRoot(), entry);
    packageEdit_->setText(package.isEmpty() ? g_strPackageName.get() : package);
}

void CDiaNewProj::OnBrowse()
{
    ReadControls();
    const QString folder = hooks_.chooseFolder
        ? hooks_.chooseFolder()
        : QFileDialog::getExistingDirectory(this, QStringLiteral("请选择项目保存目录："), QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    m_strLocation = folder;
    ShowMembers();
    WriteSetting(QStringLiteral("配置"), QStringLiteral("项目新建位置"), folder);
}

void CDiaNewProj::ReadControls()
{
    m_strProjectName = nameEdit_->text();
    m_strLocation = locationEdit_->text();
    m_nLanguage = language_->checkedId() == 0 ? 0 : 1;
}

void CDiaNewProj::ShowMembers()
{
    nameEdit_->setText(m_strProjectName);
    locationEdit_->setText(m_strLocation);
    (m_nLanguage == 0 ? chinese_ : english_)->setChecked(true);
}

void CDiaNewProj::accept()
{
    ReadControls();
    m_strProjectName = m_strProjectName.trimmed();
    if (const QString problem = NewProjectNameProblem(m_strLocation, m_strProjectName); !problem.isEmpty()) {
        QuvMessageBox(problem);
        return;
    }
    m_bAndroidTypeChosen = true;
    // The platform and language become current with the new project itself (never earlier: a
    // creation that fails leaves the open project as it was).
    // The open documents are saved before the project switch closes them; an editor that could
    // not be saved keeps every document open.
    if (hooks_.saveAllDocuments && !hooks_.saveAllDocuments()) {
        QuvMessageBox(kUnsavedDocuments);
        return;
    }
    if (hooks_.closeDocuments)
        hooks_.closeDocuments();

    NewProjectForm form{m_strLocation, m_strProjectName, m_nLanguage, packageEdit_->text()};
    const int index = templates_->currentIndex();
    QString file;
    const QString problem = index <= 0 ? CreateBlankProject(form, g_strAppDir, &file)
                                       : CreateFromTemplate(form, TemplateRoot(), templates_->itemData(index).toString(), &file);
    if (!problem.isEmpty()) {
        QuvMessageBox(problem);
        return;
    }
    projectFile_ = file;
    QDialog::accept();
}
