// Entry point of every test program: a private world per process, then GoogleTest.
#include "QuvTest.h"

#include "core/MessageBox.h"

#include <QApplication>
#include <QProcess>
#include <QTcpSocket>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/quvtest-XXXXXX"));
    root.setAutoRemove(qEnvironmentVariableIsEmpty("QUV_KEEP_TEST_DIRS"));
    const QString base = root.path();
    const auto setDir = [&](const char* var, const char* sub) {
        const QString d = base + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(d);
        qputenv(var, d.toUtf8());
    };
    setDir("QUV_APPDIR", "app");
    setDir("HOME", "home");
    setDir("XDG_CONFIG_HOME", "home/.config");
    setDir("XDG_DATA_HOME", "home/.local/share");
    setDir("XDG_CACHE_HOME", "home/.cache");
    setDir("TMPDIR", "tmp");
    setDir("XDG_RUNTIME_DIR", "runtime");
    QFile::setPermissions(base + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);

    // Code under test may start the debug bridge's server. Give it a private port, never the user's
    // default one, and stop a server that is still there when the tests are done.
    if (qEnvironmentVariableIsEmpty("ANDROID_ADB_SERVER_PORT")) {
        if (const int port = quvtest::FreeLoopbackPort())
            qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port));
    }
    const auto stopBridgeServer = [] {
        const quint16 port = static_cast<quint16>(qEnvironmentVariableIntValue("ANDROID_ADB_SERVER_PORT"));
        if (port == 0)
            return;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (!s.waitForConnected(200))
            return;
        s.abort();
        QProcess::execute(QStringLiteral("adb"), {QStringLiteral("-P"), QString::number(port), QStringLiteral("kill-server")});
    };
    SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
        return quvtest::MessageBoxRecorder::Instance().Answer(text, caption, type);
    });
    const int rc = RUN_ALL_TESTS();
    stopBridgeServer();
    SetMessageBoxHook(nullptr);
    return rc;
}
