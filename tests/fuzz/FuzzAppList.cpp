// The phone's list of installed applications: any answer is read without harm, record for record
// as a plain reading by split gives it, up to the limits, and what lies past them is counted as
// left out.
// Input: one option byte, then the answer (UTF-8). With the option's top bit set the reading takes
// small limits (1 to 16 records, 0 to 28 activities) that short answers pass; otherwise the
// program's own.
#include "FuzzSupport.h"

#include "device/PackageSelectDlg.h"

namespace {

// A record's text read by splitting it: no "{", fields at ",", trimmed, blank activities dropped.
AppRecord SplitReading(QStringView text)
{
    QStringList fields = text.toString().remove(u'{').split(u',');
    for (QString& f : fields)
        f = f.trimmed();
    AppRecord r{fields.value(0), fields.value(1), fields.value(2), {}};
    for (qsizetype i = 3; i < fields.size(); ++i)
        if (!fields[i].isEmpty())
            r.otherActivities << fields[i];
    return r;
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
        "\x8f}}}}}}}}}}}}}}}}}}}}}}}}",                 // past the most records
        "\xb7{a,b,c,d,e,f,g,h}{i,j,k,l,m,n,o,p}{q,r,s,t,u,v}", // past the most activities
        "\x90{\"x\",{{,\"\",} {,,,}{",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    AppListLimits limits;
    if (data[0] & 0x80)
        limits = {1 + (data[0] & 0x0f), ((data[0] >> 4) & 0x07) * 4};
    const AppList list = ParseAppList(answer, limits);
    // Every text before a "}" is a record; what follows the last one is none.
    const QList<QStringView> texts = QStringView(answer).split(u'}');
    const qsizetype records = texts.size() - 1;
    const qsizetype read = static_cast<qsizetype>(list.records.size());
    FUZZ_CHECK(read <= limits.records, QString::number(read));
    FUZZ_CHECK(read + list.leftOut == records, QStringLiteral("%1 read, %2 left out, %3 records").arg(read).arg(list.leftOut).arg(records));

    qsizetype activities = 0;
    for (qsizetype i = 0; i < read; ++i) {
        const AppRecord& got = list.records[size_t(i)];
        const AppRecord want = SplitReading(texts[i]);
        FUZZ_CHECK(got.name == want.name && got.package == want.package && got.launchActivity == want.launchActivity
                       && got.otherActivities == want.otherActivities,
                   QStringLiteral("record %1: %2, not %3").arg(i).arg(Describe(got), Describe(want)));
        activities += got.otherActivities.size();
    }
    FUZZ_CHECK(activities <= limits.activities, QString::number(activities));
    // Reading stops only where the next record would pass a limit.
    if (list.leftOut > 0)
        FUZZ_CHECK(read == limits.records || activities + SplitReading(texts[read]).otherActivities.size() > limits.activities,
                   QStringLiteral("stopped after %1 records of %2 activities").arg(read).arg(activities));
    return 0;
}
