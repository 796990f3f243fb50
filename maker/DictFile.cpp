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

QString ReasonText(DictSkippedLine::Reason why)
{
    static const char* const kWhy[] = {"过短", "缺少分隔符$", "含有空字节", "含有无法解码的字节", "过长"};
    return QString::fromUtf8(kWhy[why]);
}

// A line as a message shows it: without its line end, long ones cut.
QString Quoted(QString line)
{
    line.remove(u'\r');
    line.remove(u'\n');
    constexpr qsizetype kShown = 40;
    return line.size() > kShown ? line.left(kShown) + QStringLiteral("…") : line;
}

enum class LineKind { Entry, Blank, Skipped };

// One line's bytes, without its line feed, as the reader takes them: an entry, a blank line
// (dropped silently) or a line that is skipped for `why`.
LineKind ReadLine(const QByteArray& raw, DictMode mode, DictEntry& e, DictSkippedLine::Reason& why)
{
    if (raw.size() <= 6) {
        if (raw.isEmpty() || raw == "\r")
            return LineKind::Blank;
        why = DictSkippedLine::Short;
        return LineKind::Skipped;
    }
    if (raw.size() > kMaxDictionaryLineBytes) {
        why = DictSkippedLine::TooLong;
        return LineKind::Skipped;
    }
    if (raw.contains('\0')) {
        why = DictSkippedLine::NulByte;
        return LineKind::Skipped;
    }
    QString line;
    if (!Decode(raw, mode, line)) {
        why = DictSkippedLine::BadBytes;
        return LineKind::Skipped;
    }
    line.remove(u'\r');
    const qsizetype first = line.indexOf(u'$');
    if (first < 0) {
        why = DictSkippedLine::NoSeparator;
        return LineKind::Skipped;
    }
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
    return LineKind::Entry;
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
        DictEntry e;
        DictSkippedLine::Reason why{};
        switch (ReadLine(raw, r.mode, e, why)) {
        case LineKind::Entry:
            r.entries.push_back(std::move(e));
            break;
        case LineKind::Skipped:
            r.skipped.push_back({lineNo, why});
            break;
        case LineKind::Blank:
            break;
        }
    }
    return r;
}

QString DescribeReadProblems(const DictReadResult& r)
{
    if (r.Whole())
        return QString();
    QString text;
    if (!r.skipped.empty()) {
        const DictSkippedLine& s = r.skipped.front();
        text = QStringLiteral("字库文件有%1行未能读取(第%2行%3)").arg(r.skipped.size()).arg(s.line).arg(ReasonText(s.reason));
    }
    if (r.unterminatedTail)
        text += (text.isEmpty() ? QString() : QStringLiteral(","))
                + QStringLiteral("字库文件最后一行没有换行符,未能读取");
    return text + QStringLiteral(",为免丢失内容,文件未改写。");
}

DictEncoding EncodeDictionary(const std::vector<DictEntry>& entries, DictMode mode)
{
    DictEncoding out;
    QByteArray bytes = mode == DictMode::Android ? kMark : QByteArray();
    const auto refuse = [&out](const QString& why) {
        out.refusal = why;
        return out;
    };
    int lineNo = 0;
    for (const DictEntry& e : entries) {
        ++lineNo;
        // "$" ends the first three fields; the last one takes the rest of the line, "$" included.
        for (const QString* field : {&e.matrix, &e.text, &e.count, &e.height}) {
            for (QChar c : *field) {
                if (c == u'\r' || c == u'\n' || c == u'\0' || (c == u'$' && field != &e.height))
                    return refuse(QStringLiteral("文字含有换行、空字符或$,字库文件未改动。"));
            }
        }
        const QString line = e.matrix + u'$' + e.text + u'$' + e.count + u'$' + e.height + QStringLiteral("\r\n");
        QByteArray encoded;
        if (mode == DictMode::Android) {
            encoded = line.toUtf8();
        } else {
            bool lossy = false;
            const std::string gbk = codepage::FromUnicode(line, codepage::kSystem, &lossy);
            if (lossy)
                return refuse(Refusal(FirstUnencodable(line, codepage::kSystem)));
            encoded = QByteArray(gbk.data(), qsizetype(gbk.size()));
        }
        // The line must read back as this very entry, or the next read would drop or change it.
        DictEntry back;
        DictSkippedLine::Reason why{};
        const LineKind kind = ReadLine(encoded.chopped(1), mode, back, why);
        if (kind == LineKind::Skipped)
            return refuse(QStringLiteral("第%1行“%2”写入后%3,读取时会被跳过,字库文件未改动。").arg(lineNo).arg(Quoted(line), ReasonText(why)));
        if (kind != LineKind::Entry || back != e)
            return refuse(QStringLiteral("第%1行“%2”写入后读回的内容不同,字库文件未改动。").arg(lineNo).arg(Quoted(line)));
        if (mode == DictMode::Pc && lineNo == 1 && HasUtf8Mark(encoded))
            return refuse(QStringLiteral("第1行“%1”以字节EF BB BF开头,PC格式的文件会被当作安卓格式读取,字库文件未改动。").arg(Quoted(line)));
        bytes += encoded;
    }
    out.ok = true;
    out.bytes = std::move(bytes);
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
    // A file that does not read whole is not rewritten, converted or not.
    const DictReadResult before = ParseDictionary(bytes);
    if (!before.Whole()) {
        out.refusal = DescribeReadProblems(before);
        return out;
    }
    const QByteArray body = marked ? bytes.mid(3) : bytes;
    QString text;
    if (!Decode(body, marked ? DictMode::Android : DictMode::Pc, text)) {
        out.refusal = QStringLiteral("字库文件含有无法解码的字节,未转换。");
        return out;
    }
    QByteArray converted;
    if (to == DictMode::Android) {
        converted = kMark + text.toUtf8();
    } else {
        bool lossy = false;
        const std::string encoded = codepage::FromUnicode(text, codepage::kSystem, &lossy);
        if (lossy) {
            out.refusal = Refusal(FirstUnencodable(text, codepage::kSystem));
            return out;
        }
        converted = QByteArray(encoded.data(), qsizetype(encoded.size()));
    }
    // The converted file must read back to the same entries: a line may shrink below the shortest
    // line or grow beyond the longest, and a PC file may start with the bytes of the mark.
    const DictReadResult after = ParseDictionary(converted);
    if (after.mode != to) {
        out.refusal = QStringLiteral("转换为PC格式后文件会以字节EF BB BF开头,读取时会被当作安卓格式,字库文件未转换。");
        return out;
    }
    if (!after.skipped.empty()) {
        const DictSkippedLine& s = after.skipped.front();
        const QString line = text.section(u'\n', s.line - 1, s.line - 1);
        out.refusal = QStringLiteral("转换后第%1行“%2”%3,读取时会被跳过,字库文件未转换。").arg(s.line).arg(Quoted(line), ReasonText(s.reason));
        return out;
    }
    if (!after.Whole() || after.entries != before.entries) {
        out.refusal = QStringLiteral("转换后读回的内容与原文件不同,字库文件未转换。");
        return out;
    }
    out.bytes = std::move(converted);
    out.ok = out.changed = true;
    return out;
}
