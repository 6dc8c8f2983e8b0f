/*
 * Builds the three panes of a history window and keeps its selection lists in step with the
 * tables. A table's selection or focus change calls into the window, which stores the selected
 * rows, has the subclass fill the detail panes and refreshes the enabled states. The panes exist
 * only after the subclass has called buildPanes, and most methods here rely on them. A load
 * reports its progress through a callable posted to the GUI thread, and ends in either
 * showLoadedHistory or dropFailedLoad.
 */
#include "shell/ks_scm_log_history_window.h"

#include "shell/ks_scm_progress.h"

#include "textviews/ks_log_history_options_dialog.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

void traceTo(KsDebugOption *debug, const QString &msg) {
    if (debug && debug->isEnabled())
        (*debug)(msg);
}

// The rows of the selected cells in column 0, ascending.
std::vector<int> selectedRowsOf(const QAbstractItemView *view) {
    std::vector<int> rows;
    // A view has no selection model until it is given a model.
    if (!view->selectionModel())
        return rows;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes())
        if (index.column() == 0)
            rows.push_back(index.row());
    // Selected cells need not come in row order: picking row 5 and then row 2 must still give {2,
    // 5}, because callers take the front as the topmost row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QString pointText(const QPoint &pos) { return ksFormat("QPoint(%d, %d)", pos.x(), pos.y()); }

}  // namespace

// The debug pointer is copied once, so a switch the window gets after buildPanes does not reach
// its tables.
KsLogTableView::KsLogTableView(KsScmLogHistoryWindow *window) : main_window(window), debugLog(window->debugLog) {
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        traceTo(debugLog, ksFormat("KsLogTableView context menu %s", pointText(pos)));
        // For a scroll area the position comes in viewport coordinates; mapping it from the table
        // itself would shift the menu by the headers.
        main_window->logTableContextMenu(viewport()->mapToGlobal(pos));
    });
}

void KsLogTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    traceTo(debugLog, QStringLiteral("KsLogTableView selectionChanged"));
    // The selection model already holds the new selection when this handler runs, so the window
    // can read it before the base class has done its part.
    main_window->selectionChangedCommit();
    KsTableView::selectionChanged(selected, deselected);
}

void KsLogTableView::focusInEvent(QFocusEvent *event) {
    main_window->setFocusIsIn(QStringLiteral("commits"));
    KsTableView::focusInEvent(event);
}

KsChangesTableView::KsChangesTableView(KsScmLogHistoryWindow *window)
    : main_window(window), debugLog(window->debugLog) {
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        traceTo(debugLog, ksFormat("KsChangesTableView context menu %s", pointText(pos)));
        main_window->changesTableContextMenu(viewport()->mapToGlobal(pos));
    });
}

void KsChangesTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    traceTo(debugLog, QStringLiteral("KsChangesTableView selectionChanged"));
    // Either order gives the window the same rows, as the selection model has changed by now. What
    // differs is whether the base class is done when the enabled states are refreshed.
    if (main_window->file_selection_after_base) {
        KsTableView::selectionChanged(selected, deselected);
        main_window->selectionChangedFile();
        return;
    }
    main_window->selectionChangedFile();
    KsTableView::selectionChanged(selected, deselected);
}

void KsChangesTableView::focusInEvent(QFocusEvent *event) {
    main_window->setFocusIsIn(QStringLiteral("changes"));
    KsTableView::focusInEvent(event);
}

KsScmLogHistoryWindow::KsScmLogHistoryWindow(KsScmApp *app_, const QString &scm_type_, const QString &title)
    : KsTrackedWindow<KsMainWindow>(app_, nullptr), scm_app(app_), scm_type(scm_type_) {
    // These are the two names the tables report in their focusInEvent, and the ones the Diff
    // choice compares with.
    setFocusIsInNames({QStringLiteral("commits"), QStringLiteral("changes")});
    setWindowTitle(title);
    setWindowIcon(scm_app->getAppQIcon());
}

KsScmLogHistoryWindow::~KsScmLogHistoryWindow() = default;

