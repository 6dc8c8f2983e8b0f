/*
 * Builds the commit window that backends derive from and keeps its table, message and OK button in
 * step. The constructor makes the table first, then the menus and layout that refer to it;
 * completeInit() does the first load. A load takes a tree node, with or without rows built on the
 * worker, and ends in showLoaded(), which renews the included files, hands the node to the table
 * model and re-evaluates the actions. Both kinds of load count in m_loads, so a slow one cannot
 * replace a newer one. OK and closing only emit signals.
 */
#include "shell/ks_scm_commit_window.h"

#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_table_sortfilter.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_app.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

// Loads nothing: commitTreeNode() is pure virtual and the subclass does not exist yet, so the
// first load waits for completeInit().
KsScmCommitWindow::KsScmCommitWindow(KsScmApp *app_, const QString &scm_type_, const QString &project_name,
                                     std::unique_ptr<KsMainWindowComponents> ui_component_,
                                     std::set<int> visible_columns)
    : KsTrackedWindow<KsMainWindow>(app_, nullptr),
      scm_app(app_),
      scm_type(scm_type_),
      ui_component(std::move(ui_component_)) {
    setWindowTitle(ksFormatNamed(T_("Commit %(project_name)s - %(app_name)s"),
                                 {{QStringLiteral("project_name"), ksFmtValue(project_name)},
                                  {QStringLiteral("app_name"), ksFmtValue(scm_app->app_name_parts.join(u' '))}}));
    setWindowIcon(scm_app->getAppQIcon());

    // Must come before the components are bound and the menus are built, since both take the table
    // pointer as it is then.
    table_view = new KsScmTableView(scm_app, this, this);
    table_view->setVisibleColumns(std::move(visible_columns));
    all_included_files = std::make_shared<QSet<QString>>();
    table_view->setIncludedFilesSet(all_included_files);
    table_view->setShowControlledAndNotChangedFiles(false);

    // Bound before buildMenusAndTools(), which already asks the components for their tool bars and
    // menu entries. The cast passes null when the top window is not a KsScmTopWindow.
    if (ui_component) {
        ui_component->setTopWindow(dynamic_cast<KsScmTopWindow *>(scm_app->top_window.data()));
        ui_component->setMainWindow(this, table_view);
    }
    buildMenusAndTools();
    buildLayout();

    const auto [em, ex] = scm_app->defaultFontEmEx(u'm');
    resize(100 * em, 50 * ex);
    // Set by hand, because enableOkButton() could reach the pure virtual hasFilesToCommit() from
    // this constructor.
    ok_button->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &KsScmCommitWindow::handleAccepted);
    // Cancel takes the same path as closing the window, so closeEvent() reports both.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(message, &QPlainTextEdit::textChanged, this, &KsScmCommitWindow::enableOkButton);
}

KsScmCommitWindow::~KsScmCommitWindow() = default;

void KsScmCommitWindow::buildMenusAndTools() {
    KsScmTableView *table = table_view;
    QMenu *menu_view = menuBar()->addMenu(T_("&View"));
    _addMenu(menu_view, T_("Show Controlled and Changed files"), KsHandler<bool>([this, table](bool state) {
                 table->setShowControlledAndChangedFiles(state);
                 // Called after the switch is set, so that an override which loads again reads the
                 // new value.
                 showSwitchesChanged();
             }),
             {}, {}, KS_STATE_HANDLER(table, checkerShowControlledAndChangedFiles));
    _addMenu(menu_view, T_("Show Controlled and Not Changed files"), KsHandler<bool>([this, table](bool state) {
                 table->setShowControlledAndNotChangedFiles(state);
                 showSwitchesChanged();
             }),
             {}, {}, KS_STATE_HANDLER(table, checkerShowControlledAndNotChangedFiles));
    _addMenu(menu_view, T_("Show Uncontrolled files"), KsHandler<bool>([this, table](bool state) {
                 table->setShowUncontrolledFiles(state);
                 showSwitchesChanged();
             }),
             {}, {}, KS_STATE_HANDLER(table, checkerShowUncontrolledFiles));
    _addMenu(menu_view, T_("Show Ignored files"), KsHandler<bool>([this, table](bool state) {
                 table->setShowIgnoredFiles(state);
                 showSwitchesChanged();
             }),
             {}, {}, KS_STATE_HANDLER(table, checkerShowIgnoredFiles));

    const QString edit_icon = QStringLiteral("toolbar_images/edit.png");
    const QString open_icon = QStringLiteral("toolbar_images/open.png");
    // One handler and one enabling rule serve the menu, the tool bar and the context menu, so the
    // three cannot disagree.
    const KsHandler<> edit([table] { table->tableActionEdit(); });
    const KsHandler<> open([table] { table->tableActionOpen(); });
    const KsStateHandler exists = KS_STATE_HANDLER(table, enablerTableFilesExists);

    QMenu *menu_actions = menuBar()->addMenu(T_("File &Actions"));
    _addMenu(menu_actions, T_("Edit"), edit, exists, edit_icon);
    _addMenu(menu_actions, T_("Open"), open, exists, open_icon);

    QToolBar *bar = _addToolBar(T_("table"));
    _addTool(bar, T_("Edit"), edit, exists, edit_icon);
    _addTool(bar, T_("Open"), open, exists, open_icon);
    if (ui_component)
        ui_component->setupToolBarAtRight(KsAddToolBar(this), KsAddTool(this));

    // Built once and reused by tableContextMenu() for each request.
    m_table_context_menu = new QMenu(this);
    m_table_context_menu->addSection(T_("File Actions"));
    _addMenu(m_table_context_menu, T_("Edit"), edit, exists, edit_icon);
    _addMenu(m_table_context_menu, T_("Open"), open, exists, open_icon);
    if (ui_component)
        ui_component->setupTableContextMenu(m_table_context_menu, KsAddMenu(this));
}

