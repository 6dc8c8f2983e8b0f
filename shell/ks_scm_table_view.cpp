/*
 * Shows the files of the selected project tree node as a sortable, filterable table and turns the
 * selected rows into actions. Rows come from a source model through a sort and filter proxy, so a
 * selected index is mapped back before its entry is read. Names then take one of two forms:
 * absolute paths that exist on disk for editing and opening, or paths from the project root for
 * file states and per-file operations. Those operations pass one preparation step that can stop
 * the run before the first file is touched. The host window is told of focus, selection and menu
 * requests.
 */
#include "shell/ks_scm_table_view.h"

#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_host.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_shell_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>

namespace {
// Widths in units of the letter m, by column index: with an m of 10 pixels, column 3 starts 320
// pixels wide. A new column needs a value here, because a missing one is filled with 0.
constexpr std::array<int, KsScmTableModel::col_num_columns> column_em_widths = {4, 4, 4, 32, 20, 6};

QString handlerName(const QString &name) { return name.isEmpty() ? QStringLiteral("<function>") : name; }
}  // namespace

KsScmTableView::KsScmTableView(KsApp *app, KsScmTableHost *main_window, QWidget *parent)
    : KsTableView(parent),
      app(app),
      main_window(main_window),
      edit_file_command([](KsApp *, const QString &folder, const QStringList &files) {
          // The shell context is asked for at each call, not kept from construction.
          ksShellCommands().editFile(ksShellContext(), folder, files);
      }),
      shell_open_command([](KsApp *, const QString &folder, const QStringList &files) {
          ksShellCommands().shellOpen(ksShellContext(), folder, files);
      }) {
    Q_ASSERT(main_window);
    debugLog = main_window->hostDebugLog();

    table_model = new KsScmTableModel(app, this);
    table_sortfilter = new KsScmTableSortFilter(app, this);
    table_sortfilter->setSourceModel(table_model);
    table_sortfilter->setDynamicSortFilter(true);
    setModel(table_sortfilter);
    // The model asks for the sort column when it needs it, so no second copy has to follow the
    // header.
    table_model->setSortColumnSource([this] { return table_sortfilter->sortColumn(); });

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTabKeyNavigation(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the menu position in viewport coordinates, so the viewport does the
    // mapping; the widget's own mapping would be off by the header.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { this->main_window->tableContextMenu(viewport()->mapToGlobal(pos)); });

    // A click on a new column sorts it ascending, on the sort column flips
    // the order: the header's own rule; keep the fields in step with it.
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        table_sort_column = column;
        table_sort_order = order;
    });
    setSortingEnabled(true);
    // Switching sorting on already sorts by whatever the header indicates, so the wanted column
    // and order are applied after it.
    sortByColumn(table_sort_column, table_sort_order);

    setTableAllColumnWidths();
}

// Widens a change to all columns while keeping its rows: with six columns, a change to column 3 of
// rows 5 to 7 is passed on as columns 0 to 5 of those rows. Invalid indexes have no siblings to
// widen to and go through as they are.
void KsScmTableView::dataChanged(const QModelIndex &top_left, const QModelIndex &bottom_right,
                                 const QList<int> &roles) {
    const QAbstractItemModel *shown = model();
    if (!shown || !top_left.isValid() || !bottom_right.isValid()) {
        KsTableView::dataChanged(top_left, bottom_right, roles);
        return;
    }
    const int last = shown->columnCount(top_left.parent()) - 1;
    KsTableView::dataChanged(top_left.siblingAtColumn(0), bottom_right.siblingAtColumn(last), roles);
}

void KsScmTableView::trace(const QString &msg) const {
    if (debugLog && debugLog->isEnabled())
        (*debugLog)(msg);
}

void KsScmTableView::completeInit() { setTableAllColumnWidths(); }

void KsScmTableView::setTableAllColumnWidths() {
    // Measured with the font in force at the call, so a later font change needs another call.
    const int em = fontMetrics().horizontalAdvance(u'm');
    for (int col = 0; col < KsScmTableModel::col_num_columns; ++col)
        setColumnStartWidth(col, column_em_widths[size_t(col)] * em);
}

void KsScmTableView::setVisibleColumns(std::set<int> columns) {
    all_visible_columns = std::move(columns);
    applyVisibleColumns();
}

void KsScmTableView::applyVisibleColumns() {
    // No set at all shows every column, while an empty set hides every one.
    for (int col = 0; col < KsScmTableModel::col_num_columns; ++col)
        setColumnHidden(col, all_visible_columns && !all_visible_columns->contains(col));
}

