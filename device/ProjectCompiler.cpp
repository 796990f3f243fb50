#include "device/ProjectCompiler.h"

#include "core/MessageBox.h"
#include "device/LayoutCompiler.h"
#include "device/ResourcePackage.h"
#include "device/SourceLineMap.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

constexpr int kErrorTextLimit = 2079;

QString Limit(QString text)
{
    if (text.size() > kErrorTextLimit)
        text.truncate(kErrorTextLimit);
    return text;
}

} // namespace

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
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(workDir);
    p.start(program, args, QIODevice::ReadOnly);
    if (!p.waitForStarted(30000)) {
        run.output = QStringLiteral("%1: %2").arg(program, p.errorString());
        return run;
    }
    run.started = true;
    p.closeWriteChannel();
    QByteArray out;
    const QDeadlineTimer deadline(timeoutMs);
    // Keep reading while it runs so that a talkative tool never blocks on a full pipe.
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        p.waitForReadyRead(static_cast<int>(qMin<qint64>(200, qMax<qint64>(1, deadline.remainingTime()))));
        const QByteArray chunk = p.readAll();
        if (out.size() < kToolOutputLimit)
            out.append(chunk.left(kToolOutputLimit - out.size()));
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        run.output = QString::fromUtf8(out) + QStringLiteral("\n%1: timed out").arg(program);
        return run;
    }
    const QByteArray rest = p.readAll();
    if (out.size() < kToolOutputLimit)
        out.append(rest.left(kToolOutputLimit - out.size()));
    run.finished = p.exitStatus() == QProcess::NormalExit;
    run.exitCode = p.exitCode();
    run.output = QString::fromUtf8(out);
    return run;
}

QByteArray ReadUtf8TextBytes(const QString& path, bool* ok)
{
    if (ok)
        *ok = false;
    if (!QFileInfo::exists(path)) {
        QuvMessageBox(QStringLiteral("%1 不存在").arg(path));
        return {};
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        QuvMessageBox(QStringLiteral("不能打开文件 %1").arg(path));
        return {};
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        QuvMessageBox(QStringLiteral("不能打开文件 %1").arg(path));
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
    CleanOutputs(folders_, reporter_);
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
    if (!CompileUiLayout(folders_.sourceDir, folders_.compileDir)) {
        reporter_.Line(QStringLiteral("界面编绎失败"));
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

    MergedSourceBuilder merged(MergedPrologue(marker));
    for (const QString& script : scripts) {
        const QByteArray text = ReadUtf8TextBytes(script);
        if (!SyntaxCheckFile(script, text, error)) {
            lineMap_.SetRanges(merged.Ranges());
            return false;
        }
        merged.Append(script, text);
    }
    lineMap_.SetRanges(merged.Ranges());

    // Plug-ins first: their intermediate <name>.t can then never replace the merged source.
    CompilePlugins();

    const QString mergedName = folders_.projectName + QStringLiteral(".t");
    if (!WriteCompileFile(mergedName, merged.Bytes(), error))
        return false;
    if (!RunLuac(QStringLiteral("rx.lua"), mergedName, error))
        return false;
    QFile::remove(folders_.compileDir + QLatin1Char('/') + mergedName);
    return true;
}

bool ProjectCompiler::SyntaxCheckFile(const QString& path, const QByteArray& text, QString* error)
{
    const QString checkName = QStringLiteral("check.t");
    if (!WriteCompileFile(checkName, text, error))
        return false;
    QString message;
    if (!RunLuac(QStringLiteral("rx.lua"), checkName, &message)) {
        // luac names the chunk "check.t"; the author wants the script's own path.
        static const QRegularExpression chunk(QStringLiteral("(^|[\\s:])check\\.t:"));
        message.replace(chunk, QStringLiteral("\\1") + path + QLatin1Char(':'));
        if (error)
            *error = Limit(message);
        return false;
    }
    QFile::remove(folders_.compileDir + QLatin1Char('/') + checkName);
    return true;
}

bool ProjectCompiler::CompilePlugins()
{
    const QStringList plugins = FindFilesByPattern(folders_.sourceDir + QStringLiteral("/plugin"), QStringLiteral("*.lua"));
    for (const QString& plugin : plugins) {
        const QString name = QFileInfo(plugin).completeBaseName();
        const QString source = name + QStringLiteral(".t");
        QString error;
        bool ok = WriteCompileFile(source, ReadUtf8TextBytes(plugin), &error);
        ok = ok && RunLuac(name + QStringLiteral(".lua"), source, &error);
        if (!ok)
            reporter_.Line(QStringLiteral("当前插件:[%1] 编译失败,请查看是否存在").arg(plugin), true);
        QFile::remove(folders_.compileDir + QLatin1Char('/') + source);
    }
    return true;
}

bool ProjectCompiler::RunLuac(const QString& output, const QString& source, QString* error)
{
    const QString program = LuaCompilerProgram(folders_.appDir);
    const QString outPath = folders_.compileDir + QLatin1Char('/') + output;
    QFile::remove(outPath);
    // "--" ends the options: a file name that starts with "-" stays a file name.
    const ToolRun run = RunHidden(program, {QStringLiteral("-o"), output, QStringLiteral("--"), source}, folders_.compileDir);
    const bool ok = run.started && run.finished && run.exitCode == 0 && !run.output.contains(kLuaCompilerName)
        && QFileInfo(outPath).isFile();
    if (!ok && error) {
        QString message = run.output.trimmed();
        if (message.isEmpty())
            message = QStringLiteral("%1: %2 未生成").arg(program, output);
        *error = Limit(message);
    }
    return ok;
}

bool ProjectCompiler::WriteCompileFile(const QString& name, const QByteArray& bytes, QString* error)
{
    QSaveFile f(folders_.compileDir + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
        if (f.commit())
            return true;
    }
    if (error)
        *error = QStringLiteral("不能写入文件 %1").arg(f.fileName());
    return false;
}
