/*
 * Runs the main window's commands as a user would, by triggering menu entries, and reads the
 * outcome from the tree selection, the preferences in memory and on disk, and the calls noted by a
 * recording shell. A test sets up its projects and the global hooks it needs before open(), then
 * selects the row a command is to act on. Commands that ask something are answered by a
 * KsScopedModalRunner, which has to exist before the entry is triggered. Scans run on fake
 * backends whose update counts show whether a project was rescanned, usually after idle().
 */
#include "tests/shell/ks_mainwin_fixture.h"

#include "shell/ks_project_settings_dialog.h"
#include "shell/ks_scm_favorites_dialogs.h"
#include "shell/ks_scm_preferences_dialog.h"
#include "shell/ks_scm_wizard.h"
#include "shell/ks_scm_wizard_add.h"

#include "foundation/ks_platform.h"

#include <QImage>
#include <QMessageBox>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// The task returns nothing, so the answer leaves through the shared flag. The request and the flag
// are taken by value because the coroutine's frame must keep them across the co_await.
KsTask<void> addProject(KsScmApp *app, KsScmMainWindow *window, KsScmAddProjectRequest request,
                        std::shared_ptr<bool> added) {
    *added = co_await ksAddProject_Bg(app, window, std::move(request));
}

// Adds lookups for the Favorites menu, whose entries follow a block of fixed commands and can sit
// in nested submenus.
class MainWindowCommands : public MainWindowFixture {
protected:
    // Entries after the Favorites menu's separator, as "submenu/entry".
    QStringList favoriteEntries(QMenu *menu = nullptr, const QString &prefix = {}) const {
        QStringList out;
        const bool top = !menu;
        if (top)
            menu = window->menu_favorites;
        // Only the top menu has commands to skip, up to and including its separator. Submenus hold
        // nothing but favourites, so the recursive calls collect from their first action.
        bool after = !top;
        for (QAction *action : menu->actions()) {
            if (!after) {
                after = action->isSeparator();
                continue;
            }
            // A submenu adds only its name to the prefix; the leaves make the list. A favourite
            // with the text "Work;beta sources" is listed as "Work/beta sources".
            if (action->menu())
                out << favoriteEntries(action->menu(), prefix + action->text() + u'/');
            else
                out << prefix + action->text();
        }
        return out;
    }
    // Descends one menu level for each part of the path and returns the action that matches the
    // last part, or null as soon as a part has no match.
    QAction *favoriteAction(const QString &path) const {
        QMenu *menu = window->menu_favorites;
        const QStringList parts = path.split(u'/');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QAction *found = nullptr;
            for (QAction *action : menu->actions())
                if (action->text() == parts[i])
                    found = action;
            if (!found)
                return nullptr;
            if (i + 1 == parts.size())
                return found;
            menu = found->menu();
        }
        return nullptr;
    }
    // A missing entry fails the test here as well as giving false, so that expecting an entry to
    // be disabled cannot pass because it does not exist.
    bool enabled(const QString &menu, const QString &text) const {
        QAction *action = menuEntry(menu, text);
        EXPECT_TRUE(action) << text.toStdString();
        return action && action->isEnabled();
    }
    // Reads the file afresh on every call, so it shows what was saved and not what the preferences
    // hold in memory. A file that cannot be opened reads as empty.
    QString fileWritten() const {
        QFile f(app->prefs_manager->prefs_filename);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(MainWindowCommands, EveryEnablerAgainstTheSelection) {
    project(u"alpha"_s, u"git"_s, {u"a.txt"_s, u"src/s.txt"_s});
    open();
    // The position in this list is the column in each case's expected values, so both must change
    // together. In the "folder" case columns 4 and 5 are false: Settings and Delete need the
    // project's root, not a folder below it.
    struct Entry {
        const char *menu;
        const char *text;
    } const entries[] = {
        {"F&older Actions", "&Command Shell"},
        {"F&older Actions", "&File Browser"},
        {"File &Actions", "Edit"},
        {"File &Actions", "Open"},
        {"&Project", "Settings…"},
        {"&Project", "Delete"},
        {"Favorites", "Add Favorite…"},
        {"Favorites", "Remove Favorite…"},
        {"Favorites", "Edit Favorite…"},
        {"&Project", "Add…"},
        {"&git", "git action"},
        {"&File", "&Preferences…"},
    };
    struct Case {
        const char *state;
        std::vector<bool> expected;
    } const cases[] = {
        {"nothing", {false, false, false, false, false, false, false, false, false, true, true, true}},
        {"root", {true, true, false, false, true, true, true, false, false, true, true, true}},
        {"folder", {true, true, false, false, false, false, true, false, false, true, true, true}},
        {"favourite", {true, true, false, false, true, true, false, true, true, true, true, true}},
        {"files", {true, true, true, true, true, true, true, false, false, true, true, true}},
    };
    for (const Case &c : cases) {
        const QString state = QString::fromUtf8(c.state);
        SCOPED_TRACE(c.state);
        // The cases share one window and one set of preferences. Favourites are held in two
        // containers, and both are emptied so that the one added for "favourite" does not leave
        // Remove and Edit enabled in "files".
        app->prefs->all_favorites->clear();
        app->prefs->all_favorites_by_path.clear();
        if (state == u"nothing") {
            window->tree_view->clearSelection();
            idle();
        } else if (state == u"folder") {
            select(u"alpha"_s, u"src"_s);
        } else {
            select(u"alpha"_s);
        }
        // The favourite is added for the root that was just selected, which turns Add off and
        // Remove and Edit on.
        if (state == u"favourite")
            app->prefs->addFavorite(
                std::make_shared<Favorite>(u"fav"_s, app->prefs->getProject(u"alpha"_s)->path, u"."_s));
        if (state == u"files")
            window->table_view->selectAll();
        // The favourites were changed behind the window's back, so the states are worked out again
        // before they are read.
        window->updateActionEnabledStates();
        for (size_t i = 0; i < std::size(entries); ++i)
            EXPECT_EQ(enabled(QString::fromUtf8(entries[i].menu), QString::fromUtf8(entries[i].text)), c.expected[i])
                << entries[i].text;
    }
}

TEST_F(MainWindowCommands, ViewSwitchesCarryTheFiltersMarks) {
    project(u"alpha"_s, u"git"_s);
    open();
    const QStringList names{u"Show Controlled and Changed files"_s, u"Show Controlled and Not Changed files"_s,
                            u"Show Uncontrolled files"_s, u"Show Ignored files"_s};
    // Refreshes the states first, so the marks read are those the window would show now.
    auto marks = [&] {
        window->updateActionEnabledStates();
        std::vector<bool> out;
        for (const QString &name : names)
            out.push_back(menuEntry(u"&View"_s, name)->isChecked());
        return out;
    };
    EXPECT_EQ(marks(), (std::vector<bool>{true, true, true, false}));
    menuEntry(u"&View"_s, u"Show Ignored files"_s)->trigger();
    menuEntry(u"&View"_s, u"Show Uncontrolled files"_s)->trigger();
    EXPECT_TRUE(window->table_view->checkerShowIgnoredFiles());
    EXPECT_FALSE(window->table_view->checkerShowUncontrolledFiles());
    // Each trigger flips its own filter: ignored files went from off to on, uncontrolled ones from
    // on to off, and the first two marks are as before.
    EXPECT_EQ(marks(), (std::vector<bool>{true, true, false, true}));
}

// Under the application's style sheet a checked entry shows a mark in the
// menu's text colour beside its text; an unchecked one shows none.
TEST_F(MainWindowCommands, CheckedViewEntriesShowTheirMark) {
    // The diff views are global to the process. The destructor puts them back even when a failed
    // ASSERT leaves the test early.
    struct Restore {
        KsDiffViews saved = ksDiffViews();
        ~Restore() { ksDiffViews() = saved; }
    } restore;
    // An empty function is enough: the "Side by side diff" entry is offered when a view is set,
    // and this test never opens a diff. It has to be set before open() builds the menu.
    ksDiffViews().side_by_side = [](KsScmApp *, const QString &, const QStringList &, const QString &,
                                    const QStringList &, const QString &) {};
    project(u"alpha"_s, u"git"_s);
    open();
    ASSERT_FALSE(app->styleSheet().isEmpty());
    QMenu *menu = menuOf(u"&View"_s);
    ASSERT_TRUE(menu);
    // The menu is not popped up, so it is given its size here; the entries' geometry is measured
    // within it.
    menu->adjustSize();
    const QColor text = menu->palette().color(QPalette::Active, QPalette::Text);
    // The entry's part left of its text, as drawn in one state.
    auto markColumn = [&](QAction *entry, bool checked) {
        // Only the drawing matters here. With signals blocked, flipping the mark does not run the
        // command connected to the entry.
        const QSignalBlocker quiet(entry);
        entry->setChecked(checked);
        const QRect row = menu->actionGeometry(entry);
        // Cuts a square as wide as the row is high: a row of 200 by 24 gives its leftmost 24 by
        // 24, where the mark belongs.
        return menu->grab().toImage().copy(
            QRect(row.topLeft(), QSize(std::min(row.height(), row.width()), row.height())));
    };
    auto hasTextColour = [&](const QImage &image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Smoothed edges blend the mark with the background, so each channel may be off by
                // up to 59. For black text a pixel of 59, 59, 59 still counts and one of 60, 60,
                // 60 does not.
                if (std::abs(c.red() - text.red()) < 60 && std::abs(c.green() - text.green()) < 60 &&
                    std::abs(c.blue() - text.blue()) < 60)
                    return true;
            }
        return false;
    };
    for (const QString &name :
         {u"Show Controlled and Changed files"_s, u"Show Ignored files"_s, u"Unified diff"_s, u"Side by side diff"_s}) {
        QAction *entry = menuEntry(u"&View"_s, name);
        ASSERT_TRUE(entry) << name.toStdString();
        ASSERT_TRUE(entry->isCheckable()) << name.toStdString();
        const QImage checked = markColumn(entry, true);
        const QImage unchecked = markColumn(entry, false);
        // The difference alone could come from a frame or a shade; the two checks after it tie it
        // to the text colour.
        EXPECT_NE(checked, unchecked) << name.toStdString();
        EXPECT_TRUE(hasTextColour(checked)) << name.toStdString();
        EXPECT_FALSE(hasTextColour(unchecked)) << name.toStdString();
    }
    // Entries that are not checkable keep the blank icon that lines them up.
    EXPECT_FALSE(menuEntry(u"&View"_s, u"Clear Log Messages"_s)->icon().isNull());
    // markColumn() leaves every entry it drew unchecked, so the states are worked out again before
    // the window closes.
    window->updateActionEnabledStates();
    closeWindow();
}

