/*
 * Logs where the user's work is, then returns the guard that names the recovery step.
 */
#include "git/ks_git_work_move.h"

#include "foundation/ks_logging.h"

KsRecoveryStep ksGitMoveWork(const KsCancelTokenPtr &token, const QStringList &where, QString doing, QString finish,
                             QStringList *told) {
    for (const QString &line : where) {
        // With a shared told, a line repeated across calls is logged once; with null, repeats are
        // logged again.
        if (told && told->contains(line))
            continue;
        ksLog().info(line);
        if (told)
            told->append(line);
    }
    return KsRecoveryStep(token, std::move(doing), std::move(finish));
}
