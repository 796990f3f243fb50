// What the compile, package and clean steps need of the open project, and how they report.
// The steps take these explicitly, so they run the same from the frame's workers and from tests.
#pragma once

#include <QString>
#include <functional>

// The Lua compiler's name in its messages: every message it prints begins with the name of the
// program that ran ("luac5.4: ..." or a private compiler's path), which the compile step rewrites
// to this name, so that output rows are recognised by "luac:" whichever compiler ran.
inline const QString kLuaCompilerName = QStringLiteral("luac");

struct BuildFolders {
    QString projectName;
    QString sourceDir;  // scripts (*.t), main.twin, 资源 (resources), plugin
    QString buildDir;   // 生成: tap.rc and the other products
    QString compileDir; // 编译: intermediate files of one compile
    QString entryFile;  // full path of the project's start script
    QString appDir;     // program folder (a private luac there wins over the system one)
    int language = 0;   // 0 Chinese, 1 English
    // The project file and the package values, taken with the folders: a package build and
    // install read and write only the project they started with, whichever opens meanwhile.
    QString projectFile;
    int platform = 1;   // 1: Android
    QString packageName;
    QString apkVersion;
    QString apkAppName;
};

// Output of the build steps. Every member may be empty (the report is then dropped).
struct BuildReporter {
    // One row of the output list; mark draws it in the link colour.
    std::function<void(const QString& text, bool mark)> addLine;
    // Empties the output list with its marked rows, and the find list.
    std::function<void()> clearOutput;
    // Status-bar progress element: -1 creates it, 0 removes it, 1..100 moves it.
    std::function<void(int position)> progress;

    void Line(const QString& text, bool mark = false) const
    {
        if (addLine)
            addLine(text, mark);
    }
    void Clear() const
    {
        if (clearOutput)
            clearOutput();
    }
    // A command stopped because an editor could not be saved says so in one row, in place of the
    // rows of the last run, which would otherwise stand as if it had run.
    void SaveStopped(const QString& command) const
    {
        Clear();
        Line(UnsavedStopText(command));
    }
    static QString UnsavedStopText(const QString& command)
    {
        return QStringLiteral("错误:有文件未能保存,%1没有进行!").arg(command);
    }
    void Progress(int position) const
    {
        if (progress)
            progress(position);
    }
};