TEST_F(MainWindowCommands, DiffModesAreOneExclusiveChoiceOfWhatTheBuildOffers) {
    project(u"alpha"_s, u"git"_s);
    // A copy of the global views, put back at the end, because both halves of the test replace
    // them.
    const KsDiffViews saved = ksDiffViews();
    {
        // Without meld and the side-by-side window only "Unified diff" is offered.
        ksDiffViews().side_by_side = nullptr;
        open();
        EXPECT_TRUE(menuEntry(u"&View"_s, u"Unified diff"_s));
        EXPECT_FALSE(menuEntry(u"&View"_s, u"Side by side diff"_s));
        EXPECT_FALSE(menuEntry(u"&View"_s, u"Meld diff"_s));
        // What the menu offers is decided when the window is built, so the second half needs a
        // window opened after the views and meld are set.
        closeWindow();
    }
    ksDiffViews().side_by_side = [](KsScmApp *, const QString &, const QStringList &, const QString &,
                                    const QStringList &, const QString &) {};
    recordingShell().meld = true;
    open();
    const QStringList names{u"Unified diff"_s, u"Side by side diff"_s, u"Meld diff"_s};
    // All three marks are read together, so a choice that failed to clear the one before it would
    // show up as two true values.
    auto marks = [&] {
        window->updateActionEnabledStates();
        std::vector<bool> out;
        for (const QString &name : names)
            out.push_back(menuEntry(u"&View"_s, name)->isChecked());
        return out;
    };
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, false}));
    menuEntry(u"&View"_s, u"Side by side diff"_s)->trigger();
    EXPECT_EQ(app->prefs->view->diff_style, u"side-by-side"_s);
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, false}));
    menuEntry(u"&View"_s, u"Meld diff"_s)->trigger();
    EXPECT_EQ(app->prefs->view->diff_style, u"meld"_s);
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, true}));
    closeWindow();
    ksDiffViews() = saved;
}

