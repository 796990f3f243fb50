// A program folder with its backup roots and an open project "demo" for the backup tests.
#pragma once

#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/ProjectState.h"
#include "core/Settings.h"
#include "core/StartupLoading.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace backuptest {

// Every file below a folder, by its path relative to the folder, with its bytes.
inline std::map<QString, std::string> Tree(const QString& folder)
{
    std::map<QString, std::string> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = quvtest::ReadFileBytes(path);
    }
    return files;
}

class BackupFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        quvtest::MessageBoxRecorder::Instance().Clear();
        InitAppDir();
        ASSERT_TRUE(InitSettingsFile());
        ASSERT_TRUE(InitBackupFolders());
        OpenProject(QStringLiteral("demo"));
    }

    // A project "<work>/<name>" as project creation leaves it, made current.
    QString OpenProject(const QString& name)
    {
        const QString folder = quvtest::TestTempDir() + QStringLiteral("/work/") + name;
        const QString src = folder + u'/' + name;
        quvtest::WriteFileBytes(folder + u'/' + name + QStringLiteral(".quvproj"),
                                "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project/>\r\n");
        quvtest::WriteFileBytes(src + u'/' + name + QStringLiteral(".t"), "\xEF\xBB\xBFsleep(1)\r\n");
        quvtest::WriteFileBytes(src + QStringLiteral("/main.twin"), "<?xml version=\"1.0\"?>\r\n<布局/>\r\n");
        quvtest::WriteFileBytes(src + QStringLiteral("/资源/main.png"), std::string("\x89PNG\0\1", 6));
        QDir().mkpath(folder + QStringLiteral("/生成"));
        quvtest::WriteFileBytes(folder + QStringLiteral("/编译/") + name + QStringLiteral(".luac"), "compiled");
        ProjectSnapshot p;
        p.projectFolder = folder;
        p.projectName = name;
        p.projectFile = folder + u'/' + name + QStringLiteral(".quvproj");
        p.projectDir = src;
        p.startFilePath = src + u'/' + name + QStringLiteral(".t");
        p.startFileName = name + QStringLiteral(".t");
        p.mainTwinPath = src + QStringLiteral("/main.twin");
        p.buildDir = folder + QStringLiteral("/生成");
        p.compileDir = folder + QStringLiteral("/编译");
        p.loaded = true;
        p.platform = 1;
        SetCurrentProject(p);
        return folder;
    }

    QStringList Folders(const QString& root) const
    {
        return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList Files(const QString& root) const
    {
        return QDir(root).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

} // namespace backuptest
