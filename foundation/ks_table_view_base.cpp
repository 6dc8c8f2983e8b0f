/*
 * Shows a list of records as a read-only table whose columns decide what is drawn. The view owns
 * the column map and gives the model a pointer to it; for a cell, the model picks the row, and the
 * map picks the column, fetches the field by name and turns it into text. A new selection travels
 * the other way: the view looks up the selected row in the model and hands it to the registered
 * callback.
 */
#include "foundation/ks_table_view_base.h"

#include "foundation/ks_app.h"
#include "foundation/ks_background_thread.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

namespace ks_table_base {

namespace {
Qt::Alignment alignmentOf(char letter) {
    switch (letter) {
    case 'L':
        return Qt::AlignLeft;
    case 'R':
        return Qt::AlignRight;
    case 'C':
        return Qt::AlignCenter;
    default:
        throw KsError(ksFormat("alignment must be L, R or C, not %r", QString(QChar::fromLatin1(letter))));
    }
}
}  // namespace

TableColumn::TableColumn(const char *header, int em_width, char alignment, QString field,
                         std::optional<QString> formater)
    : header(header),
      em_width(em_width),
      alignment(alignmentOf(alignment)),
      field(std::move(field)),
      formater(std::move(formater)) {}

QString TableColumn::formatData(const QVariant &value) const {
    QString text = value.toString();
    if (formater && *formater == u"1line") {
        const qsizetype end = text.indexOf(u'\n');
        if (end >= 0)
            text.truncate(end);
    }
    return text;
}

// Headers are held as source text and translated at each call, so the columns can be built before
// the catalogue is installed.
QString ViewModelMap::header(int column_index) const { return T_(all_columns.at(size_t(column_index)).header); }

QString ViewModelMap::data(int column_index, const TableRow &row) const {
    const TableColumn &column = all_columns.at(size_t(column_index));
    QVariant value;
    // A null object pointer leaves the value invalid, as does a missing key, and formatData()
    // turns that into an empty string.
    if (auto map = std::get_if<QVariantMap>(&row))
        value = map->value(column.field);
    else if (auto record = std::get<std::shared_ptr<const TableRecord>>(row))
        value = record->field(column.field);
    return column.formatData(value);
}

KsTableModel::KsTableModel(const ViewModelMap *view_model_map, QObject *parent)
    : QAbstractTableModel(parent), view_model_map(view_model_map) {}

void KsTableModel::loadRows(std::vector<TableRow> rows) {
    // The rows must change between the two reset calls, so that attached views drop the indexes
    // they hold for the old rows.
    beginResetModel();
    all_rows = std::move(rows);
    endResetModel();
}

int KsTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(all_rows.size()); }

int KsTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : view_model_map->numColumns();
}

QVariant KsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && (section < 0 || section >= view_model_map->numColumns()))
        return {};
    if (role == Qt::DisplayRole)
        return orientation == Qt::Horizontal ? view_model_map->header(section) : QString();
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal)
        return int(view_model_map->alignment(section));
    return {};
}

QVariant KsTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return view_model_map->data(index.column(), rowInfo(index.row()));
    if (role == Qt::TextAlignmentRole)
        return int(view_model_map->alignment(index.column()));
    return {};
}

KsTableView::KsTableView(KsApp *app, std::vector<TableColumn> all_columns, QWidget *parent)
    : ::KsTableView(parent), app(app), view_model_map(std::move(all_columns)) {
    // The model keeps the address of the view_model_map member, so the map must stay in place
    // while the model is used.
    model = new KsTableModel(&view_model_map, this);
    setModel(model);
    setShowGrid(false);
    // With an 'm' 10 pixels wide, an em_width of 8 gives a start width of 80.
    const int em = fontMetrics().horizontalAdvance(u'm');
    for (int col = 0; col < view_model_map.numColumns(); ++col)
        setColumnStartWidth(col, view_model_map.emWidth(col) * em);
}

void KsTableView::setSelectionChangedCallback(KsHandler<TableRow> callback) {
    BackgroundWork *work = app ? app->backgroundWork() : BackgroundWork::instance();
    Q_ASSERT(work);
    m_selection_changed_callback =
        work->wrapWithThreadSwitcher(std::move(callback), QStringLiteral("table_base_set_selection_changed"));
}

void KsTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    if (m_selection_changed_callback) {
        const QModelIndexList cells = selected.indexes();
        // Only newly selected cells are listed. Column 0 stands for its row, so a fully selected
        // row is reported once. The loop stops at the first such cell: selecting several rows
        // together reports one of them, and clearing the selection reports none.
        for (const QModelIndex &cell : cells) {
            if (cell.column() == 0) {
                m_selection_changed_callback(model->rowInfo(cell.row()));
                break;
            }
        }
    }
    ::KsTableView::selectionChanged(selected, deselected);
}

}  // namespace ks_table_base
