/*
 * Shows a file's lines in a table beside the commit that last changed each, with the full commit
 * message below. The model owns the lines and the commits by log id, and joins them only when a
 * cell is asked for. A selection change goes from the table to the window, which works out the
 * selected rows, stores them and shows the message of the topmost one. The window builds its
 * widgets first and then lets the components add their entries; data arrives later through
 * showAnnotationForFile.
 */
#include "textviews/ks_annotate_view.h"

#include "foundation/ks_app.h"
#include "foundation/ks_date.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString localDateText(const QDateTime &datetime) {
    return ks_date::localDatetime(datetime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// A null app falls back to ksApp(). The font is read through the member app, so app must stay
// declared before fixed_font in the class.
KsAnnotateModel::KsAnnotateModel(KsApp *app_, KsAnnotateDateFormatter format_datetime, QObject *parent)
    : QAbstractTableModel(parent),
      app(app_ ? app_ : ksApp()),
      fixed_font(app->codeFont()),
      m_format_datetime(format_datetime ? std::move(format_datetime) : KsAnnotateDateFormatter(localDateText)) {}

void KsAnnotateModel::loadAnnotationForFile(std::vector<KsAnnotateLine> all_annotation_nodes_,
                                            KsAnnotateCommitLogMap all_commit_log_nodes_) {
    // Both containers are replaced inside one reset, so attached views never pair new lines with
    // old commits and drop their old indexes.
    beginResetModel();
    all_annotation_nodes = std::move(all_annotation_nodes_);
    all_commit_log_nodes = std::move(all_commit_log_nodes_);
    endResetModel();
}

// A valid parent is a cell, and cells have no children in a flat table.
int KsAnnotateModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(all_annotation_nodes.size());
}

int KsAnnotateModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(column_titles.size());
}

QVariant KsAnnotateModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < int(column_titles.size()))
            return T_(column_titles[size_t(section)]);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft);
        return {};
    }
    // The base class would number the rows here, next to the Line column.
    if (role == Qt::DisplayRole)
        return QString();
    return {};
}

// Line number and text are answered before the commit is looked up, so a line whose log id is not
// in the map still shows both and leaves the other three cells blank.
QString KsAnnotateModel::cellText(const KsAnnotateLine &line, int column) const {
    switch (column) {
    case col_line_num:
        return QString::number(line.line_num);
    case col_line_text:
        return line.line_text;
    default:
        break;
    }
    const KsAnnotateCommitLogPtr log_node = annotationLogNode(line.log_id);
    if (!log_node)
        return {};
    switch (column) {
    case col_revision:
        return log_node->commitIdString();
    case col_author:
        return log_node->commitAuthor();
    case col_date: {
        const QDateTime date = log_node->commitDate();
        // An invalid date gives a blank cell and never reaches the formatter, which may be the
        // caller's own.
        return date.isValid() ? m_format_datetime(date) : QString();
    }
    default:
        return {};
    }
}

QVariant KsAnnotateModel::data(const QModelIndex &index, int role) const {
    // Rejects foreign, stale or out-of-range indexes before annotationNode, whose at() would throw
    // on a bad row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const KsAnnotateLine &line = annotationNode(index.row());
    switch (role) {
    case Qt::UserRole:
        // The whole line record, the same from any column of the row; this relies on the metatype
        // declared beside KsAnnotateLine.
        return QVariant::fromValue(line);
    case Qt::DisplayRole:
        return cellText(line, index.column());
    case Qt::TextAlignmentRole:
        return int(index.column() == col_line_num ? Qt::AlignRight : Qt::AlignLeft);
    case Qt::FontRole:
        return fixed_font;
    default:
        return {};
    }
}

KsAnnotateTableView::KsAnnotateTableView(KsAnnotateView *host)
    : KsTableView(host, 1.1, false), m_host(host), m_debug_log(host->debugLog) {
    // Every cell is drawn in the code font: the rows take its line spacing.
    const int height = int(QFontMetrics(host->app->codeFont()).lineSpacing() * 1.1);
    QHeaderView *rows = verticalHeader();
    // The product is cut to whole pixels: a line spacing of 15 gives 16.5, so rows of 16.
    rows->setMinimumSectionSize(height);
    rows->setDefaultSectionSize(height);
}

void KsAnnotateTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    KsTableView::selectionChanged(selected, deselected);
    // The number logged counts newly selected ranges, not rows: one block of five rows can count
    // as 1.
    if (m_debug_log && *m_debug_log)
        (*m_debug_log)(ksFormat("KsAnnotateTableView.selectionChanged %d selected", int(selected.size())));
    // The first selected cell of the Line column, in selection order.
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        // Whole rows are selected, so a range normally spans columns 0 to 4 and includes column 3.
        // The view goes to the top row of the first such range.
        if (range.left() <= KsAnnotateModel::col_line_num && KsAnnotateModel::col_line_num <= range.right()) {
            scrollTo(model()->index(range.top(), KsAnnotateModel::col_line_num));
            break;
        }
    }
    m_host->selectionChangedAnnotation();
}

