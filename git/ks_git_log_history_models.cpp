#include "git/ks_git_log_history_models.h"

#include "git/ks_git_project.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_format.h"

namespace {

const std::vector<const char *> kLogTitles{U_("Author"), U_("Date"), U_("Tag"), U_("Message"), U_("Commit ID")};


// The tags and unpushed commits that go with every history.
void addRepositoryState(KsGitLogHistoryContents &contents, const GitProject &git_project) {
    contents.all_tags_by_id = git_project.cmdTagsForRepository();
    for (const KsGitCommit &commit : git_project.getUnpushedCommits())
        contents.all_unpushed_commit_ids.insert(commit.id);
}

}  // namespace

KsGitLogHistoryModel::KsGitLogHistoryModel(KsScmApp *app, QObject *parent)
    : KsScmLogHistoryModelBase(app, kLogTitles, parent), debugLog(ksLogHistoryDebug(app)), m_app(app) {
    const bool dark = app && app->isDarkMode();
    m_tag_brush = QBrush(ksReadableOnRows(dark ? QColor(128, 128, 255) : QColor(0, 0, 255)));
    m_unpushed_brush = QBrush(ksReadableOnRows(QColor(192, 0, 192)));
}

KsGitLogHistoryContents KsGitLogHistoryModel::loadCommitLogForRepository(
    const KsGitProgressCallback &progress_callback, const GitProject &git_project, std::optional<int> limit,
    std::optional<double> since, std::optional<double> until, const std::optional<QString> &rev,
    const QString &path) {
    KsGitLogHistoryContents contents;
    contents.all_commit_nodes = git_project.cmdCommitLogForRepository(progress_callback, limit, since, until, rev, path);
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

void KsGitLogHistoryModel::setContents(KsGitLogHistoryContents contents) {
    resetWith([&] { m_contents = std::move(contents); });
    if (debugLog && debugLog->isEnabled())
        (*debugLog)(ksFormat("KsGitLogHistoryModel loaded %d commits", rowCount()));
}

void KsGitLogHistoryModel::updateTags(const GitProject &git_project) {
    QHash<QString, QString> tags = git_project.cmdTagsForRepository();
    resetWith([&] { m_contents.all_tags_by_id = std::move(tags); });
}

bool KsGitLogHistoryModel::isCommitUnpushed(int row) const {
    return m_contents.all_unpushed_commit_ids.contains(commitForRow(row));
}

QString KsGitLogHistoryModel::dateStringForRow(int row) const {
    return m_app->formatDatetime(commitNode(row)->commitDate());
}

int KsGitLogHistoryModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_contents.all_commit_nodes.size());
}

QVariant KsGitLogHistoryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const GitCommitLogNodePtr &node = commitNode(index.row());
    switch (role) {
    case Qt::UserRole:
        return QVariant::fromValue(node);
    case Qt::DisplayRole:
        switch (index.column()) {
        case col_author:
            return ksFormat("%s <%s>", node->commitAuthor(), node->commitAuthorEmail());
        case col_date:
            return dateStringForRow(index.row());
        case col_tag:
            return m_contents.all_tags_by_id.value(node->commitIdString());
        case col_message:
            return node->commitMessageHeadline();
        case col_commit_id:
            return node->commitIdString();
        default:
            return {};
        }
    case Qt::ForegroundRole:
        if (index.column() == col_tag && m_contents.all_tags_by_id.contains(node->commitIdString()))
            return m_tag_brush;
        if (m_contents.all_unpushed_commit_ids.contains(node->commitIdString()))
            return m_unpushed_brush;
        return {};
    default:
        return {};
    }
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
        if (change.action == u"A" || change.action == u"D" || change.action == u"M")
            return QString();
        return change.old_path;
    default:
        return {};
    }
}
