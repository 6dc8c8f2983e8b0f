// The Favorites menu and its commands.

#include "shell/ks_scm_main_window.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_favorites_dialogs.h"
#include "shell/ks_scm_tree_model.h"
#include "shell/ks_scm_tree_view.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <map>

namespace {
// Collects the menu texts already in use, which the add and edit dialogs receive. The exception is
// matched by pointer, not by text, so the favorite being edited does not count its own menu text
// as in use.
QSet<QString> favoriteMenus(const Preferences &prefs, const std::shared_ptr<Favorite> &except = nullptr) {
    QSet<QString> menus;
    for (const auto &favorite : prefs.getAllFavorites())
        if (favorite != except)
            menus.insert(favorite->menu);
    return menus;
}
}  // namespace

// Rebuilds everything behind the first separator from the preferences, so it can run again after
// each change without doubling entries.
void KsScmMainWindow::setupMenuFavorites() {
    // Keep the three commands and the separator after them.
    bool after_separator = false;
    // actions() returns a list by value, so removing actions from the menu inside the loop does
    // not disturb the iteration.
    for (QAction *action : menu_favorites->actions()) {
        if (after_separator) {
            menu_favorites->removeAction(action);
            // A rebuild may run from a handler of this menu: delete later.
            if (QMenu *submenu = action->menu())
                submenu->deleteLater();
            else
                action->deleteLater();
        } else if (action->isSeparator()) {
            after_separator = true;
        }
    }

    const Preferences &prefs = *scm_app->prefs;
    std::vector<std::shared_ptr<Favorite>> favorites = prefs.getAllFavorites();
    // Ordinal order of the characters: upper case before lower case.
    std::sort(favorites.begin(), favorites.end(), [](const auto &a, const auto &b) { return a->menu < b->menu; });

    // Keyed by the whole path down to the submenu, not by its title, so equal titles under
    // different parents stay separate menus.
    std::map<QString, QMenu *> submenus;
    for (const std::shared_ptr<Favorite> &favorite : favorites) {
        // The menu text holds the levels: "Work;Libs;core" gives the submenus "Work" and
        // "Work;Libs" and the entry "core". Without a semicolon there is one level and the entry
        // goes straight into the Favorites menu. split() returns at least one element, even for an
        // empty text, so last() below is valid.
        const QStringList levels = favorite->menu.split(u';');
        QMenu *current = menu_favorites;
        for (qsizetype i = 0; i + 1 < levels.size(); ++i) {
            const QString key = levels.mid(0, i + 1).join(u';');
            auto found = submenus.find(key);
            if (found == submenus.end()) {
                QMenu *submenu = current->addMenu(levels[i]);
                // Without NoRole, Qt on macOS may move an entry to the application menu because of
                // its text, such as one that starts with "Settings".
                submenu->menuAction()->setMenuRole(QAction::NoRole);
                found = submenus.emplace(key, submenu).first;
            }
            current = found->second;
        }
        const std::shared_ptr<Project> project = prefs.getProjectByPath(favorite->project_path);
        // A favorite whose project is not found gets a log line and no entry; the rest of the menu
        // is still built.
        if (!project) {
            log->error(ksFormat("Cannot find path for favorite: %s", favorite->project_path.value_or(QString())));
            continue;
        }
        QAction *action = current->addAction(levels.last());
        action->setMenuRole(QAction::NoRole);
        action->setStatusTip(
            ksFormat(T_("Goto Favorite %s - %s"), project->name, favorite->path.value_or(QStringLiteral("."))));
        action->setData(favorite->menu);
        // The handler shares ownership of the favorite, so a triggered entry does not depend on
        // the preferences still holding it.
        const auto handler =
            scm_app->wrapWithThreadSwitcher(KsHandler<>([this, favorite] { return gotoFavorite_bg(favorite); },
                                                        QStringLiteral("gotoFavoriteHandler_bg")),
                                            ksFormat("favorite: %s", favorite->menu));
        connect(action, &QAction::triggered, this, [handler] { handler(); });
    }
}

// Selects the project first, then loads the favorite's folder and selects that. The favorite is
// taken by value so that the coroutine's frame keeps it alive across the awaits, even if the menu
// entry that started it is deleted meanwhile.
KsTask<void> KsScmMainWindow::gotoFavorite_bg(std::shared_ptr<Favorite> favorite) {
    // The window may be closed while the routine is suspended, so this is tested after the awaits
    // before any member is touched.
    const QPointer<KsScmMainWindow> self(this);
    const std::shared_ptr<Project> project = scm_app->prefs->getProjectByPath(favorite->project_path);
    if (!project)
        co_return;
    const QModelIndex project_index = tree_model->indexFromProject(*project);
    if (!project_index.isValid())
        co_return;
    makeCurrent(project_index);
    log->info(ksFormat("Loading project - %s", project->name));

    // The pause is spent on the worker, so the GUI thread can go on handling the events that
    // follow the project's selection.
    co_await KsApp::switchToBackground();
    QThread::msleep(100);
    co_await KsApp::switchToForeground();
    if (!self)
        co_return;

    const QString path = favorite->path.value_or(QStringLiteral("."));
    log->info(ksFormat("Opening favorite - %s", path));
    co_await updateTableView_Bg(path);
    if (!self)
        co_return;
    // The index is looked up only now: a QModelIndex is not meant to be kept across an await,
    // during which the model may change.
    makeCurrent(tree_model->indexFromFavorite(project->path, path));
    tree_view->scrollTo(tree_view->currentIndex());
}

