#include "maker/DictFile.h"

#include "platform/CodePage.h"

namespace {

const QByteArray kMark("\xEF\xBB\xBF", 3);

// The text in the file's encoding; false when a byte cannot be read.
bool Decode(const QByteArray& bytes, DictMode mode, QString& text)
{
    bool lossy = false;
    text = codepage::ToUnicode(bytes.constData(), size_t(bytes.size()),
                               mode == DictMode::Android ? codepage::kUtf8 : codepage::kSystem, &lossy);
    return !lossy;
}

// The first character of the text that the encoding cannot hold, or empty.
QString FirstUnencodable(const QString& text, const char* codePage)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        bool lossy = false;
        codepage::FromUnicode(ch, codePage, &lossy);
        if (lossy)
            return ch;
        i += n;
    }
    return QString();
}

QString Refusal(const QString& ch)
{
    return QStringLiteral("文字“%1”无法以PC格式(GBK)保存,字库文件未改动。").arg(ch);
}

} // namespace

bool HasUtf8Mark(const QByteArray& bytes)
{
    return bytes.startsWith(kMark);
}

DictReadResult ParseDictionary(const QByteArray& bytes)
{
    DictReadResult r;
    qsizetype pos = 0;
    if (HasUtf8Mark(bytes)) {
        r.mode = DictMode::Android;
        pos = 3;
    }
    int lineNo = 0;
    while (pos < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', pos);
        if (lf < 0) {
            r.unterminatedTail = true;
            break;
        }
        const QByteArray raw = bytes.mid(pos, lf - pos);
        pos = lf + 1;
        ++lineNo;
        auto skip = [&](DictSkippedLine::Reason why) { r.skipped.push_back({lineNo, why}); };
        if (raw.size() <= 6) {
            if (!raw.isEmpty() && raw != "\r")
                skip(DictSkippedLine::Short);
            continue;
        }
        if (raw.size() > kMaxDictionaryLineBytes) {
            skip(DictSkippedLine::TooLong);
            continue;
        }
        if (raw.contains('\0')) {
            skip(DictSkippedLine::NulByte);
            continue;
        }
        QString line;
        if (!Decode(raw, r.mode, line)) {
            skip(DictSkippedLine::BadBytes);
            continue;
        }
        line.remove(u'\r');
        const qsizetype first = line.indexOf(u'$');
        if (first < 0) {
            skip(DictSkippedLine::NoSeparator);
            continue;
        }
        DictEntry e;
        e.matrix = line.left(first);
        QString rest = line.mid(first + 1);
        auto next = [&rest]() {
            const qsizetype d = rest.indexOf(u'$');
            if (d < 0)
                return QString();
            const QString field = rest.left(d);
            rest = rest.mid(d + 1);
            return field;
        };
        e.text = next();
        e.count = next();
        e.height = rest;
        r.entries.push_back(std::move(e));
    }
    return r;
}

QString DescribeReadProblems(const DictReadResult& r)
{
    if (r.Whole())
        return QString();
    QString text;
    if (!r.skipped.empty()) {
        static const char* const kWhy[] = {"过短", "缺少分隔符$", "含有空字节", "含有无法解码的字节", "过长"};
        const DictSkippedLine& s = r.skipped.front();
        text = QStringLiteral("字库文件有%1行未能读取(第%2行%3)").arg(r.skipped.size()).arg(s.line).arg(QString::fromUtf8(kWhy[s.reason]));
    }
    if (r.unterminatedTail)
        text += (text.isEmpty() ? QString() : QStringLiteral(","))
                + QStringLiteral("字库文件最后一行没有换行符,未能读取");
    return text + QStringLiteral(",为免丢失内容,文件未改写。");
}

DictEncoding EncodeDictionary(const std::vector<DictEntry>& entries, DictMode mode)
{
    DictEncoding out;
    if (mode == DictMode::Android)
        out.bytes = kMark;
    for (const DictEntry& e : entries) {
        // "$" ends the first three fields; the last one takes the rest of the line, "$" included.
        for (const QString* field : {&e.matrix, &e.text, &e.count, &e.height}) {
            for (QChar c : *field) {
                if (c == u'\r' || c == u'\n' || c == u'\0' || (c == u'$' && field != &e.height)) {
                    out.refusal = QStringLiteral("文字含有换行、空字符或$,字库文件未改动。");
                    out.bytes.clear();
                    return out;
                }
            }
        }
        const QString line = e.matrix + u'$' + e.text + u'$' + e.count + u'$' + e.height + QStringLiteral("\r\n");
        if (mode == DictMode::Android) {
            out.bytes += line.toUtf8();
            continue;
        }
        bool lossy = false;
        const std::string encoded = codepage::FromUnicode(line, codepage::kSystem, &lossy);
        if (lossy) {
            out.refusal = Refusal(FirstUnencodable(line, codepage::kSystem));
            out.bytes.clear();
            return out;
        }
        out.bytes.append(encoded.data(), qsizetype(encoded.size()));
    }
    out.ok = true;
    return out;
}

DictConversion ConvertDictionary(const QByteArray& bytes, DictMode to)
{
    DictConversion out;
    const bool marked = HasUtf8Mark(bytes);
    if (bytes.size() < 3 || marked == (to == DictMode::Android)) {
        out.ok = true;
        return out;
    }
    const QByteArray body = marked ? bytes.mid(3) : bytes;
    if (body.contains('\0')) {
        out.refusal = QStringLiteral("字库文件含有空字节,未转换。");
        return out;
    }
    QString text;
    if (!Decode(body, marked ? DictMode::Android : DictMode::Pc, text)) {
        out.refusal = QStringLiteral("字库文件含有无法解码的字节,未转换。");
        return out;
    }
    if (to == DictMode::Android) {
        out.bytes = kMark + text.toUtf8();
    } else {
        bool lossy = false;
        const std::string encoded = codepage::FromUnicode(text, codepage::kSystem, &lossy);
        if (lossy) {
            out.refusal = Refusal(FirstUnencodable(text, codepage::kSystem));
            return out;
        }
        out.bytes = QByteArray(encoded.data(), qsizetype(encoded.size()));
    }
    out.ok = out.changed = true;
    return out;
}
