#include "device/ProjectCompiler.h"

#include "core/MessageBox.h"
#include "core/ProcessHelper.h"
#include "device/LayoutCompiler.h"
#include "device/LuaSyntaxCheck.h"
#include "device/ResourcePackage.h"
#include "device/SourceLineMap.h"
#include "editor/ScriptFile.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/Workers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <atomic>

namespace {

constexpr int kErrorTextLimit = 2079;

QString Limit(QString text)
{
    if (text.size() > kErrorTextLimit)
        text.truncate(kErrorTextLimit);
    return text;
}

} // namespace

QString NameCompilerInMessage(const QString& message, const QString& program)
{
    // The compiler names itself by the path it was started with, which the process start may have
    // resolved on PATH.
    const QString resolved = QStandardPaths::findExecutable(program);
    for (const QString& name : {program, resolved}) {
        if (!name.isEmpty() && message.startsWith(name + QLatin1Char(':')))
            return kLuaCompilerName + message.mid(name.size());
    }
    const qsizetype colon = message.indexOf(QStringLiteral(": "));
    if (colon > 0 && QFileInfo(message.left(colon)).fileName() == QFileInfo(program).fileName())
        return kLuaCompilerName + message.mid(colon);
    return message;
}

QString LuaCompilerProgram(const QString& appDir)
{
    if (!appDir.isEmpty()) {
        const QFileInfo own(appDir + QStringLiteral("/luac"));
        if (own.isFile() && own.isExecutable())
            return own.absoluteFilePath();
    }
    return QStringLiteral("luac5.4");
}

ToolRun RunHidden(const QString& program, const QStringList& args, const QString& workDir, int timeoutMs)
{
    ToolRun run;
    ToolOptions how;
    how.timeoutMs = timeoutMs;
    how.limit = kToolOutputLimit;
    how.nullInput = true;
    how.workDir = workDir;
    CaptureResult r;
    const QByteArray out = RunTool(program, args, how, &r);
    if (!r.started) {
        run.output = QStringLiteral("%1: %2").arg(program, SystemErrorText(r.startError));
        return run;
    }
    run.started = true;
    if (r.timedOut || r.stopped) {
        run.output = QString::fromUtf8(out) + QStringLiteral("\n%1: timed out").arg(program);
        return run;
    }
    run.finished = true;
    run.exitCode = r.exitCode;
    run.output = QString::fromUtf8(out);
    return run;
}