void KsScmCommitWindow::buildLayout() {
    filter_text = new QLineEdit;
    filter_text->setClearButtonEnabled(true);
    ksEscapeClears(filter_text);
    filter_text->setMaxLength(256);
    filter_text->setPlaceholderText(T_("Filter by name"));
    connect(filter_text, &QLineEdit::textChanged, this,
            [this](const QString &text) { table_view->table_sortfilter->setFilterText(text); });

    auto *filter_row = new QHBoxLayout;
    filter_row->addWidget(new QLabel(T_("Filter:")), 0);
    filter_row->addWidget(filter_text, 1);

    auto *table_pane = new QWidget;
    auto *table_layout = new QVBoxLayout(table_pane);
    table_layout->setContentsMargins(0, 0, 0, 0);
    table_layout->addLayout(filter_row);
    table_layout->addWidget(table_view);

    message = new QPlainTextEdit;
    auto *message_pane = new QWidget;
    auto *message_layout = new QVBoxLayout(message_pane);
    message_layout->setContentsMargins(0, 0, 0, 0);
    message_layout->addWidget(new QLabel(T_("Commit Log Message")));
    message_layout->addWidget(message);

    v_split = new QSplitter(Qt::Vertical);
    v_split->addWidget(table_pane);
    v_split->addWidget(message_pane);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_button = buttons->button(QDialogButtonBox::Ok);

    feedback = new QLabel;
    feedback->setWordWrap(true);
    // By default QLabel guesses the format, and text that looks like markup would lose its tags.
    feedback->setTextFormat(Qt::PlainText);
    feedback->setTextInteractionFlags(Qt::TextSelectableByMouse);
    feedback->hide();

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(v_split);
    layout->addWidget(feedback);
    layout->addWidget(buttons);
    setCentralWidget(central);
}

// Awaits nothing; the co_return alone makes it a coroutine.
KsTask<void> KsScmCommitWindow::completeInit() {
    if (debugLog)
        (*debugLog)(QStringLiteral("completeInit()"));
    message->setFocus();
    updateTableView();
    table_view->completeInit();
    const QList<int> sizes = v_split->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    // About 70% goes to the table and the remainder to the message, so rounding loses no pixel: a
    // total of 501 gives 350 and 151.
    const int table_height = int(total * 0.7);
    v_split->setSizes({table_height, total - table_height});
    updateActionEnabledStates();
    co_return;
}

// A message of only spaces and line breaks comes out empty, which keeps OK off.
QString KsScmCommitWindow::getMessage() const { return message->toPlainText().trimmed(); }

void KsScmCommitWindow::updateTableView() {
    // Makes a worker load still under way drop its rows when it returns.
    ++m_loads;
    showLoaded(commitTreeNode(), std::nullopt);
}

void KsScmCommitWindow::showLoaded(const ScmProjectTreeNodePtr &node, std::optional<KsScmBuiltRows> built) {
    // Runs before the model gets the node, so the included files already match it. Without a node
    // the set stays as it was.
    if (node)
        updateIncludedFiles(*node);
    table_view->table_model->setScmProjectTreeNode(node, std::move(built));
    updateActionEnabledStates();
}

