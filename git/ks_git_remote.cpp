// Init, clone, push and pull of a git project through the git program.
#include "git/ks_git_first_line.h"
#include "git/ks_git_gui_prompts.h"
#include "git/ks_git_project.h"
#include "git/ks_git_rebase.h"
#include "git/ks_git_work_move.h"

#include "shell/ks_scm_error_report.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_server_look.h"
#include "foundation/ks_translate.h"
#include "foundation/ks_url_mask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const KsGitRunOptions kParsed{.scan = false, .parsed = true, .input = {}};

// A clone answers git's password requests through the callback program like
// every other command, but has no use for the editors.
QMap<QString, QString> cloneEnvironment(const KsGitProjectSetup &setup) {
    QMap<QString, QString> env = git_extra_environ();
    env.remove(QStringLiteral("GIT_EDITOR"));
    env.remove(QStringLiteral("GIT_SEQUENCE_EDITOR"));
    for (auto it = setup.extra_environ.begin(); it != setup.extra_environ.end(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// git makes the missing folders of a new repository itself; it is started
// in the nearest folder that exists.
QString existingAncestor(const QString &path) {
    QString dir = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo(dir).isDir()) {
        QString up = QFileInfo(dir).path();
        if (up == dir)
            break;
        dir = up;
    }
    return dir;
}

// The remote of the tracking branch of HEAD's branch, and that branch.
QString trackingRemote(const KsGitRunner &runner, QString *branch_out = nullptr) {
    KsGitResult head = runner.run(KsGitArgs({QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"),
                                             QStringLiteral("--short"), QStringLiteral("HEAD")}),
                                  kParsed);
    const QString branch = ksGitFirstOutputLine(head.output);
    if (!head.ok() || branch.isEmpty())
        throw KsError(T_("HEAD is not on a branch"));
    KsGitResult remote = runner.run(KsGitArgs({QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("--"),
                                               QStringLiteral("branch.") + branch + QStringLiteral(".remote")}),
                                    kParsed);
    const QString name = ksGitFirstOutputLine(remote.output);
    if (!remote.ok() || name.isEmpty())
        throw KsError(ksFormat(T_("Branch %s has no tracking branch"), branch));
    if (branch_out)
        *branch_out = branch;
    return name;
}

// Whether git's configuration, at any level, says how a pull reconciles
// branches that have both moved on; git refuses such a pull when nothing does.
bool toldHowToPull(const KsGitRunner &runner, const QString &branch) {
    const QStringList keys{QStringLiteral("pull.rebase"), QStringLiteral("pull.ff"),
                           QStringLiteral("branch.") + branch + QStringLiteral(".rebase")};
    for (const QString &key : keys) {
        const KsGitResult r =
            runner.run(KsGitArgs({QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("--"), key}),
                       kParsed);
        // 1 is "not set"; a configuration git cannot read is git's to report.
        if (r.exit_code != 1)
            return true;
    }
    return false;
}

// Runs a network command: standard error through the progress parser,
// standard output line by line to stdout_line. A failure logs the error
// lines, but those held answers true for, and throws.
void runRemoteCommand(const KsGitRunner &runner, const KsGitArgs &args, Progress &progress,
                      const std::function<void(const QString &)> &stdout_line,
                      const std::function<bool(const QString &)> &held = {}) {
    KsGitLineSplitter out_lines;
    auto on_output = [&](const QByteArray &chunk) {
        for (const QString &line : out_lines.feed(chunk))
            stdout_line(line);
    };
    auto on_error = [&](const QByteArray &chunk) { progress.feed(chunk); };
    const unsigned cancelled = ksGitLoginsCancelled();
    int code = runner.runStreamed(args, kParsed, on_output, on_error);
    for (const QString &line : out_lines.finish())
        stdout_line(line);
    progress.finish();
    // git's words about the answer it did not get are no news to the user.
    if (code != 0 && ksGitLoginsCancelled() != cancelled)
        throw KsGitLoginCancelled(args.args.value(0));
    if (code != 0) {
        const QStringList lines = progress.allErrorLines();
        for (const QString &line : lines)
            if (!held || !held(line))
                ksLog().error(line);
        throw KsGitCommandError(runner.commandLine(args), code, {}, lines.join(u'\n').toUtf8()).setErrorLinesLogged();
    }
}

}  // namespace

bool gitInit(const KsGitProjectSetup &setup, const QString &wc_path) {
    const QString path = QDir::cleanPath(QFileInfo(wc_path).absoluteFilePath());
    try {
        KsGitRunner runner(setup.git_program, existingAncestor(path), setup.extra_environ);
        KsGitResult r = runner.run(
            KsGitArgs({QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--"), path}), kParsed);
        if (r.ok())
            return true;
        // A failing tool says why.
        for (const QString &line : r.errorLines())
            ksLog().error(ksMaskUrls(line));
    } catch (const KsCancelledError &) {
        // The caller says what a cancel left.
        throw;
    } catch (const KsError &error) {
        ksLog().error(error.message());
    }
    return false;
}

bool GitProject::cloneFrom(const QString &url, const KsGitRemoteProgressCallback &progress_handler) {
    if (m_runner)
        throw KsError(QStringLiteral("cloneFrom: the repository is already open"));
    const QMap<QString, QString> env = cloneEnvironment(m_setup);
    Progress progress(progress_handler);
    try {
        KsGitRunner runner(m_setup.git_program, existingAncestor(projectPath()), env);
        KsGitArgs args(
            {QStringLiteral("clone"), QStringLiteral("--progress"), QStringLiteral("--"), url, projectPath()});
        debug(ksFormat("cloneFrom %s", runner.commandLine(args).join(u' ')));
        runRemoteCommand(runner, args, progress, [&](const QString &line) {
            if (!line.trimmed().isEmpty())
                progress.line_dropped(ksMaskUrls(line).trimmed());
        });
    } catch (const KsGitCommandError &) {
        // Its error lines are logged.
        return false;
    } catch (const KsGitLoginCancelled &) {
        ksScmLogLoginCancelled(ksLog(), ksFormat("git clone %s", ksMaskUrls(url)));
        return false;
    } catch (const KsCancelledError &) {
        throw;
    } catch (const KsError &error) {
        ksLog().error(ksMaskUrls(error.message()));
        return false;
    }
    std::call_once(m_open_once, [&] {
        auto runner = std::make_unique<KsGitRunner>(m_setup.git_program, projectPath(), env);
        runner->checkWorkingCopy();
        m_runner = std::move(runner);
    });
    return true;
}

void GitProject::cmdPull(const KsGitRemoteProgressCallback &progress_callback,
                         const KsGitFetchInfoCallback &info_callback,
                         const std::function<bool(const QString &)> &held_error_line) {
    const KsGitRunner &runner = repo();
    QString branch;
    const QString remote = trackingRemote(runner, &branch);
    Progress progress(progress_callback, [&](const QString &line) {
        std::optional<KsGitFetchInfo> info = ksGitParseFetchLine(line);
        if (!info)
            return false;
        if (info_callback)
            info_callback(*info);
        return true;
    });
    // --verbose lists the refs that were already up to date as well.
    QStringList pull{QStringLiteral("pull"), QStringLiteral("--progress"), QStringLiteral("--verbose")};
    // An unticked "git pull --rebase" leaves pull.rebase unset: a merge.
    if (!toldHowToPull(runner, branch))
        pull << QStringLiteral("--no-rebase");
    KsGitArgs args(pull << QStringLiteral("--") << remote);
    debug(ksFormat("cmdPull %s", runner.commandLine(args).join(u' ')));
    // What the merge or rebase printed.
    auto printed = [&](const QString &line) {
        if (!line.trimmed().isEmpty())
            progress.line_dropped(ksMaskUrls(line).trimmed());
    };
    runRemoteCommand(runner, args, progress, printed, held_error_line);
    for (const QString &line : progress.allDroppedLines())
        ksLog().info(line);
}

void GitProject::cmdPush(const KsGitRemoteProgressCallback &progress_callback,
                         const KsGitPushInfoCallback &info_callback) {
    Progress progress(progress_callback);
    const KsGitRunner &runner = repo();
    const QString remote = trackingRemote(runner);
    KsGitArgs args({QStringLiteral("push"), QStringLiteral("--porcelain"), QStringLiteral("--progress"),
                    QStringLiteral("--"), remote});
    debug(ksFormat("cmdPush %s", runner.commandLine(args).join(u' ')));
    QStringList failed;
    runRemoteCommand(runner, args, progress, [&](const QString &raw) {
        const QString line = ksMaskUrls(raw);
        if (std::optional<KsGitPushInfo> info = ksGitParsePushLine(line)) {
            if (info->failed())
                failed.append(ksFormat("%s: %s", info->remote_ref, info->summary));
            if (info_callback)
                info_callback(*info);
            return;
        }
        const QString text = line.trimmed();
        if (text.isEmpty() || text == QLatin1String("Done") || text.startsWith(QLatin1String("To ")))
            return;
        progress.line_dropped(text);
    });
    if (!failed.isEmpty()) {
        // A ref that did not reach the remote fails the push whatever git's
        // exit code says.
        const QStringList lines = failed + progress.allErrorLines();
        for (const QString &line : lines)
            ksLog().error(line);
        throw KsGitCommandError(runner.commandLine(args), 1, {}, lines.join(u'\n').toUtf8()).setErrorLinesLogged();
    }
    for (const QString &line : progress.allDroppedLines())
        ksLog().info(line);
}

KsCancelToken::Outcome GitProject::afterCancelledPush(const QString &pushed, const KsCancelTokenPtr &token) const {
    const KsGitRunner &runner = repo();
    if (pushed.isEmpty())
        return KsCancelToken::Outcome::Unchanged;
    QString remote;
    try {
        remote = trackingRemote(runner);
    } catch (const KsError &) {
        return KsCancelToken::Outcome::Unchanged;
    }
    const KsGitResult branch = runner.run(KsGitArgs({QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"),
                                                     QStringLiteral("--short"), QStringLiteral("HEAD")}),
                                          kParsed);
    const KsGitResult merge = runner.run(
        KsGitArgs({QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("--"),
                   QStringLiteral("branch.") + ksGitFirstOutputLine(branch.output) + QStringLiteral(".merge")}),
        kParsed);
    // The branch's remote-tracking ref, also before a first push made it.
    const QString tracking_ref = readHeadState().tracking_ref;
    const QString merge_ref = ksGitFirstOutputLine(merge.output);
    if (merge_ref.isEmpty())
        return KsCancelToken::Outcome::Unchanged;
    // Only the remote knows whether the push got there.
    QString there;
    const KsServerLook look = ksAskServer(token, [&] {
        const unsigned refused = ksGitLoginsCancelled();
        const KsGitResult r =
            runner.run(KsGitArgs({QStringLiteral("ls-remote"), QStringLiteral("--"), remote, merge_ref}), kParsed);
        // git's words about the answer it did not get are no news.
        if (!r.ok() && ksGitLoginsCancelled() != refused)
            throw KsError(T_("the login the server asked for was not answered"));
        if (!r.ok())
            throw KsError(r.errorLines().isEmpty() ? ksFormat("git ls-remote exited with code %d", r.exit_code)
                                                   : ksMaskUrls(r.errorLines().join(QStringLiteral("; "))));
        there = ksGitFirstOutputLine(r.output);
    });
    if (!look.answered) {
        ksLogServerCouldNotTell(token ? token->what() : QString(), look.why);
        return KsCancelToken::Outcome::Settled;
    }
    if (there.section(u'\t', 0, 0).trimmed() != pushed)
        return KsCancelToken::Outcome::Unchanged;
    // The remote-tracking ref follows, as after a push that ended.
    if (tracking_ref.startsWith(QLatin1String("refs/remotes/")))
        runner.run(KsGitArgs({QStringLiteral("update-ref"), QStringLiteral("-m"), QStringLiteral("push"), tracking_ref,
                              pushed}),
                   kParsed);
    return KsCancelToken::Outcome::Landed;
}

namespace {

QString revisionOf(const KsGitRunner &runner, const QString &name) {
    KsGitResult r = runner.run(
        KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--quiet"), QStringLiteral("--verify"), name}), kParsed);
    return r.ok() ? ksGitFirstOutputLine(r.output) : QString();
}

// A merge or rebase that stopped half-way.
bool mergeOrRebaseUnderWay(const KsGitRunner &runner) {
    KsGitResult paths =
        runner.run(KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("MERGE_HEAD"),
                              QStringLiteral("--git-path"), QStringLiteral("rebase-merge"),
                              QStringLiteral("--git-path"), QStringLiteral("rebase-apply")}),
                   kParsed);
    if (!paths.ok())
        return true;
    for (const QString &path : QString::fromUtf8(paths.output).split(u'\n', Qt::SkipEmptyParts)) {
        const QString full = QDir::isAbsolutePath(path) ? path : runner.workDir() + u'/' + path;
        if (QFileInfo::exists(full))
            return true;
    }
    return false;
}

QSet<QString> untrackedFiles(const KsGitRunner &runner) {
    KsGitResult r = runner.run(KsGitArgs({QStringLiteral("ls-files"), QStringLiteral("--others"),
                                          QStringLiteral("--exclude-standard"), QStringLiteral("-z")}),
                               kParsed);
    QSet<QString> names;
    for (const QByteArray &name : r.output.split('\0'))
        if (!name.isEmpty())
            names.insert(QString::fromUtf8(name));
    return names;
}

// A checkout that was stopped leaves the files it wrote untracked, and the
// next pull would refuse to overwrite them. Those exactly as the upstream
// has them are the pull's and go; others at a path of the upstream are
// named; a file the upstream does not have is someone else's.
QStringList removeWhatThePullBrought(const KsGitRunner &runner, const QSet<QString> &untracked_before) {
    QStringList added = (untrackedFiles(runner) - untracked_before).values();
    added.sort();
    QStringList removed;
    QStringList left;
    for (const QString &path : added) {
        const QString theirs = revisionOf(runner, QStringLiteral("@{upstream}:") + path);
        if (theirs.isEmpty())
            continue;
        const KsGitResult ours = runner.run(
            KsGitArgs({QStringLiteral("hash-object"), QStringLiteral("--no-filters"), QStringLiteral("--"), path}),
            kParsed);
        if (ours.ok() && ksGitFirstOutputLine(ours.output) == theirs && QFile::remove(runner.workDir() + u'/' + path))
            removed.append(path);
        else
            left.append(path);
    }
    if (!removed.isEmpty())
        ksLog().info(ksFormat(T_("Removed %s, which the pull had written before it stopped"),
                              removed.join(QStringLiteral(", "))));
    return left;
}

}  // namespace

void GitProject::pullWithStash(const KsGitRemoteProgressCallback &progress_callback,
                               const KsGitFetchInfoCallback &info_callback, const std::function<void()> &after_pull) {
    const KsGitRunner &runner = repo();
    auto revision = [&runner](const QString &name) { return revisionOf(runner, name); };
    // The cancel of the pull, if any: what the pull left decides what is
    // said of it (ksSettleCancel), once the recovery below has run.
    const KsCancelTokenPtr token = ksCurrentCancelToken();
    auto settle = [&token](KsCancelToken::Outcome outcome) {
        if (token)
            token->setAfterCancel([outcome] { return outcome; });
        ksSettleCancel(token);
    };
    // Only a stash made here is popped: git answers 0 also when there was
    // nothing to save, and the newest stash is then one of the user's.
    QString made;
    QString head_after_stash;
    // Before the work is moved, the log says where it is (once), so that a
    // quit that cuts the move short leaves that line true.
    QStringList told;
    auto where = [&](const QString &ref) {
        return QStringList{ksFormat(T_("The local changes are in %s (%s) until they are given back"), ref, made)};
    };
    auto popOurs = [&] {
        const std::optional<QString> ref = stashRefOfCommit(made);
        if (!ref) {
            ksLog().info(QStringLiteral("git stash pop"));
            ksLog().error(ksFormat(T_("The stash %s made before the pull is gone"), made));
            return false;
        }
        const KsRecoveryStep step =
            ksGitMoveWork(token, where(*ref), ksFormat(T_("giving back the local changes from %s (%s)"), *ref, made),
                          ksFormat("\"git stash pop --index %s\"", *ref), &told);
        ksLog().info(QStringLiteral("git stash pop"));
        return cmdStashPopWithIndex(*ref);
    };
    auto keptOnCancel = [&] {
        const QString ref = stashRefOfCommit(made).value_or(made);
        ksLog().warning(ksFormat(T_("The pull was cancelled: the local changes stay on the stash list as %s; "
                                    "\"git stash pop --index %s\" gives them back"),
                                 ref, ref));
    };
    // Asked now, not from the last scan: a change staged only, or made since
    // that scan, makes git refuse the pull just the same.
    const KsGitResult changes =
        runner.run(KsGitArgs({QStringLiteral("status"), QStringLiteral("--porcelain"),
                              QStringLiteral("--untracked-files=no"), QStringLiteral("--ignore-submodules")}),
                   kParsed);
    const bool stash = !changes.ok() || !changes.output.trimmed().isEmpty();
    if (stash) {
        const QString message = T_("Stashing changes before pull");
        ksLog().info(message);
        const QString before = revision(QStringLiteral("refs/stash"));
        try {
            cmdStashSave(message);
        } catch (const KsCancelledError &) {
            // git stores the stash before it resets the tree: a stash made
            // is given back, its reset finished first.
            const KsCancelScope uncancelled(nullptr);
            const QString after = revision(QStringLiteral("refs/stash"));
            if (after.isEmpty() || after == before)
                throw;
            made = after;
            {
                const QString ref = stashRefOfCommit(made).value_or(made);
                const KsRecoveryStep step = ksGitMoveWork(
                    token, where(ref),
                    ksFormat(T_("resetting the working tree to give back the local changes from %s (%s)"), ref, made),
                    ksFormat("\"git reset --hard --no-recurse-submodules\", then \"git stash pop --index %s\"", ref),
                    &told);
                resetAsTheStashDoes();
            }
            const bool back = popOurs();
            if (!back)
                keptOnCancel();
            settle(back ? KsCancelToken::Outcome::Unchanged : KsCancelToken::Outcome::Settled);
            // Landed is not an outcome of this check.
            throw KsCancelledError(token ? token->what() : QString());
        }
        const QString after = revision(QStringLiteral("refs/stash"));
        if (!after.isEmpty() && after != before) {
            made = after;
            head_after_stash = revision(QStringLiteral("HEAD"));
        } else {
            debug(QStringLiteral("pullWithStash: nothing was stashed"));
        }
    }
    const QString head_before = revision(QStringLiteral("HEAD"));
    const QSet<QString> untracked_before = untrackedFiles(runner);

    bool pulled = false;
    bool cancelled = false;
    std::exception_ptr failure;
    // git's hints wait until the rebase it stopped, if any, is looked at:
    // those of a rebase undone below are about one that no longer exists.
    QStringList hints;
    auto holdHint = [&hints](const QString &line) {
        if (!line.startsWith(QLatin1String("hint:")))
            return false;
        hints << line;
        return true;
    };
    try {
        cmdPull(progress_callback, info_callback, holdHint);
        pulled = true;
        if (after_pull)
            after_pull();
    } catch (const KsCancelledError &) {
        cancelled = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (!made.isEmpty()) {
            const KsCancelScope uncancelled(nullptr);
            popOurs();
        }
        return;
    }

    // What was stashed is given back also after a cancel of the pull, and
    // the tidying is not itself cancelled.
    bool landed = false;
    bool left_something = false;
    QString next_step;
    {
        const KsCancelScope uncancelled(nullptr);
        bool rebase_undone = false;
        // The paths of a merge that stopped on them and stays.
        QString merge_conflicts;
        // Where the local changes stay meanwhile.
        QString kept_in;
        if (!pulled) {
            // A rebase that stopped (on a conflict) is undone, as the
            // program's own rebase is: no rebase stays in progress.
            const QStringList conflicts = ksGitUnmergedPaths(runner);
            QStringList lines;
            if (ksGitAbortStoppedRebase(runner, token, lines)) {
                rebase_undone = true;
                if (!conflicts.isEmpty()) {
                    const QString paths = conflicts.join(QStringLiteral(", "));
                    ksLog().warning(
                        ksFormat(T_("The pull's rebase stopped on a conflict in %s: the pull was undone"), paths));
                    // A merge stops on the same conflict and stays, for the
                    // program's own Stage and Commit to finish.
                    next_step = ksFormat(T_("To pull by a merge instead: untick \"git pull --rebase\" "
                                            "(pull.rebase) in the project's Settings…, then Pull, resolve the "
                                            "conflict in %s, Stage and Commit"),
                                         paths);
                }
            } else {
                for (const QString &line : hints)
                    ksLog().error(line);
                if (!conflicts.isEmpty() && mergeOrRebaseUnderWay(runner))
                    merge_conflicts = conflicts.join(QStringLiteral(", "));
            }
            for (const QString &line : lines)
                ksLog().warning(line);
        }
        const bool stopped = mergeOrRebaseUnderWay(runner);
        const bool moved = revision(QStringLiteral("HEAD")) != head_before;
        // Cancelled once HEAD had moved: the pull was done.
        landed = cancelled && (pulled || (moved && !stopped));
        QStringList left;
        if (!pulled && !moved && !stopped) {
            left = removeWhatThePullBrought(runner, untracked_before);
            if (!left.isEmpty())
                ksLog().warning(ksFormat(T_("The pull left %s in the working tree"), left.join(QStringLiteral(", "))));
        }
        left_something = stopped || !left.isEmpty();
        if (!made.isEmpty() && !landed) {
            if (pulled || asTheStashLeftIt(head_after_stash)) {
                // A pull that failed before it changed anything (a login
                // refused, a remote out of reach) gives the changes back at
                // once.
                if (!pulled && !rebase_undone && left.isEmpty())
                    ksLog().info(T_("The pull changed nothing: the local changes are taken back from the stash"));
                if (!popOurs() && cancelled) {
                    keptOnCancel();
                    left_something = true;
                }
            } else if (cancelled) {
                keptOnCancel();
                left_something = true;
            } else if (const std::optional<QString> ref = stashRefOfCommit(made)) {
                ksLog().info(ksFormat(T_("The local changes stay on the stash list as %s"), *ref));
                kept_in = *ref;
            }
        }
        // The program's Stage and Commit finish the merge.
        if (!merge_conflicts.isEmpty())
            next_step = kept_in.isEmpty()
                            ? ksFormat(T_("To finish the pull's merge: resolve the conflict in %s, Stage and Commit"),
                                       merge_conflicts)
                            : ksFormat(T_("To finish the pull's merge: resolve the conflict in %s, Stage and Commit; "
                                          "then Stash Pop… gives back the local changes kept in %s"),
                                       merge_conflicts, kept_in);
    }
    if (!cancelled && !next_step.isEmpty()) {
        // Said last, after the failure's report.
        try {
            std::rethrow_exception(failure);
        } catch (KsGitCommandError &error) {
            error.setNextStep(next_step);
            throw;
        }
    }
    if (!cancelled)
        std::rethrow_exception(failure);
    settle(landed           ? KsCancelToken::Outcome::Landed
           : left_something ? KsCancelToken::Outcome::Settled
                            : KsCancelToken::Outcome::Unchanged);
    // The cancel came too late: the rest runs as after a pull that
    // succeeded.
    if (after_pull)
        after_pull();
    if (!made.isEmpty())
        popOurs();
}

bool GitProject::asTheStashLeftIt(const QString &head) const {
    const KsGitRunner &runner = repo();
    if (revisionOf(runner, QStringLiteral("HEAD")) != head)
        return false;
    // A merge or rebase that stopped half-way has changed things, whatever
    // the tree looks like.
    if (mergeOrRebaseUnderWay(runner))
        return false;
    // The stash left the tracked files as HEAD has them.
    KsGitResult status =
        runner.run(KsGitArgs({QStringLiteral("status"), QStringLiteral("--porcelain"),
                              QStringLiteral("--untracked-files=no"), QStringLiteral("--ignore-submodules")}),
                   kParsed);
    return status.ok() && status.output.trimmed().isEmpty();
}
