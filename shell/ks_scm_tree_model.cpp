/*
 * Builds the project tree from scan results and keeps it in step with them. A finished scan is
 * merged into the rows by folder name, so rows that still exist stay valid for the view and for
 * m_selected. The coroutines do the slow part on the worker, then return to the foreground and
 * look up the model, the project's entry and the selection again, because these may have changed
 * meanwhile. Rows built on the worker travel with their node to the table model.
 */
#include "shell/ks_scm_tree_model.h"

#include "shell/ks_scm_host.h"
#include "shell/ks_scm_project_placeholder.h"
#include "shell/ks_scm_table_model.h"

#include "foundation/ks_app.h"
#include "foundation/ks_background_thread.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {
// Sorts a copy of the folder list, so the node keeps its own folder order.
std::vector<ScmProjectTreeNodePtr> sortedFolders(const ScmProjectTreeNode &node) {
    auto folders = node.getAllFolderNodes();
    std::sort(folders.begin(), folders.end(),
              [](const ScmProjectTreeNodePtr &a, const ScmProjectTreeNodePtr &b) { return a->lessThan(*b); });
    return folders;
}
}  // namespace

// The base class is initialised first, so node->name() is read before node is moved from. m_model
// must be set before the body runs, since appendFolder traces through it. Each appended folder
// constructs its own row in turn, so one call builds the whole subtree.
ProjectTreeNode::ProjectTreeNode(KsScmTreeModel *model, ScmProjectTreeNodePtr node)
    : QStandardItem(node->name()), scm_project_tree_node(std::move(node)), m_model(model) {
    setEditable(false);
    addChildren(*scm_project_tree_node);
}

void ProjectTreeNode::addChildren(const ScmProjectTreeNode &node) {
    for (const auto &folder : sortedFolders(node))
        appendFolder(folder);
}

void ProjectTreeNode::appendFolder(const ScmProjectTreeNodePtr &folder) {
    m_model->traceNode(ksFormat("ProjectTreeNode append %r to %r", folder->relativePath(), text()));
    // appendRow hands the new item to this row, which deletes it together with itself.
    appendRow(new ProjectTreeNode(m_model, folder));
}

// Merges by name in two passes: existing rows are updated or removed first, then new folders are
// appended in sorted order. With rows a, b, c and a scan holding a, c, d, a is updated, b is
// removed, c moves up to row 1 and is updated, and d is added at the end. The rows are therefore
// not sorted as a whole; the sorting proxy takes care of the display.
void ProjectTreeNode::update(const ScmProjectTreeNodePtr &new_node) {
    KS_ASSERT_GUI_THREAD("ProjectTreeNode::update");
    m_model->traceNode(ksFormat("ProjectTreeNode update %r", new_node->relativePath()));
    // Replaced even when the list of folders is unchanged, because readers of the row need the
    // node of the new scan.
    scm_project_tree_node = new_node;
    QSet<QString> kept;
    int row = 0;
    while (row < rowCount()) {
        ProjectTreeNode *child_row = childNode(row);
        const QString name = child_row->text();
        if (!new_node->hasFolder(name)) {
            m_model->traceNode(ksFormat("ProjectTreeNode remove %r from %r", name, text()));
            // This deletes the row with its subtree and the next row takes its index, so row must
            // not advance. If the selected row was in there, m_selected becomes invalid.
            removeRow(row);
            continue;
        }
        child_row->update(new_node->getFolder(name));
        kept.insert(name);
        ++row;
    }
    for (const auto &folder : sortedFolders(*new_node))
        if (!kept.contains(folder->name()))
            appendFolder(folder);
}

KsScmTreeModel::KsScmTreeModel(KsApp *app, KsScmTreeHost *main_window, KsScmTableModel *table_model, QObject *parent)
    : QStandardItemModel(parent), app(app), main_window(main_window), table_model(table_model) {
    Q_ASSERT(main_window && table_model);
    // Without an app or its debug options both pointers stay null, which trace and traceNode treat
    // as switched off.
    if (app && app->debug_options) {
        debugLog = &app->debug_options->debugLogTreeModel;
        debugLogNode = &app->debug_options->debugLogTreeModelNode;
    }
    setColumnCount(1);
}

