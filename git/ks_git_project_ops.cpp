// The working-copy operations of a git project.
#include "git/ks_git_project.h"
#include "git/ks_git_scan.h"
#include "git/ks_git_work_move.h"

#include "shell/ks_scm_error_report.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_file_ops.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Passed to the git runs whose ids, path lists, stash lines or error wording are picked apart
// here. Its input is empty, which emptyTreeId relies on.
const KsGitRunOptions kParsed{.scan = false, .parsed = true, .input = {}};

// Sets the stale-index flag when the operation ends, also by a failure.
struct StaleOnExit {
    // A reference, so the guard writes to the project's own m_stale_index and must not outlive the
    // project.
    std::atomic<bool> &flag;
    ~StaleOnExit() { flag = true; }
};

// A revision given by a caller must never be read as an option.
void checkRevision(const QString &rev) {
    // "HEAD~1" passes, while "-p" and an empty string throw before git is started.
    if (rev.isEmpty() || rev.startsWith(u'-'))
        throw KsError(ksFormat("not a revision: %r", rev));
}

// A difference as git writes it: a failure throws with git's error output.
void streamDiff(const KsGitRunner &runner, const KsGitArgs &args, const GitProject::OutputSink &sink) {
    // Output goes to the sink as it arrives, while error output is gathered for the exception. The
    // exit code is known only at the end, so the sink may already hold part of a difference when
    // this throws.
    QByteArray errors;
    const int code = runner.runStreamed(args, {}, sink, [&errors](const QByteArray &chunk) { errors += chunk; });
    if (code != 0)
        throw KsGitCommandError(runner.commandLine(args), code, {}, errors);
}

// Both switches keep the user's git configuration out of the result: colour codes or an external
// diff program would otherwise change the text that callers receive.
QStringList diffArgs() {
    return {QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff")};
}

}  // namespace

// The reporting half of cmdCheckout and cmdRevert, which log a KsError instead of passing it on.
// An error that is not a failed git command, such as the one from checkRevision, has no error
// output and is logged by its own message.
void GitProject::logCommandError(const KsError &error) const {
    // One line: git's own words when it gave any.
    const auto *git = dynamic_cast<const KsGitCommandError *>(&error);
    const QString text = git ? git->stdErrText() : QString();
    ksScmLogErrorReport(ksLog(), {{}, std::nullopt, {text.isEmpty() ? error.message() : text}});
}

// Hashes empty standard input as a tree, so git itself supplies the id in the hash format the
// repository uses. Without -w nothing is written to the object database.
QString GitProject::emptyTreeId() const {
    KsGitResult r = repo().runOrThrow(KsGitArgs({QStringLiteral("hash-object"), QStringLiteral("-t"),
                                                 QStringLiteral("tree"), QStringLiteral("--stdin")}),
                                      kParsed);
    return QString::fromUtf8(r.output).trimmed();
}

// HEAD, or the empty tree while the branch has no commit, so that the
// differences and resets of a new repository work.
QString GitProject::headOrEmptyTree() const { return hasCommits() ? QStringLiteral("HEAD") : emptyTreeId(); }

// Tells whether the file on disk still has the content of blob_id, given as hex text. Because
// hash-object gets the path, it applies the conversions git add would, such as line endings, so
// the two ids are comparable. An empty id, a path that is no file or a failed run counts as no
// match, which keeps cmdRevert from deleting the file.
bool GitProject::hashMatches(const QString &path, const QByteArray &blob_id) const {
    if (blob_id.isEmpty() || !QFileInfo(pathForGit(path)).isFile())
        return false;
    KsGitResult r = repo().run(KsGitArgs({QStringLiteral("hash-object")}, {path}), kParsed);
    return r.ok() && QString::fromUtf8(r.output).trimmed().toLatin1() == blob_id;
}

