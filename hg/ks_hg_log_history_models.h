#pragma once
// The two tables of the Mercurial log-history window: the commits of a
// history with the repository's tags, and the files one commit changed. The
// worker reads a history into a plain contents record; the GUI thread swaps
// it into the model in one reset.

#include "hg/ks_hg_log.h"

#include "shell/ks_scm_log_history_models.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class HgProject;
class KsScmApp;

using KsHgLogFullPtr = std::shared_ptr<const KsHgLogFull>;
using KsHgChange = std::pair<QString, QString>;  // (action letter, path)

// What one load reads from the repository.
struct KsHgLogHistoryContents {
    std::vector<KsHgLogFullPtr> all_commit_nodes;  // as the log command gave them
    std::map<int, QString> all_tags_by_rev;
};

class KsHgLogHistoryModel : public KsScmCommitLogModel<KsHgLogHistoryContents> {
    Q_OBJECT
public:
    explicit KsHgLogHistoryModel(KsScmApp *app, QObject *parent = nullptr);

    // Worker: read a history; they touch no model.
    static KsHgLogHistoryContents loadCommitLogForRepository(const HgProject &project, std::optional<int> limit,
                                                             std::optional<double> since, std::optional<double> until);
    static KsHgLogHistoryContents loadCommitLogForFile(const HgProject &project, const QString &filename,
                                                       std::optional<int> limit, std::optional<double> since,
                                                       std::optional<double> until);

    int revisionForRow(int row) const { return commitNode(row)->rev; }

protected:
    QString cellText(const KsHgLogFullPtr &node, int column) const override;
    QDateTime commitDate(const KsHgLogFullPtr &node) const override { return node->commitDate(); }
    QVariant cellLook(const KsHgLogFullPtr &node, int column, int role) const override;
};

class KsHgChangedFilesModel : public KsScmChangedFilesModel<KsHgChange> {
    Q_OBJECT
public:
    using KsScmChangedFilesModel::KsScmChangedFilesModel;

protected:
    QString cellText(const KsHgChange &change, int column) const override;
};

Q_DECLARE_METATYPE(KsHgLogFullPtr)
