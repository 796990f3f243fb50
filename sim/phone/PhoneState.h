// Everything the simulated phone knows: properties, installed packages, the log buffer, whether
// the device runtime runs, the fault switches of the tests, and the journal of what it received.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace adbsim {

class LuaDebugRuntime;

struct InstalledPackage {
    QString versionName;
    QString label;
    QStringList activities; // the first is the launch activity
    QString signer;         // SHA-256 digest of the signing certificate; empty: not known, any signer replaces it
};

// Fault switches of the device runtime, set from the command line.
enum class RuntimeFault {
    HeartNo,       // the heartbeat answers "NO"
    TruncatedData, // announced lengths are followed by fewer bytes, then the connection closes
    OversizedLength, // announced lengths are far larger than any real answer
    SlowAnswer,    // every answer of the runtime comes late
    DropConnection, // the runtime closes the connection right after the command word
    ChannelClosesAtScriptEnd, // the debug channel closes when the script ends
    RefusesDebugStart, // the runtime closes the connection at a debug session's start ("qddebugdata")
    RecognitionAwaitsHeartbeat // a recognition goes on only once a heartbeat asked after its start was answered
};

class PhoneState : public QObject {
    Q_OBJECT
public:
    QMap<QString, QString> properties; // getprop
    QMap<QString, InstalledPackage> packages;
    std::set<RuntimeFault> faults;
    QMap<QString, QByteArray> files;    // pushed through the sync service
    bool runtimeRunning = false;
    bool crlf = true;                 // shell output line ends
    int slowMs = 5000;
    int debugPort = 10090;            // the device port named in the debug answer
    QString deviceAddress = QStringLiteral("127.0.0.1");
    QByteArray screenBytes;           // the snapshot the runtime sends
    QImage screenImage;               // the same snapshot decoded: what recognition reads
    QString recognitionAnswer;        // a fixed answer to recognition requests; empty: recognise
    QString pauseDir;                 // the folder its pause reports name (another project's); empty: the script's own
    std::optional<QByteArray> appList; // a fixed answer to "getallapkinfo"; none: the packages
    std::atomic<int> debugTag{-1};    // the session tag of the last debug handshake
    LuaDebugRuntime* lua = nullptr;   // the script engine behind the debug port

    bool Has(RuntimeFault f) const { return faults.count(f) != 0; }

    static constexpr const char* kRuntimePackage = "com.quv.app";
    static constexpr const char* kRuntimeActivity = "ui.activity.SplashActivity";

    bool OpenJournal(const QString& path);
    // One line per event; flushed at once so that a test can read it while the phone runs. Lines:
    //   "open SERVICE" / "open SERVICE refused"       a stream the host opened
    //   "runtime started", "installed PKG VERSION", "uninstalled PKG", "sync pushed PATH SIZE",
    //   "refused unsigned PKG", "refused existing PKG", "refused other signer PKG"
    //   "runtime command|heartbeat WORD [length N | dictionary N MD5 | text TEXT]"
    //   "debug channel open", "debug file NAME SIZE script SIZE", "debug breakpoints N",
    //   "debug command TYPE", "debug script ended"
    // Line ends inside a line are written as \r and \n.
    void Journal(const QString& line);
    QByteArray Banner() const;
    // Line end of shell output.
    QByteArray Eol() const { return crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n"); }

    // The heartbeats answered so far; a wait, from any thread, until more than `answered` were (false
    // when `limitMs` passed first).
    int HeartbeatsAnswered();
    void NoteHeartbeatAnswered();
    bool AwaitHeartbeatAfter(int answered, int limitMs);

    // The log buffer in "brief" form ("D/TAG     ( pid): text").
    void AddLog(QChar level, const QString& tag, const QString& text);
    void ClearLog();
    const std::vector<QString>& LogLines() const { return log_; }

signals:
    void LogAdded(const QString& line);
    // The script engine's script ended (after its journal line).
    void ScriptEnded();

private:
    QFile journal_;
    std::mutex heartMutex_;
    std::condition_variable heartAnswered_;
    int heartbeats_ = 0;
    std::vector<QString> log_;
};

} // namespace adbsim
