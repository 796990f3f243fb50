// The project compiler: turns the project's script files into the compiled script rx.lua in the
// compile folder.
//
// Every script file (*.t directly in the source folder, in name order) is first checked on its
// own so that an error names the author's own file and line (the failing text stays in check.t);
// then all files are joined
// into the merged source <project>.t behind a one-line prologue and compiled into rx.lua. The
// plug-ins (plugin/*.lua) are compiled to <name>.lua beside it; a failing plug-in is reported but
// does not fail the compile. The run marker and line map of the compile go to a LineMapStore.
//
// The Lua compiler runs with an argument list inside the compile folder, with relative file
// names. A compiler that does not start, exits non-zero, prints a text containing "luac" or
// leaves no output file fails that compile step.
#pragma once

#include "platform/AtomicFile.h"
#include "project/BuildContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class LineMapStore;

// Rewrites the name of the program that ran at the start of a compiler message to kLuaCompilerName.
QString NameCompilerInMessage(const QString& message, const QString& program);

// The Lua compiler to run: "luac" in the program folder when present, else luac5.4 from PATH.
QString LuaCompilerProgram(const QString& appDir);

// Result of one run of a console tool.
struct ToolRun {
    bool started = false;
    bool finished = false; // ended on its own (not crashed, not timed out)
    int exitCode = -1;
    QString output; // standard output and error together, at most kToolOutputLimit bytes, UTF-8
};
inline constexpr int kToolOutputLimit = 2080;
// Runs program with args in workDir (the process's own current folder is never changed), drains
// its output while it runs and ends it after timeoutMs.
ToolRun RunHidden(const QString& program, const QStringList& args, const QString& workDir, int timeoutMs = 120000);

// The bytes of a UTF-8 text file: a leading byte-order mark skipped, cut at the first zero byte.
// A missing file shows "%s 不存在", an unreadable one "不能打开文件 %s"; both give an empty text
// and *ok false.
QByteArray ReadUtf8TextBytes(const QString& path, bool* ok = nullptr);
QString ReadUtf8TextFile(const QString& path);

// Full paths of the files directly in folder whose names match the wildcard, sorted by name so
// that every machine merges the scripts in the same order.
QStringList FindFilesByPattern(const QString& folder, const QString& pattern);

// "BeginHoldupLogcat+" and two readings of a millisecond tick count, one behind the other.
QString MakeRunMarker();
// First line of the merged source: prints the marker and extends the module search path.
QByteArray MergedPrologue(const QString& marker);

class ProjectCompiler {
public:
    ProjectCompiler(BuildFolders folders, BuildReporter reporter, LineMapStore& lineMap);

    // Asked once per compile; true writes the row that a newer plug-in package is available.
    void SetPluginUpdateCheck(std::function<bool()> check) { pluginUpdateCheck_ = std::move(check); }

    // The whole compile with its output rows; true when rx.lua was made.
    bool CompileProject();
    // Scripts to rx.lua; on false *error holds the compiler's message.
    bool CompileCode(QString* error);
    // Parses each script's text on its own; -1 when all parse, else the index of the first one
    // that does not, with *error holding the compiler's message naming that script's own path.
    int SyntaxCheckFiles(const QStringList& scripts, const std::vector<QByteArray>& texts, QString* error);
    // Compiles every plug-in; always true.
    bool CompilePlugins();

private:
    // Runs the Lua compiler with args in the compile folder; output (when not empty) is the file
    // it must leave there. On failure *error holds its message.
    bool RunLuac(const QStringList& args, const QString& output, QString* error);
    bool WriteCompileFile(const QString& name, const QByteArray& bytes, QString* error, Durability durability = Durability::Disk);

    BuildFolders folders_;
    BuildReporter reporter_;
    LineMapStore& lineMap_;
    std::function<bool()> pluginUpdateCheck_;
};
