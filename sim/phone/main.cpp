// The simulated phone. A test starts it on a loopback address and port and connects the real debug
// bridge to it ("adb connect HOST:PORT"). Once it listens it prints "ready HOST:PORT" on stdout.
//
// Options:
//   --listen HOST:PORT         address to listen on (port 0: any free port)
//   --brand B --model M --release R      the product properties
//   --package PKG=VERSION[;LABEL[;ACTIVITY...]]   an installed package (repeatable)
//   --signer PKG=DIGEST        the SHA-256 digest of the certificate that signed an installed package
//                              (repeatable; a package without one is replaced by any signer)
//   --runtime-running          the device runtime is already started
//   --eol crlf|lf              line ends of shell output (default crlf)
//   --journal FILE             append one line per event received
//   --fault heart-no|truncate|oversize|slow|drop|channel-closes-at-end|debug-start-refused|ocr-awaits-heart
//                              (repeatable; ocr-awaits-heart: a recognition goes on only once a
//                              heartbeat asked after its start was answered, 20 s at most)
//   --slow-ms N                delay of the slow fault (default 5000)
//   --screen FILE              the snapshot bytes the runtime sends; recognition reads them decoded
//                              (default: a generated screen of the fixture glyphs, see FixtureScreen)
//   --ocr-answer TEXT          a fixed answer to recognition requests instead of recognising
//   --app-list FILE            the bytes of FILE answer "getallapkinfo" instead of the packages
//   --debug-port N             the device port named in the debug answer
//   --log TAG:TEXT             a line in the log buffer (repeatable)
//   --source-dir DIR           the project's source folder: the script engine rebuilds the
//                              compiler's line map from it to tell script files and lines
//                              (default: the project around the file of the first breakpoint)
//   --api FILE                 the catalogue whose functions the script engine offers
//   --pause-dir DIR            a pause is reported in the script of that name in DIR instead (a
//                              phone that names a file of another project)
#include "AdbConnection.h"
#include "DeviceRuntime.h"
#include "LuaDebugRuntime.h"
#include "PhoneState.h"
#include "ShellCommands.h"
#include "SyncService.h"
#include "imagetools/BmpFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <csignal>
#include <optional>

using namespace adbsim;

// The default screen, 720 x 1280: white glyphs on dark blue, "口十日" from (40, 100) and "十口"
// from (40, 200), each glyph 7 x 7 dots with 4 blank columns between them.
static QImage FixtureScreen()
{
    static const char* const kGlyphs[3][7] = {
        {"#######", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#", "#######"}, // 口
        {"...#...", "...#...", "...#...", "#######", "...#...", "...#...", "...#..."}, // 十
        {"#######", "#.....#", "#.....#", "#######", "#.....#", "#.....#", "#######"}, // 日
    };
    QImage screen(720, 1280, QImage::Format_RGB32);
    screen.fill(qRgb(0x10, 0x20, 0x40));
    const auto draw = [&](int glyph, int x0, int y0) {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                if (kGlyphs[glyph][y][x] == '#')
                    screen.setPixel(x0 + x, y0 + y, qRgb(0xFF, 0xFF, 0xFF));
    };
    draw(0, 40, 100);
    draw(1, 51, 100);
    draw(2, 62, 100);
    draw(1, 40, 200);
    draw(0, 51, 200);
    return screen;
}

// The bytes of a file named on the command line; none (and a line on stderr) when it cannot be read.
static std::optional<QByteArray> ReadWholeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return std::nullopt;
    }
    return f.readAll();
}

