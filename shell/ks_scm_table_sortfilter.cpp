#include "shell/ks_scm_table_sortfilter.h"

#include "shell/ks_scm_table_model.h"

KsScmTableSortFilter::KsScmTableSortFilter(KsApp *app, QObject *parent) : QSortFilterProxyModel(parent), app(app) {}

void KsScmTableSortFilter::setSourceModel(QAbstractItemModel *model) {
    // Rows are read directly from the table model; any other model is a
    // wiring mistake.
    m_model = qobject_cast<KsScmTableModel *>(model);
    Q_ASSERT(m_model || !model);
    QSortFilterProxyModel::setSourceModel(model);
}

void KsScmTableSortFilter::setFilterText(const QString &text) {
    filter_text = text;
    m_filter_lower = text.toLower();
    refreshFilter();
}

void KsScmTableSortFilter::setShowControlledAndChangedFiles(bool state) {
    show_controlled_and_changed = state;
    refreshFilter();
}

void KsScmTableSortFilter::setShowControlledAndNotChangedFiles(bool state) {
    show_controlled_and_not_changed = state;
    refreshFilter();
}

void KsScmTableSortFilter::setShowUncontrolledFiles(bool state) {
    show_uncontrolled = state;
    refreshFilter();
}

void KsScmTableSortFilter::setShowIgnoredFiles(bool state) {
    show_ignored = state;
    refreshFilter();
}

void KsScmTableSortFilter::refreshFilter() { invalidateFilter(); }

bool KsScmTableSortFilter::filterAcceptsRow(int source_row, const QModelIndex &source_parent) const {
    if (!m_model || source_parent.isValid())
        return false;
    const KsScmTableEntry &e = m_model->entryAt(source_row);
    if (e.isDir())
        return false;
    if (e.isControlled()) {
        if (e.isChanged() ? !show_controlled_and_changed : !show_controlled_and_not_changed)
            return false;
    }
    if (e.isUncontrolled() && !show_uncontrolled)
        return false;
    if (e.isIgnore() && !show_ignored)
        return false;
    if (!m_filter_lower.isEmpty())
        return e.name.toLower().contains(m_filter_lower);
    return true;
}

bool KsScmTableSortFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    if (!m_model)
        return false;
    const KsScmTableEntry &a = m_model->entryAt(left.row());
    const KsScmTableEntry &b = m_model->entryAt(right.row());
    switch (left.column()) {
    case KsScmTableModel::col_include: {
        // Included rows first, then by name.
        const auto &set = m_model->includedFilesSet();
        const bool ia = set && set->contains(a.name);
        const bool ib = set && set->contains(b.name);
        if (ia != ib)
            return ia;
        return a < b;
    }
    case KsScmTableModel::col_staged:
    case KsScmTableModel::col_status: {
        const QString &sa = a.stagedAsString();
        const QString &sb = b.stagedAsString();
        if (sa != sb)
            return sa > sb;
        const QString &ua = a.statusAsString();
        const QString &ub = b.statusAsString();
        if (ua != ub)
            return ua > ub;
        const bool ca = a.isControlled();
        if (ca != b.isControlled())
            return ca;
        const bool ga = a.isIgnore();
        if (ga != b.isIgnore())
            return !ga;
        return a.name < b.name;
    }
    case KsScmTableModel::col_date: {
        // Rows without a time sort before every dated row.
        const auto ta = a.statModificationTime();
        const auto tb = b.statModificationTime();
        if (ta != tb)
            return ta < tb;
        return a < b;
    }
    case KsScmTableModel::col_type:
        if (a.isDir() != b.isDir())
            return b.isDir();
        return a < b;
    case KsScmTableModel::col_name:
    default:
        return a < b;
    }
}
