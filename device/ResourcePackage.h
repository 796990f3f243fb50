// The resource package tap.rc and the clean step.
//
// BuildResourcePackage copies the project's resource folder (资源) into the compile folder and
// packs every file directly in the compile folder (except one named exactly "main.twin") into
// <build folder>/tap.rc, with the source folder's main.twin first for a Chinese project; the
// compile folder is emptied afterwards. A failed pack fails the step and leaves no tap.rc.
//
// CleanOutputs empties the compile folder and deletes the old products of the build folder.
#pragma once

#include "core/FolderHelper.h"
#include "project/BuildContext.h"

#include <QString>

// For the package build, the compile folder keeps its files (the source upload sends them) and the
// progress element stays for the steps that follow.
enum class ResourcePackageUse { Compile, ApkBuild };
bool BuildResourcePackage(const BuildFolders& folders, const BuildReporter& reporter,
                          ResourcePackageUse use = ResourcePackageUse::Compile);

// NoProject (nothing done, no row) when the compile folder is not set or nothing stands at its
// path. Failed when the compile folder cannot be emptied or a product not deleted: the row
// ">清理失败: " names the entry and the system's reason, and the clean stops there without its
// closing row ">清理完毕".
enum class CleanResult { NoProject, Cleaned, Failed };
CleanResult CleanOutputs(const BuildFolders& folders, const BuildReporter& reporter);

// Copies every file and sub-folder of source into target, never overwriting; false on the first
// failure (files copied before it stay) with *failure naming the entry and why. The author's files
// are left as they are. A symbolic link is copied as the file it points to only when that is a
// regular file inside boundary (default: source); any other link fails the copy. A missing
// source folder copies nothing and succeeds.
bool CopyFolderTree(const QString& source, const QString& target, const QString& boundary = QString(),
                    FileFailure* failure = nullptr);
