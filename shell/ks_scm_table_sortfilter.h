#pragma once
// Hides file-table rows by the show switches and a name filter, and orders
// them by the column the user sorts by.
//
// The proxy keeps its own row mapping so that a rescan in which a few rows
// changed moves just those rows: the rows outside a changed range keep their
// order, so only the changed rows that no longer fit are taken out, sorted
// and merged back, where a general proxy would sort the whole range again.

#include <QAbstractProxyModel>
#include <QString>

#include <vector>

class KsApp;
class KsScmTableModel;
class KsScmTableEntry;

class KsScmTableSortFilter : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit KsScmTableSortFilter(KsApp *app, QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;

    void setFilterText(const QString &text);
    void setShowControlledAndChangedFiles(bool state);
    void setShowControlledAndNotChangedFiles(bool state);
    void setShowUncontrolledFiles(bool state);
    void setShowIgnoredFiles(bool state);
    // Applies the show switches and the name filter to every row again.
    void refreshFilter();

    // Whether changed rows are filtered and sorted again (on by default).
    void setDynamicSortFilter(bool enable) { m_dynamic = enable; }
    bool dynamicSortFilter() const { return m_dynamic; }
    int sortColumn() const { return m_sort_column; }
    Qt::SortOrder sortOrder() const { return m_sort_order; }

    KsApp *app;
    QString filter_text;
    bool show_controlled_and_changed = true;
    bool show_controlled_and_not_changed = true;
    bool show_uncontrolled = true;
    bool show_ignored = false;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QModelIndex mapToSource(const QModelIndex &proxy_index) const override;
    QModelIndex mapFromSource(const QModelIndex &source_index) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;

protected:
    bool filterAcceptsRow(int source_row) const;
    // The order of two source rows by the sort column, ascending: below,
    // at or above zero.
    int compareRows(int left, int right) const;
    int compareKeys(const KsScmTableEntry &a, const KsScmTableEntry &b) const;
    int compareNames(const KsScmTableEntry &a, const KsScmTableEntry &b) const;

private:
    // The order of the shown rows: the sort order, ties by source row.
    bool before(int left, int right) const;
    // Puts rows, source rows in any order, in the order they show.
    void sortRows(std::vector<int> &rows) const;
    void rebuild();
    void rebuildSourceToProxy(size_t from = 0);
    // Hides the source rows first to last no longer accepted, announcing
    // each run; returns the rows now accepted that are not shown yet.
    std::vector<int> hideRejected(int first, int last);
    void removeProxyRows(std::vector<int> proxy_rows);
    void insertSourceRows(std::vector<int> source_rows);
    // Puts the changed source rows first to last in their places.
    void resortChanged(int first, int last);
    // Replaces the order under a layout change, persistent indexes kept.
    void changeOrder(std::vector<int> new_order);

    void onDataChanged(const QModelIndex &top_left, const QModelIndex &bottom_right, const QList<int> &roles);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onLayoutAboutToBeChanged();
    void onLayoutChanged();

    KsScmTableModel *m_model = nullptr;
    QString m_filter_lower;
    bool m_dynamic = true;
    int m_sort_column = -1;
    Qt::SortOrder m_sort_order = Qt::AscendingOrder;
    std::vector<int> m_proxy_to_source;
    std::vector<int> m_source_to_proxy;  // -1 for a hidden row
    // Rows inserted while changed rows were not yet in their places.
    std::vector<char> m_unsettled;
    QList<QMetaObject::Connection> m_connections;
    // Across a layout change of the source.
    QModelIndexList m_layout_proxy;
    QList<QPersistentModelIndex> m_layout_source;
};
