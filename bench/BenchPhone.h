// Shared by the benchmarks that run against the simulated phone through the real debug bridge.
#pragma once

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <cstdio>
#include <cstdlib>

namespace bench {

// Ends the benchmark with a reason on stderr, named after the program.
[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), what);
    std::exit(1);
}

// A free TCP port on 127.0.0.1 at the time of the call.
inline int FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Runs the bridge with arguments and returns its merged output.
inline QString Adb(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("adb"), args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAll());
}

} // namespace bench