void KsScmLogHistoryWindow::buildPanes(KsScmLogHistoryModelBase *log_model, const std::vector<int> &log_em_widths,
                                       int date_column, KsScmLogHistoryModelBase *changes_model,
                                       const std::vector<int> &changes_em_widths) {
    m_date_column = date_column;

    // The table constructors read the window's debugLog, so it has to be set before this point.
    log_table = new KsLogTableView(this);
    log_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected, which a diff between two commits needs.
    log_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    log_table->setModel(log_model);
    // Widths are given in em so that columns follow the font: a width of 20 with an 'm' of 9
    // pixels starts at 180 pixels.
    const int log_em = log_table->fontMetrics().horizontalAdvance(u'm');
    for (size_t col = 0; col < log_em_widths.size(); ++col)
        log_table->setColumnStartWidth(int(col), log_em_widths[col] * log_em);

    commit_id = new QLineEdit;
    commit_id->setReadOnly(true);
    scm_app->applyCodeFont(commit_id);
    commit_message = new QPlainTextEdit;
    commit_message->setReadOnly(true);
    scm_app->applyCodeFont(commit_message);

    changes_table = new KsChangesTableView(this);
    changes_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // At most one file is selected, so the front of current_file_selection is the whole selection.
    changes_table->setSelectionMode(QAbstractItemView::SingleSelection);
    changes_table->setModel(changes_model);
    changes_table->setShowGrid(false);
    const int changes_em = changes_table->fontMetrics().horizontalAdvance(u'm');
    for (size_t col = 0; col < changes_em_widths.size(); ++col)
        changes_table->setColumnStartWidth(int(col), changes_em_widths[col] * changes_em);

    // A reset may shorten a list; a kept row past its end would name nothing
    // (or another list's entry), so such rows go. The changed files are
    // another commit's after a reset: none of their rows stays.
    connect(log_model, &QAbstractItemModel::modelReset, this, [this, log_model] {
        // Qt's selection model clears itself on a reset without emitting selectionChanged, so the
        // kept rows have to be trimmed by hand. With 5 rows left, {1, 8} becomes {1}, still in
        // ascending order.
        const int rows = log_model->rowCount();
        std::erase_if(current_commit_selections, [rows](int row) { return row < 0 || row >= rows; });
    });
    connect(changes_model, &QAbstractItemModel::modelReset, this, [this] { current_file_selection.clear(); });

    auto *details = new QWidget;
    auto *details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    commit_id_label = new QLabel(T_("Commit ID"));
    details_layout->addWidget(commit_id_label);
    details_layout->addWidget(commit_id);
    details_layout->addWidget(new QLabel(T_("Commit Message")));
    details_layout->addWidget(commit_message);

    auto *changes = new QWidget;
    auto *changes_layout = new QVBoxLayout(changes);
    changes_layout->setContentsMargins(0, 0, 0, 0);
    changes_layout->addWidget(new QLabel(T_("Changed Files")));
    changes_layout->addWidget(changes_table);

    v_split = new QSplitter(Qt::Vertical);
    v_split->addWidget(log_table);
    v_split->addWidget(details);
    v_split->addWidget(changes);
    // The factors go by pane index, so the panes must have been added first. Of 30 parts the
    // commits weigh 15, the details 6 and the changed files 9: a half, a fifth and three tenths.
    v_split->setStretchFactor(0, 15);
    v_split->setStretchFactor(1, 6);
    v_split->setStretchFactor(2, 9);
    // Widgets made above without a parent have one by now through their layout or the splitter,
    // and the window takes ownership of the splitter here.
    setCentralWidget(v_split);

    const int em = log_table->fontMetrics().horizontalAdvance(u'm');
    const int line = log_table->fontMetrics().lineSpacing();
    // With an 'm' of 8 pixels and lines of 16, the window starts at 720 by 640.
    resize(90 * em, 40 * line);

    log_context_menu = new QMenu(this);
    changes_context_menu = new QMenu(this);
}

