// What the file writer's tests share: children that run part of a test on their own (as an ordinary
// user, in a mount namespace of their own), and looks at what a folder holds.
#pragma once

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <map>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace writertest {

// A fresh folder of that name in the test's temporary folder.
QString Dir(const QString& name);
// The permission bits of the file (links followed), 0 where there is none.
unsigned Mode(const QString& path);
// The names in a folder, hidden ones too, sorted.
QStringList Entries(const QString& dir);
// The bytes a file holds, or what stands there instead ("nothing", "folder", "link to T"...),
// without following a link.
QByteArray Holds(const QString& path);
// What a folder holds, folders below it included, without following links: each entry's relative
// path with what Holds says of it.
std::map<QString, QByteArray> Tree(const QString& dir);

// Who owns a file and what it lets others do: owner, group, permission bits, ACL and one attribute.
struct Identity {
    unsigned uid = 0, gid = 0, mode = 0;
    QByteArray acl, note; // system.posix_acl_access and user.note, empty where there is none
    bool operator==(const Identity& o) const
    {
        return uid == o.uid && gid == o.gid && mode == o.mode && acl == o.acl && note == o.note;
    }
};
std::ostream& operator<<(std::ostream& out, const Identity& id);
// The identity of the file at the path (links followed); an empty one where there is none.
Identity IdentityOf(const QString& path);
// An access ACL as the system keeps it: the owner, the group and others as in `mode`, and user
// `uid` with read and write.
QByteArray AclWithUser(unsigned mode, unsigned uid);

// While the object lives, the writer's step hook makes another program's file at `path` the first
// time a look of the writer's finds nothing at a path. Times() says how often it made one.
class AFileAppearsOnceNothingIsFound {
public:
    explicit AFileAppearsOnceNothingIsFound(const QString& path);
    ~AFileAppearsOnceNothingIsFound();
    AFileAppearsOnceNothingIsFound(const AFileAppearsOnceNothingIsFound&) = delete;
    AFileAppearsOnceNothingIsFound& operator=(const AFileAppearsOnceNothingIsFound&) = delete;
    int Times() const;
};

// Runs `work` in a child process and waits for its end: a process of one thread, so that what
// `work` changes for its process (its user, its limits, its namespaces) reaches nothing else. The
// child ends with the test at the latest. How it ended (as waitpid says), and the bytes `work` returned.
std::pair<int, QByteArray> InChild(const std::function<QByteArray()>& work);
// The calling process (a child of one thread) becomes the user, and so loses root's rights.
bool BecomeUser(unsigned uid, unsigned gid, const std::vector<gid_t>& groups);

// The user a test runs as where it needs one without root's rights: the test's own user, or where the
// tests run as root, a made-up user of no account.
unsigned OrdinaryUid();
// Its group: the test user's own, or the made-up user's.
unsigned OrdinaryGid();
// Lets other users pass through the test's folders to the folders below, as through a home folder.
void LetOthersThrough();
// A fresh folder that the ordinary user owns (given to it where the tests run as root).
QString OrdinaryUsersDir(const QString& name);
// Runs `work` in a child process as the ordinary user, with a home and a cache folder of its own
// below `home` (its XDG_CACHE_HOME). The checks that fail in the child fail the test, and a skip there
// skips it. `beforeDropping`, when given, runs in the child first, with the runner's rights: where it
// returns a reason, the test skips with it.
void AsOrdinaryUser(const QString& home, const std::function<void()>& work,
                    const std::function<QString()>& beforeDropping = {});
// Runs `work` in a child process whose checks count for the test, as AsOrdinaryUser does, without
// changing its user.
void InChildChecked(const std::function<void()>& work);
// Gives the calling process (a child: one thread) a mount namespace of its own with private mounts,
// also without root, in a user namespace of its own (the same user and group in it). Where that is not
// allowed, the reason.
QString EnterOwnNamespaces();
// In a namespace of its own (see EnterOwnNamespaces), the calling process (a child) sees an empty
// folder at /proc, as in a sandbox or a chroot without it, with no more rights than its user has
// outside. Where that is not allowed, the reason.
QString HideProc();
// Ends the rights that a user namespace of its own gave the calling process (an ordinary user
// keeps no right over its own files, as outside).
bool DropRights();

} // namespace writertest
