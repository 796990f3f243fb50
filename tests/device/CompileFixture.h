// A small project on disk for the compile tests: <temp>/<name>/<name> as the source folder, with
// 生成 and 编译 beside it, a main.twin and the start script main.t; rows of the output list are
// recorded with their marks.
#pragma once

#include "QuvTest.h"
#include "project/BuildContext.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quvtest {

struct Row {
    QString text;
    bool mark;
    bool operator==(const Row& o) const { return text == o.text && mark == o.mark; }
    friend void PrintTo(const Row& r, std::ostream* os) { *os << (r.mark ? "M " : "U ") << r.text.toStdString(); }
};

class RowRecorder {
public:
    BuildReporter Reporter()
    {
        BuildReporter r;
        r.addLine = [this](const QString& t, bool m) {
            std::lock_guard<std::mutex> lock(mutex_);
            rows_.push_back({t, m});
        };
        r.clearOutput = [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            rows_.clear();
            ++clears_;
        };
        r.progress = [this](int p) {
            std::lock_guard<std::mutex> lock(mutex_);
            progress_.push_back(p);
        };
        return r;
    }
    std::vector<Row> Rows()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return rows_;
    }
    QStringList Texts()
    {
        QStringList t;
        for (const Row& r : Rows())
            t << r.text;
        return t;
    }
    std::vector<int> Progress()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }
    int Clears()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return clears_;
    }

private:
    std::mutex mutex_;
    std::vector<Row> rows_;
    std::vector<int> progress_;
    int clears_ = 0;
};

struct ProjectFixture {
    explicit ProjectFixture(const QString& name = QStringLiteral("Demo"), int language = 0)
    {
        static int counter = 0; // every fixture gets a fresh folder, also within one test
        root = TestTempDir() + QStringLiteral("/p%1/").arg(++counter) + name;
        f.projectName = name;
        f.sourceDir = root + QLatin1Char('/') + name;
        f.buildDir = root + QStringLiteral("/生成");
        f.compileDir = root + QStringLiteral("/编译");
        f.entryFile = f.sourceDir + QStringLiteral("/main.t");
        f.appDir = TestAppDir();
        f.language = language;
        for (const QString& d : {f.sourceDir, f.buildDir, f.compileDir, f.sourceDir + QStringLiteral("/资源")})
            QDir().mkpath(d);
        Source(QStringLiteral("main.twin"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<布局 标题=\"设置\"/>\n");
    }
    void Source(const QString& rel, const std::string& bytes) const { WriteFileBytes(f.sourceDir + QLatin1Char('/') + rel, bytes); }
    QString CompileFile(const QString& name) const { return f.compileDir + QLatin1Char('/') + name; }
    QStringList CompileFolderFiles() const
    {
        return QDir(f.compileDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QString root;
    BuildFolders f;
};

// Runs a compiled or source Lua chunk with lua5.4 after defining what the device runtime offers
// the merged source's prologue. Returns standard output.
// An empty chunk runs the prelude alone.
inline QString RunLua(const QString& chunk, const QString& extraPrelude = QString())
{
    QProcess p;
    QStringList args{QStringLiteral("-e"), QStringLiteral("traceprint = print; getrcpath = function() return '' end; ") + extraPrelude};
    if (!chunk.isEmpty())
        args << chunk;
    p.start(QStringLiteral("lua5.4"), args);
    p.closeWriteChannel();
    p.waitForFinished(quvtest::kWorkLimitMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace quvtest
