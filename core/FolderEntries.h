// What the folder-tree helpers share: file-system paths made from and back into Qt strings (in the
// local 8-bit file-name encoding), and a folder's entries in name order.
#pragma once

#include <QFileInfoList>
#include <QString>
#include <filesystem>
#include <system_error>
#include <vector>

std::filesystem::path ToFsPath(const QString& path);
QString FromFsPath(const std::filesystem::path& path);
// The entries of a folder in name order. A folder that cannot be listed, or whose listing breaks
// off, sets `error`: the entries are then not the whole folder and must not pass for it.
std::vector<std::filesystem::directory_entry> SortedFolderEntries(const std::filesystem::path& dir,
                                                                  std::error_code& error);
// The entries of a folder of a project in name order, as SortedFolderEntries gives them, without the
// file writer's temporary files (IsWriterTempName), which a program killed in the middle of a write
// leaves behind: what the project pane, compiling, backups and packing take for the project's files.
std::vector<std::filesystem::directory_entry> ProjectFolderEntries(const std::filesystem::path& dir,
                                                                   std::error_code& error);
// The same for the Qt side: each entry's path is the folder as given (without a closing "/") and
// the entry's name.
QFileInfoList ProjectFolderListing(const QString& folder, std::error_code& error);
