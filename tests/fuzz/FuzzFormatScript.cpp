// The script formatter on any bytes: it writes what the line-by-line reference writes; when it
// formats, every line stays a line (only a blank last line may go, with the option), no line
// reaches the limit that the next opening refuses, the output stays within bounds of the input, a
// second formatting changes nothing, and a text that compiles compiles to the same code. With no
// indentation it stops only at a line that is already too long.
// Input: one byte of options (tab width in its low four bits, modulo 9; the blank-last-line option
// in bit 4), then the script.
#include "FuzzFormat.h"

#include "maker/ScriptRegions.h"
#include "tests/editor/FormatReference.h"
#include "tests/support/CompiledLua.h"

#include <algorithm>

namespace {

QString Shown(const QByteArray& text)
{
    return QString::fromLatin1(text.left(2000).toHex());
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    const std::string longLine = "if a then\nx = \"" + std::string(1013, 'a') + "\"\nend\n";
    std::string copiedLines = "\x08";
    for (int i = 0; i < 127; ++i)
        copiedLines += "if(\n";
    for (int i = 0; i < 10; ++i)
        copiedLines += "x\n";
    copiedLines += "[[\n";
    for (int i = 0; i < 8; ++i)
        copiedLines += std::string(99, 'y') + "\n";
    return {
        "\x04" "x = 1\r  \nfunction f()\nend\n",
        "\x04" "for i=1,2 do\r\n\tprint(i) // c\r\n\tend // done\r\n",
        "\x04" "\xEF\xBB\xBFif a then\n\xEF\xBB\xBFif b then\nx()\nend\nend\n",
        "\x04" "  #x = \"a\\\r\t b\"\nprint(1)\n",
        "\x04" + longLine,
        "\x14" "if x then\r\n\r\n \t",
        "\x04" "#!x\r--[[\ns = [==[\n]]\n  t\n]==]\nprint(s)\n",
        "\x04" "if a then\n\rfunction f()\nend\nend\n",
        "\x02" "function f(a)\n  if a then\n\tlocal s = [[\n  x\n]] .. 'y\\z\n   z'\n  elseif b then\n--[==[\nend\n]==]\nelse\n"
        "for i = 1, 2 do print(i) end\nend\nend\nreturn f\n",
        "\x14" "功能 开始()\r\n如果 x\r\n甲()\r\n否则如果 y\r\n乙()\r\n结束\r\n结束\r\n  ",
        "\x03" "while x do\n\nrepeat\n  y = \"a\\\n  b\"\nuntil y\nend -- c\n end // c\n",
        "\x04" "if(\nif(\nif(\n\n\n\n",
        // Found by fuzzing: a last line ending in a cut UTF-8 sequence; a text of nothing but blanks;
        "\x04" "else\nfor i = 1, 2 do\xEF\xBB\xBF  if a then\n\xEF\xBB\xBFif b then\nxhen\n\xEF\xBB\xBFif b()\nend\nend\xEF",
        "\x14" " \t",
        // Indentation makes a line too long before an input line that is too long: the first one stops.
        "\x04" + longLine + std::string(1100, 'b') + "\n",
        // Found by fuzzing: lines copied inside an unclosed long string after deep indentation pass
        // the growth bound; a blank between the bytes of a broken character makes "结束 //".
        copiedLines,
        "\x04" "if a then\n \xE7\xBB \x93\xE6\x9D\x9F //x\n",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int tabWidth = (data[0] & 0x0F) % 9;
    const bool deleteBlank = data[0] & 0x10;
    const QByteArray in(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const FormatResult r = FormatScriptText(in, tabWidth, deleteBlank);

    const QList<QByteArray> lines = ScriptLines(in);
    const FormatResult reference = quvtest::ReferenceFormatLines(lines, tabWidth, deleteBlank);
    FUZZ_CHECK(r.ok == reference.ok && r.longLine == reference.longLine && r.outgrown == reference.outgrown && r.text == reference.text,
               QStringLiteral("differs from the line-by-line reference: %1 against %2").arg(Shown(r.text), Shown(reference.text)));
    const QList<QByteArray> outLines = CheckFormatterOutput(lines, in.size(), tabWidth, r.ok, r.text);
    if (!r.ok) {
        FUZZ_CHECK(r.longLine >= 0 && r.longLine < lines.size() && r.text.isEmpty(), QStringLiteral("line %1").arg(r.longLine));
        return 0;
    }

    // Only a last line of blanks and tabs in code may go, with the option (a text that is nothing
    // else becomes empty, which is still one line).
    const QByteArray& lastLine = lines.back();
    const bool blankLast = !lastLine.isEmpty() && std::all_of(lastLine.begin(), lastLine.end(), [](char c) { return c == ' ' || c == '\t'; });
    const bool lastInCode = ScriptPlacesAt(in, {in.size() - lastLine.size()})[0].kind == ScriptRegion::Code;
    const qsizetype dropped = deleteBlank && blankLast && lastInCode && lines.size() > 1 ? 1 : 0;
    FUZZ_CHECK(outLines.size() == lines.size() - dropped,
               QStringLiteral("%1 lines became %2: %3").arg(lines.size()).arg(outLines.size()).arg(Shown(r.text)));

    const FormatResult twice = FormatScriptText(r.text, tabWidth, deleteBlank);
    FUZZ_CHECK(twice.ok && twice.text == r.text,
               QStringLiteral("a second formatting changes %1 into %2").arg(Shown(r.text), Shown(twice.text)));

    const std::string compiled = quvtest::CompiledLua(in);
    if (!compiled.empty())
        FUZZ_CHECK(quvtest::CompiledLua(r.text) == compiled, QStringLiteral("compiles to other code: %1").arg(Shown(r.text)));
    return 0;
}
