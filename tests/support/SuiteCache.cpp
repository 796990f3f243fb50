#include "SuiteCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quvtest {

QString MadeOnce(const QString& family, const QString& version, const std::function<bool(const QString& folder)>& make)
{
    const QString cache = qEnvironmentVariable("QUV_TEST_CACHE_DIR", QStringLiteral(QUV_TEST_CACHE_DIR_DEFAULT));
    if (!QDir().mkpath(cache))
        return QString();
    const QString folder = cache + QLatin1Char('/') + family + QLatin1Char('@') + version;
    // Released when this process ends, however it ends.
    const int lock = ::open(QFile::encodeName(cache + QLatin1Char('/') + family + QStringLiteral(".lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        return QString();
    int locked;
    while ((locked = ::flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
    }
    QString made;
    if (locked == 0 && QFileInfo(folder).isDir()) {
        made = folder;
    } else if (locked == 0) {
        const QString staging = folder + QStringLiteral(".new");
        QDir(staging).removeRecursively();
        if (QDir().mkpath(staging) && make(staging) && QDir().rename(staging, folder)) {
            made = folder;
            for (const QString& name : QDir(cache).entryList({family + QStringLiteral("@*")}, QDir::Dirs | QDir::NoDotAndDotDot))
                if (name != QFileInfo(folder).fileName())
                    QDir(cache + QLatin1Char('/') + name).removeRecursively();
        } else {
            QDir(staging).removeRecursively();
        }
    }
    ::close(lock);
    return made;
}

} // namespace quvtest