void GitProject::cmdCheckout(const QString &branch_name) {
    try {
        // git checkout also accepts tags, commits and paths: a tag would detach HEAD and a path
        // would overwrite a file. Verifying the full name under refs/heads/ first limits the
        // command to local branches.
        KsGitResult exists =
            repo().run(KsGitArgs({QStringLiteral("show-ref"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                  QStringLiteral("refs/heads/") + branch_name}),
                       kParsed);
        if (branch_name.startsWith(u'-') || !exists.ok())
            throw KsError(ksFormat("%r is not a local branch", branch_name));
        repo().runOrThrow(KsGitArgs({QStringLiteral("checkout"), branch_name}, {}));
    } catch (const KsCancelledError &) {
        // A cancel reaches the caller unlogged; any other KsError ends in the log and the method
        // returns normally.
        throw;
    } catch (const KsError &error) {
        logCommandError(error);
    }
}

// Throws when git refuses the path, unlike cmdCheckout and cmdRevert. cmdStageFiles falls back on
// it to stage the paths of a failed chunk.
void GitProject::cmdStage(const QString &filename) {
    debug(ksFormat("cmdStage( %r )", filename));
    repo().runOrThrow(KsGitArgs({QStringLiteral("add")}, {filename}));
    m_stale_index = true;
}

// The revision argument is ignored: the index entry goes back to HEAD whatever the caller passes.
// A reset with a path changes only the index, so edits in the working file stay.
void GitProject::cmdUnstage(const QString &, const QString &filename) {
    debug(ksFormat("cmdUnstage( %r )", filename));
    QStringList args{QStringLiteral("reset"), QStringLiteral("--quiet")};
    // Without a commit, a reset with no revision empties the path's entry.
    if (hasCommits())
        args.append(QStringLiteral("HEAD"));
    repo().runOrThrow(KsGitArgs(args, {filename}));
    m_stale_index = true;
}

// The staged state picks the way. A staged rename is taken apart into its two paths; a staged new
// or modified file only leaves the index and keeps its content on disk; in the remaining cases the
// working file is overwritten by a checkout. Failures are logged, so a normal return does not
// prove that the revert took place.
void GitProject::cmdRevert(const QString &rev, const KsGitFileState &file_state) {
    debug(ksFormat("cmdRevert( %r, %s:%r )", rev, file_state.relativePath(), file_state.describe()));
    StaleOnExit stale{m_stale_index};
    const bool has_commits = hasCommits();
    // "--" stands for no revision: reset then means HEAD and checkout means the index. With rev
    // "HEAD~1" the reset becomes "reset --quiet HEAD~1". In a repository without commits rev is
    // dropped unchecked, as there is nothing it could name. The list is taken by value so that
    // reset and checkout can be reused.
    auto withRev = [&](QStringList args) {
        if (rev != QLatin1String("--") && has_commits) {
            checkRevision(rev);
            args.append(rev);
        }
        return args;
    };
    const QStringList reset{QStringLiteral("reset"), QStringLiteral("--quiet")};
    const QStringList checkout{QStringLiteral("checkout")};
    try {
        if (file_state.isStagedRenamed()) {
            QString from = file_state.renamedFromFilename();
            QString to = file_state.renamedToFilename();
            debug(ksFormat("cmdRevert renamedFromFilename %r renamedToFilename %r", from, to));
            // The new path is removed only when it holds exactly the content
            // that was renamed; a new file that git paired with a deleted
            // one is left on disk.
            // A file the user made at the old path since is no part of the
            // rename: the checkout would write over it.
            const QFileInfo old_path(pathForGit(from));
            // exists() follows links and is false for one whose target is gone; isSymLink()
            // catches that case.
            if (old_path.exists() || old_path.isSymLink())
                throw KsError(ksFormat(T_("The rename of %s to %s is not reverted: %s is a file of its own now; "
                                          "move it away first"),
                                       from, to, from));
            const KsGitDiffEntry *entry = file_state.stagedEntry();
            // Equal blob ids mean that the staged rename changed no content, and hashMatches then
            // finds edits made on disk since. If the entry is missing or either test fails, the
            // new path survives.
            bool pure = entry && entry->blob_a == entry->blob_b && hashMatches(to, entry->blob_b);
            // The old path needs its index entry back before the checkout, which copies from the
            // index when no revision is given. The new path is deleted last, so a failure in an
            // earlier step leaves its content on disk.
            repo().runOrThrow(KsGitArgs(withRev(reset), {from}));
            repo().runOrThrow(KsGitArgs(withRev(reset), {to}));
            repo().runOrThrow(KsGitArgs(withRev(checkout), {from}));
            if (pure)
                cmdDelete(to);
        } else if (file_state.isStagedNew() || file_state.isStagedModified()) {
            repo().runOrThrow(KsGitArgs(withRev(reset), {file_state.relativePath()}));
        } else {
            // Without a revision this restores the file from the index; with one, git updates both
            // the index entry and the file. Unstaged edits are lost in both cases.
            repo().runOrThrow(KsGitArgs(withRev(checkout), {file_state.relativePath()}));
        }
    } catch (const KsCancelledError &) {
        throw;
    } catch (const KsError &error) {
        logCommandError(error);
    }
}

// Removes the file from disk only; the index entry stays, so a tracked file then shows as deleted.
// A failure throws and leaves the stale flag alone.
void GitProject::cmdDelete(const QString &filename) {
    QString path = pathForGit(filename);
    QFile file(path);
    if (!file.remove())
        throw KsError(ksFormat("cannot delete %s - %s", path, file.errorString()));
    m_stale_index = true;
}

// A controlled file is renamed by git mv, which moves file and index entry together; others are
// renamed directly on disk. Refusals found here are logged, but a failing git mv throws.
void GitProject::cmdRename(const QString &filename, const QString &new_filename) {
    if (const std::optional<QString> why = ksWhyNotARenameInPlace(filename, new_filename)) {
        ksLog().error(ksFormat(T_("Renamed failed - %s"), *why));
        return;
    }
    // Declared after the first check, so a name refused there does not mark the index stale; later
    // exits do, even those that changed nothing.
    StaleOnExit stale{m_stale_index};
    auto state = getGitFileState(filename);
    const QString from = pathForGit(filename);
    const QString to = pathForGit(new_filename);
    if (state->isControlled()) {
        // git mv onto a folder moves into it; onto anything else it is
        // refused anyway. Either way the name is taken.
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
            ksLog().error(ksFormat(T_("Renamed failed - %s"), ksFormat(T_("%s already exists"), to)));
            return;
        }
        repo().runOrThrow(KsGitArgs({QStringLiteral("mv")}, {filename, new_filename}));
        return;
    }
    // git mv refuses a path that is not in the index, so this case goes round git.
    if (const std::optional<QString> failure = ksRenameNoReplace(from, to))
        ksLog().error(ksFormat(T_("Renamed failed - %s"), *failure));
}

