#include "LuaDebugRuntime.h"

#include "PhoneState.h"
#include "device/ProjectCompiler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QXmlStreamReader>
#include <archive.h>
#include <archive_entry.h>
#include <lua.hpp>

namespace adbsim {

namespace {
const char* const kAborted = "qddebugend";
const QString kResourceDir = QStringLiteral("/sdcard/QuvApp/rc/");

// rx.lua out of the 7z resource package; empty when it is not there.
QByteArray ExtractScript(const QByteArray& package)
{
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    QByteArray out;
    if (archive_read_open_memory(a, package.constData(), static_cast<size_t>(package.size())) == ARCHIVE_OK) {
        archive_entry* e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            if (QString::fromUtf8(archive_entry_pathname(e)) != QLatin1String("rx.lua"))
                continue;
            char buffer[16384];
            la_ssize_t n;
            while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
                out.append(buffer, n);
            break;
        }
    }
    archive_read_free(a);
    return out;
}

// The existing path that names `path` but for letter case (the breakpoints come lower-cased);
// empty when there is none.
QString ExistingPathIgnoringCase(const QString& path)
{
    QString found = QStringLiteral("/");
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        const QStringList names = QDir(found).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QString match = names.contains(part) ? part : QString();
        for (qsizetype i = 0; match.isEmpty() && i < names.size(); ++i)
            if (names[i].compare(part, Qt::CaseInsensitive) == 0)
                match = names[i];
        if (match.isEmpty())
            return QString();
        found = QDir(found).filePath(match);
    }
    return found;
}

// The source folder of the project a breakpoint lies in: the nearest folder above its file that
// has the project file of its name beside it (<folder>/<name>.quvproj and <folder>/<name>/).
QString SourceDirOfBreakpoints(const std::vector<BreakpointEntry>& breakpoints)
{
    for (const BreakpointEntry& b : breakpoints) {
        const QString file = ExistingPathIgnoringCase(b.file);
        for (QString dir = QFileInfo(file).path(); !file.isEmpty() && dir.size() > 1; dir = QFileInfo(dir).path())
            if (QFileInfo(dir + QStringLiteral(".quvproj")).isFile())
                return dir;
    }
    return QString();
}

void AppendField(QByteArray& out, const QByteArray& text)
{
    out += text;
    out += "\xA5\xA6";
}
} // namespace

LuaDebugRuntime::LuaDebugRuntime(PhoneState& phone, QString sourceDir, QStringList apiFunctions)
    : phone_(phone), sourceDir_(std::move(sourceDir)), apiFunctions_(std::move(apiFunctions))
{
}

LuaDebugRuntime::~LuaDebugRuntime()
{
    Abort();
    Join();
}

QStringList LuaDebugRuntime::ReadApiFunctions(const QString& apiFile)
{
    QStringList names;
    if (apiFile.isEmpty()) // no catalogue given: no names, and no warning about an unnamed file
        return names;
    QFile f(apiFile);
    if (!f.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("function"))
            names << xml.attributes().value(QLatin1String("name")).toString();
    }
    return names;
}

void LuaDebugRuntime::SetChannel(std::function<void(const QByteArray&)> write)
{
    write_ = std::move(write);
}

void LuaDebugRuntime::SendFrame(int32_t type, const QByteArray& body)
{
    SendBytes(EncodeDebugFrame(type, phone_.debugTag, body));
}

void LuaDebugRuntime::SendBytes(const QByteArray& frame)
{
    QMetaObject::invokeMethod(this, [this, frame] {
        if (write_)
            write_(frame);
    }, Qt::QueuedConnection);
}

void LuaDebugRuntime::Log(QChar level, const QString& text)
{
    QMetaObject::invokeMethod(&phone_, [this, level, text] { phone_.AddLog(level, QStringLiteral("DEBUG"), text); },
                              Qt::QueuedConnection);
}

void LuaDebugRuntime::OnFrame(const DebugMsgHeader& header, const QByteArray& body)
{
    switch (header.type) {
    case kDebugMsgFile:
        // A new package starts a new session: a script still running from an earlier one ends.
        if (running_) {
            Abort();
            Join();
        }
        if (const auto file = DecodeFileBody(body)) {
            script_ = ExtractScript(file->bytes);
            phone_.Journal(QStringLiteral("debug file %1 %2 script %3").arg(file->name, QString::number(file->bytes.size()), QString::number(script_.size())));
        }
        break;
    case kDebugMsgBreakpoints:
        if (const auto entries = DecodeBreakpointPacket(body)) {
            std::lock_guard lock(mutex_);
            breakpoints_ = *entries;
            phone_.Journal(QStringLiteral("debug breakpoints %1").arg(entries->size()));
        }
        break;
    case kDebugMsgRun:
    case kDebugMsgStepInto:
    case kDebugMsgStepOver: {
        phone_.Journal(QStringLiteral("debug command %1").arg(header.type));
        std::unique_lock lock(mutex_);
        if (paused_) {
            command_ = header.type == kDebugMsgRun ? Command::Run
                       : header.type == kDebugMsgStepInto ? Command::StepInto : Command::StepOver;
            wake_.notify_all();
        } else if (header.type == kDebugMsgRun && !running_) {
            lock.unlock();
            Start();
        }
        break;
    }
    default:
        break;
    }
}

