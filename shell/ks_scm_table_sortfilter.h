#pragma once
// Hides file-table rows by the show switches and a name filter, and orders
// them by the column the user sorts by.

#include <QSortFilterProxyModel>
#include <QString>

class KsApp;
class KsScmTableModel;

class KsScmTableSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit KsScmTableSortFilter(KsApp *app, QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;

    void setFilterText(const QString &text);
    void setShowControlledAndChangedFiles(bool state);
    void setShowControlledAndNotChangedFiles(bool state);
    void setShowUncontrolledFiles(bool state);
    void setShowIgnoredFiles(bool state);
    void refreshFilter();

    KsApp *app;
    QString filter_text;
    bool show_controlled_and_changed = true;
    bool show_controlled_and_not_changed = true;
    bool show_uncontrolled = true;
    bool show_ignored = false;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    KsScmTableModel *m_model = nullptr;
    QString m_filter_lower;
};