TEST_F(MainWindowCommands, ShellCommandsOpenTheSelectedFolderWhileItExists) {
    auto alpha = project(u"alpha"_s, u"git"_s, {u"src/s.txt"_s});
    open();
    select(u"alpha"_s, u"src"_s);
    menuEntry(u"F&older Actions"_s, u"&Command Shell"_s)->trigger();
    menuEntry(u"F&older Actions"_s, u"&File Browser"_s)->trigger();
    // The folder is passed as an absolute path, made of the project's path and the selected folder
    // within it.
    const QString src = *alpha->path + u"/src"_s;
    EXPECT_EQ(recordingShell().calls, (QStringList{u"shell "_s + src, u"browse "_s + src}));
    // Gone from disk: the entries stay enabled and do nothing.
    QDir(src).removeRecursively();
    // Forgets the two calls made while the folder existed, so that an empty list afterwards speaks
    // for the last trigger alone.
    recordingShell().calls.clear();
    menuEntry(u"F&older Actions"_s, u"&Command Shell"_s)->trigger();
    EXPECT_TRUE(recordingShell().calls.isEmpty());
}

TEST_F(MainWindowCommands, ViewLogEditAndOpenGoToTheShellCommands) {
    auto alpha = project(u"alpha"_s, u"git"_s, {u"a.txt"_s});
    open();
    menuEntry(u"&File"_s, u"View Log"_s)->trigger();
    window->table_view->selectAll();
    menuEntry(u"File &Actions"_s, u"Edit"_s)->trigger();
    menuEntry(u"File &Actions"_s, u"Open"_s)->trigger();
    const QString file = *alpha->path + u"/a.txt"_s;
    // Each call is noted as the command, the folder to work in and the file. The log is opened
    // from the home folder and needs no selected file; the project's file is opened from the
    // project's folder.
    EXPECT_EQ(recordingShell().calls,
              (QStringList{u"edit %1 %2"_s.arg(ks_platform::getHomeFolder(), ks_platform::getLogFilename()),
                           u"edit %1 %2"_s.arg(*alpha->path, file), u"open %1 %2"_s.arg(*alpha->path, file)}));
}

