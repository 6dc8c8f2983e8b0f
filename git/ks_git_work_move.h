#pragma once
// A recovery that moves the user's work (gives a stash back, undoes the
// apply of one, undoes a rebase): before anything moves, the log says where
// the work is, and while it runs the step is named on the operation's token,
// so that a quit that cuts it short leaves lines that are true.

#include "foundation/ks_cancel.h"

#include <QString>
#include <QStringList>

// Logs each line of where at info level, unless told holds it already (the
// lines logged are added there); then names the step (doing, and the
// command that finishes it, if any) on token for as long as the result
// lives.
[[nodiscard]] KsRecoveryStep ksGitMoveWork(const KsCancelTokenPtr &token, const QStringList &where, QString doing,
                                           QString finish, QStringList *told = nullptr);
