// Readable DictEntry values in test failures.
#pragma once

#include "maker/DictEntry.h"

#include <ostream>

inline void PrintTo(const DictEntry& e, std::ostream* os)
{
    *os << (e.matrix + u'$' + e.text + u'$' + e.count + u'$' + e.height).toStdString();
}
