#pragma once
// The two tables of the git log-history window: the commits of a history
// with the repository's tags and the commits not yet pushed, and the paths
// one commit changed. The worker reads a history into a plain contents
// record; the GUI thread swaps it into the model in one reset.

#include "git/ks_git_commit_log_node.h"
#include "git/ks_git_history.h"

#include "shell/ks_scm_log_history_models.h"

#include <QBrush>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class GitProject;
class KsScmApp;

// What one load reads from the repository.
struct KsGitLogHistoryContents {
    std::vector<GitCommitLogNodePtr> all_commit_nodes;  // newest first
    QHash<QString, QString> all_tags_by_id;
    QSet<QString> all_unpushed_commit_ids;
};

class KsGitLogHistoryModel : public KsScmCommitLogModel<KsGitLogHistoryContents> {
    Q_OBJECT
public:
    explicit KsGitLogHistoryModel(KsScmApp *app, QObject *parent = nullptr);

    // Worker: read a history; they touch no model.
    static KsGitLogHistoryContents loadCommitLogForRepository(const KsGitProgressCallback &progress_callback,
                                                              const GitProject &git_project, std::optional<int> limit,
                                                              std::optional<double> since, std::optional<double> until,
                                                              const std::optional<QString> &rev = {},
                                                              const QString &path = {});
    static KsGitLogHistoryContents loadCommitLogForFile(const KsGitProgressCallback &progress_callback,
                                                        const GitProject &git_project, const QString &filename,
                                                        std::optional<int> limit, std::optional<double> since,
                                                        std::optional<double> until,
                                                        const std::optional<QString> &rev = {});
    // GUI thread: re-reads the tag map only.
    // The tags as cmdTagsForRepository gives them, read on the worker.
    void updateTags(QHash<QString, QString> tags_by_id);

    QString commitForRow(int row) const { return commitNode(row)->commitIdString(); }
    bool isCommitUnpushed(int row) const;

protected:
    QString cellText(const GitCommitLogNodePtr &node, int column) const override;
    QDateTime commitDate(const GitCommitLogNodePtr &node) const override { return node->commitDate(); }
    QVariant cellLook(const GitCommitLogNodePtr &node, int column, int role) const override;

private:
    QBrush m_unpushed_brush;
};

class KsGitChangedFilesModel : public KsScmChangedFilesModel<KsGitFileChange> {
    Q_OBJECT
public:
    explicit KsGitChangedFilesModel(KsScmApp *app, QObject *parent = nullptr);

    KsDebugOption *debugLog = nullptr;

protected:
    QString cellText(const KsGitFileChange &change, int column) const override;
};

Q_DECLARE_METATYPE(GitCommitLogNodePtr)
Q_DECLARE_METATYPE(KsGitFileChange)