void KsScmTreeModel::trace(const QString &msg) const {
    if (debugLog && debugLog->isEnabled())
        (*debugLog)(msg);
}

void KsScmTreeModel::traceNode(const QString &msg) const {
    if (debugLogNode && debugLogNode->isEnabled())
        (*debugLogNode)(msg);
}

void KsScmTreeModel::addProject(const std::shared_ptr<Project> &prefs_project) {
    KS_ASSERT_GUI_THREAD("KsScmTreeModel::addProject");
    ScmProjectPtr project = main_window->createProject(prefs_project);
    if (!project)
        project = ScmProjectPlaceholder::create(app, prefs_project);
    ScmProjectTreeNodePtr root = project->tree();
    trace(ksFormat("addProject %r", root->name()));
    auto *row = new ProjectTreeNode(this, root);
    // The entry keeps a plain pointer to a row that the model owns, so it must not outlive that
    // row. Adding a second project of the same name takes over the entry, while the older row
    // stays in the model.
    all_scm_projects[root->name()] = ProjectEntry{project, row};
    appendRow(row);
}

void KsScmTreeModel::delProject(const QString &project_name) {
    KS_ASSERT_GUI_THREAD("KsScmTreeModel::delProject");
    for (int row = 0; row < rowCount(); ++row) {
        if (item(row)->text() == project_name) {
            trace(ksFormat("delProject %r", project_name));
            auto found = all_scm_projects.find(project_name);
            // Two rows may carry the same name while the map knows only the later one. The entry
            // goes only if it belongs to the row being removed, and it goes before removeRow
            // deletes the item it points to.
            if (found != all_scm_projects.end() && found->second.row == item(row))
                all_scm_projects.erase(found);
            removeRow(row);
            return;
        }
    }
}

ProjectTreeNode *KsScmTreeModel::nodeAt(const QModelIndex &index) const {
    // Indexes of the proxy are turned away here; callers have to map them to this model first. The
    // cast below relies on rows being created as ProjectTreeNode, as addProject and appendFolder
    // do.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<ProjectTreeNode *>(itemFromIndex(index));
}

// The persistent index follows its row when rows shift and turns invalid when the row is removed,
// so the result is null after a removal.
ProjectTreeNode *KsScmTreeModel::selectedNode() const { return nodeAt(m_selected); }

ScmProjectTreeNodePtr KsScmTreeModel::selectedScmProjectTreeNode() const {
    ProjectTreeNode *node = selectedNode();
    return node ? node->scm_project_tree_node : nullptr;
}

namespace {

// The node of the scan at relative_path, or of the nearest folder above it
// that the scan still has: a node taken before a rescan was published is
// looked up again in the tree that replaced it.
ScmProjectTreeNodePtr currentNodeAt(ScmProjectTreeNodePtr node, const QString &relative_path) {
    // "." is the project's root itself, not a folder name to look up.
    if (!node || relative_path.isEmpty() || relative_path == u'.')
        return node;
    // For "src/ui/icons" in a scan that has src but no ui, the first step moves to src, the second
    // finds nothing, and src is returned.
    for (const QString &name : relative_path.split(u'/', Qt::SkipEmptyParts)) {
        // hasFolder is asked first because getFolder throws for a name the node does not have.
        ScmProjectTreeNodePtr next = node->hasFolder(name) ? node->getFolder(name) : nullptr;
        if (!next)
            break;
        node = std::move(next);
    }
    return node;
}

// On the worker, after a scan: the new node of the folder shown gets ready
// what it hands the table, as a click on a folder does.
std::optional<KsScmBuiltRows> prepareShownFolder(const ScmProjectTreeNodePtr &root, const QString &relative_path,
                                                 const KsScmTableModel::RowBuilder &rows) {
    const ScmProjectTreeNodePtr node = currentNodeAt(root, relative_path);
    if (!node || relative_path.isEmpty())
        return std::nullopt;
    // The node is updated before its rows are built, in the same order as in selectionChanged_Bg.
    node->updateTreeNode();
    return rows.build(node);
}

}  // namespace

