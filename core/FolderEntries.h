// What the folder-tree helpers share: file-system paths made from and back into Qt strings (in the
// local 8-bit file-name encoding), and a folder's entries in name order.
#pragma once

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
