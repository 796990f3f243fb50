// Giving a new file the identity of the file whose place it is to take: owner, group, permission
// bits (the set-user-ID and set-group-ID bits too), ACL and other extended attributes. Rules:
//  - The owner goes first: a change of owner takes the set-id bits, which the mode then gives back.
//  - What the new file got from its folder (a default ACL) and the old one has not, goes.
//  - Where the system keeps something else (another user's file given away by anyone but root: EPERM;
//    the set-group-ID bit of a file outside the giver's groups: EPERM) the result says so, and the new
//    file cannot stand for the old one.
//  - Links are followed to the file they lead to; a file system without extended attributes has none
//    to give.
#pragma once

#include <QByteArray>

namespace writer {

// Gives the file open at `fd` the identity of the file at `from`; 0 or the errno value of the step
// that failed.
int GiveIdentity(int fd, const QByteArray& from);
// The same from the file open at `from`.
int GiveIdentityOf(int fd, int from);
// Gives the file open at `fd` the permission bits `mode` (set-id bits included) where it has others;
// EPERM where the system keeps others.
int SetMode(int fd, unsigned mode);

} // namespace writer