KsTask<void> KsScmTreeModel::refreshTree_Bg(std::optional<QString> folder) {
    ProjectTreeNode *selected = selectedNode();
    if (!selected)
        co_return;
    // Held as shared pointers across the scan, so the node and the project survive even if the row
    // is removed while the worker runs.
    const ScmProjectTreeNodePtr node = selected->scm_project_tree_node;
    const ScmProjectPtr project = node->project();
    if (!project) {
        trace(QStringLiteral("refreshTree_Bg: the selected node has no project"));
        co_return;
    }
    co_await scan_Bg(project, folder.value_or(node->relativePath()), true);
}

std::map<QString, KsScmTreeModel::ProjectEntry>::const_iterator
KsScmTreeModel::entryAtPath(const QString &project_path) const {
    // Both sides are cleaned, so "/work/a/../b/" finds the project at "/work/b". The map is keyed
    // by name, hence the search through its entries.
    const QString clean = QDir::cleanPath(project_path);
    return std::find_if(all_scm_projects.begin(), all_scm_projects.end(), [&clean](const auto &named) {
        return QDir::cleanPath(named.second.project->projectPath()) == clean;
    });
}

ScmProjectPtr KsScmTreeModel::projectAt(const ScmProjectPtr &project) const {
    if (!project)
        return nullptr;
    // The object itself is looked for first, so a project still in the tree is never exchanged for
    // another entry with the same path.
    for (const auto &[name, entry] : all_scm_projects)
        if (entry.project == project)
            return project;
    const auto found = entryAtPath(project->projectPath());
    return found == all_scm_projects.end() ? nullptr : found->second.project;
}

KsTask<void> KsScmTreeModel::rescanProject_Bg(ScmProjectPtr asked) {
    ScmProjectPtr project = projectAt(asked);
    if (!project) {
        if (asked)
            trace(ksFormat("rescanProject_Bg: no project of the tree is at %r", asked->projectPath()));
        co_return;
    }
    const ProjectTreeNode *selected = selectedNode();
    // A project that is not shown is scanned from its root, ".", and no table rows are prepared
    // for it.
    const bool shown = selected && selected->scm_project_tree_node->project() == project;
    co_await scan_Bg(std::move(project), shown ? selected->scm_project_tree_node->relativePath() : QStringLiteral("."),
                     shown);
}

