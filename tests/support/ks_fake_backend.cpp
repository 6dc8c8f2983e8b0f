/*
 * Plays a version control backend for tests, with a scripted list of files in place of a real
 * repository. A script set on the project shows up only at the next updateState, which copies it
 * under the mutex, builds a scan from it and publishes that. A scan holds a folder tree and a flat
 * tree, and the nodes of both look states up in one shared table keyed by path. The functions at
 * the end run coroutines on the background worker and report the outcome through a shared atomic:
 * 0 while pending, 1 when done, 2 after an exception.
 */
#include "tests/support/ks_fake_backend.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_error.h"
#include "tests/support/ks_test_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QDir>

KsFakeTreeNode::KsFakeTreeNode(std::weak_ptr<ScmProject> project, QString name, QString relative_path,
                               QString project_path, std::shared_ptr<const KsFakeStates> states, bool by_path)
    : m_project(std::move(project)),
      m_name(std::move(name)),
      m_relative_path(std::move(relative_path)),
      m_project_path(std::move(project_path)),
      m_states(std::move(states)),
      m_by_path(by_path) {}

QString KsFakeTreeNode::absolutePath() const {
    // The root carries "." as its relative path; joining that would give a path ending in "/.".
    if (m_relative_path == u".")
        return m_project_path;
    return QDir(m_project_path).filePath(m_relative_path);
}

std::vector<ScmProjectTreeNodePtr> KsFakeTreeNode::getAllFolderNodes() const {
    std::vector<ScmProjectTreeNodePtr> nodes;
    for (const auto &node : m_folders)
        nodes.push_back(node);
    return nodes;
}

// With m_by_path the name is already a path from the project root, such as "src/a.cpp"; otherwise
// the node "src" is asked for "a.cpp" and joins the two. A path without a state gets a blank one,
// so callers never receive null.
KsScmFileStatePtr KsFakeTreeNode::getStatusEntry(const QString &name) const {
    const QString path = m_by_path ? name : ksScmJoinRelative(m_relative_path, name);
    if (m_states) {
        if (auto state = m_states->value(path))
            return state;
    }
    return std::make_shared<KsScmBlankFileState>();
}

std::shared_ptr<KsFakeTreeNode> KsFakeTreeNode::addFolder(const QString &name) {
    // Files of the same folder must meet in one node; inserting a second one would replace the
    // first and lose its contents.
    if (auto found = m_folders.value(name))
        return found;
    auto node = std::make_shared<KsFakeTreeNode>(m_project, name, ksScmJoinRelative(m_relative_path, name),
                                                 m_project_path, m_states);
    m_folders.insert(name, node);
    return node;
}

KsFakeProject::KsFakeProject(std::shared_ptr<Project> prefs_project, QString name, QString path, QString scm_type)
    : ScmProject(std::move(prefs_project)),
      m_name(std::move(name)),
      m_path(std::move(path)),
      m_scm_type(std::move(scm_type)) {}

std::shared_ptr<KsFakeProject> KsFakeProject::create(QString name, QString path, QString scm_type,
                                                     std::shared_ptr<Project> prefs_project) {
    return ksMakeScmProject<KsFakeProject>(std::move(prefs_project), std::move(name), std::move(path),
                                           std::move(scm_type));
}

// Copies the script but not on_update or keep_unchanged_states; a test that needs those must set
// them on the new instance.
std::shared_ptr<ScmProject> KsFakeProject::newInstance() {
    auto other = create(m_name, m_path, m_scm_type, prefs_project);
    std::lock_guard lock(m_script_mutex);
    other->setScript(m_files, m_extra_folders);
    return other;
}

void KsFakeProject::setScript(std::vector<KsFakeFile> files, QStringList extra_folders) {
    std::lock_guard lock(m_script_mutex);
    m_files = std::move(files);
    m_extra_folders = std::move(extra_folders);
}

// Ignores the script: the first scan has a root and no files, even after setScript.
ScmProjectScanPtr KsFakeProject::initialScan() { return buildScan({}, {}, nullptr); }

void KsFakeProject::updateState(const QString &folder) {
    // Called before the script is copied and without the mutex held, so the callback may itself
    // call setScript and have this update use the result.
    if (on_update)
        on_update(folder);
    std::vector<KsFakeFile> files;
    QStringList extra;
    {
        std::lock_guard lock(m_script_mutex);
        files = m_files;
        extra = m_extra_folders;
        update_folders.append(folder);
    }
    auto previous = scan();
    const KsFakeStates *old_states = nullptr;
    // Must live until buildScan returns, since old_states points at it.
    KsFakeStates kept;
    if (keep_unchanged_states && previous) {
        kept = previous->all_file_states;
        old_states = &kept;
    }
    publishScan(buildScan(files, extra, old_states));
    ++update_count;
}

