#pragma once
// What every backend's log-history window shares: three panes (the commit
// table, the selected commit's id and message, the paths it changed), the
// focus areas "commits" and "changes", the selections the actions read, the
// load progress in the top window's status bar. The models are in
// ks_scm_log_history_models.h.

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_app.h"
#include "shell/ks_scm_backend_windows.h"
#include "shell/ks_scm_log_history_diff.h"
#include "shell/ks_scm_log_history_models.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_main_window.h"
#include "foundation/ks_table_view.h"
#include "foundation/ks_tracked_modeless.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KsLogHistoryOptions;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class KsScmLogHistoryWindow;
class KsScmProgress;

class KsLogTableView : public KsTableView {
    Q_OBJECT
public:
    explicit KsLogTableView(KsScmLogHistoryWindow *window);
    KsScmLogHistoryWindow *main_window;
    KsDebugOption *debugLog;

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void focusInEvent(QFocusEvent *event) override;
};

class KsChangesTableView : public KsTableView {
    Q_OBJECT
public:
    explicit KsChangesTableView(KsScmLogHistoryWindow *window);
    KsScmLogHistoryWindow *main_window;
    KsDebugOption *debugLog;

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void focusInEvent(QFocusEvent *event) override;
};

// The backends' host interfaces share KsScmLogHistoryHost with this window,
// which answers its selections.
class KsScmLogHistoryWindow : public KsTrackedWindow<KsMainWindow>,
                              public KsScmHostWindow,
                              public virtual KsScmLogHistoryHost {
    Q_OBJECT
public:
    KsScmLogHistoryWindow(KsScmApp *app, const QString &scm_type, const QString &title);
    ~KsScmLogHistoryWindow() override;

    KsScmApp *scm_app;
    const QString scm_type;
    // Ascending rows of the selections; rows beyond a model's current rows
    // are never kept (see the model resets).
    std::vector<int> current_commit_selections;
    std::vector<int> current_file_selection;

    KsLogTableView *log_table = nullptr;
    KsChangesTableView *changes_table = nullptr;
    QLabel *commit_id_label = nullptr;
    QLineEdit *commit_id = nullptr;
    QPlainTextEdit *commit_message = nullptr;
    QSplitter *v_split = nullptr;
    QMenu *log_context_menu = nullptr;
    QMenu *changes_context_menu = nullptr;

    KsTask<void> completeInit() override;

    // Whether the changed-files table hands a selection change to its own
    // handling before it reports it (Mercurial's order) or after.
    bool file_selection_after_base = false;

    // Called by the tables.
    void selectionChangedCommit();
    void selectionChangedFile();
    void logTableContextMenu(const QPoint &global_pos);
    void changesTableContextMenu(const QPoint &global_pos);

    // Fits the date column to its contents.
    void fitDateColumn();
    // Makes the row's first cell current, which selects it and fills the
    // panes; a row the table does not have is ignored.
    void selectCommitRow(int row);

    // A callable for the worker: each call (count, total) is posted to the
    // GUI thread, where it drives the top window's progress text. Calls that
    // arrive after the window has gone do nothing.
    std::function<void(int, int)> deferedLogHistoryProgress();
    void logHistoryProgress(int count, int total);
    // Clears the progress text.
    void endProgress();
    // After a load: fits the dates, ends the progress, sets the tools and
    // shows the window.
    void showLoadedHistory();
    // After a load that failed or was cancelled: ends the progress, and a
    // window that never showed goes.
    void dropFailedLoad();

    // Host interface.
    KsMainWindow *hostMainWindow() override { return this; }
    KsScmApp *hostApp() const override { return scm_app; }
    bool isScmTypeActive(const QString &type) const override { return type == scm_type; }
    QString focusIsIn() const override { return KsMainWindow::focusIsIn(); }
    void updateActionEnabledStates() override { updateEnableStates(); }
    // The selections change with the tables, on the GUI thread only.
    std::vector<int> currentCommitSelections() const override {
        KS_ASSERT_GUI_THREAD("KsScmLogHistoryWindow::currentCommitSelections");
        return current_commit_selections;
    }
    std::vector<int> currentFileSelection() const override {
        KS_ASSERT_GUI_THREAD("KsScmLogHistoryWindow::currentFileSelection");
        return current_file_selection;
    }

protected:
    // The subclass calls this once its models exist. Widths in em of the
    // tables' font; date_column is the column fitted after each load.
    void buildPanes(KsScmLogHistoryModelBase *log_model, const std::vector<int> &log_em_widths, int date_column,
                    KsScmLogHistoryModelBase *changes_model, const std::vector<int> &changes_em_widths);
    // Fills the id, message and changed-files panes from the commit row.
    virtual void showCommitDetails(int row) = 0;
    // Ties the window's components to the top window and to this window.
    void bindComponents(KsMainWindowComponents &components);

private:
    KsScmProgress *topProgress() const;
    int m_date_column = 0;
};

// A backend's history window: its components object and its two models,
// which answer the dates alike.
template <typename LogModel, typename ChangesModel, typename Components>
class KsScmLogHistoryViewOf : public KsScmLogHistoryWindow {
public:
    using KsScmLogHistoryWindow::KsScmLogHistoryWindow;

    std::unique_ptr<Components> ui_component;
    LogModel *log_model = nullptr;
    ChangesModel *changes_model = nullptr;

    QString dateStringForRow(int row) const override { return log_model->dateStringForRow(row); }

protected:
    // Makes the models and the panes; widths as buildPanes takes them.
    void buildModelsAndPanes(const std::vector<int> &log_em_widths, const std::vector<int> &changes_em_widths) {
        log_model = new LogModel(scm_app, this);
        changes_model = new ChangesModel(scm_app, this);
        buildPanes(log_model, log_em_widths, LogModel::col_date, changes_model, changes_em_widths);
    }
};