TEST_F(MainWindowCommands, AcceptedPreferencesAreWritten) {
    open();
    // With the file removed first, its presence later proves that it was written by the accepted
    // dialog.
    QFile::remove(app->prefs_manager->prefs_filename);
    bool accept = false;
    // The runner holds accept by reference, so one runner cancels the first dialog and accepts the
    // second.
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) -> int {
        EXPECT_TRUE(qobject_cast<KsScmPreferencesDialog *>(&dialog));
        return accept ? QDialog::Accepted : QDialog::Rejected;
    });
    menuEntry(u"&File"_s, u"&Preferences…"_s)->trigger();
    EXPECT_FALSE(QFileInfo::exists(app->prefs_manager->prefs_filename));
    accept = true;
    menuEntry(u"&File"_s, u"&Preferences…"_s)->trigger();
    EXPECT_TRUE(QFileInfo::exists(app->prefs_manager->prefs_filename));
}

TEST_F(MainWindowCommands, AnAddedProjectIsSelectedAndScannedAFailedInitAddsNothing) {
    project(u"alpha"_s, u"git"_s);
    open();
    KsScmAddProjectRequest request;
    request.action = KsScmAddProjectWizard::action_add_existing;
    request.scm_type = u"hg"_s;
    request.name = u"added"_s;
    request.folder = folder(u"added-wc"_s, {u"x.txt"_s});
    // The fake's script is filed under the name the project is going to have, and must be there
    // before the project is added and first scanned.
    fakeProjects().scripts[u"added"_s] = {KsFakeFile{u"x.txt"_s, {}, {}}};
    auto added = std::make_shared<bool>(false);
    // The lambda and addProject() work on copies, so request keeps its values and is altered for
    // the second run below.
    ASSERT_TRUE(ksRunRoutine([this, request, added] { return addProject(app, window, request, added); }));
    idle();
    EXPECT_TRUE(*added);
    EXPECT_EQ(selected(), u"added:."_s);
    EXPECT_EQ(window->active_scm_type.value_or(QString()), u"hg"_s);
    ASSERT_TRUE(made(u"added"_s));
    // At least one scan is required, not an exact number: selecting the new project may scan it as
    // well.
    EXPECT_GE(made(u"added"_s)->update_count, 1);
    EXPECT_TRUE(fileWritten().contains(u"added-wc"_s));

    // The fake backend's init step answers false: no record, no row.
    request.action = KsScmAddProjectWizard::action_init;
    // A name and folder of its own, so that the refusal cannot come from a clash with the project
    // just added.
    request.name = u"never"_s;
    request.folder = folder(u"never-wc"_s);
    ASSERT_TRUE(ksRunRoutine([this, request, added] { return addProject(app, window, request, added); }));
    idle();
    // The flag was still true from the first run, so false here was written by the second one.
    EXPECT_FALSE(*added);
    EXPECT_EQ(app->prefs->getAllProjects().size(), 2u);
    EXPECT_EQ(selected(), u"added:."_s);
}

