// Times 10,000 settings reads through ReadSetting against the same reads done by a plain std::ifstream
// line scan of the file, and prints both times and their ratio.
#include "core/Settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Key {
    QString section;
    QString key;
};

// A settings file of realistic size: the program's sections with their keys and some history lists.
std::vector<Key> FillSettings()
{
    std::vector<Key> keys;
    const auto put = [&keys](const QString& s, const QString& k, const QString& v) {
        WriteSetting(s, k, v);
        keys.push_back({s, k});
    };
    put(QStringLiteral("Editor"), QStringLiteral("FontFace"), QStringLiteral("新宋体"));
    put(QStringLiteral("Editor"), QStringLiteral("FontSize"), QStringLiteral("11"));
    put(QStringLiteral("Editor"), QStringLiteral("TabWidth"), QStringLiteral("4"));
    for (const char* k : {"keywords", "number", "string", "qdapi", "comment", "text"})
        put(QStringLiteral("EditColor"), QString::fromLatin1(k), QStringLiteral("FF0000"));
    for (const char* k : {"code", "expbk", "expline", "linebk", "line", "bp", "curline", "seltextbk", "seltext"})
        put(QStringLiteral("EditBkColor"), QString::fromLatin1(k), QStringLiteral("F5F5F5"));
    put(QStringLiteral("StartPage"), QStringLiteral("Show"), QStringLiteral("True"));
    put(QStringLiteral("BakManager"), QStringLiteral("Time"), QStringLiteral("60"));
    put(QStringLiteral("配置"), QStringLiteral("项目新建位置"), QStringLiteral("/home/用户/项目"));
    for (int i = 0; i < 20; ++i)
        put(QStringLiteral("Found/Replace"), QStringLiteral("Found[%1]").arg(i), QStringLiteral("text %1").arg(i));
    for (int i = 0; i < 10; ++i)
        put(QStringLiteral("IPHISTORY"), QStringLiteral("IP%1").arg(i), QStringLiteral("192.168.1.%1:5555").arg(i));
    put(QStringLiteral("LASTCONNECT"), QStringLiteral("IP"), QStringLiteral("192.168.1.9:5555"));
    return keys;
}

std::u16string Utf16(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

// The reference: open the file, scan its UTF-16LE lines for the section, then for "key=".
std::u16string ScanRead(const std::string& path, const std::u16string& section, const std::u16string& key)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    const std::u16string header = u"[" + section + u"]";
    const std::u16string prefix = key + u"=";
    bool inSection = false;
    bool first = true;
    while (std::getline(in, line, '\n')) {
        // A UTF-16LE "\n" is 0A 00: the 00 starts the next piece.
        std::string bytes = first ? line.substr(2) : (line.empty() ? line : line.substr(1));
        first = false;
        std::u16string text(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        if (!text.empty() && text.back() == u'\r')
            text.pop_back();
        if (!text.empty() && text[0] == u'[') {
            inSection = text == header;
            continue;
        }
        if (inSection && text.compare(0, prefix.size(), prefix) == 0)
            return text.substr(prefix.size());
    }
    return std::u16string();
}

} // namespace

int main()
{
    QTemporaryDir dir;
    g_strSettingsFile = dir.path() + QStringLiteral("/MainSettings.ini");
    const std::vector<Key> keys = FillSettings();
    constexpr int kReads = 10000;

    using Clock = std::chrono::steady_clock;
    size_t sink = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < kReads; ++i) {
        const Key& k = keys[static_cast<size_t>(i) % keys.size()];
        sink += static_cast<size_t>(ReadSetting(k.section, k.key).size());
    }
    const double ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    const std::string path = QDir::toNativeSeparators(g_strSettingsFile).toStdString();
    std::vector<std::pair<std::u16string, std::u16string>> raw;
    for (const Key& k : keys)
        raw.emplace_back(Utf16(k.section), Utf16(k.key));
    size_t sinkRef = 0;
    t0 = Clock::now();
    for (int i = 0; i < kReads; ++i) {
        const auto& k = raw[static_cast<size_t>(i) % raw.size()];
        sinkRef += ScanRead(path, k.first, k.second).size();
    }
    const double reference = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    if (sink != sinkRef) {
        std::fprintf(stderr, "the two readers disagree (%zu vs %zu characters)\n", sink, sinkRef);
        return 1;
    }
    std::printf("%d settings reads over %zu keys\n", kReads, keys.size());
    std::printf("ReadSetting:          %9.1f ms\n", ours);
    std::printf("ifstream line scan:   %9.1f ms\n", reference);
    std::printf("ratio (ours / scan):  %9.2f\n", ours / reference);
    return 0;
}
