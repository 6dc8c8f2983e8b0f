#include "hg/ks_hg_log_history_models.h"

#include "hg/ks_hg_project.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

namespace {

const std::vector<const char *> kLogTitles{U_("Author"), U_("Date"), U_("Tag"), U_("Message"), U_("Commit ID")};


}  // namespace

KsHgLogHistoryModel::KsHgLogHistoryModel(KsScmApp *app, QObject *parent)
    : KsScmLogHistoryModelBase(app, kLogTitles, parent), debugLog(ksLogHistoryDebug(app)), m_app(app) {}

KsHgLogHistoryContents KsHgLogHistoryModel::loadCommitLogForRepository(const HgProject &project,
                                                                       std::optional<int> limit,
                                                                       std::optional<double> since,
                                                                       std::optional<double> until) {
    KsHgLogHistoryContents contents;
    contents.all_commit_nodes = project.cmdCommitLogForRepository(limit, since, until);
    contents.all_tags_by_rev = project.cmdTagsForRepository();
    return contents;
}

KsHgLogHistoryContents KsHgLogHistoryModel::loadCommitLogForFile(const HgProject &project, const QString &filename,
                                                                 std::optional<int> limit,
                                                                 std::optional<double> since,
                                                                 std::optional<double> until) {
    KsHgLogHistoryContents contents;
    contents.all_commit_nodes = project.cmdCommitLogForFile(filename, limit, since, until);
    contents.all_tags_by_rev = project.cmdTagsForRepository();
    return contents;
}

void KsHgLogHistoryModel::setContents(KsHgLogHistoryContents contents) {
    resetWith([&] { m_contents = std::move(contents); });
    if (debugLog && debugLog->isEnabled())
        (*debugLog)(ksFormat("KsHgLogHistoryModel loaded %d commits", rowCount()));
}

QString KsHgLogHistoryModel::dateStringForRow(int row) const {
    return m_app->formatDatetime(commitNode(row)->commitDate());
}

int KsHgLogHistoryModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_contents.all_commit_nodes.size());
}

QVariant KsHgLogHistoryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const KsHgLogFullPtr &node = commitNode(index.row());
    switch (role) {
    case Qt::UserRole:
        return QVariant::fromValue(node);
    case Qt::DisplayRole:
        switch (index.column()) {
        case col_author:
            return node->author;
        case col_date:
            return dateStringForRow(index.row());
        case col_tag: {
            const auto tag = m_contents.all_tags_by_rev.find(node->rev);
            return tag == m_contents.all_tags_by_rev.end() ? QString() : tag->second;
        }
        case col_message:
            return node->messageFirstLine();
        case col_commit_id:
            return node->commitIdString();
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        return index.column() == col_commit_id ? int(Qt::AlignRight | Qt::AlignVCenter)
                                               : int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

KsHgChangedFilesModel::KsHgChangedFilesModel(KsScmApp *app, QObject *parent)
    : KsScmChangedFilesModel(app, parent) {}

QString KsHgChangedFilesModel::cellText(const KsHgChange &change, int column) const {
    switch (column) {
    case col_action:
        return change.first;
    case col_path:
        return change.second;
    case col_copyfrom:
        // Mercurial's log names no copy source here.
        return QString();
    default:
        return {};
    }
}
