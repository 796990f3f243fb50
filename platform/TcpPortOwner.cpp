#include "TcpPortOwner.h"

#include "platform/Processes.h"

#include <QFile>
#include <QList>

std::optional<uint64_t> FindSocketInode(const QByteArray& table, int port)
{
    std::optional<uint64_t> any;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line is the heading
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        if (f.size() < 10)
            continue;
        const qsizetype colon = f[1].lastIndexOf(':');
        bool ok = false;
        const int localPort = colon < 0 ? -1 : f[1].mid(colon + 1).toInt(&ok, 16);
        const uint64_t inode = f[9].toULongLong(nullptr, 10);
        if (!ok || localPort != port || inode == 0)
            continue;
        if (f[3] == "0A") // LISTEN
            return inode;
        if (!any)
            any = inode;
    }
    return any;
}

int GetTcpPortOwner(int port)
{
    std::optional<uint64_t> inode;
    for (const char* name : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f{QString::fromLatin1(name)};
        if (f.open(QIODevice::ReadOnly) && (inode = FindSocketInode(f.readAll(), port)))
            break;
    }
    if (!inode)
        return -1;
    const QString wanted = QStringLiteral("socket:[%1]").arg(*inode);
    int owner = -1;
    proc::WalkProcesses([&](pid_t pid) {
        if (!proc::ProcessOpenFiles(pid).contains(wanted))
            return true;
        owner = static_cast<int>(pid);
        return false;
    });
    return owner;
}
