/*
 * Checks a table view whose rows may be plain maps or record objects, mixed in one load. Columns
 * name a field and optionally a formatter, and the model asks each row for the field when a cell
 * is shown. The second test follows the selection: selecting a row calls the callback, while
 * clearing or replacing rows must leave no stale selection.
 */
#include "foundation/ks_table_view_base.h"

#include "foundation/ks_error.h"
#include "foundation/ks_translate.h"
#include "tests/support/ks_test_util.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

using namespace ks_table_base;

// A row that is an object rather than a map. It answers by field name, and an unknown name gives
// an invalid QVariant.
class Stash : public TableRecord {
public:
    explicit Stash(QString message) : m_message(std::move(message)) {}
    // "message" stands for an operation of the record, answered when asked.
    QVariant field(const QString &name) const override {
        if (name == u"message")
            return m_message;
        if (name == u"id")
            return 7;
        return {};
    }

private:
    QString m_message;
};

std::vector<TableColumn> stashColumns() {
    return {TableColumn(U_("Id"), 4, 'R', QStringLiteral("id")),
            TableColumn(U_("Message"), 30, 'L', QStringLiteral("message"), QStringLiteral("1line"))};
}

TEST(TableBase, RowsOfMapsAndRecordsWithFormatters) {
    ks_table_base::KsTableView view(nullptr, stashColumns());
    // Fatal mode aborts the run as soon as the model breaks a Qt model rule, including during
    // loadRows.
    QAbstractItemModelTester tester(view.model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVariantMap map{{QStringLiteral("id"), 12}, {QStringLiteral("message"), QStringLiteral("one line")}};
    view.loadRows({map, std::make_shared<Stash>(QStringLiteral("first\nsecond"))});
    auto *m = view.model;
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("12"));
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("one line"));
    EXPECT_EQ(m->index(1, 0).data().toString(), QStringLiteral("7"));
    // The 1line formatter keeps the text up to the first newline.
    EXPECT_EQ(m->index(1, 1).data().toString(), QStringLiteral("first"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Message"));
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    EXPECT_EQ(m->headerData(0, Qt::Vertical).toString(), QString());
    // An unknown alignment letter is refused when the column is built, not when it is drawn.
    EXPECT_THROW(TableColumn(U_("Bad"), 1, 'X', QStringLiteral("id")), KsError);
}

TEST(TableBase, CallbackGetsTheNewlySelectedRowOnly) {
    ks_test::sharedWork();
    ks_table_base::KsTableView view(nullptr, stashColumns());
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    QVariantMap a{{QStringLiteral("id"), 1}};
    QVariantMap b{{QStringLiteral("id"), 2}};
    view.loadRows({a, b});
    std::vector<int> called;
    view.setSelectionChangedCallback(KsHandler<TableRow>(
        [&](TableRow row) { called.push_back(std::get<QVariantMap>(row).value(QStringLiteral("id")).toInt()); }));
    view.selectRow(1);
    EXPECT_EQ(called, std::vector<int>{2});
    // Deselecting changes the selection too, but no row is newly selected, so the callback stays
    // silent.
    view.clearSelection();
    EXPECT_EQ(called, std::vector<int>{2});
    // Only a cell outside column 0.
    view.selectionModel()->select(view.model->index(0, 1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(called, std::vector<int>{2});
    // New rows replace the old at once and clear the selection.
    view.selectRow(0);
    view.loadRows({b});
    EXPECT_EQ(view.model->rowCount(), 1);
    EXPECT_FALSE(view.selectionModel()->hasSelection());
}

}  // namespace
