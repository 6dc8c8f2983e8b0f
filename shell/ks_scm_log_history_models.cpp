/*
 * Holds the part of the history models that needs no record type: flat columns, headers and the
 * guarded content swap, plus a lookup of the debug switch.
 */
#include "shell/ks_scm_log_history_models.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_error.h"
#include "foundation/ks_main_window.h"

KsScmLogHistoryModelBase::KsScmLogHistoryModelBase(KsApp *app_, std::vector<const char *> titles, QObject *parent)
    : QAbstractTableModel(parent), app(app_), column_titles(std::move(titles)) {}

int KsScmLogHistoryModelBase::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(column_titles.size());
}

QVariant KsScmLogHistoryModelBase::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= int(column_titles.size()))
            return {};
        if (role == Qt::DisplayRole)
            return T_(column_titles[size_t(section)]);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    // Empty text replaces the row numbers that the Qt base class would give.
    if (role == Qt::DisplayRole)
        return QString();
    return {};
}

void KsScmLogHistoryModelBase::resetWith(const std::function<void()> &swap) {
    // The check comes before beginResetModel, so a refused call leaves the model untouched. swap
    // runs within this call, so it may capture the caller's locals by reference.
    ksRequireGuiThread("a history model's reset");
    beginResetModel();
    swap();
    endResetModel();
}

KsDebugOption *ksLogHistoryDebug(KsApp *app) {
    KsScmDebug *debug = ksScmDebug(app);
    return debug ? &debug->debugLogLogHistory : nullptr;
}
