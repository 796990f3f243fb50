// The frames of the debug channel between the PC and the device runtime: a 12-byte header
// (type, body size, tag; int32 little-endian) and a body. This is the codec only: bytes in,
// records out, no sockets.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

enum DebugMsgType : int32_t {
    kDebugMsgRun = 2,        // PC -> device, no body
    kDebugMsgStepInto = 3,   // PC -> device, no body
    kDebugMsgStepOver = 4,   // PC -> device, no body
    kDebugMsgUnused = 5,     // device -> PC, ignored
    kDebugMsgPaused = 6,     // device -> PC: int32 line, UTF-8 file name
    kDebugMsgVariables = 7,  // device -> PC: the variable dump
    kDebugMsgFile = 8,       // PC -> device: 260-byte name field, then the file's bytes
    kDebugMsgBreakpoints = 9,// PC -> device: the breakpoint packet
    kDebugMsgText = 10,      // device -> PC: UTF-8 text printed by the script
};

struct DebugMsgHeader {
    int32_t type = 0;
    int32_t size = 0; // body bytes that follow (for a file frame: the file's bytes only)
    int32_t tag = 0;
};
static_assert(sizeof(DebugMsgHeader) == 12);

constexpr qsizetype kDebugHeaderSize = 12;
constexpr qsizetype kDebugFileNameField = 260;
constexpr qsizetype kBreakpointEntrySize = 524;
constexpr qsizetype kBreakpointFileField = 520;
constexpr int kBreakpointPacketEntries = 256;
constexpr qsizetype kBreakpointPacketSize = 4 + kBreakpointPacketEntries * kBreakpointEntrySize;
static_assert(kBreakpointPacketSize == 134148);
// The largest body the PC accepts from a device; a larger announcement ends the channel.
constexpr int32_t kMaxDebugBodySize = 16 * 1024 * 1024;

struct BreakpointEntry {
    QString file;
    int line = 0;
    bool operator==(const BreakpointEntry&) const = default;
};

QByteArray EncodeDebugHeader(const DebugMsgHeader& header);
// The header in the first 12 bytes of `bytes`; nothing when fewer are given.
std::optional<DebugMsgHeader> DecodeDebugHeader(const QByteArray& bytes);

// The breakpoint packet: count, then 256 entries of int32 line and a 520-byte zero-padded UTF-8
// path. An entry whose path does not fit with its terminator is left out (the device could not
// match a cut path anyway); at most 256 entries are taken.
QByteArray EncodeBreakpointPacket(const std::vector<BreakpointEntry>& entries);
// Reads a packet back; nothing when its size is wrong or its count is outside 0..256.
std::optional<std::vector<BreakpointEntry>> DecodeBreakpointPacket(const QByteArray& packet);

// A whole file frame: header {8, file size, tag}, the name field and the bytes. The name field
// holds the file's name without its last four characters ("tap.rc" -> "ta"), UTF-8, zero-padded.
QByteArray EncodeFileFrame(const QString& fileName, const QByteArray& bytes, int32_t tag);
struct DebugFileFrame {
    QString name;
    QByteArray bytes;
};
// The name field and the file's bytes of a file frame's body (name field + bytes).
std::optional<DebugFileFrame> DecodeFileBody(const QByteArray& body);

struct DebugPausedAt {
    int line = 0;
    QString file;
};
// A paused body: int32 line, then the UTF-8 file name up to its first zero byte or the end.
QByteArray EncodePausedBody(int line, const QString& file);
std::optional<DebugPausedAt> DecodePausedBody(const QByteArray& body);

// A whole frame: header with the body's size, then the body.
QByteArray EncodeDebugFrame(int32_t type, int32_t tag, const QByteArray& body = QByteArray());