// The table reads app and debugLog from the half-built window, so both must be set by the base
// class before the table is made.
KsAnnotateView::KsAnnotateView(KsApp *app_, std::unique_ptr<KsAnnotateComponents> ui_component_, const QString &title,
                               KsAnnotateDateFormatter format_datetime)
    : KsTrackedWindow<KsMainWindow>(app_), ui_component(std::move(ui_component_)) {
    annotate_model = new KsAnnotateModel(app, std::move(format_datetime), this);
    annotate_table = new KsAnnotateTableView(this);
    annotate_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // It scrolls only as its selection handling says.
    annotate_table->setAutoScroll(false);
    annotate_table->setModel(annotate_model);
    const int em = fontMetrics().horizontalAdvance(u'm');
    annotate_table->setColumnStartWidth(KsAnnotateModel::col_revision, em * 5);
    annotate_table->setColumnStartWidth(KsAnnotateModel::col_author, em * 10);
    annotate_table->setColumnStartWidth(KsAnnotateModel::col_date, em * 20);
    annotate_table->setColumnStartWidth(KsAnnotateModel::col_line_num, em * 5);
    annotate_table->setColumnStartWidth(KsAnnotateModel::col_line_text, em * 80);

    // Created without a parent; the splitter takes it over below, and the window takes the
    // splitter as its central widget.
    auto *message_pane = new QWidget;
    auto *message_layout = new QVBoxLayout(message_pane);
    message_layout->setContentsMargins(0, 0, 0, 0);
    commit_message = new QPlainTextEdit;
    commit_message->setReadOnly(true);
    app->applyCodeFont(commit_message);
    message_layout->addWidget(new QLabel(T_("Commit Message")));
    message_layout->addWidget(commit_message);

    v_split = new QSplitter(Qt::Vertical);
    v_split->addWidget(annotate_table);
    v_split->addWidget(message_pane);
    setCentralWidget(v_split);

    setWindowTitle(title);
    setWindowIcon(getQIcon(QStringLiteral("ks.png")));
    const auto [app_em, app_ex] = app->defaultFontEmEx(u'm');
    resize(app_em * 100, app_ex * 45);

    table_context_menu = new QMenu(this);
    // Runs after all widgets exist, so the components can use the window's members, and bindWindow
    // comes first so that the later calls find the window bound.
    if (ui_component) {
        ui_component->bindWindow(*this);
        ui_component->setupMenuBar(*this, menuBar());
        ui_component->setupToolBarAtRight(*this);
        ui_component->setupTableContextMenu(*this, table_context_menu);
    }
    // Selection changes made by the components above are still ignored; those from here on are
    // handled.
    m_built = true;
}

// Members go before the base class deletes the child widgets, so the components are destroyed
// while the menus and the table still exist.
KsAnnotateView::~KsAnnotateView() = default;

KsTask<void> KsAnnotateView::completeInit() {
    annotate_table->setFocus();
    const int height = v_split->height();
    // The message pane gets the remainder, so the two sizes add up to the height: 603 gives 482
    // and 121.
    const int table_height = int(height * 0.8);
    v_split->setSizes({table_height, height - table_height});
    co_return;
}

void KsAnnotateView::showAnnotationForFile(std::vector<KsAnnotateLine> all_annotation_nodes,
                                           KsAnnotateCommitLogMap all_commit_log_nodes) {
    annotate_model->loadAnnotationForFile(std::move(all_annotation_nodes), std::move(all_commit_log_nodes));
    // Done after loading because these widths depend on the new cells; the other columns are left
    // as they are.
    annotate_table->resizeColumnToContents(KsAnnotateModel::col_date);
    annotate_table->resizeColumnToContents(KsAnnotateModel::col_line_num);
    updateEnableStates();
}

void KsAnnotateView::selectionChangedAnnotation() {
    // Setting the table's model reports a change while the window is built.
    if (!m_built)
        return;
    // One entry per selected row: the cells of the Revision column.
    std::vector<int> rows;
    for (const QItemSelectionRange &range : annotate_table->selectionModel()->selection()) {
        // Counts a row only through its Revision cell, so a range starting further right adds
        // nothing.
        if (range.left() > KsAnnotateModel::col_revision)
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    }
    // Ranges come in selection order and the result must be in file order: ranges 7 to 8 and then
    // 2 to 3 become 2, 3, 7, 8, and line row 2 supplies the message.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Stored before updateEnableStates on both paths, so enablers that read it see the new rows.
    // An empty selection stores an empty list, not nullopt, and leaves the message text alone.
    current_annotations = rows;
    if (rows.empty()) {
        updateEnableStates();
        return;
    }
    const KsAnnotateLine &line = annotate_model->annotationNode(rows.front());
    const KsAnnotateCommitLogPtr log_node = annotate_model->annotationLogNode(line.log_id);
    // Cleared even when no commit is found, or the previous line's message would stay beside the
    // new selection.
    commit_message->clear();
    if (log_node)
        commit_message->insertPlainText(log_node->commitMessage());
    updateEnableStates();
}
