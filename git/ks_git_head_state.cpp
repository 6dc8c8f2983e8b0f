#include "git/ks_git_head_state.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

const KsGitRunOptions kParsed{.scan = false, .parsed = true, .input = {}};
const QString kHeads = QStringLiteral("refs/heads/");

QString firstLine(const QByteArray &output) {
    QString text = QString::fromUtf8(output);
    qsizetype nl = text.indexOf(u'\n');
    return (nl < 0 ? text : text.left(nl)).trimmed();
}

}  // namespace

namespace ks_git_head {

KsGitArgs branchArgs() { return KsGitArgs({QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"), QStringLiteral("HEAD")}); }

KsGitArgs branchNamesArgs() {
    return KsGitArgs({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"), kHeads});
}

KsGitArgs hasCommitsArgs() {
    return KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                      QStringLiteral("HEAD^{commit}")});
}

KsGitArgs trackingArgs() {
    return KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("--symbolic-full-name"),
                      QStringLiteral("@{upstream}")});
}

KsGitArgs aheadArgs() {
    return KsGitArgs({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD"), QStringLiteral("--not"),
                      QStringLiteral("@{upstream}")},
                     {});
}

QString branchName(const KsGitResult &branch) {
    const QString ref = firstLine(branch.output);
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
    if (!out.contains(current))
        out.prepend(current);
    return out;
}

std::optional<QString> trackingName(const KsGitResult &tracking) {
    const QString name = firstLine(tracking.output);
    if (!tracking.ok() || name.isEmpty())
        return std::nullopt;
    return name;
}

bool ahead(const KsGitResult &count) { return count.ok() && firstLine(count.output).toInt() > 0; }

}  // namespace ks_git_head

KsGitHeadReader::KsGitHeadReader(const KsGitRunner &runner, const QString &own_git_dir)
    : m_runner(runner), m_git_dir(own_git_dir) {
    using namespace ks_git_head;
    m_branch = runner.start(branchArgs(), kParsed);
    m_names = runner.start(branchNamesArgs(), kParsed);
    m_commit = runner.start(hasCommitsArgs(), kParsed);
    m_tracking = runner.start(trackingArgs(), kParsed);
    // Fails without a commit or an upstream, which then count as nothing
    // to push.
    m_ahead = runner.start(aheadArgs(), kParsed);
    if (m_git_dir.isEmpty())
        m_paths = runner.start(KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--git-path"),
                                          QStringLiteral("rebase-merge"), QStringLiteral("--git-path"),
                                          QStringLiteral("rebase-apply"), QStringLiteral("--git-path"),
                                          QStringLiteral("MERGE_HEAD")}),
                               kParsed);
}

KsGitHeadState KsGitHeadReader::finish() {
    using namespace ks_git_head;
    KsGitHeadState state;
    state.branch_name = branchName(m_runner.finish(m_branch));
    state.all_branch_names = branchNames(m_runner.finish(m_names), state.branch_name);
    state.has_commits = m_runner.finish(m_commit).ok();
    state.tracking_branch_name = trackingName(m_runner.finish(m_tracking));
    const bool ahead_of_upstream = ahead(m_runner.finish(m_ahead));
    state.can_push = state.has_commits && state.tracking_branch_name && ahead_of_upstream;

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
        if (i >= paths.size())
            return false;
        const QString &path = paths[i];
        return QFileInfo::exists(QDir::isAbsolutePath(path) ? path : m_runner.workDir() + u'/' + path);
    };
    state.rebase_in_progress = exists(0) || exists(1);
    state.merge_in_progress = exists(2);
    return state;
}

KsGitHeadCell::KsGitHeadCell() : m_state(std::make_shared<const KsGitHeadState>()) {}

quint64 KsGitHeadCell::ticket() {
    std::lock_guard lock(m_mutex);
    return ++m_issued;
}

void KsGitHeadCell::publish(quint64 ticket, KsGitHeadState state) {
    auto shared = std::make_shared<const KsGitHeadState>(std::move(state));
    std::lock_guard lock(m_mutex);
    if (ticket <= m_published)
        return;
    m_published = ticket;
    m_state = std::move(shared);
}

KsGitHeadStatePtr KsGitHeadCell::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}