QByteArray ReadUtf8TextBytes(const QString& path, bool* ok)
{
    if (ok)
        *ok = false;
    // Only a regular file is read (a named pipe in the project would hold the compile), and a
    // failure says why.
    QByteArray bytes;
    QString reason;
    int error = 0;
    if (!ReadRegularFile(path, bytes, &reason, &error)) {
        QuvMessageBox(ScriptReadMessage(FailedReadStatus(error), path, reason));
        return {};
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    if (ok)
        *ok = true;
    return bytes;
}

QString ReadUtf8TextFile(const QString& path)
{
    return QString::fromUtf8(ReadUtf8TextBytes(path));
}

QStringList FindFilesByPattern(const QString& folder, const QString& pattern)
{
    QDir dir(folder);
    const QStringList names = dir.entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList out;
    out.reserve(names.size());
    for (const QString& n : names)
        out << dir.filePath(n);
    return out;
}

QString MakeRunMarker()
{
    // A 32-bit millisecond tick count, like the device side expects; read twice, one behind the other.
    const auto tick = [] { return static_cast<quint32>(QDeadlineTimer::current().deadline()); };
    const quint32 a = tick();
    const quint32 b = tick();
    return QStringLiteral("BeginHoldupLogcat+") + QString::number(a) + QString::number(b);
}

QByteArray MergedPrologue(const QString& marker)
{
    return QByteArray("traceprint(\"") + marker.toUtf8()
        + QByteArray("\")package.path = package.path..\";\"..getrcpath(\"rc:\")..\"?.lua\" \r\n");
}

ProjectCompiler::ProjectCompiler(BuildFolders folders, BuildReporter reporter, LineMapStore& lineMap)
    : folders_(std::move(folders)), reporter_(std::move(reporter)), lineMap_(lineMap)
{
}

bool ProjectCompiler::CompileProject()
{
    reporter_.Clear();
    // A product the clean could not delete would pass for one of this compile.
    if (CleanOutputs(folders_, reporter_) == CleanResult::Failed)
        return false;
    reporter_.Line(QStringLiteral("========== 编译开始: 项目名称: %1 ==========").arg(folders_.projectName));
    if (folders_.projectName.isEmpty() || folders_.sourceDir.isEmpty() || folders_.compileDir.isEmpty())
        return false;
    if (!QFileInfo(folders_.entryFile).isFile()) {
        reporter_.Line(QStringLiteral(">没有获得项目默认文件"), true);
        return false;
    }
    QDir().mkpath(folders_.compileDir);
    QDir().mkpath(folders_.buildDir);
    if (pluginUpdateCheck_ && pluginUpdateCheck_())
        reporter_.Line(QStringLiteral("当前插件有更新,请打开插件工具进行更新"), true);

    reporter_.Line(QStringLiteral("正在编绎界面文件"));
    QString layoutError;
    if (!CompileUiLayout(folders_.sourceDir, folders_.compileDir, &layoutError)) {
        reporter_.Line(QStringLiteral("界面编绎失败: ") + layoutError);
        return false;
    }
    reporter_.Line(QStringLiteral("界面编绎成功"));

    QString error;
    if (!CompileCode(&error)) {
        reporter_.Line(QStringLiteral(">错误:序列化发生错误\r\n"), true);
        reporter_.Line(error, true);
        return false;
    }
    reporter_.Line(QStringLiteral(">代码编译成功"));
    return true;
}

bool ProjectCompiler::CompileCode(QString* error)
{
    const QStringList scripts = FindFilesByPattern(folders_.sourceDir, QStringLiteral("*.t"));
    lineMap_.Clear();
    const QString marker = MakeRunMarker();
    lineMap_.SetMarker(marker);

    std::vector<QByteArray> texts;
    texts.reserve(static_cast<size_t>(scripts.size()));
    for (const QString& script : scripts)
        texts.push_back(ReadUtf8TextBytes(script));

    const int failed = SyntaxCheckFiles(scripts, texts, error);
    MergedSourceBuilder merged(MergedPrologue(marker));
    const int checked = failed < 0 ? static_cast<int>(scripts.size()) : failed;
    for (int i = 0; i < checked; ++i)
        merged.Append(scripts[i], texts[static_cast<size_t>(i)]);
    lineMap_.SetRanges(merged.Ranges());
    if (failed >= 0)
        return false;

    // Plug-ins first: their intermediate <name>.t can then never replace the merged source.
    CompilePlugins();

    const QString mergedName = folders_.projectName + QStringLiteral(".t");
    // The merged source lives only while the compiler reads it.
    if (!WriteCompileFile(mergedName, merged.Bytes(), error, Durability::Cache))
        return false;
    if (!RunLuac({QStringLiteral("-o"), QStringLiteral("rx.lua"), QStringLiteral("--"), mergedName}, QStringLiteral("rx.lua"), error))
        return false;
    QFile::remove(folders_.compileDir + QLatin1Char('/') + mergedName);
    return true;
}

int ProjectCompiler::SyntaxCheckFiles(const QStringList& scripts, const std::vector<QByteArray>& texts, QString* error)
{
    const int count = static_cast<int>(scripts.size());
    if (count == 0)
        return -1;
    // Every script is parsed on its own, in this process, under a plain numbered name (the
    // compiler shortens long names in its messages). The checks run side by side; the one
    // reported is the first failing script in merge order, as if they had run one after the other.
    const auto copyName = [](int i) { return QStringLiteral("check/%1.t").arg(i, 4, 10, QLatin1Char('0')); };
    std::vector<QString> messages(static_cast<size_t>(count));
    std::atomic<int> next{0};
    std::atomic<int> firstFailure{count};
    const auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            if (i > firstFailure)
                continue; // an earlier script already failed; this one would not be reported
            QString m = CheckLuaSyntax(texts[static_cast<size_t>(i)], copyName(i));
            if (m.isEmpty())
                continue;
            messages[static_cast<size_t>(i)] = std::move(m);
            int seen = firstFailure;
            while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
            }
        }
    };
    const int threads = std::clamp(QThread::idealThreadCount(), 1, std::min(count / 16 + 1, 8));
    std::vector<WorkerPtr> pool;
    for (int t = 1; t < threads; ++t)
        if (WorkerPtr w = StartWorker("syntax check", [&work](std::stop_token) { work(); }))
            pool.push_back(std::move(w));
    work();
    for (const WorkerPtr& w : pool)
        w->Wait();
    if (firstFailure >= count)
        return -1;
    const int failed = firstFailure;
    QString message = messages[static_cast<size_t>(failed)];
    // The check names the numbered copy; the author wants the script's own path.
    if (message.startsWith(copyName(failed) + QLatin1Char(':')))
        message = scripts[failed] + message.mid(copyName(failed).size());
    // The failing script's text stays in check.t for the author to look at.
    WriteCompileFile(QStringLiteral("check.t"), texts[static_cast<size_t>(failed)], nullptr);
    if (error)
        *error = Limit((kLuaCompilerName + QStringLiteral(": ") + message).trimmed());
    return failed;
}

