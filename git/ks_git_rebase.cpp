#include "git/ks_git_rebase.h"

#include "foundation/ks_cancel.h"

#include "git/ks_git_project.h"
#include "git/ks_git_work_move.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <mutex>

namespace {

const KsGitRunOptions kParsed{.scan = false, .parsed = true, .input = {}};

bool on(const KsDebugOption *debug) { return debug && debug->isEnabled(); }

// The file's lines without their line ends, for the debug log.
QStringList fileLines(const QString &filename) {
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// Replaces the whole content; the answer for git.
std::pair<int, QString> replaceFile(const QString &filename, const QString &text) {
    QFile file(filename);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        return {1, ksFormat("Cannot write %r - %s", filename, file.errorString())};
    return {0, QString()};
}

QStringList outputLines(const QByteArray &bytes) {
    QString text = QString::fromUtf8(bytes);
    text.remove(u'\r');
    if (text.isEmpty())
        return {};
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

// Removes both handlers when the rebase ends, also by a failure.
struct UnregisterOnExit {
    KsGitCallbackServer &server;
    ~UnregisterOnExit() {
        server.setCallbackRebaseSequenceHandler(nullptr);
        server.setCallbackRebaseEditorHandler(nullptr);
    }
};

// None when the commands name exactly the commits from commit_id to HEAD,
// the newest one last; else why the rebase must not start.
std::optional<QString> staleHistoryRefusal(const KsGitRunner &runner, const QString &commit_id,
                                           const std::vector<QStringList> &all_rebase_commands) {
    const QString reload = T_("The history shown is no longer that of the branch: reload the history and try again");
    KsGitResult head = runner.run(KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                             QStringLiteral("--quiet"), QStringLiteral("HEAD")}),
                                  kParsed);
    KsGitResult range =
        runner.run(KsGitArgs({QStringLiteral("rev-list"), commit_id + QStringLiteral("^1..HEAD")}), kParsed);
    if (!head.ok() || !range.ok())
        return reload;
    QStringList listed;
    for (const QString &line : outputLines(range.output))
        listed.append(line.trimmed().toLower());
    QStringList named;
    for (const QStringList &command : all_rebase_commands)
        named.append(command.value(1).toLower());
    if (named.isEmpty() || named.back() != QString::fromUtf8(head.output).trimmed().toLower())
        return reload;
    listed.sort();
    named.sort();
    if (listed != named)
        return reload;
    return std::nullopt;
}

// The folder of the rebase git has under way in the working copy, or empty.
QString rebaseFolder(const KsGitRunner &runner) {
    KsGitResult where = runner.runOrThrow(
        KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("rebase-merge"),
                   QStringLiteral("--git-path"), QStringLiteral("rebase-apply")}),
        kParsed);
    for (const QString &path : outputLines(where.output)) {
        QString full = QDir::isAbsolutePath(path) ? path : runner.workDir() + u'/' + path;
        if (QFileInfo::exists(full))
            return full;
    }
    return {};
}

bool rebaseUnderWay(const KsGitRunner &runner) { return !rebaseFolder(runner).isEmpty(); }

// A state file of the rebase, its first line.
QString rebaseState(const QString &folder, const char *name) {
    return fileLines(folder + u'/' + QLatin1String(name)).value(0).trimmed();
}

QSet<QByteArray> changedNames(const KsGitRunner &runner, QStringList args) {
    args.prepend(QStringLiteral("diff"));
    args << QStringLiteral("--name-only") << QStringLiteral("-z");
    const KsGitResult r = runner.run(KsGitArgs(args), kParsed);
    QSet<QByteArray> names;
    for (const QByteArray &name : r.output.split('\0'))
        if (!name.isEmpty())
            names.insert(name);
    return names;
}

