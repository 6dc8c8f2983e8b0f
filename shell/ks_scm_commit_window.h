#pragma once
// The frame every backend's commit window shares: the file table over the
// project's flat tree with its filter, the message editor, OK and Cancel, and
// the OK rule. The window does not commit: OK sends commitAccepted, and the
// first close sends commitClosed. A backend adds what it counts as files to
// commit and its components object (tool bars and the table context menu).

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_app.h"
#include "shell/ks_scm_host.h"
#include "shell/ks_scm_project.h"
#include "shell/ks_scm_table_model.h"

#include "foundation/ks_main_window.h"
#include "foundation/ks_tracked_modeless.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <set>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class KsScmTableView;

class KsScmCommitWindow : public KsTrackedWindow<KsMainWindow>, public KsScmHostWindow, public KsScmTableHost {
    Q_OBJECT
public:
    // visible_columns: the file table's columns (the table model's col_
    // constants). The window binds ui_component to the application's top
    // window and to itself with its file table, and lets it add its tool
    // bars and table context-menu entries.
    KsScmCommitWindow(KsScmApp *app, const QString &scm_type, const QString &project_name,
                      std::unique_ptr<KsMainWindowComponents> ui_component, std::set<int> visible_columns);
    ~KsScmCommitWindow() override;

    KsScmApp *scm_app;
    const QString scm_type;
    KsScmTableView *table_view = nullptr;
    KsScmTableModel::IncludedFiles all_included_files;
    std::unique_ptr<KsMainWindowComponents> ui_component;
    QPlainTextEdit *message = nullptr;
    QPushButton *ok_button = nullptr;
    QLineEdit *filter_text = nullptr;
    QSplitter *v_split = nullptr;
    QDialogButtonBox *buttons = nullptr;
    // Above the buttons: why the last OK did not commit. Hidden while empty.
    QLabel *feedback = nullptr;

    KsTask<void> completeInit() override;

    // The message without white space at both ends.
    QString getMessage() const;
    const KsScmTableModel::IncludedFiles &getAllCommitIncludedFiles() const { return all_included_files; }

    // The singleton refresh: the same as updateTableView.
    void updateSingleton() { updateTableView(); }
    // Loads the project's current flat tree and re-evaluates the actions.
    void updateTableView();
    // The same load with its rows built on the worker, for a backend whose
    // tree node may be read there: it shows the node current once the rows
    // are ready, unless a later load has begun meanwhile.
    void updateTableViewOnWorker();
    void enableOkButton();
    void handleAccepted();
    // Shows text in the feedback line; empty hides it. The window covers
    // the main window's log, so what the user must know of an OK is here.
    void showFeedback(const QString &text);
    // While a commit runs OK stays off, so that one press commits once.
    void setCommitRunning(bool running);

    // Host interfaces.
    KsMainWindow *hostMainWindow() override { return this; }
    KsScmApp *hostApp() const override { return scm_app; }
    bool isScmTypeActive(const QString &type) const override { return type == scm_type; }
    QString focusIsIn() const override { return KsMainWindow::focusIsIn(); }
    void setFocusIsIn(const QString &area) override { KsMainWindow::setFocusIsIn(area); }
    void updateActionEnabledStates() override;
    // An operation of the project runs: the entries that change its working
    // copy are off here too.
    bool workingCopyBusy() const override;
    void tableContextMenu(const QPoint &global_pos) override;
    KsDebugOption *hostDebugLog() const override { return debugLog; }

signals:
    void commitAccepted();
    void commitClosed();

protected:
    // The flat tree of the project this window commits, read at every load.
    // A backend may give only the part the show switches let the table show.
    virtual ScmProjectTreeNodePtr commitTreeNode() const = 0;
    // The project this window commits.
    virtual ScmProjectPtr commitProject() const {
        const ScmProjectTreeNodePtr node = commitTreeNode();
        return node ? node->project() : nullptr;
    }
    // After a show switch of the table changed: a backend whose tree node
    // follows the switches loads the table again.
    virtual void showSwitchesChanged() {}
    // Whether there is anything to commit besides the message.
    virtual bool hasFilesToCommit() const = 0;
    // Before each load of the table: a backend whose commit takes a fixed
    // set of files puts exactly those into all_included_files here.
    virtual void updateIncludedFiles(const ScmProjectTreeNode &) {}
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenusAndTools();
    void buildLayout();
    static KsTask<void> loadOnWorker_Bg(QPointer<KsScmCommitWindow> self);
    // The node a load shows: the project's flat tree, or the table's node
    // when the project's latest scan has none, as updateTableView shows it.
    ScmProjectTreeNodePtr loadNode() const;
    void showLoaded(const ScmProjectTreeNodePtr &node, std::optional<KsScmBuiltRows> built);

    QMenu *m_table_context_menu = nullptr;
    bool m_closed = false;
    bool m_commit_running = false;
    // Counts the loads begun: only the latest one is shown.
    quint64 m_loads = 0;
};

// A backend's commit window that is also its window interface Api (a
// singleton that answers the message).
template <class Api>
class KsScmBackendCommitWindow : public KsScmCommitWindow, public Api {
public:
    using KsScmCommitWindow::KsScmCommitWindow;
    QString getMessage() const override { return KsScmCommitWindow::getMessage(); }
    void updateSingleton() override { updateTableView(); }
};

// The components of a backend's commit window, over the backend's actions:
// its tool bars at the right and its table context-menu entries after the
// common ones. Without its actions object the backend adds nothing.
template <class Actions>
class KsScmCommitWindowComponents : public KsMainWindowComponents {
public:
    using KsMainWindowComponents::KsMainWindowComponents;

    void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) final {
        if (Actions *a = dynamic_cast<Actions *>(ui_actions.get()))
            addToolBars(a, addToolBar, addTool);
    }
    void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) final {
        KsMainWindowComponents::setupTableContextMenu(menu, addMenu);
        if (Actions *a = dynamic_cast<Actions *>(ui_actions.get()))
            addTableMenuEntries(a, menu, addMenu);
    }

protected:
    virtual void addToolBars(Actions *a, const KsAddToolBar &addToolBar, const KsAddTool &addTool) = 0;
    virtual void addTableMenuEntries(Actions *a, QMenu *menu, const KsAddMenu &addMenu) = 0;
};
