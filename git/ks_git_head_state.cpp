/*
 * Works out the state of a repository's HEAD from a few overlapping git commands. The reader's
 * constructor starts the branch query and one table of the local branches; finish() collects them
 * and takes the upstream details from the current branch's row, or starts further queries when no
 * row fits. The functions in ks_git_head only build arguments or read a result, so they run
 * nothing themselves. A finished state goes into the cell under the ticket taken before its
 * reading began.
 */
#include "git/ks_git_head_state.h"

#include "git/ks_git_first_line.h"

#include "foundation/ks_checked_number.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

const KsGitRunOptions kParsed{.scan = false, .parsed = true, .input = {}};
const QString kHeads = QStringLiteral("refs/heads/");

}  // namespace

namespace ks_git_head {

// With --quiet, git fails without a message when HEAD is detached; branchName() reads that failure
// as "no branch".
KsGitArgs branchArgs() {
    return KsGitArgs({QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"), QStringLiteral("HEAD")});
}

KsGitArgs branchNamesArgs() {
    return KsGitArgs({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"), kHeads});
}

// The exit code is the answer: on a branch without commits HEAD does not resolve, and --verify
// fails.
KsGitArgs hasCommitsArgs() {
    return KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                      QStringLiteral("HEAD^{commit}")});
}

KsGitArgs trackingArgs() {
    return KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                      QStringLiteral("--symbolic-full-name"), QStringLiteral("@{upstream}")});
}

KsGitArgs aheadArgs() {
    // Counts the commits reachable from HEAD but not from its upstream. Without an upstream the
    // command fails, which ahead() takes as not ahead.
    return KsGitArgs({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD"),
                      QStringLiteral("--not"), QStringLiteral("@{upstream}")},
                     {});
}

QString branchName(const KsGitResult &branch) {
    const QString ref = ksGitFirstOutputLine(branch.output);
    // Only the prefix is cut, so "refs/heads/fix/a" gives "fix/a" with its slash.
    if (branch.ok() && ref.startsWith(kHeads))
        return ref.mid(kHeads.size());
    // Detached: no branch; the name stands for HEAD itself.
    return QStringLiteral("HEAD");
}

QStringList branchNames(const KsGitResult &names, const QString &current) {
    QStringList out;
    for (const QString &line : QString::fromUtf8(names.output).split(u'\n'))
        if (line.startsWith(kHeads))
            out.append(line.mid(kHeads.size()));
    std::sort(out.begin(), out.end());
    // A detached HEAD or a branch without commits has no ref in the list. Its name is put in after
    // the sort, or it would not stay first.
    if (!out.contains(current))
        out.prepend(current);
    return out;
}

std::optional<QString> trackingName(const KsGitResult &tracking) {
    const QString name = ksGitFirstOutputLine(tracking.output);
    if (!tracking.ok() || name.isEmpty())
        return std::nullopt;
    return name;
}

bool ahead(const KsGitResult &count) {
    return count.ok() && ksParseDecimal<qint64>(ksGitFirstOutputLine(count.output)).value_or(0) > 0;
}

}  // namespace ks_git_head

namespace {

// One line per local branch: its name, the branch it refers to when it is a
// symbolic one, and its upstream as the branch's configuration names it
// (full, short and its remote) with how far apart the two are ("gone": the
// remote-tracking ref is missing).
KsGitArgs branchTableArgs() {
    return KsGitArgs({QStringLiteral("for-each-ref"),
                      QStringLiteral("--format=%(refname)%00%(symref)%00%(upstream)%00%(upstream:short)%00%(upstream:"
                                     "remotename)%00%(upstream:track,nobracket)"),
                      kHeads});
}
// Must equal the number of placeholders in the format above: finish() skips lines with another
// count.
constexpr qsizetype kBranchFields = 6;

struct BranchRow {
    QString symref;
    QString upstream_ref;
    QString upstream;
    QString remote;
    QString track;
};

}  // namespace

// The runner is held by reference and used again in finish(), so it must outlive the reader. The
// order of the three --git-path names is the order finish() looks them up by index.
KsGitHeadReader::KsGitHeadReader(const KsGitRunner &runner, const QString &own_git_dir)
    : m_runner(runner), m_git_dir(own_git_dir) {
    m_branch = runner.start(ks_git_head::branchArgs(), kParsed);
    m_names = runner.start(branchTableArgs(), kParsed);
    if (m_git_dir.isEmpty())
        m_paths = runner.start(
            KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("rebase-merge"),
                       QStringLiteral("--git-path"), QStringLiteral("rebase-apply"), QStringLiteral("--git-path"),
                       QStringLiteral("MERGE_HEAD")}),
            kParsed);
}