void KsScmCommitWindow::updateTableViewOnWorker() {
    // The window may be deleted before or during the load, so the handler holds a guarded pointer
    // instead of this.
    const QPointer<KsScmCommitWindow> self(this);
    KsHandler<> load([self] { return loadOnWorker_Bg(self); }, QStringLiteral("loadOnWorker_Bg"));
    scm_app->wrapWithThreadSwitcher(std::move(load), QStringLiteral("commit window load"))();
}

// Static, with the pointer passed by value: the coroutine keeps its own copy across each switch of
// thread, and that copy turns null when the window is deleted.
KsTask<void> KsScmCommitWindow::loadOnWorker_Bg(QPointer<KsScmCommitWindow> self) {
    if (!self)
        co_return;
    // If this load is number 5 and another begins while the rows are built, the count becomes 6
    // and the check after the switch back ends this one.
    const quint64 load = ++self->m_loads;
    ScmProjectTreeNodePtr node = self->loadNode();
    if (!node)
        co_return;
    std::optional<KsScmBuiltRows> built;
    while (node) {
        // Fetched in the foreground, so that the worker uses only the builder and the node, not
        // the window or its model.
        const KsScmTableModel::RowBuilder rows = self->table_view->table_model->rowBuilder();
        co_await KsApp::switchToBackground();
        built = rows.build(node);
        // The window is deleted in the foreground, so self may be tested and used only after this
        // switch.
        co_await KsApp::switchToForeground();
        // Closed, or a later load shows a newer node.
        if (!self || self->m_loads != load)
            co_return;
        // A scan published meanwhile: its rows are built too.
        ScmProjectTreeNodePtr now = self->loadNode();
        // The same node means that nothing newer was published while the rows were built.
        if (now == node)
            break;
        node = std::move(now);
        // These rows belong to the older node and must not be shown with the newer one. If no node
        // is left, the loop ends and showLoaded() gets neither.
        built.reset();
    }
    self->showLoaded(node, std::move(built));
}

ScmProjectTreeNodePtr KsScmCommitWindow::loadNode() const {
    // A scan with no flat tree of its own leaves the table its node, whose
    // rows read the file states of the project's latest scan.
    if (ScmProjectTreeNodePtr node = commitTreeNode())
        return node;
    return table_view->table_model->selectedScmProjectTreeNode();
}

void KsScmCommitWindow::updateActionEnabledStates() {
    // The member stays null while the table's own constructor runs, so a call made from there ends
    // here.
    if (!table_view || !table_view->table_model)
        return;
    updateEnableStates();
    enableOkButton();
}

bool KsScmCommitWindow::workingCopyBusy() const {
    const ScmProjectPtr project = commitProject();
    // Without a project the working copy does not count as busy.
    return project && ksScmOperationRuns(project->projectPath());
}

void KsScmCommitWindow::enableOkButton() {
    // The button is null until buildLayout() has made it. The backend is asked last, and only when
    // no commit runs and there is a message.
    if (ok_button)
        ok_button->setEnabled(!m_commit_running && !getMessage().isEmpty() && hasFilesToCommit());
}

void KsScmCommitWindow::setCommitRunning(bool running) {
    m_commit_running = running;
    // The end of a commit does not simply turn OK on: the message and the files are checked again.
    enableOkButton();
}

void KsScmCommitWindow::tableContextMenu(const QPoint &global_pos) {
    if (debugLog)
        (*debugLog)(ksFormat("tableContextMenu( %r )", global_pos));
    // Blocks in its own event loop until the menu is closed.
    m_table_context_menu->exec(global_pos);
}

void KsScmCommitWindow::handleAccepted() { emit commitAccepted(); }

void KsScmCommitWindow::showFeedback(const QString &text) {
    feedback->setText(text);
    feedback->setVisible(!text.isEmpty());
}

void KsScmCommitWindow::closeEvent(QCloseEvent *event) {
    // The base class goes first because it may refuse the close, and a refused close must not be
    // reported.
    KsTrackedWindow<KsMainWindow>::closeEvent(event);
    if (!m_closed && event->isAccepted()) {
        // Set before the signal, so that a slot which closes the window again does not send it
        // twice.
        m_closed = true;
        emit commitClosed();
    }
}
