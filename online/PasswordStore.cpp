#include "online/PasswordStore.h"

#include "core/UiThread.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("QUV");

// Runs one keychain job to its end; false on any error or after 10 s without an answer.
bool RunJob(QKeychain::Job& job)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec();
    return finished && job.error() == QKeychain::NoError;
}

class KeyringPasswordStore : public PasswordStore {
public:
    bool Save(const QString& account, const QString& password) override
    {
        return RunOnUiThread([&] {
            QKeychain::WritePasswordJob job(kService);
            job.setAutoDelete(false);
            job.setInsecureFallback(false);
            job.setKey(account);
            job.setTextData(password);
            return RunJob(job);
        });
    }
    bool Load(const QString& account, QString& password) override
    {
        return RunOnUiThread([&] {
            QKeychain::ReadPasswordJob job(kService);
            job.setAutoDelete(false);
            job.setInsecureFallback(false);
            job.setKey(account);
            if (!RunJob(job))
                return false;
            password = job.textData();
            return true;
        });
    }
    void Remove(const QString& account) override
    {
        RunOnUiThread([&] {
            QKeychain::DeletePasswordJob job(kService);
            job.setAutoDelete(false);
            job.setInsecureFallback(false);
            job.setKey(account);
            RunJob(job);
        });
    }
};

} // namespace

std::unique_ptr<PasswordStore> MakeKeyringPasswordStore() { return std::make_unique<KeyringPasswordStore>(); }
