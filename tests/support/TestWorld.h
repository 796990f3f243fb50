// What a test process leaves when it ends before its own clean-up (ended by a watchdog of its own,
// killed at its time limit, or by a crash) is ended and removed by its keeper, a process of its own
// that waits for it to end, and else by the next test process that starts. Every test process
// keeps its private world in a folder
// quvtest-XXXXXX below the system's temporary folder, with an owner file there:
//   pid <id> <start time>      the owning process (its start time guards against a reused id)
//   process <id> <start time>  a process it started that may outlive it (ended with SIGTERM)
//   port <n>                   a port it was handed, where a debug bridge server it started may
//                              still listen (the server detaches, so no one ends it with the process)
// A folder without an owner file is left alone: it is being made, or was kept on purpose.
// Everything a test process starts carries QUV_TEST_WORLD=<its folder> in its environment, however
// it detaches: the debug bridge's servers and clients are found by it, and ended, at the process's
// end, by its keeper once it has ended, and by the next test process.
#pragma once

#include <QString>

namespace quvtest {

constexpr char kWorldMarkName[] = "QUV_TEST_WORLD";

// Takes the name that reserves a loopback port for this process among the test processes (an
// abstract socket name, gone with the process; not inherited by child processes). The descriptor
// holds it until closed; -1 when another process holds it.
int HoldPortName(int port);

// Makes this process the owner of its private folder `folder`, and marks the environment of what it
// starts from now on with that folder.
bool OwnTestWorld(const QString& folder);
// Notes a port handed to this process in its owner file.
void NoteWorldPort(int port);
// Notes a process this process started, ended by the next test process if this one is killed
// before it could end it itself.
void NoteWorldProcess(qint64 pid);
// Starts this process's keeper, which waits for it to end, however it ends, and then does what the
// next test process would: ends what the owner file still notes and removes the folder (nothing,
// after a normal end, which removed the folder, but the debug bridge's processes still marked as
// this process's, which started after its clean-up). The keeper is not a child of this process, so a
// kill of the test's process tree passes it by; it keeps the test's output open until it is done.
// Call it after OwnTestWorld, before any thread starts or any port is reserved.
void KeepTestWorld();
// Ends every process of the debug bridge this process started, marked as its own (a server whether
// it answers or not, a client before it can start one), and asks the servers still listening on
// the ports noted for this process to end (its normal end).
void StopWorldBridgeServers();
// Gives up the ownership of this process's folder, which is then never removed by another process.
void DisownTestWorld();
// For every quvtest-* folder in `tempRoot` whose owner is gone: ends the processes and the debug
// bridge servers it noted and removes the folder.
void RemoveLeftTestWorlds(const QString& tempRoot);

} // namespace quvtest