void KsScmTableView::setFilterText(const QString &text) {
    table_sortfilter->setFilterText(text);
    applyVisibleColumns();
}

QStringList KsScmTableView::tableSelectedFiles() const {
    QStringList names;
    if (!selectionModel())
        return names;
    // Yields one index for each fully selected row, which whole-row selection guarantees; asking
    // for all selected indexes would repeat a name once per column.
    const QModelIndexList rows = selectionModel()->selectedRows(KsScmTableModel::col_name);
    names.reserve(rows.size());
    // The selection holds proxy rows, whose numbers differ from the source once sorted or
    // filtered: the first row shown may be source row 7.
    for (const QModelIndex &index : rows)
        names.append(table_model->entry(table_sortfilter->mapToSource(index)).name);
    return names;
}

ScmProjectPtr KsScmTableView::selectedScmProject() const {
    auto node = table_model->selectedScmProjectTreeNode();
    return node ? node->project() : nullptr;
}

std::optional<QString> KsScmTableView::selectedAbsoluteFolder() const {
    auto node = table_model->selectedScmProjectTreeNode();
    if (!node)
        return std::nullopt;
    QString folder = node->absolutePath();
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

// Unlike the absolute folder this is not checked against the disk, so a deleted folder still gives
// its path.
std::optional<QString> KsScmTableView::selectedRelativeFolder() const {
    auto node = table_model->selectedScmProjectTreeNode();
    if (!node)
        return std::nullopt;
    return node->relativePath();
}

namespace {
// A selected name as a path from the project root: in a by-path table the
// name already is one.
QString rootRelative(const ScmProjectTreeNode &node, const QString &name) {
    // For a node at src, a.cpp becomes src/a.cpp. Joining a by-path name as well would put the
    // folder in front a second time.
    return node.isByPath() ? name : ksScmJoinRelative(node.relativePath(), name);
}
}  // namespace

// Names the project holds no state for are left out, so the result can be shorter than the
// selection and must not be paired with it by position.
std::vector<KsScmFileStatePtr> KsScmTableView::selectedAllFileStates() const {
    std::vector<KsScmFileStatePtr> states;
    auto node = table_model->selectedScmProjectTreeNode();
    if (!node)
        return states;
    auto project = node->project();
    if (!project)
        return states;
    for (const QString &name : tableSelectedFiles()) {
        const QString path = rootRelative(*node, name);
        if (project->hasFileState(path))
            states.push_back(project->getFileState(path));
    }
    return states;
}

// Looks at the disk on each call, so files deleted since the last scan drop out. A link whose
// target is gone counts as not existing.
QStringList KsScmTableView::selectedExistingFiles() const {
    QStringList files;
    auto node = table_model->selectedScmProjectTreeNode();
    if (!node)
        return files;
    const QDir folder(node->absolutePath());
    for (const QString &name : tableSelectedFiles()) {
        QString path = folder.filePath(name);
        if (QFileInfo::exists(path))
            files.append(path);
    }
    return files;
}

bool KsScmTableView::enablerTableFilesExists() const { return !selectedExistingFiles().isEmpty(); }

void KsScmTableView::tableActionEdit() {
    const QStringList files = selectedExistingFiles();
    if (files.isEmpty())
        return;
    if (!edit_file_command) {
        ksLog().error(QStringLiteral("No editor command is set up"));
        return;
    }
    // The node needs no null check here: without one the list of files would have been empty and
    // the method would have returned.
    edit_file_command(app, table_model->selectedScmProjectTreeNode()->absolutePath(), files);
}

void KsScmTableView::tableActionOpen() {
    const QStringList files = selectedExistingFiles();
    if (files.isEmpty())
        return;
    if (!shell_open_command) {
        ksLog().error(QStringLiteral("No open command is set up"));
        return;
    }
    shell_open_command(app, table_model->selectedScmProjectTreeNode()->absolutePath(), files);
}

// Each reason to stop gives the same empty result, so callers cannot tell a declined question from
// an empty selection. Refused names stop the whole run, not just the files concerned.
std::optional<KsScmTableView::Prepared> KsScmTableView::prepareViewRepo(
    const AreYouSureFunction &are_you_sure_function) const {
    auto node = table_model->selectedScmProjectTreeNode();
    if (!node || !QFileInfo(node->absolutePath()).isDir())
        return std::nullopt;
    const QStringList names = tableSelectedFiles();
    if (names.isEmpty())
        return std::nullopt;
    Prepared prepared;
    for (const QString &name : names)
        prepared.paths.append(rootRelative(*node, name));
    // Before any question or backend call.
    if (ksScmRefusedNames(prepared.paths))
        return std::nullopt;
    // Asked once for all paths together; without a function the run counts as agreed.
    if (are_you_sure_function && !are_you_sure_function(prepared.paths))
        return std::nullopt;
    prepared.project = node->project();
    if (!prepared.project)
        return std::nullopt;
    return prepared;
}

std::optional<std::pair<ScmProjectPtr, QStringList>> KsScmTableView::selectedRepoPaths(
    const AreYouSureFunction &are_you_sure_function) const {
    auto prepared = prepareViewRepo(are_you_sure_function);
    if (!prepared)
        return std::nullopt;
    return std::make_pair(prepared->project, prepared->paths);
}

void KsScmTableView::tableActionViewRepo(const ExecuteFunction &execute_function,
                                         const AreYouSureFunction &are_you_sure_function,
                                         const FinaliseFunction &finalise_function) {
    auto prepared = prepareViewRepo(are_you_sure_function);
    if (!prepared)
        return;
    // Works on a list taken before the first call, so an operation that changes the table or the
    // selection does not alter which files follow. The function must be set, as calling an empty
    // one throws, and an exception here also skips the finalise step.
    for (const QString &path : prepared->paths)
        execute_function(prepared->project, path);
    if (finalise_function)
        finalise_function(prepared->project);
}

// Handlers are taken by value because the coroutine outlives the call: references to a caller's
// temporaries would dangle after the first suspension.
KsTask<void> KsScmTableView::tableActionViewRepo_Bg(ExecuteHandler execute_function,
                                                    AreYouSureFunction are_you_sure_function,
                                                    FinaliseHandler finalise_function) {
    // Only this first step reads the view: later steps may run anywhere.
    KsDebugOption *log = debugLog;
    // Captures the log pointer instead of the view, so that messages from later steps do not read
    // the widget.
    auto say = [log](const QString &msg) {
        if (log && log->isEnabled())
            (*log)(msg);
    };
    say(QStringLiteral("tableActionViewRepo_Bg start"));
    auto prepared = prepareViewRepo(are_you_sure_function);
    if (!prepared) {
        say(QStringLiteral("tableActionViewRepo_Bg nothing to do"));
        co_return;
    }
    const ScmProjectPtr project = prepared->project;
    const QStringList paths = prepared->paths;
    for (const QString &path : paths) {
        say(ksFormat("tableActionViewRepo_Bg %s %s(%s, %r)", execute_function.isRoutine() ? "delegate" : "call",
                     handlerName(execute_function.name()), project->projectName(), path));
        // Each operation is awaited before the next starts, so two files are never worked on at
        // once within a run.
        co_await ksDelegate(execute_function, project, path);
    }
    if (finalise_function) {
        say(ksFormat("tableActionViewRepo_Bg finalise %s(%s)", handlerName(finalise_function.name()),
                     project->projectName()));
        co_await ksDelegate(finalise_function, project);
    }
    say(QStringLiteral("tableActionViewRepo_Bg done"));
}

void KsScmTableView::keyPressEvent(QKeyEvent *event) {
    const QString text = event->text();
    // Compares the typed text, not the key code, which is why both letter cases are listed. Keys
    // such as the arrows give no text and go on to the base class. Handled keys stop here,
    // otherwise the base view would also use the letter to search for a row.
    if (!text.isEmpty() && table_keys_edit.contains(text)) {
        tableActionEdit();
        return;
    }
    if (!text.isEmpty() && table_keys_open.contains(text)) {
        tableActionOpen();
        return;
    }
    KsTableView::keyPressEvent(event);
}

void KsScmTableView::keyReleaseEvent(QKeyEvent *event) {
    const QString text = event->text();
    // The press of these keys was not passed on, so the release is held back too and the base
    // class does not see half a keystroke.
    if (!text.isEmpty() && all_table_keys.contains(text))
        return;
    KsTableView::keyReleaseEvent(event);
}

void KsScmTableView::mouseDoubleClickEvent(QMouseEvent *event) {
    KsTableView::mouseDoubleClickEvent(event);
    // Edits the whole selection as the base class leaves it, not only the row under the pointer.
    tableActionEdit();
}

void KsScmTableView::focusInEvent(QFocusEvent *event) {
    KsTableView::focusInEvent(event);
    main_window->setFocusIsIn(QStringLiteral("table"));
}

void KsScmTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    // The selection model is already up to date when this is called, so the host can read the new
    // selection from the view.
    main_window->updateActionEnabledStates();
    KsTableView::selectionChanged(selected, deselected);
}
