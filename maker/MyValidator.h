// Name checks of the script language, used where a project name must also be a valid script name.
//  - validateNameNoException: true when the name begins with a Chinese character, an ASCII letter
//    or "_" and holds only those and the digits 0 to 9.
//  - testKeyword: kOrdinaryName (37) for a name that is not a keyword of the script language;
//    otherwise the keyword's position in the language's keyword list.
#pragma once

#include <QString>

namespace MyValidator {

constexpr int kOrdinaryName = 37;

bool validateNameNoException(const QString& name);
int testKeyword(const QString& name);

} // namespace MyValidator
