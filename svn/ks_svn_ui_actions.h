#pragma once
// The handlers and enablers behind every Subversion menu, tool-bar and
// context-menu entry, for the window that hosts them.

#include "svn/ks_svn_project.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_cancel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class KsSvnCommitWindow;
class KsSvnLogHistoryWindow;

class SvnMainWindowActions : public KsMainWindowActions {
public:
    explicit SvnMainWindowActions(KsScmFactoryABC *factory);
    static inline const QString commit_key = QStringLiteral("svn-commit-dialog");

    // Whether an operation (an update, a check-in, a lock...) is changing
    // the working copy at folder; GUI thread only.
    static bool isBusy(const QString &folder);

    // Selection.
    SvnProjectPtr selectedSvnProject() const;
    std::shared_ptr<const SvnProjectTreeNode> selectedSvnProjectTreeNode() const;
    bool enablerTreeSvnIsControlled() const;
    bool enablerTableSvnIsControlled() const;
    bool enablerTableSvnIsUncontrolled() const;

    // Enablers.
    bool enablerTreeTableSvnInfo() const;
    bool enablerTreeTableSvnProperties() const;
    bool enablerTreeTableSvnDiffBaseVsWorking() const;
    bool enablerTreeTableSvnDiffHeadVsWorking() const;
    bool enablerTreeTableSvnLogHistory() const;
    bool enablerTreeSvnInfo() const;
    bool enablerTreeSvnProperties() const;
    bool enablerTreeSvnDiffBaseVsWorking() const { return enablerTreeSvnIsControlled(); }
    bool enablerTreeSvnDiffHeadVsWorking() const { return enablerTreeSvnIsControlled(); }
    bool enablerTableSvnInfo() const;
    bool enablerTableSvnProperties() const;
    bool enablerTableSvnDiffBaseVsWorking() const;
    bool enablerTableSvnDiffHeadVsWorking() const;
    bool enablerTreeSvnLogHistory() const;
    bool enablerTableSvnLogHistory() const;
    bool enablerTableSvnAnnotate() const { return enablerTableSvnIsControlled(); }
    bool enablerTableSvnAdd() const { return enablerTableSvnIsUncontrolled(); }
    bool enablerTableSvnRevert() const { return enablerTableSvnIsControlled(); }
    bool enablerTableSvnResolveConflict() const;
    bool enablerTableSvnLock() const { return enablerTableSvnIsControlled(); }
    bool enablerTableSvnUnlock() const { return enablerTableSvnIsControlled(); }
    bool enablerTreeSvnAdd() const { return !enablerTreeSvnIsControlled(); }
    bool enablerTreeSvnRevert() const { return enablerTreeSvnIsControlled(); }
    bool enablerTreeSvnMkdir() const { return enablerTreeSvnIsControlled(); }
    bool enablerSvnCheckin() const;
    bool enablerSvnCleanup() const;
    bool enablerTableSvnDiffLogHistory() const;
    bool enablerSvnCommitInclude() const { return enablerTableSvnIsControlled(); }
    bool checkerActionCommitInclude() const;

    // Dispatchers by focus.
    KsTask<void> treeTableActionSvnInfo_Bg();
    KsTask<void> treeTableActionSvnProperties_Bg();
    KsTask<void> treeTableActionSvnDiffBaseVsWorking();
    KsTask<void> treeTableActionSvnDiffHeadVsWorking();
    KsTask<void> treeTableActionSvnLogHistory_Bg();

    // Information, properties, differences. The library's requests run on
    // the worker; the windows open on the GUI thread.
    KsTask<void> treeActionSvnInfo();
    KsTask<void> tableActionSvnInfo_Bg();
    KsTask<void> treeActionSvnProperties_Bg();
    KsTask<void> tableActionSvnProperties_Bg();
    KsTask<void> treeActionSvnDiffBaseVsWorking() { return folderDiff(false); }
    KsTask<void> treeActionSvnDiffHeadVsWorking() { return folderDiff(true); }
    KsTask<void> tableActionSvnDiffBaseVsWorking() { return fileDiff(false); }
    KsTask<void> tableActionSvnDiffHeadVsWorking() { return fileDiff(true); }
    // In the log-history window, by focus: diffLogHistory or diffFileChanges.
    // The plain entry, which the window's Diff calls, starts the routine.
    void tableActionSvnDiffLogHistory();
    KsTask<void> tableActionSvnDiffLogHistory_Bg();
    KsTask<void> diffLogHistory();
    KsTask<void> diffFileChanges();

