// Finds the process that owns a local TCP port: the socket's inode from /proc/net/tcp and
// /proc/net/tcp6, then the process whose open descriptors include that socket.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

// The inode of the socket bound to local `port` in the text of a /proc/net/tcp(6) table; a
// listening socket wins over others. Nothing when no row has that port.
std::optional<uint64_t> FindSocketInode(const QByteArray& table, int port);

// The process id that owns local TCP `port`, -1 when none (or none this user may see).
int GetTcpPortOwner(int port);