// The arguments are taken by value because the coroutine goes on after its first suspension, when
// the caller's own variables may be gone.
KsTask<void> KsScmTreeModel::scan_Bg(ScmProjectPtr project, QString scan_folder, bool shown_now) {
    main_window->setStatusAction(ksFormat(T_("Update status of %s"), project->projectName()));
    // The model and the host may be gone once the worker is done; look again.
    QPointer<KsScmTreeModel> self(this);

    // Rows are built on the worker only for the folder the table shows now.
    const std::optional<KsScmTableModel::RowBuilder> rows =
        shown_now ? std::optional<KsScmTableModel::RowBuilder>(table_model->rowBuilder()) : std::nullopt;

    // The row builder is taken from the table before this switch. Until the switch back, the code
    // works only on the project, its nodes and local values, not on the rows of the model.
    co_await KsApp::switchToBackground();
    std::optional<QString> refused;
    std::optional<KsScmBuiltRows> built;
    try {
        // The tree is read only after updateState, so the rows are built from the result of this
        // scan.
        project->updateState(scan_folder);
        if (rows)
            built = prepareShownFolder(project->tree(), scan_folder, *rows);
    } catch (const KsCancelledError &) {
        // Cancellation and failed assertions are passed on from here, so the handler below cannot
        // report them as a failed scan.
        throw;
    } catch (const KsAssertionError &) {
        throw;
    } catch (const KsError &error) {
        // What the tool said, in one line: it is no fault of the program.
        if (!project->lastScanFailed())
            throw;
        // C++ allows no co_await inside a handler, so the text is stored here and logged after the
        // switch to the foreground.
        refused = ksFormat(T_("The scan of %s failed: %s"), project->projectName(), error.message().simplified());
    }
    co_await KsApp::switchToForeground();

    // The project shows what it had, with its file entries off.
    if (refused)
        ksLog().error(*refused);
    // Members such as main_window and table_model may be used only after this check. The project
    // and the error text belong to the coroutine, which is why the error can be logged before it.
    if (!self)
        co_return;
    main_window->setStatusAction(std::nullopt);
    const ScmProjectTreeNodePtr root = project->tree();
    auto found = all_scm_projects.find(root->name());
    // Another project object may have taken the row meanwhile (settings).
    if (found == all_scm_projects.end() || found->second.project != project) {
        trace(ksFormat("refreshTree_Bg: project %r is no longer in the tree", root->name()));
        co_return;
    }
    // The merge can remove the selected row, so the selection is read after it and not before.
    found->second.row->update(root);
    ScmProjectTreeNodePtr shown;
    if (ProjectTreeNode *now = selectedNode())
        shown = now->scm_project_tree_node;
    else if (const ScmProjectTreeNodePtr old = table_model->selectedScmProjectTreeNode();
             old && old->project() == project)
        // The selected row went with its folder: the table shows what is
        // left of it, not the scan that had it.
        shown = currentNodeAt(root, old->relativePath());
    // Another project's table is no business of this scan.
    if (!shown || shown->project() != project)
        co_return;
    if (!shown_now)
        // Selected while the worker scanned: its rows are built here.
        built.reset();
    table_model->setScmProjectTreeNode(shown, std::move(built));
}

KsTask<void> KsScmTreeModel::selectionChanged_Bg(QItemSelection selected, QItemSelection deselected) {
    const QModelIndexList indexes = selected.indexes();
    // Rows removed or moved around the selection report a change with
    // nothing selected and nothing deselected: the selection stands.
    if (indexes.isEmpty() && deselected.isEmpty())
        co_return;
    // Only m_selected is reset. m_last_project stays, so the next selection is still compared with
    // the project shown before.
    if (indexes.isEmpty()) {
        trace(QStringLiteral("selectionChanged_Bg: nothing selected"));
        m_selected = QPersistentModelIndex();
        co_return;
    }
    ProjectTreeNode *row = nodeAt(indexes.first());
    if (!row)
        co_return;
    const ScmProjectTreeNodePtr node = row->scm_project_tree_node;
    const ScmProjectPtr project = node->project();
    // The very first selection does not rescan, nor does a move between folders of one project.
    // Going from a folder of project A to one of project B does, even if the selection was empty
    // in between.
    const bool rescan = m_any_selected && m_last_project.lock() != project;
    // Must be set before refreshTree_Bg is called, because that finds its project through
    // m_selected.
    m_selected = QPersistentModelIndex(indexes.first());
    m_any_selected = true;
    m_last_project = project;
    trace(ksFormat("selectionChanged_Bg %r rescan %r", node->relativePath(), rescan));

    QPointer<KsScmTreeModel> self(this);
    if (rescan) {
        // The refresh merges the scan and fills the table itself, so this branch prepares no rows.
        co_await refreshTree_Bg();
        if (self)
            main_window->setStatusAction(std::nullopt);
        co_return;
    }
    // The builder and the path are taken in the foreground, so the worker has to ask neither the
    // table model nor the row.
    const KsScmTableModel::RowBuilder rows = table_model->rowBuilder();
    const QString path = node->relativePath();
    co_await KsApp::switchToBackground();
    // A rescan queued before this click (one worker runs both in turn) has
    // replaced the node taken above: the click shows the scan now current.
    const ScmProjectTreeNodePtr scanned = project ? currentNodeAt(project->tree(), path) : node;
    scanned->updateTreeNode();
    std::optional<KsScmBuiltRows> built = rows.build(scanned);
    co_await KsApp::switchToForeground();
    if (!self)
        co_return;
    // Without a project there is no current tree to look the path up in, so the clicked node is
    // shown as it is.
    if (!project) {
        table_model->setScmProjectTreeNode(node, std::move(built));
        co_return;
    }
    // Looked up once more: a scan may have been published since the worker
    // step, and then the table builds the rows itself.
    const ScmProjectTreeNodePtr root = project->tree();
    // The name alone is not enough: the entry may meanwhile belong to another project object,
    // whose row must not be merged with this tree.
    auto found = all_scm_projects.find(root->name());
    if (found != all_scm_projects.end() && found->second.project == project)
        found->second.row->update(root);
    // If the clicked folder is gone from the current tree, its nearest remaining parent folder is
    // shown instead.
    table_model->setScmProjectTreeNode(currentNodeAt(root, path), std::move(built));
}

