// The help texts cut from a catalogue function's example text (the API library pane's sections,
// the hover help, the completion item's description): any text is cut without a fault, and the
// item description, which shows every section, keeps every "|" of the text but the marks right
// behind the section labels.
// Input: the example text (UTF-8); the bytes 0x02, 0x03 and 0x04 stand for the three labels, so
// that mutations meet them often.
#include "FuzzSupport.h"

#include "editor/ApiMng.h"
#include "editor/QDView.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

const QString kLabels[] = {QStringLiteral("函数原型:"), QStringLiteral("函数说明:"), QStringLiteral("调用例子:")};

QString ExampleText(const uint8_t* data, size_t size)
{
    QString text;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype from = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const bool label = i < bytes.size() && bytes[i] >= 2 && bytes[i] <= 4;
        if (i < bytes.size() && !label)
            continue;
        text += QString::fromUtf8(bytes.mid(from, i - from));
        if (label)
            text += kLabels[bytes[i] - 2];
        from = i + 1;
    }
    return text;
}

// Whether `shown` is `text` less at most three "|" that each stand right behind a label.
bool OnlyMarksTakenOut(const QString& text, const QString& shown)
{
    // reach[t]: the text's first i characters, less t of them, give the first i - t shown.
    std::array<bool, 4> reach{true, false, false, false};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool mark = text[i] == QLatin1Char('|') && std::any_of(std::begin(kLabels), std::end(kLabels), [&](const QString& label) {
                              return QStringView(text).left(i).endsWith(label);
                          });
        std::array<bool, 4> next{};
        for (qsizetype t = 0; t < 4; ++t) {
            if (!reach[t])
                continue;
            const qsizetype j = i - t;
            if (j < shown.size() && text[i] == shown[j])
                next[t] = true;
            if (mark && t < 3)
                next[t + 1] = true;
        }
        reach = next;
    }
    for (qsizetype t = 0; t < 4; ++t)
        if (reach[t] && text.size() - t == shown.size())
            return true;
    return false;
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    return {"\x02|x, y = f(a, b)\r\n\t\t\x03|\r\n\t\toffsets \"dx|dy|RRGGBB-RRGGBB,...\"\r\n\t\t\x04|f(\"10|0|000000-000000\")",
            "\x02||x|\r\n\x04||y", "\x02" "f()|\x03" "d|", "\x03|\x02|\x04|", "\x02\x03\x04", "|||", ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzTempDir(); // the application object
    const QString example = ExampleText(data, size);
    const ApiExampleSections sections = SplitExampleSections(example);
    (void)sections;
    const QString marksGone = WithoutSectionMarks(example);
    FUZZ_CHECK(OnlyMarksTakenOut(example, marksGone), example + QStringLiteral(" became ") + marksGone);
    const QString hover = HoverHelpText(example);
    const QString item = CompletionItemText(example);
    FUZZ_CHECK(item.startsWith(hover), example);
    // The item description shows every section: every bar but the marks.
    const qsizetype shown = item.count(QLatin1Char('|'));
    const qsizetype written = marksGone.count(QLatin1Char('|'));
    FUZZ_CHECK(shown == written, QStringLiteral("%1 of the text's %2 bars are shown: %3").arg(shown).arg(written).arg(example));
    return 0;
}
