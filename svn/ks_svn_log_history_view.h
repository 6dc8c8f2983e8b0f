#pragma once
// The Subversion log-history window: the log of one file or folder of a
// working copy with the tags found for it, the selected entry's message and
// the paths it changed; its Diff entries belong to the Subversion actions.

#include "svn/ks_svn_log_history_models.h"
#include "svn/ks_svn_ui_actions.h"
#include "svn/ks_svn_window_makers.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_log_history_components.h"
#include "shell/ks_scm_log_history_window.h"

#include <QString>

#include <memory>
#include <vector>

class KsSvnLogHistoryView;
class SvnProject;

class SvnLogHistoryWindowComponents : public KsScmLogHistoryComponents<SvnMainWindowActions> {
public:
    // factory: the Subversion factory, whose actions give the Diff; null
    // makes a window without one.
    SvnLogHistoryWindowComponents(KsScmFactoryABC *factory, KsSvnLogHistoryView *view);

    KsSvnLogHistoryView *view;

    void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) override;
};

class KsSvnLogHistoryView
    : public KsScmLogHistoryViewOf<KsSvnLogHistoryModel, KsSvnChangedFilesModel, SvnLogHistoryWindowComponents>,
      public KsSvnLogHistoryWindow {
    Q_OBJECT
public:
    // The components come from the registered Subversion factory.
    KsSvnLogHistoryView(KsScmApp *app, const QString &title);
    KsSvnLogHistoryView(KsScmApp *app, const QString &title, KsScmFactoryABC *factory);
    ~KsSvnLogHistoryView() override;

    std::shared_ptr<SvnProject> svn_project;
    QString filename;

    KsMainWindow *window() override { return this; }
    // entries: newest first with the tag entries merged in, as the caller
    // sorted them.
    void showCommitLogForFile(std::shared_ptr<SvnProject> project, const QString &filename,
                              std::vector<KsSvnLogEntry> entries) override;

    // What the Diff reads.
    std::shared_ptr<SvnProject> historySvnProject() const override { return svn_project; }
    QString historyFilename() const override { return filename; }
    long revForRow(int row) const override { return log_model->revForRow(row).number; }
    KsSvnChangedPath changesNode(int row) const override { return changes_model->changesNode(row); }

protected:
    void showCommitDetails(int row) override;
};

// The maker the Subversion actions call.
KsSvnLogHistoryWindow *ksNewSvnLogHistoryView(KsScmApp *app, const QString &title);
