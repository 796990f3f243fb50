// One variable of a paused script as the variable list shows it, and the list's switch of integer
// values between decimal and hexadecimal.
#pragma once

#include <QString>
#include <QStringList>

struct DebugVariable {
    QString name;
    QString type;
    QString value;        // for an array: its first element, or empty
    QStringList elements; // array elements, in dump order
    bool isArray = false;
    bool operator==(const DebugVariable&) const = default;
};

// The type name of an array variable.
inline const QString kArrayTypeName = QStringLiteral("数组");

// The hexadecimal toggle of integer values: decimal text -> "#" and lower-case hex of its 32-bit
// form (0 when the text does not start with a number), and back.
QString IntegerToHexText(const QString& value);
QString HexTextToInteger(const QString& value);
bool IsIntegerType(const QString& type);