// First means first in this model, where projects are appended as they are added, not first in the
// sorted view.
QModelIndex KsScmTreeModel::getFirstProjectIndex() const {
    if (rowCount() == 0)
        return {};
    return index(0, 0);
}

std::optional<QString> KsScmTreeModel::getFirstProjectName() const {
    if (rowCount() == 0)
        return std::nullopt;
    return item(0)->text();
}

// Compares with the row's text, which is the name of the project's root node. The result is
// invalid when no row matches.
QModelIndex KsScmTreeModel::indexFromProject(const Project &prefs_project) const {
    for (int row = 0; row < rowCount(); ++row)
        if (item(row)->text() == prefs_project.name)
            return index(row, 0);
    return {};
}

QModelIndex KsScmTreeModel::indexFromFavorite(const std::optional<QString> &project_path,
                                              const std::optional<QString> &path) const {
    if (!project_path)
        return {};
    const auto found = entryAtPath(*project_path);
    if (found == all_scm_projects.end())
        return {};
    // The map key equals the text of the project's row, so the walk starts at the top level. A
    // project named app with the path "src/ui" gives app, src, ui.
    QStringList names{found->first};
    // No path, or ".", leaves just the project name and so yields the project's own row.
    if (path && *path != u".")
        names += QDir::fromNativeSeparators(*path).split(u'/', Qt::SkipEmptyParts);
    QStandardItem *parent = invisibleRootItem();
    for (const QString &name : names) {
        QStandardItem *next = nullptr;
        for (int row = 0; row < parent->rowCount() && !next; ++row)
            if (parent->child(row)->text() == name)
                next = parent->child(row);
        // One missing level makes the whole result invalid; unlike currentNodeAt, this does not
        // settle for a parent folder.
        if (!next)
            return {};
        parent = next;
    }
    return parent->index();
}

QModelIndex KsScmTreeModel::indexFromFavorite(const Favorite &favorite) const {
    return indexFromFavorite(favorite.project_path, favorite.path);
}

QModelIndex KsScmTreeModel::indexFromFavorite(const LastPosition &position) const {
    return indexFromFavorite(position.project_path, position.path);
}

QVariant KsScmTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    (void)section;
    if (role == Qt::DisplayRole)
        return orientation == Qt::Horizontal ? T_("Project") : QString();
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags KsScmTreeModel::flags(const QModelIndex &index) const {
    // Clears the flag whatever the item itself allows. Rows are matched by their text in update,
    // delProject and the index lookups, so a name edited in place would break them.
    return QStandardItemModel::flags(index) & ~Qt::ItemIsEditable;
}
