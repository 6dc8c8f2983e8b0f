/*
 * Reads histories into plain records and answers what the two tables show in each cell. The static
 * loaders fill a contents record from git and touch no model, so they can run on a worker; the
 * finished record is swapped into the model afterwards. Texts and colours then come from that
 * record by lookups on the commit id, without asking git while painting. The tag map can also be
 * replaced alone.
 */
#include "git/ks_git_log_history_models.h"

#include "git/ks_git_project.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_format.h"

namespace {

// The tags and unpushed commits that go with every history.
void addRepositoryState(KsGitLogHistoryContents &contents, const GitProject &git_project) {
    // Both loaders call this after reading the commits. It covers the whole repository, so ids can
    // turn up here that have no row in a file history or a limited one.
    contents.all_tags_by_id = git_project.cmdTagsForRepository();
    for (const KsGitCommit &commit : git_project.getUnpushedCommits())
        contents.all_unpushed_commit_ids.insert(commit.id);
}

}  // namespace

KsGitLogHistoryModel::KsGitLogHistoryModel(KsScmApp *app, QObject *parent)
    : KsScmCommitLogModel(app, U_("Commit ID"), parent) {
    debugLog = ksLogHistoryDebug(app);
    m_unpushed_brush = QBrush(ksReadableOnRows(QColor(192, 0, 192)));
}

KsGitLogHistoryContents KsGitLogHistoryModel::loadCommitLogForRepository(
    const KsGitProgressCallback &progress_callback, const GitProject &git_project, std::optional<int> limit,
    std::optional<double> since, std::optional<double> until, const std::optional<QString> &rev, const QString &path) {
    KsGitLogHistoryContents contents;
    contents.all_commit_nodes =
        git_project.cmdCommitLogForRepository(progress_callback, limit, since, until, rev, path);
    addRepositoryState(contents, git_project);
    return contents;
}

KsGitLogHistoryContents KsGitLogHistoryModel::loadCommitLogForFile(const KsGitProgressCallback &progress_callback,
                                                                   const GitProject &git_project,
                                                                   const QString &filename, std::optional<int> limit,
                                                                   std::optional<double> since,
                                                                   std::optional<double> until,
                                                                   const std::optional<QString> &rev) {
    KsGitLogHistoryContents contents;
    contents.all_commit_nodes = git_project.cmdCommitLogForFile(progress_callback, filename, limit, since, until, rev);
    addRepositoryState(contents, git_project);
    return contents;
}

// The new map replaces the old one rather than being merged into it, so a tag deleted meanwhile
// goes too. Commits and unpushed ids stay as loaded.
void KsGitLogHistoryModel::updateTags(QHash<QString, QString> tags_by_id) {
    resetWith([&] { m_contents.all_tags_by_id = std::move(tags_by_id); });
}

// The row is not checked here: callers pass one below the row count, as rebaseState does by
// filtering first.
bool KsGitLogHistoryModel::isCommitUnpushed(int row) const {
    return m_contents.all_unpushed_commit_ids.contains(commitForRow(row));
}

QString KsGitLogHistoryModel::cellText(const GitCommitLogNodePtr &node, int column) const {
    switch (column) {
    case col_author:
        return ksFormat("%s <%s>", node->commitAuthor(), node->commitAuthorEmail());
    case col_tag:
        // A commit without a tag gives an empty text, the default value() returns for a missing
        // key.
        return m_contents.all_tags_by_id.value(node->commitIdString());
    case col_message:
        return node->commitMessageHeadline();
    case col_commit_id:
        return node->commitIdString();
    default:
        return {};
    }
}

QVariant KsGitLogHistoryModel::cellLook(const GitCommitLogNodePtr &node, int column, int role) const {
    if (role != Qt::ForegroundRole)
        return {};
    // Tested before the unpushed state, so a tagged, unpushed commit gets the tag brush in the tag
    // column and the unpushed brush in the others.
    if (column == col_tag && m_contents.all_tags_by_id.contains(node->commitIdString()))
        return tagBrush();
    if (m_contents.all_unpushed_commit_ids.contains(node->commitIdString()))
        return m_unpushed_brush;
    return {};
}

KsGitChangedFilesModel::KsGitChangedFilesModel(KsScmApp *app, QObject *parent)
    : KsScmChangedFilesModel(app, parent), debugLog(ksLogHistoryDebug(app)) {}

QString KsGitChangedFilesModel::cellText(const KsGitFileChange &change, int column) const {
    switch (column) {
    case col_action:
        return change.action;
    case col_path:
        return change.path;
    case col_copyfrom:
        // Added, deleted and modified files keep this column empty; other actions show the old
        // path.
        if (change.action == u"A" || change.action == u"D" || change.action == u"M")
            return QString();
        return change.old_path;
    default:
        return {};
    }
}
