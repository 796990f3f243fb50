// Times one phone snapshot of a 1080 x 2400 screen as the image assistant takes it (the program's
// snapshot call: the runtime's command port through the bridge's forward, the request, the
// picture's bytes, the hand-off file written) against a bare transfer of the same bytes over the
// same forward: a plain socket that asks the runtime for the picture in the fewest words and
// keeps the bytes in memory. Both run in turn, round after round, so both see the same load.
// Prints both medians and their spread, the throughput, and
//   ratio <snapshot / bare transfer> target <target>
//
// Needs adb on PATH; runs the bridge server on a private port and the simulated phone from the
// program folder.
#include "../BenchPhone.h"
#include "../BenchStats.h"
#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using bench::Adb;
using bench::Fail;
using bench::FreePort;

namespace {

constexpr int kWidth = 1080, kHeight = 2400, kWarmUp = 2, kRounds = 31;
// The program's own work (its socket layer and the hand-off file) may add half a transfer.
constexpr double kTarget = 1.5;

// A phone screen: bands of colour with text-like noise, saved as the phone's picture file.
QByteArray ScreenBytes(const QString& path)
{
    std::mt19937 random(11);
    QImage screen(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QRgb band = qRgb((y / 120) * 23 & 0xFF, (x / 90) * 31 & 0xFF, 0x40);
            screen.setPixel(x, y, random() % 7 == 0 ? qRgb(0xFF, 0xFF, 0xFF) : band);
        }
    if (!screen.save(path, "BMP"))
        Fail("cannot write the screen");
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

bool SendAll(int fd, const QByteArray& bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

bool ReceiveExact(int fd, char* into, qsizetype n)
{
    qsizetype got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, into + got, size_t(n - got), 0);
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

// The picture's bytes through the forward with nothing around them: connect, the request words,
// the length and the bytes into memory.
qsizetype BareTransfer(int port, QByteArray& buffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char small[4];
    qsizetype n = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && SendAll(fd, "screen")
        && ReceiveExact(fd, small, 2) && SendAll(fd, "1|0") && ReceiveExact(fd, small, 4)) {
        n = qFromLittleEndian<qint32>(small);
        if (n <= 0 || n > buffer.size() || !ReceiveExact(fd, buffer.data(), n))
            n = -1;
    }
    ::close(fd);
    return n;
}

using bench::Median;

double Spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.back() - v.front();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir tmp;
    qputenv("QUV_APPDIR", QDir(tmp.path()).filePath(QStringLiteral("app")).toUtf8());
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(FreePort()));
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("adb")).isEmpty())
        Fail("adb is not installed");
    SetMessageBoxHook([](const QString& text, const QString&, unsigned) -> int {
        std::fprintf(stderr, "bench_snapshot: %s\n", qPrintable(text));
        std::exit(1);
    });
    QDir().mkpath(qEnvironmentVariable("QUV_APPDIR"));
    InitAppDir();
    InitSettingsFile();
    InitDeviceLink();
    Adb({QStringLiteral("start-server")});
    g_nAppCommandPort = FreePort();
    g_nAppHeartbeatPort = FreePort();

    const QString screenFile = tmp.path() + QStringLiteral("/screen.bmp");
    const QByteArray screen = ScreenBytes(screenFile);
    QProcess phone;
    phone.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quv_sim_phone"),
                {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--package"),
                 QStringLiteral("com.quv.app=9.9.9"), QStringLiteral("--runtime-running"), QStringLiteral("--screen"),
                 screenFile});
    if (!phone.waitForReadyRead(10000))
        Fail("the simulated phone did not start");
    const QString serial = QString::fromUtf8(phone.readLine()).trimmed().mid(6);
    if (!Adb({QStringLiteral("connect"), serial}).contains(QStringLiteral("connected to")))
        Fail("the bridge cannot reach the simulated phone");
    SetCurrentDevice(serial);
    if (!ForwardAppPorts() || !PingDeviceApp())
        Fail("the phone's runtime does not answer through the forward");

    const QString shot = tmp.path() + QStringLiteral("/tempScreen.bmp");
    QByteArray buffer(screen.size(), Qt::Uninitialized);
    QElapsedTimer t;
    const auto snapshot = [&] {
        t.start();
        if (!GetDeviceScreenshot(shot, 1, 0))
            Fail("the snapshot failed");
        const double ms = t.nsecsElapsed() / 1e6;
        if (QFileInfo(shot).size() != screen.size())
            Fail("the snapshot file does not hold the picture");
        return ms;
    };
    const auto bare = [&] {
        t.start();
        if (BareTransfer(g_nAppCommandPort, buffer) != screen.size())
            Fail("the bare transfer failed");
        const double ms = t.nsecsElapsed() / 1e6;
        return ms;
    };
    for (int i = 0; i < kWarmUp; ++i) {
        snapshot();
        bare();
    }
    if (buffer != screen)
        Fail("the bare transfer does not hold the picture");
    QFile written(shot);
    if (!written.open(QIODevice::ReadOnly) || written.readAll() != screen)
        Fail("the snapshot file does not hold the picture");
    written.close();
    std::vector<double> shots, bares, ratios;
    for (int i = 0; i < kRounds; ++i) {
        // Alternate which goes first, so neither always follows the other.
        double s = 0, b = 0;
        if (i % 2 == 0) {
            s = snapshot();
            b = bare();
        } else {
            b = bare();
            s = snapshot();
        }
        shots.push_back(s);
        bares.push_back(b);
        ratios.push_back(s / b);
    }
    const double mb = screen.size() / 1e6;
    std::printf("picture %dx%d, %.2f MB, %d rounds\n", kWidth, kHeight, mb, kRounds);
    std::printf("snapshot (program):    median %8.2f ms, spread %8.2f ms, %7.1f MB/s\n", Median(shots), Spread(shots),
                mb / (Median(shots) / 1000));
    std::printf("bare transfer:         median %8.2f ms, spread %8.2f ms, %7.1f MB/s\n", Median(bares), Spread(bares),
                mb / (Median(bares) / 1000));
    std::printf("ratio %.2f target %.2f\n", Median(ratios), kTarget);

    Adb({QStringLiteral("kill-server")});
    phone.kill();
    phone.waitForFinished(5000);
    return 0;
}
