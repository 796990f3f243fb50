#include "device/LuaSyntaxCheck.h"

#include <lua.hpp>
#include <memory>
#include <string_view>

QString CheckLuaSyntax(const QByteArray& text, const QString& fileName)
{
    // The same initial portion a file load skips: one byte-order mark, then a first line that
    // starts with '#', which leaves its line end behind so rows keep their numbers (not before
    // a precompiled chunk, which has no rows).
    std::string_view body(text.constData(), static_cast<size_t>(text.size()));
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    bool keepLineEnd = false;
    if (body.starts_with('#')) {
        const size_t end = body.find('\n');
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        keepLineEnd = !body.starts_with(LUA_SIGNATURE[0]);
    }
    std::string chunk;
    if (keepLineEnd) {
        chunk.reserve(body.size() + 1);
        chunk += '\n';
        chunk += body;
        body = chunk;
    }

    const std::unique_ptr<lua_State, decltype(&lua_close)> L(luaL_newstate(), &lua_close);
    if (!L)
        return QStringLiteral("cannot create state: not enough memory");
    const QByteArray name = '@' + fileName.toUtf8();
    if (luaL_loadbufferx(L.get(), body.data(), body.size(), name.constData(), nullptr) == LUA_OK)
        return {};
    size_t length = 0;
    const char* message = lua_tolstring(L.get(), -1, &length);
    return message ? QString::fromUtf8(message, static_cast<qsizetype>(length)) : QStringLiteral("(error object is not a string)");
}