KsGitHeadState KsGitHeadReader::finish() {
    using namespace ks_git_head;
    KsGitHeadState state;
    const KsGitResult branch = m_runner.finish(m_branch);
    state.branch_name = branchName(branch);
    // Asked separately because branchName() gives "HEAD" for a detached HEAD, and a local branch
    // could bear that very name.
    const bool on_branch = branch.ok() && ksGitFirstOutputLine(branch.output).startsWith(kHeads);

    KsGitResult table = m_runner.finish(m_names);
    QHash<QString, BranchRow> rows;
    QByteArray names_output;
    for (const QByteArray &line : table.output.split('\n')) {
        const QList<QByteArray> fields = line.split('\0');
        // Also drops the empty piece after the last line end, which has one field.
        if (fields.size() != kBranchFields)
            continue;
        // Rebuilds the plain list of full names, so that branchNames() can read it like the output
        // of branchNamesArgs().
        names_output += fields[0] + '\n';
        rows.insert(QString::fromUtf8(fields[0]),
                    {QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2]), QString::fromUtf8(fields[3]),
                     QString::fromUtf8(fields[4]), QString::fromUtf8(fields[5])});
    }
    table.output = names_output;
    state.all_branch_names = branchNames(table, state.branch_name);

    auto row = rows.constFind(kHeads + state.branch_name);
    if (on_branch && row != rows.constEnd() && row->symref.isEmpty()) {
        // A branch that is listed has a commit. Its upstream may have no
        // remote-tracking ref yet: the first push makes it.
        state.has_commits = true;
        if (!row->upstream.isEmpty()) {
            state.tracking_branch_name = row->upstream;
            state.tracking_ref = row->upstream_ref;
            state.tracking_remote = row->remote;
            state.tracking_ref_missing = row->track == QLatin1String("gone");
            // The track text is "ahead 2", "ahead 2, behind 1", "behind 1", "gone" or empty; the
            // first two and "gone" leave something to push.
            state.can_push = state.tracking_ref_missing || row->track.startsWith(QLatin1String("ahead "));
        }
    } else {
        // Detached, or a branch without commits: what the queries ask.
        KsGitPending commit = m_runner.start(hasCommitsArgs(), kParsed);
        // The three runs are started before the first is waited for, so they overlap.
        KsGitPending tracking = m_runner.start(trackingArgs(), kParsed);
        KsGitPending ahead_run = m_runner.start(aheadArgs(), kParsed);
        state.has_commits = m_runner.finish(commit).ok();
        state.tracking_branch_name = trackingName(m_runner.finish(tracking));
        const bool ahead_of_upstream = ahead(m_runner.finish(ahead_run));
        state.can_push = state.has_commits && state.tracking_branch_name && ahead_of_upstream;
    }

    QStringList paths;
    if (m_paths) {
        const KsGitResult where = m_runner.finish(*m_paths);
        if (where.ok())
            paths = where.outputLines();
    } else {
        for (const char *name : {"rebase-merge", "rebase-apply", "MERGE_HEAD"})
            paths.append(m_git_dir + u'/' + QLatin1String(name));
    }
    auto exists = [&](qsizetype i) {
        // The list is empty when git could not name the paths; both operations then count as not
        // under way.
        if (i >= paths.size())
            return false;
        const QString &path = paths[i];
        // git may name a path relative to the folder it ran in, which need not be this process's
        // current folder.
        return QFileInfo::exists(QDir::isAbsolutePath(path) ? path : m_runner.workDir() + u'/' + path);
    };
    // A rebase keeps its state in one folder or the other, depending on the backend git uses for
    // it.
    state.rebase_in_progress = exists(0) || exists(1);
    state.merge_in_progress = exists(2);
    return state;
}

// Starts with an empty state, so state() gives no null pointer before the first publish.
KsGitHeadCell::KsGitHeadCell() : m_state(std::make_shared<const KsGitHeadState>()) {}

quint64 KsGitHeadCell::ticket() {
    std::lock_guard lock(m_mutex);
    return ++m_issued;
}

void KsGitHeadCell::publish(quint64 ticket, KsGitHeadState state) {
    auto shared = std::make_shared<const KsGitHeadState>(std::move(state));
    std::lock_guard lock(m_mutex);
    // With tickets 1 and 2 taken, if 2 publishes first, m_published is 2 and the late 1 is
    // dropped. The first ticket is 1, so it passes the initial 0.
    if (ticket <= m_published)
        return;
    m_published = ticket;
    m_state = std::move(shared);
}

KsGitHeadStatePtr KsGitHeadCell::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}
