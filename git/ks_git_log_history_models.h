#pragma once
// The two tables of the git log-history window: the commits of a history
// with the repository's tags and the commits not yet pushed, and the paths
// one commit changed. The worker reads a history into a plain contents
// record; the GUI thread swaps it into the model in one reset.

#include "git/ks_git_commit_log_node.h"
#include "git/ks_git_history.h"

#include "shell/ks_scm_log_history_window.h"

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

class KsGitLogHistoryModel : public KsScmLogHistoryModelBase {
    Q_OBJECT
public:
    static constexpr int col_author = 0;
    static constexpr int col_date = 1;
    static constexpr int col_tag = 2;
    static constexpr int col_message = 3;
    static constexpr int col_commit_id = 4;

    explicit KsGitLogHistoryModel(KsScmApp *app, QObject *parent = nullptr);

    // Worker: read a history; they touch no model.
    static KsGitLogHistoryContents loadCommitLogForRepository(const KsGitProgressCallback &progress_callback,
                                                              const GitProject &git_project,
                                                              std::optional<int> limit, std::optional<double> since,
                                                              std::optional<double> until,
                                                              const std::optional<QString> &rev = {},
                                                              const QString &path = {});
    static KsGitLogHistoryContents loadCommitLogForFile(const KsGitProgressCallback &progress_callback,
                                                        const GitProject &git_project, const QString &filename,
                                                        std::optional<int> limit, std::optional<double> since,
                                                        std::optional<double> until,
                                                        const std::optional<QString> &rev = {});
    // GUI thread: the whole content in one reset.
    void setContents(KsGitLogHistoryContents contents);
    // GUI thread: re-reads the tag map only.
    void updateTags(const GitProject &git_project);

    const GitCommitLogNodePtr &commitNode(int row) const { return m_contents.all_commit_nodes.at(size_t(row)); }
    QString commitForRow(int row) const { return commitNode(row)->commitIdString(); }
    bool isCommitUnpushed(int row) const;
    QString dateStringForRow(int row) const;
    const KsGitLogHistoryContents &contents() const { return m_contents; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    KsDebugOption *debugLog = nullptr;

private:
    KsScmApp *m_app;
    KsGitLogHistoryContents m_contents;
    QBrush m_tag_brush;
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
