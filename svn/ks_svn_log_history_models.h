#pragma once
// The two tables of the Subversion log-history window: the log entries of a
// path with the tags found for it merged in, and the paths one entry
// changed. The worker fetches the entries; the GUI thread hands the finished
// list to a model, which takes it in one reset.

#include "svn/ks_svn_client.h"

#include "shell/ks_scm_log_history_window.h"

#include <QBrush>
#include <QMetaType>
#include <QString>

#include <vector>

class KsScmApp;

class KsSvnLogHistoryModel : public KsScmLogHistoryModelBase {
    Q_OBJECT
public:
    static constexpr int col_author = 0;
    static constexpr int col_date = 1;
    static constexpr int col_tag = 2;
    static constexpr int col_message = 3;
    static constexpr int col_revision = 4;

    explicit KsSvnLogHistoryModel(KsScmApp *app, QObject *parent = nullptr);

    // GUI thread: the whole list, in the order given, in one reset.
    void loadCommitLogForFile(std::vector<KsSvnLogEntry> all_commit_nodes);

    const KsSvnLogEntry &commitNode(int row) const { return m_entries.at(size_t(row)); }
    KsSvnRevision revForRow(int row) const { return KsSvnRevision::ofNumber(commitNode(row).revision); }
    QString dateStringForRow(int row) const;
    const std::vector<KsSvnLogEntry> &entries() const { return m_entries; }
    const QBrush &tagBrush() const { return m_tag_brush; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    KsScmApp *m_app;
    std::vector<KsSvnLogEntry> m_entries;
    QBrush m_tag_brush;
};

class KsSvnChangedFilesModel : public KsScmChangedFilesModel<KsSvnChangedPath> {
    Q_OBJECT
public:
    explicit KsSvnChangedFilesModel(KsScmApp *app, QObject *parent = nullptr);

protected:
    QString cellText(const KsSvnChangedPath &change, int column) const override;
};

Q_DECLARE_METATYPE(KsSvnLogEntry)
Q_DECLARE_METATYPE(KsSvnChangedPath)
