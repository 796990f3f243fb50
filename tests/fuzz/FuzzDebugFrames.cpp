// The debug channel's frame codec and the variable dumps: any bytes decode without harm, and
// what the encoders make (and what the device runtime writes) decodes back to what went in.
// Input: file name, file bytes, variable name, type, value, separated by 0x01, then the raw bytes:
// they come last so that they may hold the byte 0x01 (frame headers do).
#include "FuzzSupport.h"

#include "device/DebugFrames.h"
#include "device/VarDump.h"
#include "platform/CodePage.h"

#include <QtEndian>

namespace {

QString Text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).remove(QChar(0));
}

QByteArray DumpField(const QString& text)
{
    return text.toUtf8() + QByteArray("\xA5\xA6", 2);
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    return {
        "main.t\x01print(1)\x01x\x01string\x01\xe9\x9e\x8b\xe6\xa5\xa6\x01" + std::string("\x06\0\0\0\x08\0\0\0\x01\0\0\0\x03\0\0\0a.t\0", 20),
        "\x01\x01n\x01number\x01" "42\x01"
            + std::string("/p/a.t\xA5\xA6" "12\xA5\xA6t\xA5\xA6\xe6\x95\xb0\xe7\xbb\x84\xA5\xA6\xA9\xAA" "1\xA5\xA6" "2\xA5\xA6\xA9\xAA"),
        "\xe4\xb8\xad.lua\x01\x01\xA5\x01\xA6\x01\xA5\xA6\x01",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<QByteArray> parts = FuzzSplit(data, size, 6);
    const QByteArray& raw = parts[5];

    // Any bytes.
    if (const auto header = DecodeDebugHeader(raw))
        FUZZ_CHECK(EncodeDebugHeader(*header) == raw.left(12), QString::fromLatin1(raw.toHex()));
    DecodeFileBody(raw);
    DecodePausedBody(raw);
    DecodeBreakpointPacket(raw);
    QByteArray packet(kBreakpointPacketSize, '\0');
    packet.replace(0, std::min<qsizetype>(raw.size(), packet.size()), raw.left(packet.size()));
    if (const auto entries = DecodeBreakpointPacket(packet))
        FUZZ_CHECK(entries->size() <= 256, QString::number(entries->size()));
    ParseDeviceDump(raw);
    ParseRunnerDump(codepage::FromUtf16Units(std::u16string_view(reinterpret_cast<const char16_t*>(raw.constData()), size_t(raw.size() / 2))));

    // Encoded and decoded again.
    const QString name = Text(parts[0]);
    const int line = raw.size() >= 4 ? static_cast<int>(qFromLittleEndian<qint32>(raw.constData())) : raw.size();
    const auto paused = DecodePausedBody(EncodePausedBody(line, name));
    FUZZ_CHECK(paused && paused->line == line && paused->file == name, name);

    const QByteArray frame = EncodeFileFrame(name, parts[1], line);
    const auto header = DecodeDebugHeader(frame);
    FUZZ_CHECK(header && header->type == kDebugMsgFile && header->size == parts[1].size() && header->tag == line, name);
    const auto file = DecodeFileBody(frame.mid(12));
    FUZZ_CHECK(file && file->bytes == parts[1], name);
    const QString stem = name.left(std::max<qsizetype>(0, name.size() - 4));
    FUZZ_CHECK(stem.left(file->name.size()) == file->name && file->name.toUtf8().size() < kDebugFileNameField, file->name + QStringLiteral(" from ") + name);
    if (stem.toUtf8().size() < kDebugFileNameField)
        FUZZ_CHECK(file->name == stem, file->name + QStringLiteral(" from ") + name);

    std::vector<BreakpointEntry> entries{{name, line}, {Text(parts[2]), 1}, {stem, 2}};
    const auto decoded = DecodeBreakpointPacket(EncodeBreakpointPacket(entries));
    std::erase_if(entries, [](const BreakpointEntry& e) { return e.file.toUtf8().size() >= 520; });
    FUZZ_CHECK(decoded && *decoded == entries, name);

    // A dump as the device runtime writes it: UTF-8 fields, each ended by A5 A6.
    const DebugVariable var{Text(parts[2]), Text(parts[3]), Text(parts[4]), {}, false};
    if (var.type != QStringLiteral("数组")) {
        const QByteArray dump = DumpField(name) + DumpField(QString::number(line)) + DumpField(var.name) + DumpField(var.type)
                                + DumpField(var.value) + DumpField(QStringLiteral("y")) + DumpField(QStringLiteral("t")) + DumpField(QStringLiteral("1"));
        const auto parsed = ParseDeviceDump(dump);
        FUZZ_CHECK(parsed && parsed->file == name && parsed->line == line, QString::fromLatin1(dump.toHex()));
        FUZZ_CHECK(parsed->records.size() == 2 && parsed->records[0] == var && parsed->records[1].name == QStringLiteral("y"),
                   QString::fromLatin1(dump.toHex()));
    }
    return 0;
}