void LuaDebugRuntime::Abort()
{
    abort_ = true;
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

void LuaDebugRuntime::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void LuaDebugRuntime::Start()
{
    if (script_.isEmpty())
        return;
    Join();
    // The map of the project as it is now, built the way the compiler builds it.
    QString sourceDir = sourceDir_;
    if (sourceDir.isEmpty()) {
        std::lock_guard lock(mutex_);
        sourceDir = SourceDirOfBreakpoints(breakpoints_);
    }
    MergedSourceBuilder merged(MergedPrologue(QStringLiteral("x")));
    for (const QString& script : FindFilesByPattern(sourceDir, QStringLiteral("*.t")))
        merged.Append(script, ReadUtf8TextBytes(script));
    {
        std::lock_guard lock(mutex_);
        ranges_ = merged.Ranges();
        mode_ = Mode::Run;
        command_ = Command::None;
        paused_ = false;
    }
    abort_ = false;
    running_ = true;
    thread_ = std::thread([this, chunk = script_] { RunScript(chunk); });
}

LuaDebugRuntime* LuaDebugRuntime::Self(lua_State* L)
{
    return *static_cast<LuaDebugRuntime**>(lua_getextraspace(L));
}

void LuaDebugRuntime::RunScript(QByteArray chunk)
{
    lua_State* L = luaL_newstate();
    *static_cast<LuaDebugRuntime**>(lua_getextraspace(L)) = this;
    luaL_openlibs(L);
    RegisterFunctions(L);
    int status = luaL_loadbufferx(L, chunk.constData(), static_cast<size_t>(chunk.size()), "=rx.lua", "b");
    if (status == LUA_OK) {
        lua_Debug ar;
        lua_pushvalue(L, -1);
        lua_getinfo(L, ">S", &ar);
        mainSource_ = ar.source;
        lua_sethook(L, &LuaDebugRuntime::Hook, LUA_MASKLINE | LUA_MASKCOUNT, 1000);
        status = lua_pcall(L, 0, 0, 0);
    }
    if (status != LUA_OK && !abort_) {
        const char* msg = lua_tostring(L, -1);
        Log(u'E', QStringLiteral("LUA_ERRRUN failed = ") + QString::fromUtf8(msg ? msg : "?"));
    }
    lua_close(L);
    QMetaObject::invokeMethod(&phone_, [this] {
        phone_.Journal(QStringLiteral("debug script ended"));
        emit phone_.ScriptEnded();
    }, Qt::QueuedConnection);
    running_ = false;
}

void LuaDebugRuntime::Hook(lua_State* L, lua_Debug* ar)
{
    LuaDebugRuntime* self = Self(L);
    if (self->abort_)
        luaL_error(L, kAborted);
    if (ar->event == LUA_HOOKLINE)
        self->OnLine(L, ar);
    if (self->abort_)
        luaL_error(L, kAborted);
}

void LuaDebugRuntime::OnLine(lua_State* L, lua_Debug* ar)
{
    lua_getinfo(L, "S", ar);
    if (mainSource_ != ar->source)
        return;
    int depth = 0;
    lua_Debug level;
    while (lua_getstack(L, depth, &level))
        ++depth;

    std::unique_lock lock(mutex_);
    const auto at = MapMergedLine(ranges_, ar->currentline);
    if (!at)
        return;
    bool stop = mode_ == Mode::StepInto || (mode_ == Mode::StepOver && depth <= stepDepth_);
    for (const BreakpointEntry& b : breakpoints_)
        stop = stop || (b.line == at->line && b.file.compare(at->path, Qt::CaseInsensitive) == 0);
    if (!stop)
        return;
    paused_ = true;
    command_ = Command::None;
    lock.unlock();
    const QString reported = phone_.pauseDir.isEmpty() ? at->path : phone_.pauseDir + u'/' + QFileInfo(at->path).fileName();
    // A stop's two frames leave in one write, as one packet on the wire.
    SendBytes(EncodeDebugFrame(kDebugMsgPaused, phone_.debugTag, EncodePausedBody(at->line, reported))
              + EncodeDebugFrame(kDebugMsgVariables, phone_.debugTag, Dump(L, ar, *at)));
    lock.lock();
    wake_.wait(lock, [this] { return command_ != Command::None || abort_; });
    paused_ = false;
    mode_ = command_ == Command::StepInto ? Mode::StepInto : command_ == Command::StepOver ? Mode::StepOver : Mode::Run;
    stepDepth_ = depth;
}

namespace {
// The text of the value at index, as tostring() gives it, in a protected call: a __tostring
// that raises gives the error's text instead of unwinding through this program's frames.
int ToStringOfArgument(lua_State* L)
{
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

QByteArray ProtectedText(lua_State* L, int index)
{
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 3))
        return QByteArray("?");
    lua_pushcfunction(L, ToStringOfArgument);
    lua_pushvalue(L, index);
    const bool ok = lua_pcall(L, 1, 1, 0) == LUA_OK;
    size_t n = 0;
    const char* s = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tolstring(L, -1, &n) : nullptr;
    QByteArray bytes = s ? QByteArray(s, static_cast<qsizetype>(n)) : QByteArray("?");
    lua_pop(L, 1);
    return ok ? bytes : QByteArray("<error: ") + bytes + '>';
}
} // namespace

