#pragma once
// The Subversion commit window: the shared commit frame over the project's
// flat tree. There is no staging: what is committed is the window's own
// included-files set, which the table seeds with every committable path and
// the user edits. OK needs a message and at least one included path.

#include "svn/ks_svn_project.h"
#include "svn/ks_svn_window_makers.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_commit_window.h"

#include <memory>
#include <set>

class SvnMainWindowActions;

class SvnCommitWindowComponents : public KsScmCommitWindowComponents<SvnMainWindowActions> {
public:
    explicit SvnCommitWindowComponents(KsScmFactoryABC *factory);

protected:
    void addToolBars(SvnMainWindowActions *a, const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void addTableMenuEntries(SvnMainWindowActions *a, QMenu *menu, const KsAddMenu &addMenu) override;
};

class KsSvnCommitDialog : public KsScmBackendCommitWindow<KsSvnCommitWindow> {
    Q_OBJECT
public:
    // With the application's Subversion factory.
    KsSvnCommitDialog(KsScmApp *app, std::shared_ptr<SvnProject> project);
    KsSvnCommitDialog(KsScmApp *app, std::shared_ptr<SvnProject> project,
                      std::unique_ptr<KsMainWindowComponents> ui_component);

    // Sorted, so that the paths reach the library in a stable order.
    QStringList getAllCommitIncludedFiles() const override;
    const std::set<QString> &allIncludedFiles() const override;
    void addCommitIncludedFile(const QString &path) override;
    void removeCommitIncludedFile(const QString &path) override;
    void showWindow() override { show(); }
    void raiseWindow() override;
    void closeWindow() override { close(); }
    void setCommitRunning(bool running) override { KsScmCommitWindow::setCommitRunning(running); }
    void showFeedback(const QString &text) override { KsScmCommitWindow::showFeedback(text); }
    // After a rescan: the rows are built on the worker, a scan's flat tree
    // being whole once published.
    void updateSingleton() override { updateTableViewOnWorker(); }

protected:
    ScmProjectTreeNodePtr commitTreeNode() const override;
    bool hasFilesToCommit() const override { return !all_included_files->isEmpty(); }

private:
    void includedFilesChanged();
    mutable std::set<QString> m_included_copy;
};