// The abort after a failed rebase resets the working tree, so it runs only
// once nothing made while the rebase ran can be lost. The rebase itself
// leaves its changes in the index and in the files it could not merge, on
// a detached HEAD: any other change of a tracked file, or changes on a
// HEAD that is back on a branch, are someone else's. Those are stashed
// first; when they cannot be (files not merged), the rebase is left
// stopped. True when the abort may run; lines says what was done, stashed
// names the stash made.
bool workKeptForAbort(const KsGitRunner &runner, QStringList &lines, QString &stashed) {
    const QSet<QByteArray> unmerged = changedNames(runner, {QStringLiteral("--diff-filter=U")});
    const QSet<QByteArray> unstaged = changedNames(runner, {});
    const bool on_branch =
        runner.run(KsGitArgs({QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("HEAD")}), kParsed)
            .ok();
    const bool staged =
        !runner.run(KsGitArgs({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")}), kParsed)
             .ok();
    const bool others_work = !(unstaged - unmerged).isEmpty() || (on_branch && (staged || !unstaged.isEmpty()));
    if (!others_work)
        return true;
    const QString label = QStringLiteral("changes made while a rebase ran");
    if (unmerged.isEmpty()) {
        const KsGitResult created =
            runner.run(KsGitArgs({QStringLiteral("stash"), QStringLiteral("create"), label}), kParsed);
        const QString stash = QString::fromUtf8(created.output).trimmed();
        if (created.ok() && !stash.isEmpty() &&
            runner
                .run(KsGitArgs({QStringLiteral("stash"), QStringLiteral("store"), QStringLiteral("-m"), label, stash}),
                     kParsed)
                .ok()) {
            lines << ksFormat(T_("The changes made while the rebase ran are kept in the stash \"%s\""), label);
            stashed = stash;
            return true;
        }
    }
    lines << ksFormat(T_("The rebase was not aborted, so that the changes made while it ran are kept: finish it "
                         "with \"git rebase --continue\" or \"git rebase --abort\" in %s"),
                      runner.workDir());
    return false;
}

}  // namespace

bool ksGitAbortStoppedRebase(const KsGitRunner &runner, const KsCancelTokenPtr &token, QStringList &lines) {
    const QString folder = rebaseFolder(runner);
    QString stashed;
    if (folder.isEmpty() || !workKeptForAbort(runner, lines, stashed))
        return false;
    // The branch keeps its commits until the abort has put HEAD back on it.
    static const QString heads = QStringLiteral("refs/heads/");
    const QString head_name = rebaseState(folder, "head-name");
    const QString branch = head_name.startsWith(heads) ? head_name.mid(heads.size()) : head_name;
    QStringList where;
    if (const QString orig = rebaseState(folder, "orig-head"); !orig.isEmpty())
        where << ksFormat(T_("The commits of %s stay at %s until the rebase is undone"), branch, orig);
    if (!stashed.isEmpty())
        where << ksFormat(T_("The changes made while the rebase ran are in %s (%s)"), QStringLiteral("stash@{0}"),
                          stashed);
    const KsRecoveryStep step = ksGitMoveWork(token, where, ksFormat(T_("undoing the rebase of %s"), branch),
                                              QStringLiteral("\"git rebase --abort\""));
    return runner.run(KsGitArgs({QStringLiteral("rebase"), QStringLiteral("--abort")})).ok();
}

QStringList ksGitUnmergedPaths(const KsGitRunner &runner) {
    QStringList paths;
    for (const QByteArray &name : changedNames(runner, {QStringLiteral("--diff-filter=U")}))
        paths.append(QString::fromUtf8(name));
    paths.sort();
    return paths;
}

namespace {

std::mutex &marksMutex() {
    static std::mutex mutex;
    return mutex;
}

QHash<QString, int> &marks() {
    static QHash<QString, int> running;
    return running;
}

QString markKey(const QString &root) { return QDir::cleanPath(QDir::fromNativeSeparators(root)); }

}  // namespace

KsGitRebaseMark::KsGitRebaseMark(const QString &root) : m_root(markKey(root)) {
    std::lock_guard lock(marksMutex());
    ++marks()[m_root];
}

KsGitRebaseMark::~KsGitRebaseMark() {
    std::lock_guard lock(marksMutex());
    auto it = marks().find(m_root);
    if (it != marks().end() && --it.value() <= 0)
        marks().erase(it);
}

bool ksGitRebaseRunning(const QString &root) {
    std::lock_guard lock(marksMutex());
    return marks().contains(markKey(root));
}

QString ksGitRebaseTodoText(const std::vector<QStringList> &all_rebase_commands) {
    QString text;
    for (const QStringList &command : all_rebase_commands) {
        QStringList words = command;
        // A line break inside a word would start a todo command of its own.
        for (QString &word : words) {
            word.replace(u'\r', u' ');
            word.replace(u'\n', u' ');
        }
        text += words.join(u' ') + u'\n';
    }
    return text;
}

KsGitEditorHandler ksGitRebaseSequenceHandler(QString todo_text, const KsDebugOption *debug) {
    return [todo_text = std::move(todo_text), debug](const QString &filename) {
        if (on(debug))
            for (const QString &line : fileLines(filename))
                (*debug)(ksFormat("Old Rebase: %r", line));
        auto reply = replaceFile(filename, todo_text);
        if (on(debug))
            for (const QString &line : todo_text.split(u'\n', Qt::SkipEmptyParts))
                (*debug)(ksFormat("New Rebase: %r", line));
        return reply;
    };
}

KsGitEditorHandler ksGitRebaseEditorHandler(std::optional<QString> new_commit_message, const KsDebugOption *debug) {
    if (!new_commit_message)
        return [](const QString &filename) {
            return std::pair<int, QString>(1, ksFormat("Unexpected callback with %r", filename));
        };
    return [message = *new_commit_message, debug](const QString &filename) {
        if (on(debug))
            for (const QString &line : fileLines(filename))
                (*debug)(ksFormat("Old Commit Message: %r", line));
        auto reply = replaceFile(filename, message);
        if (on(debug))
            for (const QString &line : message.split(u'\n'))
                (*debug)(ksFormat("New Commit Message: %r", line));
        return reply;
    };
}

KsGitRebaseResult GitProject::cmdRebase(const QString &commit_id, const std::vector<QStringList> &all_rebase_commands,
                                        const std::optional<QString> &new_commit_message) {
    const QByteArray id = commit_id.toLatin1();
    bool hex = (id.size() == 40 || id.size() == 64);
    for (char c : id)
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (!hex)
        throw KsError(ksFormat("not a commit id: %r", commit_id));

    // Without the callback program as git's editors, git would start an
    // editor of its own that nobody can answer.
    const KsGitRunner &runner = repo();
    KsGitCallbackServer *server = m_setup.callback_server ? m_setup.callback_server : ksGitCallbackServer();
    if (!server || !runner.extraEnvironment().contains(QStringLiteral("GIT_SEQUENCE_EDITOR")) ||
        !runner.extraEnvironment().contains(QStringLiteral("GIT_EDITOR")))
        return {1, {}, {T_("Cannot rebase: the git callback program is not running")}, {}};

    // A rebase that is already under way is the user's: starting another
    // would fail, and the abort after it would throw away theirs.
    if (rebaseUnderWay(runner))
        return {1, {}, {T_("Cannot rebase: a rebase is already in progress")}, {}};

    // The todo list takes the place of git's own, so a commit that it does
    // not name is dropped: one made or pulled after the caller read the
    // history would be lost without a word.
    if (std::optional<QString> refusal = staleHistoryRefusal(runner, commit_id, all_rebase_commands))
        return {1, {}, {*refusal}, {}};

    KsGitRebaseResult result;
    {
        UnregisterOnExit unregister{*server};
        server->setCallbackRebaseSequenceHandler(
            ksGitRebaseSequenceHandler(ksGitRebaseTodoText(all_rebase_commands), m_setup.debug_project));
        server->setCallbackRebaseEditorHandler(ksGitRebaseEditorHandler(new_commit_message, m_setup.debug_project));
        // The message is the user's as written, as a commit from the commit
        // window takes it: git's default for an edited message would drop
        // every line that starts with "#".
        KsGitResult r;
        try {
            r = runner.run(
                KsGitArgs({QStringLiteral("-c"), QStringLiteral("commit.cleanup=whitespace"), QStringLiteral("rebase"),
                           QStringLiteral("--interactive"), commit_id + QStringLiteral("^1")}));
        } catch (const KsCancelledError &) {
            result.cancelled = std::current_exception();
            r.exit_code = 1;
        }
        debug(ksFormat("%s rebase --interactive %s -> rc %d", runner.program(), commit_id, r.exit_code));
        result.exit_code = r.exit_code;
        result.output_lines = outputLines(r.output);
        result.error_lines = outputLines(r.error_output);
        // A cancelled rebase is undone as a failed one: the tidying runs
        // under no token, and a quit that cuts it names it on the rebase's.
        const KsCancelTokenPtr token = ksCurrentCancelToken();
        const KsCancelScope uncancelled(nullptr);
        if (r.exit_code != 0)
            ksGitAbortStoppedRebase(runner, token, result.error_lines);
    }
    return result;
}