ScmProjectScanPtr KsFakeProject::buildScan(const std::vector<KsFakeFile> &files, const QStringList &extra_folders,
                                           const KsFakeStates *previous) {
    auto states = std::make_shared<KsFakeStates>();
    states->reserve(qsizetype(files.size()));
    for (const KsFakeFile &file : files) {
        KsScmFileStatePtr state;
        // An unchanged file keeps its former state object, so the pointer stays the same across
        // scans. A path that is new, or whose file differs in any compared field, gets a fresh
        // object.
        if (previous) {
            auto old = std::dynamic_pointer_cast<const KsFakeFileState>(previous->value(file.path));
            if (old && old->file == file)
                state = old;
        }
        if (!state)
            state = std::make_shared<KsFakeFileState>(file);
        // If a path is listed twice, the later entry's state wins.
        states->insert(file.path, state);
    }
    std::shared_ptr<const KsFakeStates> shared_states = states;
    // Nodes refer to the project weakly, because a scan held by the project would otherwise keep
    // its own owner alive.
    std::weak_ptr<ScmProject> weak = weak_from_this();

    auto root = std::make_shared<KsFakeTreeNode>(weak, m_name, QStringLiteral("."), m_path, shared_states);
    auto flat = std::make_shared<KsFakeTreeNode>(weak, m_name, QStringLiteral("."), m_path, shared_states, true);
    // Walks down from the root through the first count parts, creating folders as needed. For
    // "src/ui/a.cpp" the count is 2, which yields the node "src/ui"; for "a.cpp" it is 0, which
    // yields the root.
    auto folderOf = [&](const QStringList &parts, qsizetype count) {
        std::shared_ptr<KsFakeTreeNode> node = root;
        for (qsizetype i = 0; i < count; ++i)
            node = node->addFolder(parts[i]);
        return node;
    };
    // Lets the folder tree show folders that hold no scripted file; the flat tree does not get
    // them.
    for (const QString &folder : extra_folders) {
        const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
        folderOf(parts, parts.size());
    }
    for (const KsFakeFile &file : files) {
        const QStringList parts = file.path.split(u'/', Qt::SkipEmptyParts);
        // An empty path, or one of slashes only, has no last part to add.
        if (parts.isEmpty())
            continue;
        folderOf(parts, parts.size() - 1)->addFile(parts.last());
        // The flat tree stores the whole path as the name, which is what its by-path lookup
        // expects.
        flat->addFile(file.path);
    }

    auto scan = std::make_shared<ScmProjectScan>();
    scan->tree = root;
    scan->flat_tree = flat;
    scan->all_file_states = *shared_states;
    return scan;
}

// Components, actions and dialogs need the real bases; until a test needs
// them the fake has none.
std::unique_ptr<KsMainWindowComponents> KsFakeFactory::uiComponents() {
    throw KsError(QStringLiteral("the fake backend has no components"));
}
std::unique_ptr<KsMainWindowActions> KsFakeFactory::uiActions() {
    throw KsError(QStringLiteral("the fake backend has no actions"));
}
std::unique_ptr<ProjectSettingsDialog> KsFakeFactory::projectSettingsDialog(KsScmApp *, QWidget *,
                                                                            std::shared_ptr<Project>,
                                                                            std::shared_ptr<ScmProject>) {
    throw KsError(QStringLiteral("the fake backend has no settings dialog"));
}

KsTask<void> KsFakeHost::treeSelectionChanged_Bg(QItemSelection selected, QItemSelection deselected) {
    // Without a callback the task simply completes.
    if (on_tree_selection)
        co_await on_tree_selection(std::move(selected), std::move(deselected));
}

BackgroundWork &ksTestBackgroundWork() {
    // The application's own when there is one: the program has one worker,
    // and a routine a test starts queues behind the window's steps.
    static BackgroundWork *work = [] {
        // Chosen on the first call and kept for the rest of the process.
        BackgroundWork *w = BackgroundWork::instance();
        if (!w)
            w = new BackgroundWork(QCoreApplication::instance());
        if (!w->backgroundThreadStarted())
            w->startBackgroundThread();
        return w;
    }();
    return *work;
}

bool ksTestWaitFor(const std::function<bool()> &cond, int timeout_ms) { return ks_test::ksWaitFor(cond, timeout_ms); }

namespace {
// A coroutine's captures would die with the lambda; parameters live in the frame.
KsTask<void> runAndFlag(std::function<KsTask<void>()> routine, std::shared_ptr<std::atomic<int>> state) {
    try {
        co_await routine();
    } catch (...) {
        *state = 2;
        // The flag is set first, so the waiting test learns of the failure while the exception
        // still reaches whoever awaits the task.
        throw;
    }
    *state = 1;
}
}  // namespace

// Returns without waiting. The handler holds its own copies of the routine and the flag, so both
// outlive this call and the flag stays valid even if the caller drops it.
std::shared_ptr<std::atomic<int>> ksTestStartRoutine(std::function<KsTask<void>()> routine) {
    auto state = std::make_shared<std::atomic<int>>(0);
    KsHandler<> handler([routine, state]() { return runAndFlag(routine, state); });
    ksTestBackgroundWork().wrapWithThreadSwitcher(handler, QStringLiteral("test"))();
    return state;
}

// False means either an exception or a timeout. A timeout does not stop the routine, so whatever
// it captured by reference must outlive it, not just this call.
bool ksTestRunRoutine(std::function<KsTask<void>()> routine, int timeout_ms) {
    const auto state = ksTestStartRoutine(std::move(routine));
    return ksTestWaitFor([&] { return *state != 0; }, timeout_ms) && *state == 1;
}
