#pragma once
// The Mercurial log-history window: the history of a project or of one
// file, the selected commit's changeset and message, the files it changed,
// and the differences of the selected commits or changed file.

#include "hg/ks_hg_log_history_models.h"
#include "hg/ks_hg_ui_actions.h"
#include "hg/ks_hg_window_makers.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_log_history_components.h"
#include "shell/ks_scm_log_history_window.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class HgProject;

class HgLogHistoryWindowComponents : public KsScmLogHistoryComponents<HgMainWindowActions> {
public:
    explicit HgLogHistoryWindowComponents(KsScmFactoryABC *factory);

    void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) override;
};

class KsHgLogHistoryView
    : public KsScmLogHistoryViewOf<KsHgLogHistoryModel, KsHgChangedFilesModel, HgLogHistoryWindowComponents>,
      public KsHgLogHistoryHost,
      public KsHgLogHistoryWindow {
    Q_OBJECT
public:
    // factory: the Mercurial factory, whose actions give the differences.
    KsHgLogHistoryView(KsScmApp *app, const QString &title, KsScmFactoryABC *factory);
    ~KsHgLogHistoryView() override;

    std::optional<QString> filename;
    std::shared_ptr<HgProject> hg_project;

    KsTask<void> showCommitLogForRepository_Bg(std::shared_ptr<HgProject> project,
                                               KsHgLogHistoryRequest options) override;
    KsTask<void> showCommitLogForFile_Bg(std::shared_ptr<HgProject> project, QString filename,
                                         KsHgLogHistoryRequest options) override;

    // What the Mercurial actions' differences read.
    std::optional<QString> historyFilename() const override { return filename; }
    std::shared_ptr<HgProject> historyHgProject() const override { return hg_project; }
    int revisionForRow(int row) const override { return log_model->revisionForRow(row); }
    std::pair<QString, QString> changesNode(int row) const override { return changes_model->changesNode(row); }

    void setupToolBar() override;

protected:
    void showCommitDetails(int row) override;

private:
    // Reads the history on the worker, then fills the window and shows it.
    KsTask<void> load_Bg(std::shared_ptr<HgProject> project, std::optional<QString> file,
                         KsHgLogHistoryRequest options);
};
