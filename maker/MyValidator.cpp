#include "maker/MyValidator.h"

namespace MyValidator {

namespace {

bool IsChinese(char16_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool IsNameStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || IsChinese(c);
}

} // namespace

bool validateNameNoException(const QString& name)
{
    if (name.isEmpty() || !IsNameStart(name[0].unicode()))
        return false;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (!IsNameStart(c) && !(c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

int testKeyword(const QString& name)
{
    // The reserved words of the script language (Lua 5.4), which the compiler refuses as names.
    static const char* const kKeywords[] = {
        "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if",
        "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while",
    };
    int index = 0;
    for (const char* k : kKeywords) {
        if (name == QLatin1String(k))
            return index;
        ++index;
    }
    return kOrdinaryName;
}

} // namespace MyValidator