void GitProject::cmdCreateTag(const QString &tag_name, const QString &ref) {
    checkRevision(ref);
    // After --end-of-options a tag_name such as "-d" reaches git as a name and not as its delete
    // switch. The ref has been checked separately above.
    repo().runOrThrow(KsGitArgs({QStringLiteral("tag"), QStringLiteral("--end-of-options"), tag_name, ref}));
}

// The two flags choose the sides. With neither, the working tree is compared with the index; head
// alone compares it with the last commit; staged compares the index with the last commit, whether
// head is set or not. Before the first commit, head uses the empty tree, so content shows as
// added.
void GitProject::cmdDiffFolder(const QString &folder, bool head, bool staged, const OutputSink &sink) const {
    QStringList args = diffArgs();
    if (staged)
        args.append(QStringLiteral("--staged"));
    if (head)
        args.append(headOrEmptyTree());
    streamDiff(repo(), KsGitArgs(args, {pathForGit(folder)}), sink);
}

void GitProject::cmdDiffWorkingVsCommit(const QString &filename, const QString &commit, const OutputSink &sink) const {
    checkRevision(commit);
    streamDiff(repo(), KsGitArgs(diffArgs() + QStringList{commit}, {pathForGit(filename)}), sink);
}

void GitProject::cmdDiffCommitVsCommit(const QString &filename, const QString &old_commit, const QString &new_commit,
                                       const OutputSink &sink) const {
    checkRevision(old_commit);
    checkRevision(new_commit);
    // The order gives the direction: lines found only in new_commit appear as additions.
    streamDiff(repo(), KsGitArgs(diffArgs() + QStringList{old_commit, new_commit}, {pathForGit(filename)}), sink);
}

QString GitProject::cmdDiffFolder(const QString &folder, bool head, bool staged) const {
    // The bytes are collected first and decoded once, because a chunk may end in the middle of a
    // multi-byte UTF-8 character. The two overloads below do the same.
    QByteArray output;
    cmdDiffFolder(folder, head, staged, [&output](const QByteArray &chunk) { output += chunk; });
    return QString::fromUtf8(output);
}

