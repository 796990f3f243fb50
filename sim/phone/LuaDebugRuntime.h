// The device runtime's script engine: runs the compiled rx.lua of the resource package the PC sent
// over the debug channel (Lua 5.4, as on the device), with a debug hook that stops at breakpoints
// and steps (into: the next line anywhere; over: the next line at the same call depth or above).
// On a stop it sends the paused frame (type 6) and the variable dump (type 7) and waits for the
// next command. Texts the script prints go to the PC (type 10) and to the device log under the
// tag DEBUG; a runtime error is logged as "LUA_ERRRUN failed = ...".
//
// Nothing on the wire says how the merged source maps to script files: the runtime is told the
// project's source folder and rebuilds the map with the compiler's own code.
#pragma once

#include "device/DebugFrames.h"
#include "device/SourceLineMap.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct lua_State;
struct lua_Debug;

namespace adbsim {

class PhoneState;

class LuaDebugRuntime : public QObject {
public:
    LuaDebugRuntime(PhoneState& phone, QString sourceDir, QStringList apiFunctions);
    ~LuaDebugRuntime() override;

    // Where frames for the PC go (the open debug channel); empty: dropped. Interface thread.
    void SetChannel(std::function<void(const QByteArray&)> write);
    // A frame from the PC (interface thread).
    void OnFrame(const DebugMsgHeader& header, const QByteArray& body);
    // "qddebugend": the running script is aborted.
    void Abort();

    // The function names of a catalogue file (<function name="...">).
    static QStringList ReadApiFunctions(const QString& apiFile);

private:
    enum class Mode { Run, StepInto, StepOver };
    enum class Command { None, Run, StepInto, StepOver };

    void Start();
    void Join();
    void RunScript(QByteArray chunk);
    static void Hook(lua_State* L, lua_Debug* ar);
    void OnLine(lua_State* L, lua_Debug* ar);
    QByteArray Dump(lua_State* L, lua_Debug* ar, const MappedLine& at) const;
    // From the script thread: a frame to the PC and a line in the device log.
    void SendFrame(int32_t type, const QByteArray& body);
    void SendBytes(const QByteArray& frames);
    void Log(QChar level, const QString& text);
    void Print(lua_State* L);
    void RegisterFunctions(lua_State* L);
    static int LuaPrint(lua_State* L);
    static int LuaSleep(lua_State* L);
    static int LuaGetRcPath(lua_State* L);
    static int LuaTickCount(lua_State* L);
    static int LuaStub(lua_State* L);
    static LuaDebugRuntime* Self(lua_State* L);

    PhoneState& phone_;
    QString sourceDir_;
    QStringList apiFunctions_;
    std::function<void(const QByteArray&)> write_;
    QByteArray script_; // rx.lua of the last package

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<BreakpointEntry> breakpoints_;
    std::vector<SourceLineRange> ranges_;
    Mode mode_ = Mode::Run;
    int stepDepth_ = 0;
    Command command_ = Command::None;
    bool paused_ = false;
    std::atomic<bool> abort_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::string mainSource_; // the source name of rx.lua's main chunk
};

} // namespace adbsim
