// The phone's list of installed applications: any answer is read without harm, record for record
// as a plain reading by split gives it, up to the limits, and what lies past them is counted as
// left out.
// Input: one option byte, then the answer (UTF-8). With the option's top bit set, the answer is
// repeated (the low bits times 128, up to 256 KiB) so that runs reach the limits.
#include "FuzzSupport.h"

#include "device/PackageSelectDlg.h"

namespace {

constexpr qsizetype kMostRepeatedChars = 256 * 1024;

// The answer read by splitting it whole: every text before a "}" is a record.
std::vector<AppRecord> SplitReading(const QString& answer)
{
    QStringList texts = answer.split(u'}');
    texts.removeLast(); // after the last "}": no record
    std::vector<AppRecord> records;
    for (QString text : texts) {
        text.remove(u'{');
        QStringList fields = text.split(u',');
        for (QString& f : fields)
            f = f.trimmed();
        AppRecord r{fields.value(0), fields.value(1), fields.value(2), {}};
        for (qsizetype i = 3; i < fields.size(); ++i)
            if (!fields[i].isEmpty())
                r.otherActivities << fields[i];
        records.push_back(r);
    }
    return records;
}

QString Describe(const AppRecord& r)
{
    return QStringList{r.name, r.package, r.launchActivity, r.otherActivities.join(u'|')}.join(QStringLiteral(" / "));
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    return {
        std::string(1, '\0') + "{Demo,com.example.demo,.MainActivity,.a,.b}{Shop,com.shop,com.shop.Start}",
        "\x01{\xe6\xb8\xb8\xe6\x88\x8f, com.x.game ,com.x.game.Main,,com.x.game.Second}\n{a,b}{c}-1",
        "\xff}",
        "\xc0{a,b,c,d,e,f,g,h,i,j,k,l,m,n}",
        "\x90{\"x\",{{,\"\",} {,,,}{",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    if ((data[0] & 0x80) && !answer.isEmpty())
        answer = answer.repeated(std::min<qsizetype>(1 + (data[0] & 0x7f) * 128, kMostRepeatedChars / answer.size()));

    const AppList list = ParseAppList(answer);
    const std::vector<AppRecord> whole = SplitReading(answer);
    const qsizetype read = static_cast<qsizetype>(list.records.size());
    FUZZ_CHECK(read <= kMostAppRecords, QString::number(read));
    FUZZ_CHECK(read + list.leftOut == static_cast<qsizetype>(whole.size()),
               QStringLiteral("%1 read, %2 left out, %3 records").arg(read).arg(list.leftOut).arg(whole.size()));

    qsizetype activities = 0;
    for (qsizetype i = 0; i < read; ++i) {
        const AppRecord& got = list.records[size_t(i)];
        const AppRecord& want = whole[size_t(i)];
        FUZZ_CHECK(got.name == want.name && got.package == want.package && got.launchActivity == want.launchActivity
                       && got.otherActivities == want.otherActivities,
                   QStringLiteral("record %1: %2, not %3").arg(i).arg(Describe(got), Describe(want)));
        activities += got.otherActivities.size();
    }
    FUZZ_CHECK(activities <= kMostAppActivities, QString::number(activities));
    // Reading stops only where the next record would pass a limit.
    if (list.leftOut > 0)
        FUZZ_CHECK(read == kMostAppRecords || activities + whole[size_t(read)].otherActivities.size() > kMostAppActivities,
                   QStringLiteral("stopped after %1 records of %2 activities").arg(read).arg(activities));
    return 0;
}
