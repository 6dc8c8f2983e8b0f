#pragma once
// A column-driven table for simple lists of records: a list of columns
// (header, width, alignment, field, formatter) drives a read-only model and a
// view that reports the newly selected row.

#include "foundation/ks_table_view.h"
#include "foundation/ks_task.h"

#include <QAbstractTableModel>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class KsApp;

namespace ks_table_base {

// A row that is an object: answers the value of a field by name (calling an
// operation of that name where the field is one).
class TableRecord {
public:
    virtual ~TableRecord() = default;
    virtual QVariant field(const QString &name) const = 0;
};
// A row: a keyed record or an object.
using TableRow = std::variant<QVariantMap, std::shared_ptr<const TableRecord>>;

class TableColumn {
public:
    // alignment: 'L', 'R' or 'C'; any other letter is a programming error.
    TableColumn(const char *header, int em_width, char alignment, QString field,
                std::optional<QString> formater = std::nullopt);
    const char *header;  // marked with U_
    int em_width;
    Qt::Alignment alignment;
    QString field;
    std::optional<QString> formater;
    // "1line": the text up to its first line feed; otherwise the text.
    QString formatData(const QVariant &value) const;
};

class ViewModelMap {
public:
    explicit ViewModelMap(std::vector<TableColumn> all_columns) : all_columns(std::move(all_columns)) {}
    std::vector<TableColumn> all_columns;
    int numColumns() const { return int(all_columns.size()); }
    QString header(int column_index) const;
    int emWidth(int column_index) const { return all_columns.at(size_t(column_index)).em_width; }
    Qt::Alignment alignment(int column_index) const { return all_columns.at(size_t(column_index)).alignment; }
    QString data(int column_index, const TableRow &row) const;
};

class KsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit KsTableModel(const ViewModelMap *view_model_map, QObject *parent = nullptr);
    const ViewModelMap *view_model_map;
    std::vector<TableRow> all_rows;

    void loadRows(std::vector<TableRow> rows);
    const TableRow &rowInfo(int row) const { return all_rows.at(size_t(row)); }
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class KsTableView : public ::KsTableView {
    Q_OBJECT
public:
    KsTableView(KsApp *app, std::vector<TableColumn> all_columns, QWidget *parent = nullptr);
    KsApp *app;
    ViewModelMap view_model_map;
    KsTableModel *model;

    // May be a routine: it runs through the thread switcher.
    void setSelectionChangedCallback(KsHandler<TableRow> callback);
    void loadRows(std::vector<TableRow> rows) { model->loadRows(std::move(rows)); }

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    std::function<void(TableRow)> m_selection_changed_callback;
};

}  // namespace ks_table_base
