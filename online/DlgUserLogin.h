// The login dialog: account and password, "记住账号", registration and password-reset links.
// The login runs on the dialog's own thread; the dialog closes with OK shortly after a
// successful login, with the token in the login-token store.
#pragma once

#include "core/XThread.h"
#include "online/PasswordStore.h"

#include <QDialog>
#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;


class CDlgUserLogin : public QDialog, public xThread {
    Q_OBJECT
public:
    // store: where a remembered password lives (the desktop keyring when null).
    explicit CDlgUserLogin(QWidget* parent = nullptr, std::unique_ptr<PasswordStore> store = nullptr);
    ~CDlgUserLogin() override;

    QLineEdit* AccountEdit() const { return m_account; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QCheckBox* RememberBox() const { return m_remember; }
    QPushButton* LoginButton() const { return m_login; }
    QPushButton* RegisterButton() const { return m_register; }
    QLabel* ForgetLink() const { return m_forget; }
    bool IsLoggingIn() const { return m_busy.load() != 0; }

    void OnBnClickedLogin();
    // Waits for a running login to end while the interface thread keeps serving it.
    void WaitForLogin();

protected:
    void Run(void* user) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    void OnInitDialog();
    void OnTimer();

    QLabel* m_logo;
    QLabel* m_brand;
    QLineEdit* m_account;
    QLineEdit* m_password;
    QLabel* m_forget;
    QCheckBox* m_remember;
    QPushButton* m_register;
    QPushButton* m_login;
    QTimer* m_timer;
    std::unique_ptr<PasswordStore> m_store;

    // Copied from the controls on the interface thread before the login thread starts.
    QString m_runAccount;
    QString m_runPassword;
    bool m_runRemember = false;

    std::atomic<int> m_succeeded{0};
    std::atomic<int> m_busy{0};
};

// The cipher key of passwords stored by older versions (setting User/cipherkey).
std::string StoredPasswordKey();
