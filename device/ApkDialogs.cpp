#include "device/ApkDialogs.h"

#include "online/OnlineHosts.h"
#include "online/OpenWebPage.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmVer::ConfirmVer(const QString& version, QWidget* parent) : QDialog(parent), version_(version)
{
    setWindowTitle(QStringLiteral("请确认APK版本号"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("  请确认您的项目版本号,打包时会将版本号打包至APK当中"), this));
    edit_ = new QLineEdit(version, this);
    layout->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        version_ = edit_->text();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CMyApkEnviDlg::CMyApkEnviDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("QUV提示"));
    auto* layout = new QVBoxLayout(this);
    // The texts are in the labels before the dialog is shown, so that it opens at the size they
    // need; the message keeps its own line breaks and wraps only a line wider than the screen.
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    linkLabel_ = new QLabel(this);
    linkLabel_->setTextFormat(Qt::RichText);
    layout->addWidget(text_);
    layout->addWidget(linkLabel_);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    connect(linkLabel_, &QLabel::linkActivated, this, [this](const QString&) {
        OpenWebPage(link_);
        accept();
    });
    SetMessage(DefaultMessage());
    SetLinkUrl(HelpPage(QStringLiteral("/help/word.html")));
}

void CMyApkEnviDlg::SetMessage(const QString& text)
{
    message_ = text;
    text_->setText(text);
}

void CMyApkEnviDlg::SetLinkUrl(const QString& address)
{
    link_ = address;
    linkLabel_->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
}

QString CMyApkEnviDlg::DefaultMessage()
{
    return QStringLiteral("APK生成失败：\n     QUV生成独立打包版APK需要配置相应的环境.\n     请点击    [工具箱-->调试安装]    生成打包APK的配置环境。"
                          "\n     生成后,请重新打包!");
}

QString CMyApkEnviDlg::HelpPage(const QString& path)
{
    return onlinehosts::Address(onlinehosts::Host::FileHost, path);
}
