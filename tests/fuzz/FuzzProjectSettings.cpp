// The project file and the settings (profile) files: any bytes read without harm; a value
// written reads back as written and leaves the file's other values alone; a refused write leaves
// the file as it was; the settings' number rule matches the C library's.
// Input: file bytes, section, key, value, separated by 0x01.
#include "FuzzSupport.h"

#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "platform/ProfileFile.h"

#include <QFile>
#include <climits>
#include <cstdlib>

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString TrimSpacesAndTabs(const QString& s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t'))
        ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t'))
        --b;
    return s.mid(a, b - a);
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    using namespace std::string_literals;
    return {
        "\xff\xfe[\0E\0d\0i\0t\0]\0\r\0\n\0T\0a\0b\0W\0i\0d\0t\0h\0=\0" "4\0\x01" "Edit\x01TabWidth\x01 8 "s,
        "[Edit]\nFontSize=99999999999\nAutoBackup=-1\n[x]\nk=v\x01x\x01k\x01\xe4\xb8\xad",
        "<?xml version=\"1.0\"?>\r\n<Project><ProjInfo><Version>1</Version></ProjInfo></Project>\x01ProjInfo\x01Version\x01" "2&<",
        "\x01]\x01=\x01\n",
        // Found by fuzzing: a value that begins with U+FEFF.
        "\x01\x01\x01\0\xEF\xBB\xBFmain.t"s,
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString dir = FuzzTempDir();
    const std::vector<QByteArray> parts = FuzzSplit(data, size, 4);
    // Names and values are texts: the readers stop at a zero character.
    const QString section = QString::fromUtf8(parts[1]).remove(QChar(0));
    const QString key = QString::fromUtf8(parts[2]).remove(QChar(0));
    const QString value = QString::fromUtf8(parts[3]).remove(QChar(0));

    // Settings file.
    const QString ini = dir + QStringLiteral("/MainSettings.ini");
    WriteBytes(ini, parts[0]);
    ReadProfileString(ini, section, key, QString(), 1 + static_cast<int>(size % 7));
    g_strSettingsFile = ini;
    LoadEditorSettings();
    LoadStartPageSettings();

    const QString other = ReadProfileString(ini, section, QStringLiteral("Other"), QStringLiteral("-"));
    const QByteArray before = ReadBytes(ini);
    if (WriteProfileString(ini, section, key, value).ok()) {
        const QString back = ReadProfileString(ini, section, key, QStringLiteral("-"), 1 << 20);
        FUZZ_CHECK(back == TrimSpacesAndTabs(value), QStringLiteral("[%1] %2=%3 read back as %4").arg(section, key, value, back));
        if (TrimSpacesAndTabs(key).compare(QStringLiteral("Other"), Qt::CaseInsensitive) != 0)
            FUZZ_CHECK(ReadProfileString(ini, section, QStringLiteral("Other"), QStringLiteral("-")) == other,
                       QStringLiteral("writing %1 changed Other").arg(key));
    } else {
        FUZZ_CHECK(ReadBytes(ini) == before, QStringLiteral("a refused write changed the file: [%1] %2").arg(section, key));
    }

    // The settings' number rule.
    const QByteArray latin = value.toLatin1();
    const long long c = std::strtoll(latin.constData(), nullptr, 10);
    const int expected = c > INT_MAX ? INT_MAX : c < INT_MIN ? INT_MIN : static_cast<int>(c);
    FUZZ_CHECK(ParseDecimalPrefix(value) == expected, value);
    ParseHexPrefix(value);

    // Project file: any bytes, then a value written to a fresh one.
    const QString proj = dir + QStringLiteral("/p.quvproj");
    WriteBytes(proj, parts[0]);
    QStringList values;
    ReadProjectFileValues(proj, section, {key, QStringLiteral("Version")}, &values);
    const QString& text = value;
    if (CreateProjectFile(proj) && WriteProjectFileValue(proj, QStringLiteral("ProjInfo"), QStringLiteral("Version"), text)) {
        const QString back = ReadProjectFileValue(proj, QStringLiteral("ProjInfo"), QStringLiteral("Version"));
        FUZZ_CHECK(back == text, text + QStringLiteral(" read back as ") + back);
        FUZZ_CHECK(ReadProjectFileValue(proj, QStringLiteral("ProjInfo"), QStringLiteral("EnterFile")).isEmpty(), text);
    }
    return 0;
}