// The selected folder and its project; both null when no project is shown.
std::pair<ScmProjectTreeNodePtr, ScmProjectPtr> KsScmMainWindow::selectedFavoriteFolder() const {
    const ScmProjectTreeNodePtr node = selectedScmProjectTreeNode();
    ScmProjectPtr project = node ? node->project() : nullptr;
    if (!project)
        return {nullptr, nullptr};
    return {node, project};
}

// The favourite of the selected folder, or null.
std::shared_ptr<Favorite> KsScmMainWindow::selectedFavorite() const {
    const auto [node, project] = selectedFavoriteFolder();
    if (!project)
        return nullptr;
    const Preferences &prefs = *scm_app->prefs;
    if (!prefs.hasFavoriteByProjectAndPath(project->projectPath(), node->relativePath()))
        return nullptr;
    return prefs.getFavoriteByProjectAndPath(project->projectPath(), node->relativePath());
}

// Common last step of add, remove and edit, called once the preferences in memory have changed:
// the menu is rebuilt from them, they are written, and the commands are enabled anew.
void KsScmMainWindow::favoritesChanged() {
    setupMenuFavorites();
    writePreferences();
    updateEnableStates();
}

// Add needs a selected folder without a favorite, while edit and remove need one that has a
// favorite; with no project selected all three are off.
bool KsScmMainWindow::enablerAddFavorite() const {
    const auto [node, project] = selectedFavoriteFolder();
    return project && !scm_app->prefs->hasFavoriteByProjectAndPath(project->projectPath(), node->relativePath());
}

bool KsScmMainWindow::enablerEditOrRemoveFavorite() const { return selectedFavorite() != nullptr; }

void KsScmMainWindow::appActionAddFavorite() {
    // Taken before the dialog opens, so the favorite is stored for the folder the dialog was
    // opened for.
    const auto [node, project] = selectedFavoriteFolder();
    if (!project)
        return;
    Preferences &prefs = *scm_app->prefs;
    KsFavoriteAddDialog dialog(scm_app, this, project->projectName(), node->relativePath(), favoriteMenus(prefs));
    if (dialog.exec() != QDialog::Accepted)
        return;
    prefs.addFavorite(std::make_shared<Favorite>(dialog.getMenu(), project->projectPath(), node->relativePath()));
    favoritesChanged();
}

void KsScmMainWindow::appActionRemoveFavorite() {
    const std::shared_ptr<Favorite> favorite = selectedFavorite();
    if (!favorite)
        return;
    // Not null here: selectedFavorite() found a favorite, which it does only when the selection
    // has a project.
    const ScmProjectPtr project = selectedFavoriteFolder().second;
    QMessageBox box(QMessageBox::Question, T_("Confirm Remove Favorite"),
                    ksFormatNamed(T_("Are you sure you wish to delete favorite %(project_name)s - %(path)s"),
                                  {{QStringLiteral("project_name"), ksFmtValue(project->projectName())},
                                   {QStringLiteral("path"), ksFmtValue(favorite->path.value_or(QString()))}}),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter on the unchanged box answers No, and any result other than Yes leaves the favorite in
    // place.
    box.setDefaultButton(QMessageBox::No);
    if (ksRunModal(box) != QMessageBox::Yes)
        return;
    // The menu text is the key by which a favorite is deleted, and renamed in the edit command.
    scm_app->prefs->delFavorite(favorite->menu);
    favoritesChanged();
}

void KsScmMainWindow::appActionEditFavorite() {
    const std::shared_ptr<Favorite> favorite = selectedFavorite();
    if (!favorite)
        return;
    Preferences &prefs = *scm_app->prefs;
    const ScmProjectPtr project = selectedFavoriteFolder().second;
    // The name comes from the preferences' record of the project, or from the tree's project when
    // there is no record.
    const std::shared_ptr<Project> record = prefs.getProjectByPath(favorite->project_path);
    KsFavoriteEditDialog dialog(scm_app, this, favorite, record ? record->name : project->projectName(),
                                favoriteMenus(prefs, favorite));
    if (dialog.exec() != QDialog::Accepted)
        return;
    prefs.renameFavorite(favorite->menu, dialog.getMenu());
    favoritesChanged();
}
