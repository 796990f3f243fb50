// Set-up shared by the project tests that need the program folder's data files.
#pragma once

#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/Settings.h"
#include "core/StartupLoading.h"

#include <QListWidget>
#include <QStringList>
#include <gtest/gtest.h>

namespace quvtest {

// The program folder's data files (templates, image, catalogues) copied into the test's own, the
// settings file and the backup roots made, and no message boxes recorded yet.
inline void SetUpProgramFolder()
{
    SeedTestAppDir();
    InitAppDir();
    ASSERT_TRUE(InitSettingsFile());
    ASSERT_TRUE(InitBackupFolders());
    MessageBoxRecorder::Instance().Clear();
}

// The texts of a list's rows in order.
inline QStringList ListRows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

} // namespace quvtest