TEST_F(MainWindowCommands, AboutNamesTheProgramAndEachBackend) {
    open();
    const QStringList lines = window->aboutLines();
    ASSERT_GE(lines.size(), 9);
    EXPECT_TRUE(lines[0].startsWith(u"Scm Kestrum "_s));
    EXPECT_TRUE(lines[1].startsWith(u'(') && lines[1].endsWith(u')'));
    EXPECT_EQ(lines[2], QString());
    // mid(5) runs to the end of the list, so this also fixes its length at nine: five lines on the
    // program, then a blank line and one line for each of the two backends.
    EXPECT_EQ(lines.mid(5), (QStringList{QString(), u"git about"_s, QString(), u"hg about"_s}));
}

TEST_F(MainWindowCommands, FavouritesAddRenameAndVisit) {
    project(u"alpha"_s, u"git"_s);
    auto beta = project(u"beta"_s, u"hg"_s, {u"src/b.txt"_s});
    open();
    select(u"beta"_s);
    select(u"beta"_s, u"src"_s);
    QString edit_text;
    // Serves both the add and the edit dialog through their common base. An empty edit_text keeps
    // the text the dialog proposes. The dialog is accepted only if OK is enabled, so a refused
    // text ends as a cancel and leaves the menu unchanged.
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) -> int {
        if (auto *fav = qobject_cast<KsFavoriteDialogBase *>(&dialog)) {
            if (!edit_text.isEmpty())
                fav->menu_ctrl->setText(edit_text);
            return fav->ok_button->isEnabled() ? QDialog::Accepted : QDialog::Rejected;
        }
        return QDialog::Rejected;
    });

    menuEntry(u"Favorites"_s, u"Add Favorite…"_s)->trigger();
    EXPECT_EQ(favoriteEntries(), QStringList{u"beta/src"_s});
    EXPECT_TRUE(fileWritten().contains(u"beta;src"_s));
    // The selected folder now has a favourite, so the commands swap: Add goes off and Remove comes
    // on.
    EXPECT_FALSE(enabled(u"Favorites"_s, u"Add Favorite…"_s));
    EXPECT_TRUE(enabled(u"Favorites"_s, u"Remove Favorite…"_s));
    EXPECT_EQ(favoriteAction(u"beta/src"_s)->statusTip(), u"Goto Favorite beta - src"_s);

    // The part before the semicolon names a submenu, so the entry moves from "beta" to "Work"
    // while the folder it leads to stays "src".
    edit_text = u"Work;beta sources"_s;
    menuEntry(u"Favorites"_s, u"Edit Favorite…"_s)->trigger();
    EXPECT_EQ(favoriteEntries(), QStringList{u"Work/beta sources"_s});
    EXPECT_TRUE(fileWritten().contains(u"Work;beta sources"_s));
    EXPECT_EQ(app->prefs->getFavoriteByMenu(u"Work;beta sources"_s)->path, u"src"_s);

    // Visiting from another project selects and refreshes the folder.
    select(u"alpha"_s);
    // Earlier selections have already scanned beta. Only a count above this one shows that the
    // visit itself refreshed it.
    const int scans = made(u"beta"_s)->update_count;
    favoriteAction(u"Work/beta sources"_s)->trigger();
    // The visit does not finish within trigger(), so the selection is waited for before the scan
    // is left to settle.
    ASSERT_TRUE(ksWaitFor([this] { return selected() == u"beta:src"_s; }));
    idle();
    EXPECT_TRUE(logged->has(u"Opening favorite - src"_s));
    EXPECT_GT(made(u"beta"_s)->update_count, scans);
    EXPECT_TRUE(made(u"beta"_s)->update_folders.contains(u"src"_s));
    (void)beta;
}

