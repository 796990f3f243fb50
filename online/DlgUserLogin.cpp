#include "online/DlgUserLogin.h"

#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/Readability.h"
#include "core/Settings.h"
#include "online/Aes.h"
#include "online/LoginToken.h"
#include "online/OnlineHosts.h"
#include "online/OpenWebPage.h"
#include "online/PasswordStore.h"
#include "online/WebClient.h"
#include "online/WininetHttp.h"
#include "platform/CodePage.h"
#include "platform/RegularFile.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QCoreApplication>
#include <QEventLoop>

namespace {

const QString kUser = QStringLiteral("User");

QString Tr(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

std::string StoredPasswordKey()
{
    const QString key = ReadSetting(kUser, QStringLiteral("cipherkey"));
    return codepage::FromUnicode(key.isEmpty() ? QStringLiteral("Tivra") : key, codepage::kSystem);
}

CDlgUserLogin::CDlgUserLogin(QWidget* parent, std::unique_ptr<PasswordStore> store)
    : QDialog(parent),
      m_logo(new QLabel(this)),
      m_brand(new QLabel(QStringLiteral("Vantor"), this)),
      m_account(new QLineEdit(this)),
      m_password(new QLineEdit(this)),
      m_forget(new QLabel(Tr("忘记密码?"), this)),
      m_remember(new QCheckBox(Tr("记住账号"), this)),
      m_register(new QPushButton(Tr("免费注册"), this)),
      m_login(new QPushButton(Tr("登        录"), this)),
      m_timer(new QTimer(this)),
      m_store(store ? std::move(store) : MakeKeyringPasswordStore())
{
    setWindowTitle(Tr("用户登录"));
    m_account->setMaxLength(63);
    m_password->setMaxLength(63);
    m_password->setEchoMode(QLineEdit::Password);
    m_login->setAutoDefault(false);
    m_register->setAutoDefault(false);
    m_forget->setTextFormat(Qt::RichText);
    // The dialog's own light background, whatever the skin: its texts keep their contrast on it
    // (the large brand name 3:1, the rest 4.5:1).
    const QColor background(213, 237, 255);
    SetReadableBackground(this, background);
    m_forget->setText(QStringLiteral("<a href=\"forget\" style=\"color:%1\">%2</a>")
                          .arg(ReadableOn(QColor(0xde, 0x64, 0x10), background).name(), Tr("忘记密码?")));
    m_forget->setCursor(Qt::PointingHandCursor);
    QFont brandFont(Tr("新宋体"));
    brandFont.setPointSize(26);
    m_brand->setFont(brandFont);
    QPalette brand = m_brand->palette();
    brand.setColor(QPalette::WindowText, ReadableOn(QColor(107, 155, 253), background, 3.0));
    m_brand->setPalette(brand);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_logo, 0, 0, 1, 3);
    grid->addWidget(m_brand, 1, 0, 1, 3, Qt::AlignHCenter);
    grid->addWidget(new QLabel(Tr("用户名:"), this), 2, 0);
    grid->addWidget(m_account, 2, 1, 1, 2);
    grid->addWidget(new QLabel(Tr("密    码:"), this), 3, 0);
    grid->addWidget(m_password, 3, 1, 1, 2);
    grid->addWidget(m_remember, 4, 1);
    grid->addWidget(m_forget, 4, 2, Qt::AlignRight);
    grid->addWidget(m_register, 5, 1);
    grid->addWidget(m_login, 5, 2);

    connect(m_login, &QPushButton::clicked, this, &CDlgUserLogin::OnBnClickedLogin);
    connect(m_register, &QPushButton::clicked, this,
            [] { OpenWebPage(onlinehosts::Address(onlinehosts::Host::WebSite, QStringLiteral("/devuser/register.do"))); });
    connect(m_forget, &QLabel::linkActivated, this,
            [] { OpenWebPage(onlinehosts::Address(onlinehosts::Host::WebSite, QStringLiteral("/devuser/getBackPwd.do"))); });
    connect(m_timer, &QTimer::timeout, this, &CDlgUserLogin::OnTimer);
    OnInitDialog();
}

CDlgUserLogin::~CDlgUserLogin()
{
    WaitForLogin();
    StopAndWait();
}

void CDlgUserLogin::WaitForLogin()
{
    // The login thread may be waiting for this thread (a message box, the keyring), so the
    // wait keeps the interface thread's events flowing.
    while (!Wait(20))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void CDlgUserLogin::OnInitDialog()
{
    m_timer->start(200);
    const QString logo = g_strAppDir + QStringLiteral("/image/logo.png");
    if (!QFileInfo::exists(logo)) {
        QuvMessageBox(logo + Tr("资源文件丢失!"));
        return;
    }
    m_logo->setPixmap(QPixmap::fromImage(ReadPictureFile(logo)));

    const QString account = ReadSetting(kUser, QStringLiteral("account"));
    const QString oldCipher = ReadSetting(kUser, QStringLiteral("password"));
    const bool remember = ReadSetting(kUser, QStringLiteral("remember")) == QLatin1String("TRUE");
    m_remember->setChecked(remember);
    // A password that an older version kept enciphered in the settings file (with a key anyone
    // can read) is read once and never kept in the file, whether it is remembered or not.
    if (!oldCipher.isEmpty())
        WriteSetting(kUser, QStringLiteral("password"), QString());
    if (!remember)
        return;
    m_account->setText(account);
    QString password;
    if (!oldCipher.isEmpty()) {
        // Moved into the keyring when there is one.
        std::string plain;
        AesDecryptString(StoredPasswordKey(), plain, codepage::FromUnicode(oldCipher, codepage::kSystem));
        password = codepage::ToUnicode(plain, codepage::kSystem);
        if (!account.isEmpty() && !password.isEmpty())
            m_store->Save(account, password);
    } else if (!account.isEmpty()) {
        m_store->Load(account, password);
    }
    m_password->setText(password);
}

void CDlgUserLogin::OnBnClickedLogin()
{
    // A press while a login runs, or after one succeeded, changes nothing: clearing the success
    // here would keep the dialog from closing with the token already taken.
    if (m_busy.load())
        return;
    m_succeeded = 0;
    m_busy = 1;
    m_runAccount = m_account->text().left(63);
    m_runPassword = m_password->text().left(63);
    m_runRemember = m_remember->isChecked();
    if (!Start(nullptr))
        m_busy = 0;
}

void CDlgUserLogin::Run(void*)
{
    int succeeded = 0;
    {
        CWebClient web;
        const QString vantor = QStringLiteral("Vantor");
        if (m_runAccount.isEmpty()) {
            QuvMessageBox(Tr("用户名不能为空!"), MB_OK, vantor);
        } else if (m_runPassword.isEmpty()) {
            QuvMessageBox(Tr("密码为空或含有非法字符!"), MB_OK, vantor);
        } else {
            web.GetToken(m_runAccount, m_runPassword);
            if (web.GetErrorCode() == Hir_CertRefused) {
                // The password was not sent: the connection ended at the server's certificate.
                QuvMessageBox(Tr("操作失败! 服务器的证书未通过验证,账号和密码没有发出! \r\n请检查服务器地址的设置。\r\n") +
                                  web.GetErrorText(),
                              MB_ICONWARNING, vantor);
            } else if (web.GetErrorCode() == Hir_InitErr) {
                // This machine could not set the request up (an authorities' bundle that cannot be
                // read): nothing went out, and no network or firewall is to blame.
                QuvMessageBox(Tr("操作失败! 本机的网络设置无法使用,账号和密码没有发出! \r\n") + web.GetErrorText(),
                              MB_ICONWARNING, vantor);
            } else if (web.GetErrorCode() == Hir_IllegalUrl) {
                // The setting names no server: nothing was sent.
                QuvMessageBox(Tr("操作失败! 服务器地址的设置无效,账号和密码没有发出! \r\n") + web.GetErrorText(), MB_ICONWARNING,
                              vantor);
            } else if (web.GetErrorCode() == Hir_HttpStatus || web.GetErrorCode() == Hir_404) {
                // The server was reached but did not serve the login: nothing is known of the password.
                QuvMessageBox(Tr("登录失败! 服务器返回了错误,请稍后重新尝试! \r\n") + web.GetErrorText(), MB_ICONWARNING, vantor);
            } else if (!web.GetErrorText().isEmpty()) {
                // Where the client knows why (TLS on this machine, say), its text follows.
                const QString why = web.GetErrorReason().isEmpty() ? QString() : QStringLiteral("\r\n") + web.GetErrorText();
                QuvMessageBox(Tr("操作失败! 无法连接到服务器! \r\n请检测网络连接 或 关闭防火墙!") + why, MB_ICONQUESTION, vantor);
            } else if (web.GetResultCode() != QLatin1String("00000")) {
                QuvMessageBox(Tr("登录失败! 账号或密码错误,请检查后重新输入!"), MB_ICONWARNING, vantor);
            } else {
                WriteSetting(kUser, QStringLiteral("account"), m_runAccount);
                // The password is kept only when asked for, and only in the keyring; without a
                // keyring the account alone is remembered.
                if (m_runRemember)
                    m_store->Save(m_runAccount, m_runPassword);
                else
                    m_store->Remove(m_runAccount);
                WriteSetting(kUser, QStringLiteral("password"), QString());
                WriteSetting(kUser, QStringLiteral("remember"),
                             m_runRemember ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                SetLoginToken(web.GetData());
                succeeded = 1;
            }
        }
    }
    m_succeeded = succeeded;
    m_busy = succeeded;
}

void CDlgUserLogin::OnTimer()
{
    if (m_succeeded.load()) {
        m_timer->stop();
        accept();
    }
}

void CDlgUserLogin::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnBnClickedLogin();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CDlgUserLogin::reject()
{
    // Closing waits for a running login, so that its thread never outlives the dialog's texts.
    WaitForLogin();
    // A login that succeeded meanwhile has taken the token: the dialog ends as logged in, once
    // (the timer may have closed it already while the login was waited for).
    if (m_succeeded.load()) {
        if (m_timer->isActive())
            OnTimer();
        return;
    }
    QDialog::reject();
}