static std::unique_ptr<DeviceService> MakeService(const QByteArray& service, PhoneState& phone, StreamSink& sink)
{
    if (service.startsWith("shell:"))
        return MakeShellService(QString::fromUtf8(service.mid(6)), phone, sink);
    if (service == "sync:")
        return MakeSyncService(phone, sink);
    if (service.startsWith("tcp:")) {
        bool ok = false;
        const int port = service.mid(4).toInt(&ok);
        return ok ? MakeRuntimeService(port, phone, sink) : nullptr;
    }
    return nullptr;
}

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QStringList single = {"listen", "brand", "model", "release", "eol", "journal", "slow-ms", "screen", "ocr-answer", "debug-port", "source-dir", "api", "pause-dir", "app-list"};
    for (const QString& name : single)
        parser.addOption({name, name, QStringLiteral("value")});
    parser.addOption({QStringLiteral("package"), QStringLiteral("package"), QStringLiteral("value")});
    parser.addOption({QStringLiteral("fault"), QStringLiteral("fault"), QStringLiteral("value")});
    parser.addOption({QStringLiteral("log"), QStringLiteral("log"), QStringLiteral("value")});
    parser.addOption({QStringLiteral("signer"), QStringLiteral("signer"), QStringLiteral("value")});
    parser.addOption({QStringLiteral("runtime-running"), QStringLiteral("runtime running")});
    parser.process(app);

    PhoneState phone;
    phone.properties.insert(QStringLiteral("ro.product.brand"), parser.value("brand").isNull() ? QStringLiteral("Sim") : parser.value("brand"));
    phone.properties.insert(QStringLiteral("ro.product.model"), parser.value("model").isNull() ? QStringLiteral("Phone") : parser.value("model"));
    phone.properties.insert(QStringLiteral("ro.build.version.release"), parser.value("release").isNull() ? QStringLiteral("8.1.0") : parser.value("release"));
    phone.properties.insert(QStringLiteral("ro.product.name"), QStringLiteral("sim"));
    phone.properties.insert(QStringLiteral("ro.build.version.sdk"), QStringLiteral("27"));
    phone.crlf = parser.value("eol") != u"lf";
    phone.runtimeRunning = parser.isSet("runtime-running");
    if (parser.isSet("slow-ms"))
        phone.slowMs = parser.value("slow-ms").toInt();
    if (parser.isSet("debug-port"))
        phone.debugPort = parser.value("debug-port").toInt();
    if (parser.isSet("ocr-answer"))
        phone.recognitionAnswer = parser.value("ocr-answer");
    phone.pauseDir = parser.value("pause-dir");
    for (const QString& packageArg : parser.values("package")) {
        const QStringList parts = packageArg.split(u';');
        const QString pkg = parts[0].section(u'=', 0, 0);
        InstalledPackage info;
        info.versionName = parts[0].section(u'=', 1);
        info.label = parts.value(1, pkg);
        info.activities = parts.mid(2);
        if (pkg == QLatin1String(PhoneState::kRuntimePackage) && info.activities.isEmpty())
            info.activities << QLatin1String(PhoneState::kRuntimeActivity);
        phone.packages.insert(pkg, info);
    }
    for (const QString& signerArg : parser.values("signer")) {
        const QString pkg = signerArg.section(u'=', 0, 0);
        if (!phone.packages.contains(pkg)) {
            std::fprintf(stderr, "--signer names %s, which no --package installs\n", qPrintable(pkg));
            return 2;
        }
        phone.packages[pkg].signer = signerArg.section(u'=', 1).toLower();
    }
    static const QMap<QString, RuntimeFault> kFaults = {
        {"heart-no", RuntimeFault::HeartNo},       {"truncate", RuntimeFault::TruncatedData},
        {"oversize", RuntimeFault::OversizedLength}, {"slow", RuntimeFault::SlowAnswer},
        {"drop", RuntimeFault::DropConnection}, {"channel-closes-at-end", RuntimeFault::ChannelClosesAtScriptEnd},
        {"debug-start-refused", RuntimeFault::RefusesDebugStart}, {"ocr-awaits-heart", RuntimeFault::RecognitionAwaitsHeartbeat}};
    for (const QString& f : parser.values("fault")) {
        if (!kFaults.contains(f)) {
            std::fprintf(stderr, "unknown fault %s\n", qPrintable(f));
            return 2;
        }
        phone.faults.insert(kFaults.value(f));
    }
    for (const QString& l : parser.values("log"))
        phone.AddLog(u'D', l.section(u':', 0, 0), l.section(u':', 1));
    if (parser.isSet("screen")) {
        const auto bytes = ReadWholeFile(parser.value("screen"));
        if (!bytes)
            return 2;
        phone.screenBytes = *bytes;
        phone.screenImage = QImage::fromData(phone.screenBytes); // null when not a picture: recognition says so
    } else {
        phone.screenImage = FixtureScreen();
        phone.screenBytes = EncodeBmp24(phone.screenImage);
    }
    if (parser.isSet("app-list")) {
        phone.appList = ReadWholeFile(parser.value("app-list"));
        if (!phone.appList)
            return 2;
    }
    if (parser.isSet("journal") && !phone.OpenJournal(parser.value("journal"))) {
        std::fprintf(stderr, "cannot open the journal\n");
        return 2;
    }

    LuaDebugRuntime lua(phone, parser.value("source-dir"), LuaDebugRuntime::ReadApiFunctions(parser.value("api")));
    phone.lua = &lua;

    const QString listen = parser.value("listen").isEmpty() ? QStringLiteral("127.0.0.1:0") : parser.value("listen");
    const QHostAddress host(listen.section(u':', 0, 0));
    if (host.isNull() || !host.isLoopback()) {
        std::fprintf(stderr, "listen on a loopback address only\n");
        return 2;
    }
    phone.deviceAddress = host.toString();
    QTcpServer server;
    if (!server.listen(host, static_cast<quint16>(listen.section(u':', 1).toUInt()))) {
        std::fprintf(stderr, "cannot listen on %s: %s\n", qPrintable(listen), qPrintable(server.errorString()));
        return 3;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            phone.Journal(QStringLiteral("transport connected"));
            // Small messages leave at once, as a device's transport sends them.
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            new AdbConnection(s, phone, [&phone](const QByteArray& service, StreamSink& sink) { return MakeService(service, phone, sink); }, &server);
        }
    });
    std::printf("ready %s:%u\n", qPrintable(host.toString()), server.serverPort());
    std::fflush(stdout);
    return app.exec();
}
