#include "svn/ks_svn_after_cancel.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ks_svn_after_cancel {

namespace {

using Outcome = KsCancelToken::Outcome;

// The looks at the server of a check run under a token of their own that
// ends them after a while.
class LookLimit {
public:
    LookLimit() : m_token(std::make_shared<KsCancelToken>(QStringLiteral("look"))), m_scope(m_token) {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (!m_done_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_done; }))
                m_token->cancel();
        });
    }
    ~LookLimit() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_done_cv.notify_all();
        m_thread.join();
    }
    LookLimit(const LookLimit &) = delete;
    LookLimit &operator=(const LookLimit &) = delete;

private:
    KsCancelTokenPtr m_token;
    KsCancelScope m_scope;
    std::mutex m_mutex;
    std::condition_variable m_done_cv;
    bool m_done = false;
    std::thread m_thread;
};

QString rootUrl(SvnProject &project) { return project.cmdInfo(QStringLiteral(".")).repos_root_URL; }

bool isRemote(const QString &url) { return !url.startsWith(QStringLiteral("file://")); }

std::optional<KsSvnLock> lockOnServer(SvnProject &project, const QString &path) {
    const QString url = project.cmdInfo(path).URL;
    const std::vector<KsSvnInfo> infos =
        project.client().info(ksSvnCanonical(url), KsSvnRevision::head(), KsSvnDepth::Empty);
    return infos.empty() ? std::nullopt : infos.front().lock;
}

// The working copy as the commit would have left it: the committed paths at
// the new revision. Their content is the revision's, so the update brings
// nothing but the bookkeeping; a scheduled deletion is taken back first so
// that the update deletes the path instead of meeting a deletion of its own.
void bringToRevision(SvnProject &project, QStringList paths, long revision) {
    std::sort(paths.begin(), paths.end());
    KsSvnClient &client = project.client();
    for (const QString &path : paths) {
        const KsSvnInfo info = project.cmdInfo(path);
        constexpr int schedule_delete = 2;
        if (info.wc_info && info.wc_info->schedule == schedule_delete)
            client.revert(project.pathForSvn(path), KsSvnDepth::Infinity);
    }
    for (const QString &path : paths)
        client.update(project.pathForSvn(path), KsSvnRevision::ofNumber(revision), KsSvnDepth::Empty);
}

}  // namespace

bool releaseWorkingCopy(SvnProject &project, const QString &what) {
    const KsCancelScope uncancelled(nullptr);
    try {
        if (!project.client().wcLockedBelow(project.pathForSvn(project.projectPath())))
            return false;
        ksLog().warning(
            ksFormat(T_("%s left the working copy of %s locked: cleaning up"), what, project.projectName()));
        project.cmdCleanup();
        ksLog().info(ksFormat("Cleanup finished for %s", project.projectName()));
        return true;
    } catch (const KsSvnError &e) {
        project.logClientError(e);
        return true;
    }
}

long youngestRevision(SvnProject &project) {
    const std::vector<KsSvnInfo> infos =
        project.client().info(ksSvnCanonical(rootUrl(project)), KsSvnRevision::head(), KsSvnDepth::Empty);
    return infos.empty() ? 0 : infos.front().rev;
}

std::optional<QString> serverLockToken(SvnProject &project, const QString &path) {
    if (const std::optional<KsSvnLock> lock = lockOnServer(project, path))
        return lock->token;
    return std::nullopt;
}

KsCancelToken::Check commitCheck(SvnProjectPtr project, QString what, long youngest_before, QString message,
                                 QStringList paths, std::shared_ptr<std::optional<long>> landed) {
    return [project, what, youngest_before, message, paths, landed]() -> Outcome {
        // Read before any other request of the client.
        const bool finalizing = project->client().lastCommitFinalizing();
        releaseWorkingCopy(*project, what);
        std::optional<long> made;
        bool looked = false;
        QString root;
        try {
            root = rootUrl(*project);
            const LookLimit limit;
            if (youngest_before < 0)
                throw KsError(QStringLiteral("the revision before is not known"));
            if (youngestRevision(*project) > youngest_before) {
                for (const KsSvnLogEntry &entry :
                     project->client().log(ksSvnCanonical(root), KsSvnRevision::head(),
                                           KsSvnRevision::ofNumber(youngest_before + 1), 0, false, true))
                    if (entry.message == message)
                        made = entry.revision;
            }
            looked = true;
        } catch (const KsError &) {
            // A failed or ended look: said below.
        }
        if (made) {
            *landed = *made;
            try {
                bringToRevision(*project, paths, *made);
            } catch (const KsSvnError &e) {
                project->logClientError(e);
                ksLog().warning(ksFormat(T_("The check-in is r%d, but the working copy is not yet at it: "
                                            "Update %s brings it there"),
                                         qlonglong(*made), project->projectName()));
            }
            releaseWorkingCopy(*project, what);
            return Outcome::Landed;
        }
        if (!looked) {
            ksLog().warning(ksFormat(T_("Cancelled: %s. The server did not say whether the revision was made: "
                                        "its log shows it, and Update brings it"),
                                     what));
            return Outcome::Settled;
        }
        if (finalizing && isRemote(root)) {
            ksLog().warning(ksFormat(T_("Cancelled: %s. The server may still make the revision, as it finishes "
                                        "a commit it has begun: its log shows it, and Update brings it"),
                                     what));
            return Outcome::Settled;
        }
        return Outcome::Unchanged;
    };
}

KsCancelToken::Check lockCheck(SvnProjectPtr project, QString what, QString path, std::optional<QString> token_before,
                               bool unlocking) {
    return [project, what, path, token_before, unlocking]() -> Outcome {
        releaseWorkingCopy(*project, what);
        std::optional<KsSvnLock> now;
        bool looked = false;
        QString root;
        try {
            root = rootUrl(*project);
            const LookLimit limit;
            now = lockOnServer(*project, path);
            looked = true;
        } catch (const KsError &) {
        }
        const bool changed = looked && (unlocking ? token_before && (!now || now->token != *token_before)
                                                  : now && now->token != token_before);
        if (changed) {
            // The working copy holds the token the answer would have brought.
            try {
                if (unlocking)
                    project->client().removeWcLock(project->pathForSvn(path));
                else
                    project->client().addWcLock(project->pathForSvn(path), *now);
            } catch (const KsSvnError &e) {
                project->logClientError(e);
            }
            return Outcome::Landed;
        }
        if (!looked || isRemote(root)) {
            ksLog().warning(
                unlocking ? ksFormat(T_("Cancelled: %s The server may still unlock %s, as it finishes a request it "
                                        "has begun"),
                                     what, path)
                          : ksFormat(T_("Cancelled: %s The server may still lock %s, as it finishes a request it "
                                        "has begun: Unlock with force releases it"),
                                     what, path));
            return Outcome::Settled;
        }
        return Outcome::Unchanged;
    };
}

}  // namespace ks_svn_after_cancel
