#pragma once
// What a cancelled Subversion write left, looked at before anything is said
// of it: the repository's youngest revision and log, the server's lock, the
// working copy's locks. The checks run on the worker with no cancel token
// current; their looks at the server are bounded, so that a server that
// stopped answering cannot hold the recovery.

#include "svn/ks_svn_project.h"

#include "foundation/ks_cancel.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ks_svn_after_cancel {

// After a write that was cancelled or failed no working-copy lock stays:
// cleanup runs, outside any cancel, and the log says so. what: the
// operation's text. True when a cleanup ran.
bool releaseWorkingCopy(SvnProject &project, const QString &what);

// The repository's youngest revision, from the server.
long youngestRevision(SvnProject &project);

// The token of the lock the server holds on the path, none without one.
std::optional<QString> serverLockToken(SvnProject &project, const QString &path);

// A check-in of paths with message, asked when the youngest revision was
// youngest_before. The revision is ours when it came after that one, has
// the message, our user as its author and exactly the paths as its changes
// (a path below a folder it deleted, added or replaced among them).
// When it was made, the working copy is brought to it, its number goes to
// landed, and the check says Landed. operation: the check-in's token, whose
// further Cancel ends the looks.
KsCancelToken::Check commitCheck(SvnProjectPtr project, QString what, long youngest_before, QString message,
                                 QStringList paths, std::shared_ptr<std::optional<long>> landed,
                                 std::weak_ptr<KsCancelToken> operation);

// A lock (or an unlock) of path, asked when the server's lock had the token
// token_before. A change the server made is recorded in the working copy.
KsCancelToken::Check lockCheck(SvnProjectPtr project, QString what, QString path, std::optional<QString> token_before,
                               bool unlocking, std::weak_ptr<KsCancelToken> operation);

}  // namespace ks_svn_after_cancel
