// Integers at the start of user and file texts, read the way the C library's strtol reads a
// 32-bit long.
#pragma once

#include <QChar>
#include <QStringView>

// The value of `c` as a digit of `base` (up to 36; letters of either case count from 10), or -1.
int DigitValue(QChar c, int base);

// The characters passed over before the number.
enum class LeadingBlanks {
    CLocale, // space, \t, \n, \v, \f and \r, as the C library reads in the "C" locale
    Unicode, // everything Qt takes for white space, U+00A0 and U+3000 among them
};

// A leading integer as the C library reads a 32-bit long: blanks, an optional sign, in base 16 an
// optional "0x" (taken only when a digit follows it), then the digits of the base up to the first
// other character; none gives 0; beyond the range gives the nearest limit.
int ReadLeadingInteger(QStringView text, int base = 10, LeadingBlanks blanks = LeadingBlanks::Unicode);