QByteArray LuaDebugRuntime::Dump(lua_State* L, lua_Debug* ar, const MappedLine& at) const
{
    QByteArray out;
    AppendField(out, at.path.toUtf8());
    AppendField(out, QByteArray::number(at.line));
    const auto text = [L](int index) { return ProtectedText(L, index); };
    for (int i = 1;; ++i) {
        const char* name = lua_getlocal(L, ar, i);
        if (!name)
            break;
        if (name[0] == '(') {
            lua_pop(L, 1);
            continue;
        }
        AppendField(out, name);
        const int t = lua_type(L, -1);
        if (t == LUA_TTABLE && lua_rawlen(L, -1) > 0) {
            AppendField(out, QStringLiteral("数组").toUtf8());
            out += "\xA9\xAA";
            const lua_Unsigned n = lua_rawlen(L, -1);
            for (lua_Unsigned k = 1; k <= n; ++k) {
                lua_rawgeti(L, -1, static_cast<lua_Integer>(k));
                AppendField(out, text(-1));
                lua_pop(L, 1);
            }
            out += "\xA9\xAA";
        } else {
            const QByteArray type = t == LUA_TNUMBER ? (lua_isinteger(L, -1) ? "int" : "number") : lua_typename(L, t);
            AppendField(out, type);
            AppendField(out, text(-1));
        }
        lua_pop(L, 1);
    }
    return out;
}

void LuaDebugRuntime::Print(lua_State* L)
{
    QByteArray line;
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        size_t len = 0;
        const char* s = luaL_tolstring(L, i, &len);
        if (i > 1)
            line += '\t';
        line.append(s, static_cast<qsizetype>(len));
        lua_pop(L, 1);
    }
    SendFrame(kDebugMsgText, line);
    Log(u'D', QString::fromUtf8(line));
}

int LuaDebugRuntime::LuaPrint(lua_State* L)
{
    Self(L)->Print(L);
    return 0;
}

int LuaDebugRuntime::LuaSleep(lua_State* L)
{
    LuaDebugRuntime* self = Self(L);
    const lua_Integer ms = luaL_optinteger(L, 1, 0);
    {
        std::unique_lock lock(self->mutex_);
        self->wake_.wait_for(lock, std::chrono::milliseconds(std::max<lua_Integer>(0, ms)), [self] { return self->abort_.load(); });
    }
    // Lua errors unwind with longjmp: nothing with a destructor may live across them.
    if (self->abort_)
        return luaL_error(L, kAborted);
    return 0;
}

int LuaDebugRuntime::LuaGetRcPath(lua_State* L)
{
    const QString name = QString::fromUtf8(luaL_optstring(L, 1, "rc:"));
    const QString path = name.startsWith(QLatin1String("rc:")) ? kResourceDir + name.mid(3) : name;
    lua_pushstring(L, path.toUtf8().constData());
    return 1;
}

int LuaDebugRuntime::LuaTickCount(lua_State* L)
{
    lua_pushinteger(L, static_cast<lua_Integer>(QDeadlineTimer::current().deadline()));
    return 1;
}

int LuaDebugRuntime::LuaStub(lua_State*)
{
    return 0;
}

void LuaDebugRuntime::RegisterFunctions(lua_State* L)
{
    for (const QString& name : apiFunctions_) {
        lua_pushcfunction(L, &LuaDebugRuntime::LuaStub);
        lua_setglobal(L, name.toUtf8().constData());
    }
    const std::pair<const char*, lua_CFunction> own[] = {
        {"traceprint", &LuaDebugRuntime::LuaPrint}, {"print", &LuaDebugRuntime::LuaPrint},
        {"sleep", &LuaDebugRuntime::LuaSleep},      {"getrcpath", &LuaDebugRuntime::LuaGetRcPath},
        {"tickcount", &LuaDebugRuntime::LuaTickCount},
    };
    for (const auto& [name, f] : own) {
        lua_pushcfunction(L, f);
        lua_setglobal(L, name);
    }
}

} // namespace adbsim
