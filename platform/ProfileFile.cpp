#include "platform/ProfileFile.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <cerrno>
#include <mutex>
#include <vector>

namespace {

std::mutex& WriteMutex()
{
    static std::mutex m;
    return m;
}

QString Decode(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        const qsizetype units = (bytes.size() - 2) / 2;
        return QString(reinterpret_cast<const QChar*>(bytes.constData() + 2), units);
    }
    if (bytes.startsWith("\xFE\xFF")) {
        auto toUtf16 = QStringDecoder(QStringDecoder::Utf16BE);
        return toUtf16(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    auto utf8 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return codepage::ToUnicode(bytes.constData(), static_cast<size_t>(bytes.size()), codepage::kSystem);
}

bool ReadText(const QString& file, QString& text, int* error = nullptr)
{
    QByteArray bytes;
    if (!ReadRegularFile(file, bytes, nullptr, error))
        return false;
    text = Decode(bytes);
    return true;
}

inline bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView Trim(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString CutAtNul(const QString& s)
{
    const qsizetype nul = s.indexOf(QChar(u'\0'));
    return nul < 0 ? s : s.left(nul);
}

// One line of the file, classified.
struct Line {
    QStringView text;   // without the line end
    bool section = false;
    QStringView name;   // section or key name, trimmed
    QStringView value;  // key value, trimmed
    bool entry = false; // a key=value line
};

Line Classify(QStringView text)
{
    Line l;
    l.text = text;
    const QStringView t = Trim(text);
    if (t.startsWith(u'[')) {
        l.section = true;
        qsizetype close = t.indexOf(u']');
        l.name = Trim(close < 0 ? t.mid(1) : t.mid(1, close - 1));
        return l;
    }
    const qsizetype eq = t.indexOf(u'=');
    if (eq >= 0) {
        l.entry = true;
        l.name = Trim(t.left(eq));
        l.value = Trim(t.mid(eq + 1));
    }
    return l;
}

// Splits text into lines (LF, CR LF or lone CR end a line); a final empty piece after the last line end
// is not a line.
std::vector<QStringView> SplitLines(QStringView text)
{
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            lines.push_back(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.mid(start));
    return lines;
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

} // namespace

QString ReadProfileString(const QString& file, const QString& sectionIn, const QString& keyIn, const QString& def,
                          int bufferChars)
{
    const QString sectionName = CutAtNul(sectionIn);
    const QString keyName = CutAtNul(keyIn);
    QString text;
    if (!ReadText(file, text))
        return def;
    const QStringView section = Trim(sectionName);
    const QStringView key = Trim(keyName);
    bool inSection = false;
    bool seenSection = false;
    for (QStringView raw : SplitLines(text)) {
        const Line l = Classify(raw);
        if (l.section) {
            if (inSection)
                break; // the first matching section is the one that counts
            inSection = SameName(l.name, section);
            seenSection = seenSection || inSection;
            continue;
        }
        if (inSection && l.entry && SameName(l.name, key)) {
            QString value = l.value.toString();
            const qsizetype cap = std::max(0, bufferChars - 1);
            if (value.size() > cap) {
                qsizetype cut = cap;
                if (cut > 0 && value[cut - 1].isHighSurrogate())
                    --cut; // never leave half a surrogate pair behind
                value.truncate(cut);
            }
            return value;
        }
    }
    return def;
}

WriteResult WriteProfileString(const QString& file, const QString& sectionIn, const QString& keyIn, const QString& valueIn)
{
    const QString sectionName = Trim(CutAtNul(sectionIn)).toString();
    const QString keyName = Trim(CutAtNul(keyIn)).toString();
    const QString value = CutAtNul(valueIn);
    if (sectionName.isEmpty() || keyName.isEmpty() || HasLineBreak(sectionName) || HasLineBreak(keyName) ||
        HasLineBreak(value) || sectionName.contains(u']') || keyName.contains(u'=') || keyName.startsWith(u'['))
        return EINVAL;

    std::lock_guard<std::mutex> lock(WriteMutex());
    QString text;
    int unread = 0;
    if (QFileInfo::exists(file) && !ReadText(file, text, &unread))
        return unread ? unread : kNotRegularFile; // an unreadable file is not replaced by one holding a single key

    const std::vector<QStringView> lines = SplitLines(text);
    std::vector<QString> out;
    out.reserve(lines.size() + 2);
    bool inSection = false;
    bool done = false;
    qsizetype insertAt = -1; // after the last non-blank line of the matching section
    for (QStringView raw : lines) {
        const Line l = Classify(raw);
        if (!done && l.section) {
            if (inSection) {
                done = true; // key missing in the first matching section
            } else if (SameName(l.name, sectionName)) {
                inSection = true;
                insertAt = static_cast<qsizetype>(out.size()) + 1;
            }
        } else if (!done && inSection && l.entry && SameName(l.name, keyName)) {
            out.push_back(l.name.toString() + u'=' + value);
            done = true;
            insertAt = -2; // replaced in place
            continue;
        } else if (!done && inSection && !Trim(raw).isEmpty()) {
            insertAt = static_cast<qsizetype>(out.size()) + 1;
        }
        out.push_back(raw.toString());
    }
    const QString entry = keyName + u'=' + value;
    if (insertAt >= 0) {
        out.insert(out.begin() + insertAt, entry);
    } else if (insertAt == -1) {
        out.push_back(u'[' + sectionName + u']');
        out.push_back(entry);
    }

    QString joined;
    for (const QString& l : out) {
        joined += l;
        joined += QStringLiteral("\r\n");
    }
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(joined.utf16()), joined.size() * 2);

    return WriteFileAtomically(file, bytes);
}

bool CreateEmptyProfile(const QString& file)
{
    std::lock_guard<std::mutex> lock(WriteMutex());
    if (QFileInfo::exists(file))
        return true;
    return CreateFileAtomically(file, "\xFF\xFE").ok() || QFileInfo::exists(file);
}
