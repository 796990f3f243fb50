// Readers of the variable dumps of a paused script. The device sends an 8-bit dump (UTF-8 fields):
// file, line, then records; a runner on this machine would write the same records as UTF-16.
// Fields end with the pair A5 A6; an array's element list is bracketed by A9 AA on both sides.
// A record is name, type, then the value, or for the type "数组" the element list.
#pragma once

#include "project/DebugVariable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct DeviceVariableDump {
    QString file;
    int line = 0;
    std::vector<DebugVariable> records;
};

// Read one field (or one element list) starting at pos; the position after it, or nothing when
// the dump ends first. An A5 not followed by A6 belongs to the field.
std::optional<qsizetype> ReadDumpField8(const QByteArray& dump, qsizetype pos, QString* field);
std::optional<qsizetype> ReadDumpArray8(const QByteArray& dump, qsizetype pos, QStringList* elements);
std::optional<qsizetype> ReadDumpFieldW(const QString& dump, qsizetype pos, QString* field);
std::optional<qsizetype> ReadDumpArrayW(const QString& dump, qsizetype pos, QStringList* elements);

// The 8-bit dump (without its terminating zero). Nothing when the file or the line field is
// missing. Records stop at the first one that cannot be read whole; a record cut after its type
// is kept with an empty value.
std::optional<DeviceVariableDump> ParseDeviceDump(const QByteArray& dump);
// The records of a UTF-16 dump (no file and line).
std::vector<DebugVariable> ParseRunnerDump(const QString& dump);