    // File and folder operations. A file operation runs on the shared
    // route: its question, its steps, then the refresh.
    KsTask<void> tableActionSvnCmd_Bg(KsScmFileOperation operation);
    KsTask<void> tableActionSvnCmd_Bg(KsScmTableView::ExecuteHandler execute_function,
                                      KsScmTableView::AreYouSureFunction are_you_sure_function = {});
    // One file's step through the client, on the worker; then, when it
    // succeeded and the window is still open, after on the GUI thread.
    using ClientStep = std::function<void(SvnProject &project, const QString &path)>;
    using AfterStep = std::function<void(const QString &path)>;
    // header: the format of the log header each file's step writes first
    // ("Reverting %s"), so that its lines never go under another action's.
    KsTask<void> tableActionSvnCmd_Bg(QString name, const char *header, ClientStep step,
                                      KsScmConfirm confirm = KsScmConfirm::none, AfterStep after = {});
    KsTask<void> tableActionSvnAdd_Bg();
    KsTask<void> tableActionSvnRevert_Bg();
    KsTask<void> tableActionSvnDelete_Bg();
    KsTask<void> tableActionSvnRename_Bg();
    KsTask<void> tableActionSvnResolveConflict_Bg();
    KsTask<void> tableActionSvnLock_Bg();
    KsTask<void> tableActionSvnUnlock_Bg();
    KsTask<void> treeActionSvnAdd_Bg();
    KsTask<void> treeActionSvnRevert_Bg();
    KsTask<void> treeActionSvnMkdir_Bg();
    KsTask<void> treeActionSvnCleanup();

    // Commit-window operations that change its include set.
    KsTask<void> tableActionSvnAddAndInclude_Bg();
    KsTask<void> tableActionSvnRevertAndExclude_Bg();
    KsTask<void> tableActionCommitInclude_Bg(bool checked);

    // Update, check-in, history, annotation.
    KsTask<void> treeActionSvnUpdate_Bg();
    KsTask<void> treeActionSvnCheckin_Bg();
    KsTask<void> commitAccepted_Bg();
    void commitClosed();
    KsTask<void> treeActionSvnLogHistory_Bg();
    KsTask<void> tableActionSvnLogHistory_Bg();
    KsTask<void> actionSvnLogHistory_Bg(SvnProjectPtr project, QString path);
    KsTask<void> tableActionSvnAnnotate_Bg();
    KsTask<void> actionSvnAnnotate_Bg(SvnProjectPtr project, QString path);
    void treeActionSvnStatus();

    // The update report, on the GUI thread.
    // Logs what an update did; the number of files it left in conflict.
    int logUpdateResults(const SvnProject &project, const QString &filename, const std::vector<long> &revisions);
    void showUpdateConflicts(int conflicts);

    // The host window as a commit or log-history window; null otherwise.
    KsSvnCommitWindow *commitWindow() const;
    KsSvnLogHistoryWindow *logHistoryWindow() const;

private:
    // A tree operation on the selected folder: ask shows its dialog and
    // gives the client's call, none for Cancel; the call's failure is logged,
    // then the tree is refreshed.
    // what: the operation's text for the status bar, with the folder's path.
    using FolderStep = std::function<std::function<void()>(SvnProjectPtr project, const SvnProjectTreeNode &node)>;
    KsTask<void> treeFolderOperation_Bg(QString what, FolderStep ask);
    // Rows are selected and the state of each passes.
    bool everySelectedState(const std::function<bool(const KsScmFileState &)> &pred) const;
    KsTask<void> folderDiff(bool head);
    KsTask<void> fileDiff(bool head);
    KsTask<void> fileInfo(SvnProjectPtr project, QString path, KsCancelTokenPtr token);
    // One file's properties dialog, its list read and its changes applied
    // on the worker, each as an operation of the project with its Cancel;
    // false when the list could not be read.
    KsTask<bool> propertiesOf(SvnProjectPtr project, QString path, bool folder);
    // A lock or an unlock of one path: an operation with its Cancel, since
    // it waits on the server.
    KsTask<void> lockStep(SvnProjectPtr project, QString what, QString path, bool unlocking,
                          std::function<void()> call);
    // After a cancelled update, on the worker: a lock the library left is
    // cleaned up.
    static void cleanupAfterCancel(SvnProject &project, const QString &filename);
    // Applies every property change, on the worker; the refused ones are
    // logged and given back for the GUI thread to show.
    static QStringList applyProperties(SvnProject &project, const QString &path,
                                       const std::vector<std::tuple<bool, QString, QByteArray>> &changes);
    void showPropertyRefusals(const QString &path, const QStringList &refusals);
    // The commit window whose commit runs; null when none runs or when the
    // window was closed meanwhile.
    KsSvnCommitWindow *m_committing = nullptr;
};
