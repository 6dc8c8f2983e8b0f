#pragma once
// The Mercurial commit window: the shared commit frame over one project's
// flat tree. Mercurial commits every added, modified and removed file, so
// the Include column marks exactly those, and OK needs a message and at
// least one of them.

#include "hg/ks_hg_project.h"
#include "hg/ks_hg_ui_actions.h"
#include "hg/ks_hg_window_makers.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_commit_window.h"

#include <memory>

class QLabel;

class HgCommitWindowComponents : public KsScmCommitWindowComponents<HgMainWindowActions> {
public:
    explicit HgCommitWindowComponents(KsScmFactoryABC *factory);

protected:
    void addToolBars(HgMainWindowActions *a, const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void addTableMenuEntries(HgMainWindowActions *a, QMenu *menu, const KsAddMenu &addMenu) override;
};

class KsHgCommitDialog : public KsScmBackendCommitWindow<KsHgCommitWindow> {
    Q_OBJECT
public:
    // With the application's Mercurial factory.
    KsHgCommitDialog(KsScmApp *app, std::shared_ptr<HgProject> hg_project);
    KsHgCommitDialog(KsScmApp *app, std::shared_ptr<HgProject> hg_project,
                     std::unique_ptr<KsMainWindowComponents> ui_component);

    const std::shared_ptr<HgProject> hg_project;
    std::shared_ptr<HgProject> getHgProject() const override { return hg_project; }
    QWidget *window() override { return this; }
    void showRefusal(const QString &text) override;
    // After a rescan: the rows are built on the worker, a scan's node being
    // whole once published.
    void updateSingleton() override { updateTableViewOnWorker(); }

protected:
    ScmProjectTreeNodePtr commitTreeNode() const override { return hg_project->flat_tree(); }
    bool hasFilesToCommit() const override { return hg_project->numModifiedFiles() != 0; }
    void updateIncludedFiles(const ScmProjectTreeNode &node) override;
};