TEST_F(MainWindowCommands, FavouritesMenuOrderAndUnknownProjects) {
    auto alpha = project(u"alpha"_s, u"git"_s);
    for (const char *menu : {"proj;src", "Top", "proj;doc", "proj;deep;x"})
        app->prefs->addFavorite(std::make_shared<Favorite>(QString::fromUtf8(menu), alpha->path, u"."_s));
    app->prefs->addFavorite(std::make_shared<Favorite>(u"lost"_s, u"/nowhere"_s, u"."_s));
    open();
    // The order is not that of adding, which was src, Top, doc, deep;x. "lost" is left out because
    // no project has its path; that is logged and the other favourites are still listed.
    EXPECT_EQ(favoriteEntries(), (QStringList{u"Top"_s, u"proj/deep/x"_s, u"proj/doc"_s, u"proj/src"_s}));
    EXPECT_TRUE(logged->has(u"Cannot find path for favorite: /nowhere"_s));
    // A rebuild replaces the entries; the commands stay.
    window->setupMenuFavorites();
    EXPECT_EQ(favoriteEntries().size(), 4);
    // Counts only the top level: the three commands and their separator make 4, "Top" and the
    // "proj" submenu make 2. The 4 checked just before are the favourites themselves, three of
    // them inside "proj".
    EXPECT_EQ(window->menu_favorites->actions().size(), 4 + 2);
}

TEST_F(MainWindowCommands, RemovingOneOfTwoFavouritesOfOneFolderKeepsTheOther) {
    auto beta = project(u"beta"_s, u"hg"_s, {u"src/b.txt"_s});
    app->prefs->addFavorite(std::make_shared<Favorite>(u"first;src"_s, beta->path, u"src"_s));
    app->prefs->addFavorite(std::make_shared<Favorite>(u"second;src"_s, beta->path, u"src"_s));
    open();
    select(u"beta"_s, u"src"_s);
    int questions = 0;
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) -> int {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        if (!box)
            return QDialog::Rejected;
        ++questions;
        EXPECT_EQ(box->windowTitle(), u"Confirm Remove Favorite"_s);
        // The question names the project and folder, not the menu text, so it reads the same for
        // both favourites.
        EXPECT_EQ(box->text(), u"Are you sure you wish to delete favorite beta - src"_s);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        return QMessageBox::Yes;
    });
    menuEntry(u"Favorites"_s, u"Remove Favorite…"_s)->trigger();
    // One removal takes one favourite, although both lead to the selected folder.
    EXPECT_EQ(favoriteEntries().size(), 1);
    // The folder still has a favourite, so Remove stays on and Add stays off until the second one
    // is gone as well.
    EXPECT_TRUE(enabled(u"Favorites"_s, u"Remove Favorite…"_s));
    EXPECT_FALSE(enabled(u"Favorites"_s, u"Add Favorite…"_s));
    menuEntry(u"Favorites"_s, u"Remove Favorite…"_s)->trigger();
    EXPECT_TRUE(favoriteEntries().isEmpty());
    EXPECT_TRUE(app->prefs->getAllFavorites().empty());
    EXPECT_TRUE(enabled(u"Favorites"_s, u"Add Favorite…"_s));
    EXPECT_EQ(questions, 2);
}

