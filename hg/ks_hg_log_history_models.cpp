/*
 * Fills the two tables of a Mercurial history window. The loaders ask the project for the commits
 * and then, in a second query, for the tags; the cell methods turn one record into text by column.
 * Commits and tags stay apart in the contents and meet only when a tag cell is asked for, by
 * revision number.
 */
#include "hg/ks_hg_log_history_models.h"

#include "hg/ks_hg_project.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_translate.h"

KsHgLogHistoryModel::KsHgLogHistoryModel(KsScmApp *app, QObject *parent)
    : KsScmCommitLogModel(app, U_("Commit ID"), parent) {
    debugLog = ksLogHistoryDebug(app);
}

KsHgLogHistoryContents KsHgLogHistoryModel::loadCommitLogForRepository(const HgProject &project,
                                                                       std::optional<int> limit,
                                                                       std::optional<double> since,
                                                                       std::optional<double> until) {
    KsHgLogHistoryContents contents;
    contents.all_commit_nodes = project.cmdCommitLogForRepository(limit, since, until);
    // If either query throws, the half-filled record is dropped with it, so a caller gets both
    // parts or none.
    contents.all_tags_by_rev = project.cmdTagsForRepository();
    return contents;
}

KsHgLogHistoryContents KsHgLogHistoryModel::loadCommitLogForFile(const HgProject &project, const QString &filename,
                                                                 std::optional<int> limit, std::optional<double> since,
                                                                 std::optional<double> until) {
    KsHgLogHistoryContents contents;
    contents.all_commit_nodes = project.cmdCommitLogForFile(filename, limit, since, until);
    // The tags are those of the whole repository, also for one file's history; entries for
    // revisions outside the history match no row.
    contents.all_tags_by_rev = project.cmdTagsForRepository();
    return contents;
}

QString KsHgLogHistoryModel::cellText(const KsHgLogFullPtr &node, int column) const {
    switch (column) {
    case col_author:
        return node->author;
    case col_tag: {
        // A revision with no entry gives an empty cell; find, unlike operator[], also works on the
        // const map.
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
}

QVariant KsHgLogHistoryModel::cellLook(const KsHgLogFullPtr &, int column, int role) const {
    // Roles other than the alignment get an invalid QVariant.
    return role == Qt::TextAlignmentRole ? idColumnAlignment(column) : QVariant();
}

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
