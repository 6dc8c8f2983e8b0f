#include "svn/ks_svn_after_cancel.h"

#include "svn/ks_svn_kept_files.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_server_look.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QSet>

// Only for the value of an error code.
#include <svn_error_codes.h>

#include <algorithm>
#include <memory>

namespace ks_svn_after_cancel {

namespace {

using Outcome = KsCancelToken::Outcome;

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
// nothing but the bookkeeping. What the update would meet as a change of its
// own is taken back first: a scheduled deletion is reverted, so that the
// update deletes the path; a copy (a move's new side) goes out of version
// control with its files kept, so that the update brings the revision's copy
// in over them and a change left out of the check-in stays a change. A
// replacement's new side goes out of version control with its files kept
// and its old side is restored, so that the update replaces it as the
// revision did; the restore writes over the user's files, so their bytes are
// kept aside first and written back after, also when a step fails, and a
// change left out stays a change. Paths below those go with them; a path
// the commit's own bookkeeping already took out is left alone.
void bringToRevision(SvnProject &project, QStringList paths, long revision) {
    std::sort(paths.begin(), paths.end());
    KsSvnClient &client = project.client();
    enum class Step { none, update, revert_and_update, copy, replace };
    // Read before anything changes: a copy's paths leave version control with it.
    std::vector<std::pair<KsSvnPath, Step>> steps;
    QString tree;  // the last path whose step covers the paths below it
    for (const QString &path : paths) {
        if (!tree.isEmpty() && path.startsWith(tree + u'/')) {
            steps.emplace_back(project.pathForSvn(path), Step::none);
            continue;
        }
        std::vector<KsSvnInfo> infos;
        try {
            infos = client.info(project.pathForSvn(path), KsSvnRevision{}, KsSvnDepth::Empty);
        } catch (const KsSvnError &e) {
            if (!e.hasCode(SVN_ERR_WC_PATH_NOT_FOUND))
                throw;
        }
        Step step = Step::none;
        if (!infos.empty()) {
            constexpr int schedule_add = 1, schedule_delete = 2, schedule_replace = 3;
            const std::optional<KsSvnInfo::Wc> &wc = infos.front().wc_info;
            step = !wc                                                           ? Step::update
                   : wc->schedule == schedule_delete                             ? Step::revert_and_update
                   : wc->schedule == schedule_replace                            ? Step::replace
                   : wc->schedule == schedule_add && !wc->copyfrom_url.isEmpty() ? Step::copy
                                                                                 : Step::update;
            if (step != Step::update)
                tree = path;
        }
        steps.emplace_back(project.pathForSvn(path), step);
    }
    std::vector<KsSvnPath> out;                         // copies out of version control, not yet brought in
    std::vector<std::unique_ptr<KsSvnKeptFiles>> kept;  // the user's files under replaced paths
    const auto write_back = [&kept] {
        for (const std::unique_ptr<KsSvnKeptFiles> &files : kept)
            files->writeBack();
    };
    try {
        for (const auto &[path, step] : steps) {
            if (step == Step::revert_and_update) {
                client.revert(path, KsSvnDepth::Infinity);
            } else if (step == Step::copy) {
                client.remove(path, true);
                out.push_back(path);
            } else if (step == Step::replace) {
                try {
                    kept.push_back(std::make_unique<KsSvnKeptFiles>(path.text()));
                } catch (const KsError &e) {
                    // Nothing of this path was written over; the line after
                    // says where the working copy is, this one why.
                    ksLog().warning(e.message());
                    throw;
                }
                // Said before they are written over: a quit may cut what follows.
                if (!kept.back()->empty())
                    ksLog().info(ksFormat(T_("The files of %s are kept in %s until the working copy is at r%d"),
                                          path.text(), kept.back()->where(), qlonglong(revision)));
                client.remove(path, true);
                out.push_back(path);
                client.revert(path, KsSvnDepth::Infinity);
            }
        }
        for (const auto &[path, step] : steps) {
            if (step == Step::none)
                continue;
            const bool brings_tree = step == Step::copy || step == Step::replace;
            client.update(path, KsSvnRevision::ofNumber(revision),
                          brings_tree ? KsSvnDepth::Infinity : KsSvnDepth::Empty, brings_tree);
            std::erase(out, path);
        }
        write_back();
    } catch (...) {
        // Cut short: a copy's files go back under version control, as an
        // addition that an Update takes for the revision's copy; so do the
        // files a replacement's restored old side lacks.
        const KsCancelScope uncancelled(nullptr);
        write_back();
        for (const KsSvnPath &path : out) {
            try {
                client.add(path, KsSvnDepth::Infinity, true);
            } catch (const KsSvnError &e) {
                project.logClientError(e);
            }
        }
        throw;
    }
}

// Whether the log entry's changes are the committed paths: each is named,
// or a folder above it that the revision deleted, added or replaced (the
// log names such a tree once, at its top); nothing else is named.
bool changesAre(const std::vector<KsSvnChangedPath> &changed_paths, const QSet<QString> &committed) {
    QSet<QString> named, trees;
    for (const KsSvnChangedPath &c : changed_paths) {
        const QString path = QDir::cleanPath(c.path);
        if (!committed.contains(path))
            return false;
        named.insert(path);
        if (c.action == u'D' || c.action == u'A' || c.action == u'R')
            trees.insert(path);
    }
    for (const QString &path : committed) {
        bool in = named.contains(path);
        for (qsizetype cut = path.lastIndexOf(u'/'); !in && cut > 0; cut = path.lastIndexOf(u'/', cut - 1))
            in = trees.contains(path.left(cut));
        if (!in)
            return false;
    }
    return true;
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
                                 QStringList paths, std::shared_ptr<std::optional<long>> landed,
                                 std::weak_ptr<KsCancelToken> operation) {
    return [project, what, youngest_before, message, paths, landed, operation]() -> Outcome {
        // Read before any other request of the client.
        const bool finalizing = project->client().lastCommitFinalizing();
        releaseWorkingCopy(*project, what);
        const KsCancelTokenPtr token = operation.lock();
        std::optional<long> made;
        QString root;
        KsServerLook look;
        try {
            const KsSvnInfo here = project->cmdInfo(QStringLiteral("."));
            root = here.repos_root_URL;
            // The committed paths as the log names them.
            const QString base = ksSvnUrlDecoded(here.URL).mid(ksSvnUrlDecoded(root).size());
            QSet<QString> committed;
            for (const QString &path : paths)
                committed.insert(QDir::cleanPath(base + u'/' + path));
            look = ksAskServer(token, [&] {
                if (youngest_before < 0)
                    throw KsError(T_("the revision before the check-in is not known"));
                if (youngestRevision(*project) <= youngest_before)
                    return;
                const std::vector<KsSvnLogEntry> entries =
                    project->client().log(ksSvnCanonical(root), KsSvnRevision::head(),
                                          KsSvnRevision::ofNumber(youngest_before + 1), 0, true, true);
                // Ours: made as our user, of exactly the paths we sent; a
                // revision of someone else's with the same message is not.
                // Through a tunnel the login is the tunnel's, which the client
                // never hands out: such a revision cannot be told for ours, and
                // the line says so rather than "Cancelled".
                const std::optional<QString> user = project->client().userFor(root, here.repos_UUID);
                const bool tunnel_user = !user && root.startsWith(QLatin1String("svn+"));
                std::optional<QString> other_author;
                for (const KsSvnLogEntry &entry : entries) {
                    if (entry.message != message || !changesAre(entry.changed_paths, committed))
                        continue;
                    if (entry.author == user.value_or(QString()))
                        made = entry.revision;
                    else if (tunnel_user)
                        other_author = entry.author;
                }
                if (!made && other_author)
                    throw KsError(ksFormat(T_("its log has a revision of these paths with this message by %s, "
                                              "whom this program cannot tell for its own user"),
                                           *other_author));
            });
        } catch (const KsSvnError &e) {
            look.answered = false;
            look.why = e.message();
        }
        if (look.answered && made) {
            *landed = *made;
            // The update talks to the server too: bounded, and a Cancel ends it.
            // A quit that cuts it leaves the revision in and the working copy
            // before it, which an Update mends.
            const KsServerLook update = ksAskServer(
                token,
                [&] {
                    try {
                        bringToRevision(*project, paths, *made);
                    } catch (const KsSvnError &e) {
                        project->logClientError(e);
                        throw;
                    }
                },
                ksFormat(T_("bringing the working copy to r%d"), qlonglong(*made)),
                ksFormat(T_("Update %s"), project->projectName()));
            if (!update.answered)
                ksLog().warning(ksFormat(T_("The check-in is r%d, but the working copy is not yet at it: "
                                            "Update %s brings it there"),
                                         qlonglong(*made), project->projectName()));
            releaseWorkingCopy(*project, what);
            return Outcome::Landed;
        }
        if (!look.answered) {
            ksLogServerCouldNotTell(what, look.why);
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
                               bool unlocking, std::weak_ptr<KsCancelToken> operation) {
    return [project, what, path, token_before, unlocking, operation]() -> Outcome {
        releaseWorkingCopy(*project, what);
        std::optional<KsSvnLock> now;
        bool looked = false;
        QString root;
        try {
            root = rootUrl(*project);
            looked = ksAskServer(operation.lock(), [&] { now = lockOnServer(*project, path); }).answered;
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