TEST_F(MainWindowCommands, DeletingAProjectShowsTheFirstOneRescanned) {
    project(u"alpha"_s, u"git"_s, {u"a.txt"_s});
    auto beta = project(u"beta"_s, u"hg"_s);
    project(u"gamma"_s, u"git"_s);
    // A favourite on the project's root, there to show that it disappears together with its
    // project.
    app->prefs->addFavorite(std::make_shared<Favorite>(u"beta;."_s, beta->path, u"."_s));
    open();
    select(u"beta"_s);
    // Read by the runner through a reference: the first Delete is answered with No and must change
    // nothing, the second with Yes.
    int answer = QMessageBox::No;
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) -> int {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        EXPECT_TRUE(box);
        if (box) {
            EXPECT_EQ(box->text(), u"Are you sure you wish to delete project beta"_s);
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        }
        return answer;
    });
    menuEntry(u"&Project"_s, u"Delete"_s)->trigger();
    idle();
    EXPECT_EQ(app->prefs->getAllProjects().size(), 3u);
    EXPECT_EQ(selected(), u"beta:."_s);

    // Taken after the refused Delete, so the later comparison counts only scans caused by the real
    // one.
    const int alpha_scans = made(u"alpha"_s)->update_count;
    answer = QMessageBox::Yes;
    menuEntry(u"&Project"_s, u"Delete"_s)->trigger();
    idle();
    EXPECT_EQ(app->prefs->getAllProjects().size(), 2u);
    EXPECT_FALSE(window->tree_model->indexFromProject(*beta).isValid());
    EXPECT_TRUE(favoriteEntries().isEmpty());
    // The saved file must lose both the project and the favourite, since either would still name
    // the folder.
    EXPECT_FALSE(fileWritten().contains(u"beta-wc"_s));
    EXPECT_EQ(selected(), u"alpha:."_s);
    EXPECT_GT(made(u"alpha"_s)->update_count, alpha_scans);
    // The one row is alpha's a.txt, so the table was filled again for the project now selected.
    EXPECT_EQ(window->table_view->table_model->rowCount(), 1);
    // Deleting removes the project from the preferences only; its working copy stays on disk.
    EXPECT_TRUE(QDir(*beta->path).exists());
}

TEST_F(MainWindowCommands, RenamingAProjectInItsSettingsShowsItRescanned) {
    project(u"alpha"_s, u"git"_s);
    project(u"beta"_s, u"hg"_s, {u"b.txt"_s});
    open();
    select(u"beta"_s);
    QString new_name;
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) -> int {
        auto *settings = qobject_cast<ProjectSettingsDialog *>(&dialog);
        // An empty new_name cancels the dialog, which makes the first pass the check that a
        // cancelled dialog keeps the project and its selection.
        if (!settings || new_name.isEmpty())
            return QDialog::Rejected;
        settings->name->setText(new_name);
        return QDialog::Accepted;
    });
    menuEntry(u"&Project"_s, u"Settings…"_s)->trigger();
    idle();
    EXPECT_EQ(selected(), u"beta:."_s);

    new_name = u"beta2"_s;
    menuEntry(u"&Project"_s, u"Settings…"_s)->trigger();
    idle();
    EXPECT_EQ(selected(), u"beta2:."_s);
    // The fakes are looked up by project name, so finding one under "beta2" shows that a backend
    // was made for the renamed project.
    ASSERT_TRUE(made(u"beta2"_s));
    EXPECT_GE(made(u"beta2"_s)->update_count, 1);
    EXPECT_EQ(window->table_view->table_model->rowCount(), 1);
    EXPECT_TRUE(fileWritten().contains(u"beta2"_s));
    // Looks the root up by the renamed project's path: the tree must still have a row for it, and
    // that row must carry a text.
    EXPECT_FALSE(window->tree_model->indexFromFavorite(app->prefs->getProject(u"beta2"_s)->path, u"."_s)
                     .data()
                     .toString()
                     .isEmpty());
}

}  // namespace