bool ProjectCompiler::CompilePlugins()
{
    const QStringList plugins = FindFilesByPattern(folders_.sourceDir + QStringLiteral("/plugin"), QStringLiteral("*.lua"));
    for (const QString& plugin : plugins) {
        const QString name = QFileInfo(plugin).completeBaseName();
        // The main script's compiled file takes that name after the plug-ins: the plug-in would
        // be replaced without a word.
        if (name == QStringLiteral("rx")) {
            reporter_.Line(QStringLiteral("当前插件:[%1] 与主脚本的编译文件 rx.lua 同名,未编译,请改名").arg(plugin), true);
            continue;
        }
        const QString source = name + QStringLiteral(".t");
        QString error;
        bool ok = WriteCompileFile(source, ReadUtf8TextBytes(plugin), &error, Durability::Cache);
        // "./" keeps a name starting with "-" from reading as an option.
        ok = ok && RunLuac({QStringLiteral("-o"), QStringLiteral("./") + name + QStringLiteral(".lua"), QStringLiteral("--"), source},
                           name + QStringLiteral(".lua"), &error);
        if (!ok)
            reporter_.Line(QStringLiteral("当前插件:[%1] 编译失败,请查看是否存在").arg(plugin)
                               + (error.isEmpty() ? QString() : QStringLiteral(": ") + error),
                           true);
        QFile::remove(folders_.compileDir + QLatin1Char('/') + source);
    }
    return true;
}

bool ProjectCompiler::RunLuac(const QStringList& args, const QString& output, QString* error)
{
    const QString program = LuaCompilerProgram(folders_.appDir);
    const QString outPath = folders_.compileDir + QLatin1Char('/') + output;
    if (!output.isEmpty())
        QFile::remove(outPath);
    ToolRun run = RunHidden(program, args, folders_.compileDir);
    run.output = NameCompilerInMessage(run.output, program);
    const bool ok = run.started && run.finished && run.exitCode == 0 && !run.output.contains(kLuaCompilerName)
        && (output.isEmpty() || QFileInfo(outPath).isFile());
    if (!ok && error) {
        QString message = run.output.trimmed();
        if (message.isEmpty())
            message = QStringLiteral("%1: 退出码 %2, %3 未生成").arg(program, QString::number(run.exitCode), output);
        *error = Limit(message);
    }
    return ok;
}

bool ProjectCompiler::WriteCompileFile(const QString& name, const QByteArray& bytes, QString* error, Durability durability)
{
    const QString path = folders_.compileDir + QLatin1Char('/') + name;
    const WriteResult result = WriteFileAtomically(path, bytes, durability);
    if (result.ok())
        return true;
    if (error)
        *error = QStringLiteral("不能写入文件 %1: %2").arg(path, result.Reason());
    return false;
}