QString GitProject::cmdDiffWorkingVsCommit(const QString &filename, const QString &commit) const {
    QByteArray output;
    cmdDiffWorkingVsCommit(filename, commit, [&output](const QByteArray &chunk) { output += chunk; });
    return QString::fromUtf8(output);
}

QString GitProject::cmdDiffCommitVsCommit(const QString &filename, const QString &old_commit,
                                          const QString &new_commit) const {
    QByteArray output;
    cmdDiffCommitVsCommit(filename, old_commit, new_commit, [&output](const QByteArray &chunk) { output += chunk; });
    return QString::fromUtf8(output);
}

// Takes what git show accepts, such as a commit or "commit:path", except text that is empty or
// starts with a dash. A failure throws.
QString GitProject::cmdShow(const QString &what) const {
    checkRevision(what);
    return QString::fromUtf8(
        repo()
            .runOrThrow(KsGitArgs(
                {QStringLiteral("show"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"), what}, {}))
            .output);
}

QStringList GitProject::getTextLinesForCommit(const QString &filepath, const QString &commit_id) const {
    // An empty id must stop here: ":path" is valid for git and would quietly return the staged
    // version instead.
    checkRevision(commit_id);
    // Paths inside a commit use forward slashes, so on Windows "src\a.cpp" at commit 1a2b becomes
    // "1a2b:src/a.cpp".
    QString what = commit_id + u':' + QDir::fromNativeSeparators(filepath);
    KsGitResult r = repo().runOrThrow(
        KsGitArgs({QStringLiteral("show"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"), what}, {}));
    return ksGitSplitLinesLf(r.output);
}

QStringList GitProject::cmdStagedPaths() const {
    // With --no-renames a staged rename yields both its old and its new path. With -z git leaves
    // unusual names unquoted, so they can be used as paths directly.
    KsGitResult r =
        repo().runOrThrow(KsGitArgs({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--no-renames"),
                                     QStringLiteral("--name-only"), QStringLiteral("-z")}),
                          kParsed);
    QStringList paths = ksGitParseNulList(r.output);
    paths.removeDuplicates();
    paths.sort();
    return paths;
}

KsGitCommit GitProject::cmdCommit(const QString &message) {
    if (!gitScan()->index_read)
        throw KsError(QStringLiteral("cmdCommit before the first scan"));
    // Set before git runs, so a commit that throws, for instance because a hook changed files and
    // then refused, also leaves the index marked stale.
    m_stale_index = true;
    {
        // git itself writes the commit, with the user's hooks and signing;
        // a scan on the worker waits for it.
        std::lock_guard lock(m_scan_mutex);
        KsGitRunOptions options;
        // The message travels on standard input, read through --file=-, so neither its length nor
        // a leading dash matters to the command line.
        options.input = message.toUtf8();
        repo().runOrThrow(KsGitArgs({QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("--file=-")}),
                          options);
    }
    // Read after the lock is released, so the mutex covers only the git run.
    return getHeadCommit();
}

// True means that git succeeded, not that a stash was made: with no local changes git stash push
// also exits with 0. Untracked files stay where they are, since --include-untracked is not given.
bool GitProject::cmdStashSave(const QString &message) {
    QStringList args{QStringLiteral("stash"), QStringLiteral("push")};
    if (!message.isEmpty())
        args << QStringLiteral("--message") << message;
    KsGitResult r = repo().run(KsGitArgs(args));
    debug(ksFormat("%s stash save -> rc %d", repo().program(), r.exit_code));
    if (!r.ok())
        for (const QString &line : r.errorLines())
            ksLog().error(line);
    return r.ok();
}

// Changes that were staged come back unstaged, as --index is not given. On a conflict git exits
// with an error and keeps the entry on the stash list, so false does not mean that the working
// tree is untouched.
bool GitProject::cmdStashPop(const QString &stash_id) {
    KsGitArgs args({QStringLiteral("stash"), QStringLiteral("pop"), QStringLiteral("--quiet"), stash_id});
    debug(ksFormat("cmdStashPop: %r", repo().commandLine(args)));
    if (stash_id.isEmpty() || stash_id.startsWith(u'-')) {
        ksLog().error(ksFormat("not a stash: %r", stash_id));
        return false;
    }
    KsGitResult r = repo().run(args);
    debug(ksFormat("%s stash apply %s -> rc %d", repo().program(), stash_id, r.exit_code));
    for (const QString &line : r.outputLines())
        ksLog().info(line);
    if (!r.ok())
        for (const QString &line : r.errorLines())
            ksLog().error(line);
    return r.ok();
}

bool GitProject::cmdStashPopWithIndex(const QString &stash_id) {
    if (stash_id.isEmpty() || stash_id.startsWith(u'-')) {
        ksLog().error(ksFormat("not a stash: %r", stash_id));
        return false;
    }
    // In git's own words, which tell an index that cannot be restored from
    // any other failure.
    KsGitArgs args({QStringLiteral("stash"), QStringLiteral("pop"), QStringLiteral("--index"),
                    QStringLiteral("--quiet"), stash_id});
    debug(ksFormat("cmdStashPopWithIndex: %r", repo().commandLine(args)));
    KsGitResult r = repo().run(args, kParsed);
    debug(ksFormat("%s stash apply --index %s -> rc %d", repo().program(), stash_id, r.exit_code));
    for (const QString &line : r.outputLines())
        ksLog().info(line);
    if (r.ok())
        return true;
    // git gives up on such a stash before it touches anything.
    if (QString::fromUtf8(r.error_output).contains(QLatin1String("Try without --index"), Qt::CaseInsensitive)) {
        ksLog().info(T_("The staged changes of the stash cannot be restored as staged: the staging was not kept"));
        // The result of the plain pop becomes the answer, so the caller gets true although the
        // staging is lost; the log line above is the only sign of that.
        return cmdStashPop(stash_id);
    }
    for (const QString &line : r.errorLines())
        ksLog().error(line);
    return false;
}

// Turns a commit id into its present "stash@{n}" name. The id must be the full hash, since whole
// lines are compared. No value comes back for an empty id, a failed run or an id not on the list.
// The name holds only until the list next changes, so use it at once.
std::optional<QString> GitProject::stashRefOfCommit(const QString &commit_id) const {
    KsGitResult r = repo().run(
        KsGitArgs({QStringLiteral("stash"), QStringLiteral("list"), QStringLiteral("--format=%H")}), kParsed);
    if (!r.ok() || commit_id.isEmpty())
        return std::nullopt;
    const QStringList ids = QString::fromUtf8(r.output).split(u'\n', Qt::SkipEmptyParts);
    // git lists the newest stash first, so the position is the stash number: an id on the third
    // line has n = 2 and gives "stash@{2}".
    const qsizetype n = ids.indexOf(commit_id.trimmed().toLower());
    if (n < 0)
        return std::nullopt;
    return ksFormat("stash@{%d}", n);
}

bool GitProject::cmdStashPopCommit(const QString &commit_id) {
    // The list may have moved since the caller read it (a pull stashes too):
    // the entry is found again by its commit.
    const std::optional<QString> ref = stashRefOfCommit(commit_id);
    if (!ref) {
        ksLog().error(ksFormat(T_("The stash %s is no longer on the stash list"), commit_id));
        return false;
    }
    return cmdStashPop(*ref);
}

// Splits each line at its first two ": " only, so later ones stay in the message. "stash@{1}: On
// dev: tidy: all" gives the id "stash@{1}", the branch "dev" and the message "tidy: all". A line
// without a separator becomes an id alone, and blank lines give no entry.
std::vector<KsGitStashInfo> ksGitParseStashList(const QString &output) {
    std::vector<KsGitStashInfo> out;
    static const QString sep = QStringLiteral(": ");
    for (const QString &raw : output.split(u'\n')) {
        QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        KsGitStashInfo info;
        qsizetype first = line.indexOf(sep);
        if (first < 0) {
            info.stash_id = line;
            out.push_back(info);
            continue;
        }
        info.stash_id = line.left(first);
        QString rest = line.mid(first + sep.size());
        qsizetype second = rest.indexOf(sep);
        // With one separator only, the rest is the message.
        if (second < 0) {
            info.stash_message = rest;
            out.push_back(info);
            continue;
        }
        QString branch = rest.left(second);
        info.stash_message = rest.mid(second + sep.size());
        // The 7 and the 3 are the lengths of "WIP on " and "On ". A label with neither prefix is
        // kept whole as the branch.
        if (branch.startsWith(QLatin1String("WIP on ")))
            branch = branch.mid(7);
        else if (branch.startsWith(QLatin1String("On ")))
            branch = branch.mid(3);
        info.stash_branch = branch;
        out.push_back(info);
    }
    return out;
}

// Adds to the parsed lines the commit id of each stash. That id stays the same while the numbers
// shift, and cmdStashPopCommit can later find the entry by it. A failed run is logged and gives an
// empty list.
std::vector<KsGitStashInfo> GitProject::cmdStashList() {
    // git's own list lines ("%gd: %gs"), each after its commit id and a tab.
    KsGitResult r = repo().run(
        KsGitArgs({QStringLiteral("stash"), QStringLiteral("list"), QStringLiteral("--format=%H%x09%gd: %gs")}),
        kParsed);
    debug(ksFormat("%s stash list -> rc %d", repo().program(), r.exit_code));
    if (!r.ok()) {
        for (const QString &line : r.errorLines())
            ksLog().error(line);
        return {};
    }
    std::vector<KsGitStashInfo> out;
    for (const QString &line : QString::fromUtf8(r.output).split(u'\n', Qt::SkipEmptyParts)) {
        // The id before the first tab is plain hex, so tabs in the message cannot move the split.
        const qsizetype tab = line.indexOf(u'\t');
        std::vector<KsGitStashInfo> parsed = ksGitParseStashList(tab < 0 ? line : line.mid(tab + 1));
        if (parsed.empty())
            continue;
        if (tab > 0)
            parsed.front().stash_commit = line.left(tab).trimmed();
        out.push_back(parsed.front());
    }
    return out;
}

// Gives the full id, or an empty string when the name does not resolve, for example "HEAD^" on the
// first commit. The methods that run after a cancel compare these strings.
QString GitProject::cmdRevision(const QString &name) const {
    KsGitResult r = repo().run(
        KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--quiet"), QStringLiteral("--verify"), name}), kParsed);
    return r.ok() ? QString::fromUtf8(r.output).trimmed() : QString();
}

// A commit counts as its own ancestor, so HEAD itself gives true. An unknown commit gives false,
// just like one outside HEAD's history.
bool GitProject::headContains(const QString &commit) const {
    return repo()
        .run(KsGitArgs({QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), commit, QStringLiteral("HEAD")}),
             kParsed)
        .ok();
}

KsCancelToken::Outcome GitProject::afterCancelledCommit(const QString &head_before,
                                                        std::optional<KsGitCommit> &commit) const {
    const QString head = cmdRevision(QStringLiteral("HEAD"));
    // The commit landed only if HEAD moved and its first parent is the old HEAD. For a first
    // commit head_before is empty, and so is the lookup of "HEAD^", so the comparison holds there
    // too. The commit argument is filled in only for Landed.
    if (head.isEmpty() || head == head_before || cmdRevision(QStringLiteral("HEAD^")) != head_before)
        return KsCancelToken::Outcome::Unchanged;
    commit = getHeadCommit();
    return KsCancelToken::Outcome::Landed;
}

// Compares the newest stash with the one known before the save. If a new one is there, git may
// have been stopped between writing it and clearing the working tree, so the reset is run here to
// finish the job.
KsCancelToken::Outcome GitProject::afterCancelledStashSave(const QString &stash_before,
                                                           const KsCancelTokenPtr &token) {
    const QString stash = cmdRevision(QStringLiteral("refs/stash"));
    if (stash.isEmpty() || stash == stash_before)
        return KsCancelToken::Outcome::Unchanged;
    // The stash holds every change of a tracked file: the reset is git's own
    // last step.
    const QString ref = QStringLiteral("stash@{0}");
    // Named so that it lives until the method returns; a temporary would be destroyed before the
    // reset begins.
    const KsRecoveryStep step =
        ksGitMoveWork(token, {ksFormat(T_("The local changes are in %s (%s)"), ref, stash)},
                      ksFormat(T_("resetting the working tree after stashing the local changes in %s (%s)"), ref, stash),
                      QStringLiteral("\"git reset --hard --no-recurse-submodules\""));
    resetAsTheStashDoes();
    return KsCancelToken::Outcome::Landed;
}

// Discards the index and all changes to tracked files, so call it only once a stash holds them.
// Untracked files and the working trees of submodules are left alone.
void GitProject::resetAsTheStashDoes() const {
    repo().run(KsGitArgs({QStringLiteral("reset"), QStringLiteral("--hard"), QStringLiteral("--quiet"),
                          QStringLiteral("--no-recurse-submodules")}));
}

namespace {

QStringList zList(const QByteArray &output) {
    QStringList names;
    // With -z a NUL follows each name, so "a\0b\0" splits into "a", "b" and an empty piece, which
    // is dropped.
    for (const QByteArray &name : output.split('\0'))
        if (!name.isEmpty())
            names.append(QString::fromUtf8(name));
    return names;
}

}  // namespace

// Records the state that afterCancelledStashPop returns to, so it must run before the pop starts.
GitProject::StashPopStart GitProject::stashPopStart(const QString &commit) const {
    StashPopStart start;
    start.commit = commit;
    const KsGitRunner &runner = repo();
    // write-tree saves the index as a tree object. It fails while entries are unmerged; index_tree
    // then stays empty and the undo leaves the index as it is.
    const KsGitResult tree = runner.run(KsGitArgs({QStringLiteral("write-tree")}), kParsed);
    if (tree.ok())
        start.index_tree = QString::fromUtf8(tree.output).trimmed();
    // A rename is both its names: the old one is what the pop removes.
    start.touched = zList(runner
                              .run(KsGitArgs({QStringLiteral("diff"), QStringLiteral("--name-only"),
                                              QStringLiteral("--no-renames"), QStringLiteral("-z"),
                                              commit + QStringLiteral("^1"), commit}),
                                   kParsed)
                              .output);
    // Needed before the last diff: with no path after "--" git would list every changed file, not
    // none.
    if (start.touched.isEmpty())
        return start;
    for (const QString &path : start.touched)
        if (QFileInfo::exists(runner.workDir() + u'/' + path))
            start.existed.insert(path);
    // Of the touched paths, these already differ from the index before the pop, so they hold edits
    // that the undo must not overwrite.
    QStringList args{QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("--no-renames"),
                     QStringLiteral("-z"), QStringLiteral("--")};
    args += start.touched;
    for (const QString &path : zList(runner.run(KsGitArgs(args), kParsed).output))
        start.changed.insert(path);
    return start;
}

// git drops the entry only after a successful apply, so a missing entry means that the pop
// finished. Otherwise the touched paths are put back. With a, b and c touched, a and b there
// before and b already edited, c is removed, b is left alone and a is checked out.
KsCancelToken::Outcome GitProject::afterCancelledStashPop(const StashPopStart &start, const KsCancelTokenPtr &token) {
    const std::optional<QString> ref = stashRefOfCommit(start.commit);
    if (!ref)
        return KsCancelToken::Outcome::Landed;
    // What the apply wrote is in the stash still: undoing it loses nothing.
    const KsRecoveryStep step = ksGitMoveWork(
        token, {ksFormat(T_("The changes of %s (%s) stay on the stash list while its apply is undone"), *ref, start.commit)},
        ksFormat(T_("undoing the apply of %s (%s)"), *ref, start.commit), {});
    const KsGitRunner &runner = repo();
    m_stale_index = true;
    // The index goes first, because the checkout below copies its files from it.
    if (!start.index_tree.isEmpty())
        runner.run(KsGitArgs({QStringLiteral("read-tree"), start.index_tree}), kParsed);
    QStringList undo;
    for (const QString &path : start.touched) {
        if (start.changed.contains(path))
            continue;
        // A path that was absent before can only come from the apply and is removed; if the apply
        // never got to it, the remove simply finds nothing.
        if (start.existed.contains(path))
            undo.append(path);
        else
            QFile::remove(runner.workDir() + u'/' + path);
    }
    if (!undo.isEmpty()) {
        // git checkout refuses the whole command when one path is unknown to the index, so
        // ls-files first narrows the list to tracked paths. An untracked file that existed before
        // is therefore not touched.
        QStringList args{QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--")};
        args += undo;
        const QStringList tracked = zList(runner.run(KsGitArgs(args), kParsed).output);
        if (!tracked.isEmpty()) {
            QStringList checkout{QStringLiteral("checkout"), QStringLiteral("--")};
            checkout += tracked;
            runner.run(KsGitArgs(checkout));
        }
    }
    return KsCancelToken::Outcome::Unchanged;
}
