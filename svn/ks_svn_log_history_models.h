#pragma once
// The two tables of the Subversion log-history window: the log entries of a
// path with the tags found for it merged in, and the paths one entry
// changed. The worker fetches the entries; the GUI thread hands the finished
// list to a model, which takes it in one reset.

#include "svn/ks_svn_client.h"

#include "shell/ks_scm_log_history_models.h"

#include <QMetaType>
#include <QString>

#include <vector>

class KsScmApp;

// What one load reads: the entries, in the order given.
struct KsSvnLogHistoryContents {
    std::vector<KsSvnLogEntry> all_commit_nodes;
};

class KsSvnLogHistoryModel : public KsScmCommitLogModel<KsSvnLogHistoryContents, double> {
    Q_OBJECT
public:
    static constexpr int col_revision = col_commit_id;

    explicit KsSvnLogHistoryModel(KsScmApp *app, QObject *parent = nullptr);

    // GUI thread: the whole list, in the order given, in one reset.
    void loadCommitLogForFile(std::vector<KsSvnLogEntry> all_commit_nodes);

    KsSvnRevision revForRow(int row) const { return KsSvnRevision::ofNumber(commitNode(row).revision); }
    const std::vector<KsSvnLogEntry> &entries() const { return m_contents.all_commit_nodes; }

protected:
    QString cellText(const KsSvnLogEntry &entry, int column) const override;
    double commitDate(const KsSvnLogEntry &entry) const override { return entry.date; }
    QVariant cellLook(const KsSvnLogEntry &entry, int column, int role) const override;
};

class KsSvnChangedFilesModel : public KsScmChangedFilesModel<KsSvnChangedPath> {
    Q_OBJECT
public:
    using KsScmChangedFilesModel::KsScmChangedFilesModel;

protected:
    QString cellText(const KsSvnChangedPath &change, int column) const override;
};

Q_DECLARE_METATYPE(KsSvnLogEntry)
Q_DECLARE_METATYPE(KsSvnChangedPath)
