#pragma once
// A backend with no version-control tool behind it, for the shell's tests:
// file states, folder nodes and a project whose scans follow a script, a
// factory, and a host window that records what the table and tree ask of it.

#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_host.h"
#include "shell/ks_scm_project.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The scripted state of one path.
struct KsFakeFile {
    QString path;  // relative to the project root
    QString staged;
    QString unstaged;
    bool controlled = true;
    bool uncontrolled = false;
    bool ignored = false;
    bool can_commit = false;
    bool operator==(const KsFakeFile &) const = default;
};

class KsFakeFileState : public KsScmFileState {
public:
    explicit KsFakeFileState(KsFakeFile file) : file(std::move(file)) {}
    bool isControlled() const override { return file.controlled; }
    bool isUncontrolled() const override { return file.uncontrolled; }
    bool isIgnored() const override { return file.ignored; }
    bool canCommit() const override { return file.can_commit; }
    QString getStagedAbbreviatedStatus() const override { return file.staged; }
    QString getUnstagedAbbreviatedStatus() const override { return file.unstaged; }
    const KsFakeFile file;
};

using KsFakeStates = QHash<QString, KsScmFileStatePtr>;

// A folder node (by name) or the flat tree (by path). Built on the thread
// that scans, then never changed.
class KsFakeTreeNode : public ScmProjectTreeNode {
public:
    KsFakeTreeNode(std::weak_ptr<ScmProject> project, QString name, QString relative_path, QString project_path,
                   std::shared_ptr<const KsFakeStates> states, bool by_path = false);

    QString name() const override { return m_name; }
    std::shared_ptr<ScmProject> project() const override { return m_project.lock(); }
    QString relativePath() const override { return m_relative_path; }
    QString absolutePath() const override;
    std::vector<ScmProjectTreeNodePtr> getAllFolderNodes() const override;
    QStringList getAllFolderNames() const override { return m_folders.keys(); }
    bool hasFolder(const QString &name) const override { return m_folders.contains(name); }
    ScmProjectTreeNodePtr getFolder(const QString &name) const override { return m_folders.value(name); }
    QStringList getAllFileNames() const override { return m_files; }
    KsScmFileStatePtr getStatusEntry(const QString &name) const override;
    bool isByPath() const override { return m_by_path; }

    // Building, before the node is published.
    std::shared_ptr<KsFakeTreeNode> addFolder(const QString &name);
    void addFile(const QString &name) { m_files.append(name); }

private:
    std::weak_ptr<ScmProject> m_project;
    QString m_name;
    QString m_relative_path;
    QString m_project_path;
    std::shared_ptr<const KsFakeStates> m_states;
    bool m_by_path;
    QMap<QString, std::shared_ptr<KsFakeTreeNode>> m_folders;
    QStringList m_files;
};

// A project whose every rescan builds its trees from the current script.
class KsFakeProject : public ScmProject {
public:
    KsFakeProject(std::shared_ptr<Project> prefs_project, QString name, QString path, QString scm_type);
    static std::shared_ptr<KsFakeProject> create(QString name, QString path, QString scm_type = QStringLiteral("fake"),
                                                 std::shared_ptr<Project> prefs_project = {});

    QString scmType() const override { return m_scm_type; }
    QString projectName() const override { return m_name; }
    QString projectPath() const override { return m_path; }
    void updateState(const QString &folder) override;
    QStringList getAllBranchNames() override { return {branch}; }
    QString getBranchName() override { return branch; }
    void switchToBranch(const QString &branch_name) override { branch = branch_name; }
    std::shared_ptr<ScmProject> newInstance() override;

    // The files and the extra (empty) folders of the next scans. Thread-safe.
    void setScript(std::vector<KsFakeFile> files, QStringList extra_folders = {});
    // Scans keep the state object of a path whose script entry is unchanged.
    std::atomic<bool> keep_unchanged_states{false};
    // Called on the worker at the start of each rescan (to block or fail one).
    std::function<void(const QString &folder)> on_update;

    std::atomic<int> update_count{0};
    QStringList update_folders;
    QString branch = QStringLiteral("main");

protected:
    ScmProjectScanPtr initialScan() override;

private:
    ScmProjectScanPtr buildScan(const std::vector<KsFakeFile> &files, const QStringList &extra_folders,
                                const KsFakeStates *previous);

    QString m_name;
    QString m_path;
    QString m_scm_type;
    std::mutex m_script_mutex;
    std::vector<KsFakeFile> m_files;
    QStringList m_extra_folders;
};

// The backend's factory; components and windows come from the real bases,
// so this fake answers the names and detection only.
class KsFakeFactory : public KsScmFactoryABC {
public:
    explicit KsFakeFactory(QString name = QStringLiteral("fake")) : m_name(std::move(name)) {}
    QString scmName() const override { return m_name; }
    QString scmPresentationShortName() const override { return QStringLiteral("Fake"); }
    QString scmPresentationLongName() const override { return QStringLiteral("Fake (test)"); }
    std::unique_ptr<KsMainWindowComponents> uiComponents() override;
    std::unique_ptr<KsMainWindowActions> uiActions() override;
    std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *, QWidget *, std::shared_ptr<Project>,
                                                                 std::shared_ptr<ScmProject>) override;
    std::vector<PageAddProjectScmCloneBase *> projectDialogClonePages(KsScmAddProjectWizard *) override { return {}; }
    std::vector<PageAddProjectScmInitBase *> projectDialogInitPages(KsScmAddProjectWizard *) override { return {}; }
    KsScmFolderDetection folderDetection() const override { return {{QStringLiteral(".fake"), m_name}}; }
    KsMainWindow *logHistoryView(KsScmApp *, const QString &) override { return nullptr; }

private:
    QString m_name;
};

class BackgroundWork;

// The worker and the GUI runner of the test program, started on first use.
BackgroundWork &ksTestBackgroundWork();
// Runs a routine through the thread switcher, handling GUI events until it
// has ended; false when it failed or did not end in time.
bool ksTestRunRoutine(std::function<KsTask<void>()> routine, int timeout_ms = 30000);
// Starts a routine through the thread switcher and returns at once; the
// state becomes 1 when it has ended, 2 when it failed.
std::shared_ptr<std::atomic<int>> ksTestStartRoutine(std::function<KsTask<void>()> routine);
// Handles GUI events until cond holds; false on time-out.
bool ksTestWaitFor(const std::function<bool()> &cond, int timeout_ms = 30000);

// A host window for the table and the tree that records what they ask.
class KsFakeHost : public KsScmTableHost, public KsScmTreeHost {
public:
    void setFocusIsIn(const QString &area) override { focus_is_in = area; }
    void updateActionEnabledStates() override { ++enable_state_updates; }
    void tableContextMenu(const QPoint &global_pos) override { context_menus.push_back(global_pos); }
    KsDebugOption *hostDebugLog() const override { return nullptr; }
    ScmProjectPtr createProject(const std::shared_ptr<Project> &prefs_project) override {
        return create_project ? create_project(prefs_project) : nullptr;
    }
    void setStatusAction(const std::optional<QString> &text) override { status_actions.push_back(text); }
    KsTask<void> treeSelectionChanged_Bg(QItemSelection selected, QItemSelection deselected) override;

    QString focus_is_in;
    int enable_state_updates = 0;
    std::vector<QPoint> context_menus;
    std::vector<std::optional<QString>> status_actions;
    std::function<ScmProjectPtr(const std::shared_ptr<Project> &)> create_project;
    // What treeSelectionChanged_Bg delegates to (the tree model's handler).
    std::function<KsTask<void>(QItemSelection, QItemSelection)> on_tree_selection;
};
