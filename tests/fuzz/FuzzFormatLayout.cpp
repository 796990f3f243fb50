// The layout formatter on any lines: when it formats, every line stays a line (only blank lines
// go, with the option), no line reaches the limit that the next opening refuses, the output stays
// within bounds of the input, and the kept list names, in order, the source line of every output
// line. Input: one byte of options (tab width in its low four bits, modulo 9; the blank-line
// option in bit 4), then the layout text, cut into lines as the editor cuts it.
#include "FuzzFormat.h"

#include "editor/ControlCatalogue.h"
#include "editor/QDXmlView.h"

std::vector<std::string> FuzzSeeds()
{
    return {
        "\x04<!-- c -->\r \n<布局>\n</布局>\n",
        "\x14<!-- c -->\r \n<布局>\n</布局>\n",
        "\x14  \r\n\t",
        "\x04      <布局>\r\n<按钮 标题=\"a\">\r\n\t\t</按钮>\r\n  </布局>\r\n",
        "\x14<布局>\r\n\r\n   \r\n<标签>\r\n</标签>\r\n</布局>\r\n   ",
        "\x04<TAB页>\n<分组标签>\n<按钮/>\ntext\n</分组标签>\n</TAB页>",
        "\x04<布局>\n<按钮 标题=\"" + std::string(1000, 'x') + "\"/>\n</布局>\n",
        "\x08<布局>\n<布局>\n<布局>\n\n\n\n",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (g_controlMng.controls.empty()) {
        for (const char* name : {"按钮", "标签"})
            g_controlMng.controls.push_back({QString::fromUtf8(name), {}, {}});
    }
    const int tabWidth = (data[0] & 0x0F) % 9;
    const bool deleteBlank = data[0] & 0x10;
    const QByteArray in(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const QList<QByteArray> lines = ScriptLines(in);
    const LayoutFormatResult r = FormatLayoutLines(lines, tabWidth, deleteBlank);
    const QList<QByteArray> outLines = CheckFormatterOutput(lines, in.size(), tabWidth, r.ok, r.text);
    if (!r.ok)
        return 0;

    // The lines that stay: all of them, or with the option those with more than blanks (a last
    // line of blanks goes too; when nothing stays, the empty text is the last line).
    std::vector<int> staying;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray text = SkipBlanks(lines[i]);
        if (!deleteBlank || !(text.isEmpty() || text.startsWith('\r') || text.startsWith('\n')))
            staying.push_back(static_cast<int>(i));
    }
    if (staying.empty())
        staying.push_back(static_cast<int>(lines.size() - 1));
    FUZZ_CHECK(r.kept == staying, QStringLiteral("kept %1 of %2 lines, %3 should stay").arg(r.kept.size()).arg(lines.size()).arg(staying.size()));
    FUZZ_CHECK(outLines.size() == static_cast<qsizetype>(r.kept.size()),
               QStringLiteral("%1 output lines, %2 kept: %3").arg(outLines.size()).arg(r.kept.size()).arg(QString::fromLatin1(r.text.toHex())));
    return 0;
}
