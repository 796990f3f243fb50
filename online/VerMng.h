// The version manager: for five downloadable parts of the system, what the server offers
// (address, version, MD5) and what is installed locally; the one-time check at start-up with
// the offer of a newer program; version comparison and the version readers of packages.
#pragma once

#include "core/XThread.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class CWininetHttp;

struct VerInfo {
    QString strDownAddr;
    QString strServerVer;
    QString strLocalVer;
    QString strFileMd5;
    QString strServerType;
    QString strLocalPath;
    QString strFileName;
};

enum VerIndex { kVerProgram = 0, kVerRuntimeRelease = 1, kVerRuntimeDebug = 2, kVerApiCatalogue = 3, kVerPlugins = 4 };

class CVerMng : public xThread {
public:
    static CVerMng* GetInstance();

    CVerMng();
    ~CVerMng() override;

    void InitLocalFiles();
    // Asks the server about one type and fills the record on "00000"; true then. Otherwise *error
    // says why: the exchange's own text (with its reason), or what was wrong with the answer.
    bool QueryServer(const QString& type, int index, QString* error = nullptr);
    // A copy of a record; records 1 and 2 are asked again and their package versions reread.
    VerInfo GetVerInfo(int index);
    QString QueryApkVersion(const QString& apkPath) const;

    // The steps of the start-up check, apart for the frame and for tests.
    void QueryAll();
    void ReadLocalPackageVersions();
    // Offers the program's download page when the server's version is newer; true when offered.
    bool OfferProgramUpdate(const QString& ownVersion);

protected:
    void Run(void* frame) override;

private:
    static QString ServerType(int index);
    void RefreshLocalVersion(int index);

    mutable std::mutex m_mutex; // guards the records
    VerInfo m_info[5];
    std::mutex m_httpMutex;     // one exchange at a time on the client
    std::unique_ptr<CWininetHttp> m_http;
};

// Dotted versions compared piece by piece as numbers (a piece that is not a number compares as
// text): 0 equal, 1 a is newer, -1 b is newer, 2 the piece counts differ.
int CompareVersion(const QString& a, const QString& b);
// Whether a is older than b or counts its pieces differently: what the update offers treat as behind.
bool VersionBehind(const QString& a, const QString& b);
// A version without a "." stands for "none" in the update decisions: the fallback takes its place.
QString VersionOr(const QString& version, const char* fallback);
// The pieces between separators; empty pieces are dropped.
QStringList SplitString(const QString& text, const QString& separator);
// Whether the program-update offer is made for these versions.
bool ShouldOfferUpdate(const QString& ownVersion, const QString& serverVersion);
// The version name of an application package (through aapt); "0" when aapt cannot read it,
// empty when the file is missing or the version is not found.
QString GetApkVersion(const QString& apkPath);
// The quoted text that follows `marker` in the output of "aapt dump badging" (marker
// "package: name='" gives the package name); empty when the marker is missing.
QString BadgingValue(const QString& badging, QStringView marker);
// The version of the stand-alone packing template in the user's data folder, or empty.
QString GetStandalonePackVersion();
