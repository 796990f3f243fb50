// The compiled form of a script as the compiler reads its file, without debug information (so
// without line numbers): what two texts must share to run alike.
#pragma once

#include <QByteArray>
#include <lua.hpp>
#include <string>

namespace quvtest {

// Empty when the text does not compile. A first line "#!..." is skipped up to its line feed, as
// the compiler does, keeping the line feed.
inline std::string CompiledLua(QByteArray text)
{
    if (text.startsWith('#')) {
        const qsizetype eol = text.indexOf('\n');
        text.remove(0, eol < 0 ? text.size() : eol);
    }
    const auto append = [](lua_State*, const void* data, size_t size, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
        return 0;
    };
    lua_State* L = luaL_newstate();
    std::string out;
    if (luaL_loadbufferx(L, text.constData(), static_cast<size_t>(text.size()), "=script", "t") == LUA_OK)
        lua_dump(L, append, &out, 1);
    lua_close(L);
    return out;
}

} // namespace quvtest
