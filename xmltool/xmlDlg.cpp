#include "xmltool/xmlDlg.h"

#include "core/MessageBox.h"
#include "core/UiFont.h"
#include "xmltool/CatalogueEntry.h"
#include "xmltool/CatalogueWriter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

template <typename W>
W* WithId(W* widget, int id)
{
    widget->setObjectName(QStringLiteral("control_%1").arg(id));
    return widget;
}

// A push button that Enter never clicks (the window has no default button).
QPushButton* Button(const QString& text, int id, QWidget* parent)
{
    auto* b = WithId(new QPushButton(text, parent), id);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// Enter starts a new line, Tab moves on to the next control.
QPlainTextEdit* MultiLineEdit(int id, QWidget* parent)
{
    auto* e = WithId(new QPlainTextEdit(parent), id);
    e->setTabChangesFocus(true);
    return e;
}

// Multi-line text with CR LF line ends, as the catalogue stores it.
QString CrLfText(const QPlainTextEdit* edit)
{
    return edit->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

QIcon ProgramIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView);
}

} // namespace

void XmlMessageBox(const QString& text)
{
    QuvMessageBox(text, MB_OK, QStringLiteral("xml"));
}

CxmlDlg::CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于 xml"));
    setFont(UiFont());
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    auto* text = new QVBoxLayout;
    text->addWidget(new QLabel(QStringLiteral("xml，1.0 版"), this));
    text->addWidget(new QLabel(QStringLiteral("为插件编写 API 目录文件"), this));
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(ok, 0, Qt::AlignRight);
}

CxmlDlg::CxmlDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog_%1").arg(IDD));
    setWindowTitle(QStringLiteral("xml"));
    setWindowIcon(ProgramIcon());
    setFont(UiFont());

    folder_ = WithId(new QLineEdit(this), IDC_FOLDER);
    name_ = WithId(new QLineEdit(this), IDC_NAME);
    prototype_ = WithId(new QLineEdit(this), IDC_PROTOTYPE);
    description_ = MultiLineEdit(IDC_DESCRIPTION, this);
    callExample_ = MultiLineEdit(IDC_CALL_EXAMPLE, this);
    QPushButton* browse = Button(QStringLiteral("..."), IDC_BROWSE, this);
    browse->setMaximumWidth(40);
    QPushButton* about = Button(QStringLiteral("关于 xml(&A)..."), IDM_ABOUTBOX, this);
    QPushButton* append = Button(QStringLiteral("追加"), IDC_APPEND, this);
    QPushButton* modify = Button(QStringLiteral("修改"), IDC_MODIFY, this);
    QPushButton* close = Button(QStringLiteral("关闭"), IDC_CLOSE, this);
    modify->setEnabled(false);
    modify->setVisible(false);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("保存路径:"), this), 0, 0);
    grid->addWidget(folder_, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("插件名字:"), this), 1, 0);
    grid->addWidget(name_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("函数原型:"), this), 2, 0);
    grid->addWidget(prototype_, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("函     数    说     明"), this), 3, 0, Qt::AlignTop);
    grid->addWidget(description_, 3, 1, 1, 2);
    auto* group = new QGroupBox(QStringLiteral("调用示例:"), this);
    (new QVBoxLayout(group))->addWidget(callExample_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(about);
    buttons->addStretch();
    buttons->addWidget(append);
    buttons->addWidget(modify);
    buttons->addWidget(close);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(group);
    v->addLayout(buttons);
    resize(520, 460);

    connect(browse, &QPushButton::clicked, this, &CxmlDlg::OnBnClickedBrowse);
    connect(about, &QPushButton::clicked, this, &CxmlDlg::OnAbout);
    connect(append, &QPushButton::clicked, this, &CxmlDlg::OnBnClickedAppend);
    connect(modify, &QPushButton::clicked, this, &CxmlDlg::OnBnClickedModify);
    connect(close, &QPushButton::clicked, this, &CxmlDlg::OnBnClickedClose);
}

void CxmlDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither key ends the dialog; the multi-line fields take Enter before it gets here.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool CxmlDlg::ReadEntry(ExampleIndent indent, QString* path, CatalogueInputs* in) const
{
    const CatalogueEntry entry{folder_->text(), name_->text(), prototype_->text(), CrLfText(description_),
                               CrLfText(callExample_)};
    QString problem = CheckCatalogueEntry(entry);
    if (problem.isEmpty())
        problem = NarrowCatalogueInputs(entry, indent, in);
    if (!problem.isEmpty()) {
        XmlMessageBox(problem);
        return false;
    }
    *path = CatalogueFilePath(entry);
    return true;
}

void CxmlDlg::OnBnClickedAppend()
{
    QString path;
    CatalogueInputs in;
    if (!ReadEntry(ExampleIndent::Append, &path, &in))
        return;
    // The fields keep their contents, so the next function is only an edit away.
    CCatalogueWriter& writer = CCatalogueWriter::GetInstance();
    QString error;
    const bool written = QFileInfo::exists(path)
                             ? writer.AppendToCatalogue(path, in.functionName, in.example, &error)
                             : writer.CreateCatalogue(path, in.pluginName, in.functionName, in.example, &error);
    if (!written)
        XmlMessageBox(error);
}

void CxmlDlg::OnBnClickedModify()
{
    QString path;
    CatalogueInputs in;
    if (!ReadEntry(ExampleIndent::Replace, &path, &in))
        return;
    if (!QFileInfo::exists(path)) {
        XmlMessageBox(QStringLiteral("当前xml 文件不存在 "));
        return;
    }
    QString error;
    if (!CCatalogueWriter::GetInstance().UpdateCatalogueFunction(path, in.functionName, in.example, &error))
        XmlMessageBox(error);
}

void CxmlDlg::OnBnClickedClose()
{
    accept();
}

void CxmlDlg::OnBnClickedBrowse()
{
    // An open dialog that also takes the name of a catalogue that does not exist yet.
    QFileDialog dialog(this, QString(), folder_->text());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("*.xml (*.xml)"), QStringLiteral("* (*)")});
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QFileInfo chosen(dialog.selectedFiles().constFirst());
    folder_->setText(chosen.absolutePath());
    name_->setText(chosen.fileName());
}

void CxmlDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}