void KsScmLogHistoryWindow::bindComponents(KsMainWindowComponents &components) {
    // The cast gives null when there is no top window or it is of another type, and that null is
    // passed on.
    components.setTopWindow(dynamic_cast<KsScmTopWindow *>(scm_app->top_window.data()));
    components.setMainWindow(this, nullptr);
}

KsTask<void> KsScmLogHistoryWindow::completeInit() {
    traceTo(debugLog, QStringLiteral("completeInit()"));
    // Focus in the commit table leads to its focusInEvent, which makes "commits" the focus area.
    if (log_table)
        log_table->setFocus();
    co_return;
}

void KsScmLogHistoryWindow::selectionChangedCommit() {
    current_commit_selections = selectedRowsOf(log_table);
    // An emptied selection leaves the detail panes as they were. With rows 3 and 7 selected, the
    // details shown are those of row 3.
    if (!current_commit_selections.empty())
        showCommitDetails(current_commit_selections.front());
    // Comes last, so that whatever the refresh asks of the window sees the new rows.
    updateEnableStates();
}

void KsScmLogHistoryWindow::selectionChangedFile() {
    current_file_selection = selectedRowsOf(changes_table);
    updateEnableStates();
}

// exec returns only when the menu has closed; other events are handled meanwhile.
void KsScmLogHistoryWindow::logTableContextMenu(const QPoint &global_pos) { log_context_menu->exec(global_pos); }

void KsScmLogHistoryWindow::changesTableContextMenu(const QPoint &global_pos) {
    changes_context_menu->exec(global_pos);
}

void KsScmLogHistoryWindow::fitDateColumn() { log_table->resizeColumnToContents(m_date_column); }

void KsScmLogHistoryWindow::selectCommitRow(int row) {
    QAbstractItemModel *model = log_table->model();
    // The bound is the model's present row count, so a row of a new history can be selected only
    // after its contents are set.
    if (row < 0 || row >= model->rowCount())
        return;
    log_table->setCurrentIndex(model->index(row, 0));
}

KsScmProgress *KsScmLogHistoryWindow::topProgress() const {
    auto *top = dynamic_cast<KsScmTopWindow *>(scm_app->top_window.data());
    return top ? top->getProgress() : nullptr;
}

std::function<void(int, int)> KsScmLogHistoryWindow::deferedLogHistoryProgress() {
    // The guarded pointer turns null when the window is destroyed. The test and the call both run
    // on the GUI thread, so the window cannot go between them.
    QPointer<KsScmLogHistoryWindow> self(this);
    return scm_app->deferRunInForeground(std::function<void(int, int)>([self](int count, int total) {
                                             if (self)
                                                 self->logHistoryProgress(count, total);
                                         }),
                                         QStringLiteral("logHistoryProgress"));
}

void KsScmLogHistoryWindow::logHistoryProgress(int count, int total) {
    // An empty history never starts the progress, and there is no percentage to work out from a
    // total of 0.
    if (total == 0)
        return;
    KsScmProgress *progress = topProgress();
    if (!progress)
        return;
    // A count of 0 opens the progress, so a load has to report it first. For 200 commits, (0, 200)
    // starts the text and (50, 200) then sets it to 50, an absolute count and not a step.
    if (count == 0)
        progress->start(T_("%(count)s of %(total)d commits loaded. %(percent)d%%"), total);
    else
        // Reports of a long history are thinned out; show the count reached.
        progress->setEventCount(count);
}

void KsScmLogHistoryWindow::endProgress() {
    // This runs after a load even if no report ever started the progress, as with an empty
    // history.
    if (KsScmProgress *progress = topProgress())
        progress->end();
}

void KsScmLogHistoryWindow::showLoadedHistory() {
    // Needs the rows to be in the model already; fitting before show() lets the window appear with
    // its final date width.
    fitDateColumn();
    endProgress();
    updateEnableStates();
    show();
}

void KsScmLogHistoryWindow::dropFailedLoad() {
    endProgress();
    // A window already on screen stays open when a later load fails; only one that is not visible
    // is closed.
    if (!isVisible())
        close();
}
