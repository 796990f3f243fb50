// Where the remembered login password lives: the desktop keyring. Callers treat every failure
// as "no keyring" and then remember the account only.
#pragma once

#include <QString>
#include <memory>

class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    virtual bool Save(const QString& account, const QString& password) = 0;
    // False when nothing is stored for the account or the keyring does not answer.
    virtual bool Load(const QString& account, QString& password) = 0;
    virtual void Remove(const QString& account) = 0;
};

// The desktop keyring through QtKeychain (service "QUV"). Calls run on the interface thread
// and wait for the keyring's answer.
std::unique_ptr<PasswordStore> MakeKeyringPasswordStore();
