// The Subversion backend in the program's main window, offscreen, on real
// repositories over file://: the enablers, the file and folder operations
// with their dialogs, locks, update with conflicts, cleanup during an
// update, and annotation.
#include "tests/svn/ks_svn_window_support.h"
#include "tests/support/ks_look_alike_names.h"

#include "svn/ks_svn_annotate.h"
#include "svn/ks_svn_commit_dialog.h"
#include "svn/ks_svn_folder_dialogs.h"
#include "svn/ks_svn_lock_dialogs.h"
#include "svn/ks_svn_register_windows.h"

#include "foundation/ks_common_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <map>

namespace {

using namespace ks_svn_window_test;

// Every window of the backend present, as stand-ins that open nothing.
void installWindowStandIns() {
    auto &w = ksSvnWindows();
    w.info_dialog = [](KsScmApp *, QWidget *, const QString &, const QString &, const KsSvnInfo &) {};
    w.properties_dialog = [](KsScmApp *, QWidget *, const QString &, const QMap<QString, QByteArray> &, bool) {
        // An empty optional carries no list of property changes. A test that wants a change made
        // puts its own function in this slot.
        return std::optional<std::vector<KsSvnPropertyChange>>();
    };
    w.commit_window = [](KsScmApp *, std::shared_ptr<SvnProject>) -> KsSvnCommitWindow * { return nullptr; };
    w.log_history_view = [](KsScmApp *, const QString &) -> KsSvnLogHistoryWindow * { return nullptr; };
}

class SvnWindowStates : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        repo.commitFile(S("clean.txt"), "c\n");
        repo.commitFile(S("mod.txt"), "m\n");
        repo.commitFile(S("sub/in.txt"), "i\n");
        // Written after its commit, so the file differs from its base and has status M. Writing
        // before the commit would leave it clean.
        repo.write(S("mod.txt"), "m2\n");
        repo.write(S("added.txt"), "a\n");
        repo.svn({S("add"), S("added.txt")});
        repo.write(S("new.txt"), "n\n");
        // The folder itself is unversioned, so Subversion reports one "?" for loose and does not
        // descend to x.txt.
        repo.write(S("loose/x.txt"), "x\n");
        installWindowStandIns();
        openOn();
    }
};

TEST_F(SvnWindowStates, MenusToolBarsAndColumns) {
    EXPECT_NE(menuOf(S("&Svn Information")), nullptr);
    EXPECT_NE(menuOf(S("&Svn Actions")), nullptr);
    for (const QString &bar : {S("svn logo"), S("svn info"), S("svn state")})
        EXPECT_NE(toolBar(bar), nullptr) << s(bar);
    // Subversion has no staging area, so the staged column is hidden while the status column
    // stays.
    EXPECT_TRUE(window->table_view->isColumnHidden(KsScmTableModel::col_staged));
    EXPECT_FALSE(window->table_view->isColumnHidden(KsScmTableModel::col_status));
}

// Checks the enablers by calling them directly, then checks through one menu entry that their
// answer reaches the user interface.
TEST_F(SvnWindowStates, TableEnablersOverTheSelectedFileStates) {
    SvnMainWindowActions &a = actions();
    // add, controlled (revert, lock, unlock, annotate, info, properties,
    // history), base diff, resolve.
    struct Case {
        // The rows show how a selection is judged as a whole. Controlled needs at least one file
        // and no unversioned one: mod.txt with clean.txt passes, mod.txt with new.txt does not,
        // and an empty selection fails. The base diff is stricter: mod.txt alone passes, added.txt
        // has no base to compare with, and adding clean.txt to mod.txt turns it off.
        QStringList rows;
        bool add, controlled, base, resolve;
    } cases[] = {
        {{}, false, false, false, false},
        {{S("clean.txt")}, false, true, false, false},
        {{S("mod.txt")}, false, true, true, false},
        {{S("added.txt")}, false, true, false, false},
        {{S("new.txt")}, true, false, false, false},
        {{S("mod.txt"), S("clean.txt")}, false, true, false, false},
        {{S("mod.txt"), S("new.txt")}, false, false, false, false},
    };
    for (const Case &c : cases) {
        selectRows(c.rows);
        const std::string what = s(c.rows.join(u','));
        EXPECT_EQ(a.enablerTableSvnAdd(), c.add) << what;
        // These enablers share one rule, so a single expected value serves them all. The TreeTable
        // variants are included because they must agree with the table ones while files are
        // selected.
        for (bool got : {a.enablerTableSvnRevert(), a.enablerTableSvnLock(), a.enablerTableSvnUnlock(),
                         a.enablerTableSvnAnnotate(), a.enablerTableSvnInfo(), a.enablerTableSvnProperties(),
                         a.enablerTableSvnLogHistory(), a.enablerTreeTableSvnInfo(), a.enablerTreeTableSvnProperties(),
                         a.enablerTreeTableSvnLogHistory()})
            EXPECT_EQ(got, c.controlled) << what;
        EXPECT_EQ(a.enablerTableSvnDiffBaseVsWorking(), c.base) << what;
        EXPECT_EQ(a.enablerTreeTableSvnDiffBaseVsWorking(), c.base) << what;
        EXPECT_EQ(a.enablerTableSvnResolveConflict(), c.resolve) << what;
        // These three answers do not vary with the selection: they are expected to be the same for
        // no rows, for versioned files and for new.txt.
        EXPECT_TRUE(a.enablerTableSvnDiffHeadVsWorking()) << what;
        EXPECT_FALSE(a.enablerTableSvnDiffLogHistory()) << what;
        EXPECT_TRUE(a.enablerSvnCleanup()) << what;
        // The enablers called above only compute an answer. This refresh carries it into the
        // menu's actions, so the next check also covers the link between the entry and its
        // enabler.
        window->updateEnableStates();
        EXPECT_EQ(menuEntry(S("&Svn Actions"), S("Add file"))->isEnabled(), c.add) << what;
    }
    // Without the windows their entries stay disabled.
    ksSvnWindows() = KsSvnWindows{};
    // clean.txt is the file for which information and log history were enabled above, so a false
    // answer now can come only from the emptied registry. Annotate needs no registered window and
    // stays enabled.
    selectRows({S("clean.txt")});
    EXPECT_FALSE(a.enablerTableSvnInfo());
    EXPECT_FALSE(a.enablerTableSvnLogHistory());
    EXPECT_FALSE(a.enablerSvnCheckin());
    EXPECT_TRUE(a.enablerTableSvnAnnotate());
}

TEST_F(SvnWindowStates, TreeEnablersOverTheSelectedFolder) {
    SvnMainWindowActions &a = actions();
    // The folder "." is the project's root. Add is the exact opposite of the other folder actions
    // for these three: sub is controlled and cannot be added, loose can be added and nothing else.
    struct Case {
        const char *folder;
        bool controlled;
    } cases[] = {{".", true}, {"sub", true}, {"loose", false}};
    for (const Case &c : cases) {
        select(S("svnp"), S(c.folder));
        // The focused pane is named explicitly after the folder is selected, so the TreeTable
        // enablers are asked about the tree and the result does not hang on real keyboard focus.
        window->setFocusIsIn(S("tree"));
        for (bool got :
             {a.enablerTreeSvnInfo(), a.enablerTreeSvnProperties(), a.enablerTreeSvnDiffBaseVsWorking(),
              a.enablerTreeSvnDiffHeadVsWorking(), a.enablerTreeSvnLogHistory(), a.enablerTreeSvnRevert(),
              a.enablerTreeSvnMkdir(), a.enablerTreeTableSvnInfo(), a.enablerTreeTableSvnDiffHeadVsWorking()})
            EXPECT_EQ(got, c.controlled) << c.folder;
        EXPECT_EQ(a.enablerTreeSvnAdd(), !c.controlled) << c.folder;
        // Something is uncommitted anywhere in the working copy.
        EXPECT_TRUE(a.enablerSvnCheckin()) << c.folder;
    }
}

// File operations with their dialogs.

class SvnWindowOps : public SvnWindowStates {};

// A project whose folder stopped being a working copy, read from the
// preferences at start-up: the start-up ends, the failure is one line,
// nothing of that project is acted on, and the other project works.
TEST_F(SvnMainWindow, AProjectWhoseFirstScanFailsAtStartUpLetsTheWindowStart) {
    repo.commitFile(S("a.txt"), "one\n");
    repo.write(S("a.txt"), "changed\n");
    // Checked out after the commit, so this folder has an a.txt as well, and the same row name can
    // be selected in both projects further down. Removing .svn then leaves the files in place but
    // no working copy.
    const QString unmade = repo.checkoutAnother(S("unmade"));
    ASSERT_TRUE(QDir(unmade + S("/.svn")).removeRecursively());
    // Both preferences must be set before openOn, because the window reads them while it starts.
    // The last position points into the unusable project, so start-up has to deal with it first
    // instead of merely listing it.
    app->prefs->addProject(std::make_shared<Project>(S("unmade"), S("svn"), unmade, std::nullopt));
    app->prefs->last_position = std::make_shared<LastPosition>(unmade, S("."));
    openOn();
    ASSERT_EQ(window->init_state, KsScmMainWindow::INIT_STATE_COMPLETE);
    for (const auto &[level, text] : logged->records)
        EXPECT_FALSE(text.contains(S("Traceback"))) << s(text);
    // Exactly one error is expected, so a scan repeated during start-up with the same failure
    // would show here. Only the beginning of the text is compared, since the rest is the reason
    // the scan gives.
    const QStringList failures = errors();
    ASSERT_EQ(failures.size(), 1) << s(failures.join(u'\n'));
    EXPECT_TRUE(failures[0].startsWith(S("The scan of unmade failed: "))) << s(failures[0]);

    select(S("unmade"));
    selectRows({S("a.txt")});
    for (const char *entry : {"Add file", "Rename…", "Revert…", "Delete…"})
        EXPECT_FALSE(menuEntry(S("&Svn Actions"), S(entry))->isEnabled()) << entry;

    // The same file name in the intact project is the counter-check: the entries were disabled
    // above because of the project, not because of the selection or the menu.
    select(S("svnp"));
    selectRows({S("a.txt")});
    EXPECT_TRUE(menuEntry(S("&Svn Actions"), S("Revert…"))->isEnabled());
    EXPECT_TRUE(menuEntry(S("&Svn Actions"), S("Delete…"))->isEnabled());
}

// The steps build on each other's results. new.txt goes from unversioned to added, back to
// unversioned by the revert, and is then deleted from disk; mod.txt is reverted to clean before it
// is renamed. Reordering the steps changes the statuses expected later.
TEST_F(SvnWindowOps, AddRevertDeleteAndRename) {
    SvnMainWindowActions &a = actions();
    selectRows({S("new.txt")});
    EXPECT_TRUE(run([&a] { return a.tableActionSvnAdd_Bg(); }));
    EXPECT_EQ(svnStatus(S("new.txt")), S("A"));

    // Revert asks once for all; No changes nothing, Yes reverts. The added
    // files leave version control and stay on disk.
    QStringList asked;
    // Captured by reference, so one answer function serves both passes and the later delete;
    // setting this variable before an action decides which button is pressed.
    bool yes = false;
    answer = [&](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        EXPECT_TRUE(box);
        // EXPECT_TRUE records a failure but goes on, and the ASSERT macros cannot be used in a
        // function that returns a value. The explicit return keeps a null pointer from being used
        // and still ends the dialog. The int casts give all the returns one type, which the
        // lambda's deduced return type requires.
        if (!box)
            return int(QDialog::Rejected);
        asked << box->text();
        // The button is really clicked, so the box's own result is set and can be handed back. It
        // is the value of the standard button, Yes or No, not the Accepted or Rejected of a plain
        // dialog.
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        return box->result();
    };
    for (bool reply : {false, true}) {
        yes = reply;
        selectRows({S("new.txt"), S("added.txt"), S("mod.txt")});
        EXPECT_TRUE(run([&a] { return a.tableActionSvnRevert_Bg(); }));
        // After No, mod.txt is still M and added.txt still A. After Yes, mod.txt has an empty
        // status, which means unchanged, and added.txt is back to "?".
        EXPECT_EQ(svnStatus(S("mod.txt")), reply ? S("") : S("M")) << reply;
        EXPECT_EQ(svnStatus(S("added.txt")), reply ? S("?") : S("A")) << reply;
    }
    // Two passes over three files give two questions, not six: one box names all the files of its
    // action.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains(S("added.txt")) && asked[0].contains(S("mod.txt")));
    EXPECT_EQ(repo.read(S("added.txt")), QByteArray("a\n"));
    EXPECT_EQ(repo.read(S("new.txt")), QByteArray("n\n"));

    // Delete: a controlled file through the client, the other from the disk.
    yes = true;
    // A mixed selection on purpose. The versioned file ends as D, scheduled for deletion until a
    // commit, while the unversioned one has nothing to schedule and simply disappears.
    selectRows({S("clean.txt"), S("new.txt")});
    EXPECT_TRUE(run([&a] { return a.tableActionSvnDelete_Bg(); }));
    EXPECT_EQ(svnStatus(S("clean.txt")), S("D"));
    EXPECT_FALSE(QFile::exists(repo.wcPath() + S("/new.txt")));

    // Rename: one dialog per file, prefilled; Cancel skips only that file.
    QStringList prefilled;
    answer = [&](QDialog &dialog) {
        auto *rename = dynamic_cast<KsRenameFilenameDialog *>(&dialog);
        EXPECT_TRUE(rename);
        if (!rename)
            return int(QDialog::Rejected);
        prefilled << rename->name->text();
        // The dialogs are told apart by their prefilled name, so the outcome does not depend on
        // which of the two files is asked about first.
        if (rename->name->text() == u"added.txt")
            return int(QDialog::Rejected);
        // The blanks around the name must be trimmed: the check below looks for renamed.txt,
        // without them.
        rename->name->setText(S("  renamed.txt "));
        return int(QDialog::Accepted);
    };
    selectRows({S("added.txt"), S("mod.txt")});
    EXPECT_TRUE(run([&a] { return a.tableActionSvnRename_Bg(); }));
    prefilled.sort();
    EXPECT_EQ(prefilled, (QStringList{S("added.txt"), S("mod.txt")}));
    EXPECT_TRUE(QFile::exists(repo.wcPath() + S("/added.txt")));
    // Subversion shows a rename as two entries: the new name is A with a plus sign, an addition
    // that carries the old file's history, and the old name is D. A rename done only on disk would
    // show "?" and "!" instead.
    EXPECT_EQ(svnStatus(S("renamed.txt")), S("A  +"));
    EXPECT_EQ(svnStatus(S("mod.txt")), S("D"));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

// Each file operation rescans its project once, after the client's change.
TEST_F(SvnWindowOps, EachFileOperationRescansItsProjectOnce) {
    SvnMainWindowActions &a = actions();
    answer = [](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        EXPECT_TRUE(box);
        if (!box)
            return int(QDialog::Rejected);
        box->button(QMessageBox::Yes)->click();
        return box->result();
    };
    struct Case {
        const char *name;
        QString file;
        std::function<KsTask<void>()> run;
        QString status;
    };
    // Every case works on a different file of the fixture, so no case changes the starting state
    // of a later one.
    const Case cases[] = {
        {"add", S("new.txt"), [&a] { return a.tableActionSvnAdd_Bg(); }, S("A")},
        {"revert", S("mod.txt"), [&a] { return a.tableActionSvnRevert_Bg(); }, S("")},
        {"delete", S("clean.txt"), [&a] { return a.tableActionSvnDelete_Bg(); }, S("D")},
    };
    const SvnProjectPtr svn = project();
    ASSERT_TRUE(svn);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps rising across the cases, so it is read anew before each action and the
        // difference is compared. Zero would mean the window shows old states, and two a needless
        // second scan of the whole project.
        const quint64 scans = svn->scansPublished();
        selectRows({c.file});
        EXPECT_TRUE(run(c.run));
        EXPECT_EQ(svnStatus(c.file), c.status);
        EXPECT_EQ(svn->scansPublished() - scans, 1u);
    }
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

// Each file action's lines go under a header of its own, never under the
// header of the action before it (another project's, say).
TEST_F(SvnWindowOps, EachFileActionLogsUnderAHeaderOfItsOwn) {
    SvnMainWindowActions &a = actions();
    answer = [](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        EXPECT_TRUE(box);
        if (!box)
            return int(QDialog::Rejected);
        box->button(QMessageBox::Yes)->click();
        return box->result();
    };
    ksSvnWindows().properties_dialog = [](KsScmApp *, QWidget *, const QString &, const QMap<QString, QByteArray> &,
                                          bool) {
        return std::optional<std::vector<KsSvnPropertyChange>>(
            std::vector<KsSvnPropertyChange>{{true, S("svn:eol-style"), QByteArray("native")}});
    };
    struct Case {
        const char *name;
        QString file;
        std::function<KsTask<void>()> run;
        QString header;
    };
    // The headers are compared in full, including the ellipsis character and the trailing blank.
    // The property change comes before the revert of the same file, so mod.txt is still modified
    // when the revert runs.
    const Case cases[] = {
        {"a property change", S("mod.txt"), [&a] { return a.tableActionSvnProperties_Bg(); },
         S("Changing properties of mod.txt\u2026 ")},
        {"add", S("new.txt"), [&a] { return a.tableActionSvnAdd_Bg(); }, S("Adding new.txt\u2026 ")},
        {"revert", S("mod.txt"), [&a] { return a.tableActionSvnRevert_Bg(); }, S("Reverting mod.txt\u2026 ")},
        {"delete", S("clean.txt"), [&a] { return a.tableActionSvnDelete_Bg(); }, S("Deleting clean.txt\u2026 ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A header unrelated to the action is placed last in the log. The index taken next is one
        // past it, so the record at that index is the first thing written afterwards. An action
        // that wrote its lines without a header would put an ordinary line there.
        ksLog().infoheader(S("Switching to branch feature"));
        const size_t from = logged->records.size();
        selectRows({c.file});
        EXPECT_TRUE(run(c.run));
        // The action's first line is its header, and it has lines.
        ASSERT_GT(logged->records.size(), from + 1);
        EXPECT_EQ(logged->records[from].first, KsLevel::InfoHeader);
        EXPECT_EQ(logged->records[from].second, c.header);
    }
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

TEST_F(SvnWindowOps, RenameFromTheMenuNeverLandsOnAnExistingFile) {
    // kept.txt is versioned and modified; new.txt is unversioned.
    repo.commitFile(S("kept.txt"), "kept\n");
    // The uncommitted text exists nowhere but in this file, so if the rename replaced it the final
    // content check would notice.
    repo.write(S("kept.txt"), "kept, modified\n");
    // The window was opened in the fixture's set-up, before kept.txt existed, so it needs a new
    // scan to know the file.
    ASSERT_TRUE(run([this] { return window->updateTableView_Bg(std::nullopt); }));
    // Starts at the value the test does not want. If the dialog never opens, the later check fails
    // instead of passing unnoticed.
    bool ok_for_existing = true;
    QString feedback;
    answer = [&](QDialog &dialog) {
        auto *rename = dynamic_cast<KsRenameFilenameDialog *>(&dialog);
        EXPECT_TRUE(rename);
        if (!rename)
            return int(QDialog::Rejected);
        // The dialog checks its name as the text changes, so the button and the feedback can be
        // read directly afterwards. Accepting in spite of the disabled button then leads into the
        // second check, the one made by the rename itself.
        rename->name->setText(S("kept.txt"));
        ok_for_existing = rename->ok_button->isEnabled();
        feedback = rename->grid_layout->feedback->toPlainText();
        // As if the name were taken only after the dialog checked it.
        return int(QDialog::Accepted);
    };
    selectRows({S("new.txt")});
    QAction *entry = menuEntry(S("&Svn Actions"), S("Rename\u2026"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    // Triggering the entry returns before the action is finished, so the test waits for the error
    // line and then for the window to settle. Only then are the variables that the answer function
    // captured by reference read or left behind.
    entry->trigger();
    ASSERT_TRUE(ks_test::ksWaitFor([this] { return !errors().isEmpty(); }, 30000));
    idle();
    EXPECT_FALSE(ok_for_existing);
    EXPECT_EQ(feedback, S("kept.txt already exists"));
    // The dialog's feedback names the file alone, while the logged error gives the full path, so
    // the two messages show that both checks took place.
    EXPECT_EQ(errors(), QStringList{S("Renamed failed - %1/kept.txt already exists").arg(repo.wcPath())});
    EXPECT_EQ(repo.read(S("kept.txt")), QByteArray("kept, modified\n"));
    EXPECT_EQ(repo.read(S("new.txt")), QByteArray("n\n"));
    EXPECT_EQ(svnStatus(S("kept.txt")), S("M"));
}

TEST_F(SvnWindowOps, RenameFromTheMenuNeverLeavesTheFolder) {
    // kept.txt is versioned, new.txt is not.
    repo.commitFile(S("kept.txt"), "kept\n");
    ASSERT_TRUE(run([this] { return window->updateTableView_Bg(std::nullopt); }));
    // Tried for an unversioned and a versioned file, since both must be refused with the same
    // message and keep their content.
    for (const char *file : {"new.txt", "kept.txt"}) {
        SCOPED_TRACE(file);
        bool ok = true;
        QString feedback;
        answer = [&](QDialog &dialog) {
            auto *rename = dynamic_cast<KsRenameFilenameDialog *>(&dialog);
            EXPECT_TRUE(rename);
            if (!rename)
                return int(QDialog::Rejected);
            rename->name->setText(S("../escaped.txt"));
            ok = rename->ok_button->isEnabled();
            feedback = rename->grid_layout->feedback->toPlainText();
            // As if OK were pressed anyway: the rename itself refuses too.
            return int(QDialog::Accepted);
        };
        const QByteArray content = repo.read(S(file));
        selectRows({S(file)});
        QAction *entry = menuEntry(S("&Svn Actions"), S("Rename\u2026"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isEnabled());
        entry->trigger();
        ASSERT_TRUE(ks_test::ksWaitFor([this] { return !errors().isEmpty(); }, 30000));
        idle();
        EXPECT_FALSE(ok);
        EXPECT_EQ(feedback, S("../escaped.txt is not a name in the same folder"));
        EXPECT_EQ(errors(), QStringList{S("Renamed failed - ../escaped.txt is not a name in the same folder")});
        EXPECT_EQ(repo.read(S(file)), content);
        EXPECT_FALSE(QFileInfo::exists(repo.root() + S("/escaped.txt")));
        // Needed between the passes. The wait above ends as soon as errors() is not empty, so a
        // line left from new.txt would end the wait for kept.txt at once, and the comparison with
        // a single error would no longer fit.
        logged->records.clear();
    }
    EXPECT_EQ(svnStatus(S("kept.txt")), S(""));
}

TEST_F(SvnWindowOps, FolderOperationsWithTheirDepths) {
    SvnMainWindowActions &a = actions();
    // A second level beneath loose is what tells the depths apart: files only must stop before
    // deeper, infinity would take it in. The rescan makes the open window aware of it.
    repo.write(S("loose/deeper/y.txt"), "y\n");
    EXPECT_TRUE(run([this] { return window->updateTableView_Bg(std::nullopt); }));

    // Add Folder: the depth chosen decides what goes under control.
    QStringList offered;
    // While empty, the answer function rejects the add and revert dialogs, which is how Cancel is
    // played. Setting a depth makes it choose that depth and accept.
    std::optional<KsSvnDepth> pick;
    answer = [&](QDialog &dialog) {
        // The add and revert dialogs each have a depth box, and this pointer lets the code below
        // treat them alike. The new-folder dialog has none and is answered within its branch. For
        // a dialog of another kind the pointer stays null and the check reports its class.
        KsSvnDepthWidget *depth = nullptr;
        if (auto *add = dynamic_cast<KsAddFolderDialog *>(&dialog))
            depth = add->depth;
        else if (auto *revert = dynamic_cast<KsRevertFolderDialog *>(&dialog))
            depth = revert->depth;
        else if (auto *mkdir = dynamic_cast<KsNewFolderDialog *>(&dialog)) {
            mkdir->name->setText(S("made"));
            return int(QDialog::Accepted);
        }
        EXPECT_TRUE(depth) << dialog.metaObject()->className();
        if (!depth || !pick)
            return int(QDialog::Rejected);
        offered.clear();
        for (int i = 0; i < depth->count(); ++i)
            offered << depth->itemText(i);
        // The position in all_depths is also the position in the combo box, so the entry is found
        // by its depth value and not by its displayed text.
        for (size_t i = 0; i < depth->all_depths.size(); ++i)
            if (depth->all_depths[i].first == *pick)
                depth->setCurrentIndex(int(i));
        return int(QDialog::Accepted);
    };
    select(S("svnp"), S("loose"));
    window->setFocusIsIn(S("tree"));
    // Cancel adds nothing.
    EXPECT_TRUE(run([&a] { return a.treeActionSvnAdd_Bg(); }));
    EXPECT_EQ(svnStatus(S("loose")), S("?"));

    pick = KsSvnDepth::Files;
    EXPECT_TRUE(run([&a] { return a.treeActionSvnAdd_Bg(); }));
    EXPECT_EQ(offered.size(), 4) << s(offered.join(u','));
    // With the depth of files, loose and its direct file x.txt are added, and the subfolder deeper
    // stays unversioned.
    EXPECT_EQ(svnStatus(S("loose")), S("A"));
    EXPECT_EQ(svnStatus(S("loose/x.txt")), S("A"));
    EXPECT_EQ(svnStatus(S("loose/deeper")), S("?"));

    // Revert Folder with depth infinity takes the whole folder back out.
    select(S("svnp"), S("loose"));
    window->setFocusIsIn(S("tree"));
    pick = KsSvnDepth::Infinity;
    EXPECT_TRUE(run([&a] { return a.treeActionSvnRevert_Bg(); }));
    // Reverting a scheduled addition only takes it out of version control, so the folder is "?"
    // again and its file keeps its content.
    EXPECT_EQ(svnStatus(S("loose")), S("?"));
    EXPECT_EQ(repo.read(S("loose/x.txt")), QByteArray("x\n"));

    // New Folder under a controlled folder.
    select(S("svnp"), S("sub"));
    window->setFocusIsIn(S("tree"));
    EXPECT_TRUE(run([&a] { return a.treeActionSvnMkdir_Bg(); }));
    // The new folder is scheduled as an addition in the working copy and not committed.
    EXPECT_EQ(svnStatus(S("sub/made")), S("A"));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

// Shows that the working copy is marked busy from the time the operation is queued until it has
// finished, and that cleanup is off for that long.
TEST_F(SvnWindowOps, AFolderOperationRunsOnTheWorkerWithTheWorkingCopyBusy) {
    SvnMainWindowActions &a = actions();
    answer = [](QDialog &dialog) {
        EXPECT_TRUE(dynamic_cast<KsAddFolderDialog *>(&dialog)) << dialog.metaObject()->className();
        return int(QDialog::Accepted);
    };
    select(S("svnp"), S("loose"));
    window->setFocusIsIn(S("tree"));

    // Held behind the worker, the add has not run once the window is free.
    auto release = std::make_shared<ks_test::Gate>();
    // The gate occupies the worker, so work queued after it has to wait. The closure shares
    // ownership of the gate, which keeps it alive for as long as the worker needs it.
    app->backgroundWork()->runInBackground([release] { release->wait(); });
    auto done = std::make_shared<bool>(false);
    KsHandler<> handler([&a, done] { return ksRunAndMark([&a] { return a.treeActionSvnAdd_Bg(); }, done); });
    // Started through the thread switcher and not through run, because the test has to go on while
    // the operation is still held. The flag is set when the routine ends, which makes "not yet
    // done" something that can be checked.
    app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
    EXPECT_TRUE(ksWaitFor([&] { return SvnMainWindowActions::isBusy(repo.wcPath()); }));
    EXPECT_FALSE(*done);
    EXPECT_EQ(svnStatus(S("loose")), S("?"));
    EXPECT_FALSE(a.enablerSvnCleanup());

    release->open();
    EXPECT_TRUE(ksWaitFor([done] { return *done; }));
    // The mark must be gone by the time the operation is done; otherwise cleanup would stay
    // disabled for this working copy.
    EXPECT_FALSE(SvnMainWindowActions::isBusy(repo.wcPath()));
    EXPECT_EQ(svnStatus(S("loose")), S("A"));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

// A path the library refuses: its error is logged, and no window opens.
TEST_F(SvnWindowOps, InformationPropertiesAndFolderDiffOfAnUnversionedPath) {
    SvnMainWindowActions &a = actions();
    int info_windows = 0, property_dialogs = 0;
    ksSvnWindows().info_dialog = [&](KsScmApp *, QWidget *, const QString &, const QString &, const KsSvnInfo &) {
        ++info_windows;
    };
    ksSvnWindows().properties_dialog = [&](KsScmApp *, QWidget *, const QString &, const QMap<QString, QByteArray> &,
                                           bool) {
        ++property_dialogs;
        return std::optional<std::vector<KsSvnPropertyChange>>();
    };
    auto onFolder = [this] {
        select(S("svnp"), S("loose"));
        window->setFocusIsIn(S("tree"));
    };
    struct Case {
        const char *what;
        std::function<void()> act;
    } cases[] = {
        {"folder information",
         [&] {
             onFolder();
             EXPECT_TRUE(run([&a] { return a.treeActionSvnInfo(); }));
         }},
        {"folder base diff",
         [&] {
             onFolder();
             EXPECT_TRUE(run([&a] { return a.treeActionSvnDiffBaseVsWorking(); }));
         }},
        {"file information",
         [&] {
             // The cases before this one left a folder selected in the tree. Selecting the project
             // again makes new.txt available as a row.
             select(S("svnp"));
             selectRows({S("new.txt")});
             EXPECT_TRUE(run([&a] { return a.tableActionSvnInfo_Bg(); }));
         }},
        {"file properties",
         [&] {
             select(S("svnp"));
             selectRows({S("new.txt")});
             EXPECT_TRUE(run([&a] { return a.tableActionSvnProperties_Bg(); }));
         }},
    };
    for (const Case &c : cases) {
        // Errors add up over the cases, so each case is judged by the growth of the list and not
        // by its being non-empty.
        const qsizetype before = errors().size();
        c.act();
        EXPECT_GT(errors().size(), before) << c.what;
    }
    EXPECT_EQ(info_windows, 0);
    EXPECT_EQ(property_dialogs, 0);
    EXPECT_TRUE(diffs.empty());
}

// Locks, also one held by another user.

TEST_F(SvnWindowOps, LockAndUnlockThroughTheirDialogs) {
    SvnMainWindowActions &a = actions();
    QStringList listed;
    answer = [&](QDialog &dialog) {
        if (auto *lock = dynamic_cast<KsLockFileDialog *>(&dialog)) {
            listed << lock->file_list->toPlainText();
            EXPECT_TRUE(lock->file_list->isReadOnly());
            lock->message->setPlainText(S("mine"));
            return int(QDialog::Accepted);
        }
        if (auto *unlock = dynamic_cast<KsUnlockFileDialog *>(&dialog)) {
            listed << unlock->file_list->toPlainText();
            return int(QDialog::Accepted);
        }
        ADD_FAILURE() << dialog.metaObject()->className();
        return int(QDialog::Rejected);
    };
    selectRows({S("clean.txt"), S("mod.txt")});
    EXPECT_TRUE(run([&a] { return a.tableActionSvnLock_Bg(); }));
    // Two files give one dialog that lists both, one path to a line. The lines are sorted before
    // comparing because their order is not part of what is checked.
    ASSERT_EQ(listed.size(), 1);
    QStringList paths = listed[0].split(u'\n');
    paths.sort();
    EXPECT_EQ(paths, (QStringList{S("clean.txt"), S("mod.txt")}));
    const QString info = QString::fromUtf8(repo.svn({S("info"), S("clean.txt")}));
    // The client's own output is read, which shows that the lock and the comment typed into the
    // dialog arrived in Subversion and not just in the window.
    EXPECT_TRUE(info.contains(S("Lock Comment (1 line):\nmine"))) << s(info);
    EXPECT_TRUE(logged->has(S("Locking clean.txt\u2026 ")));

    selectRows({S("clean.txt"), S("mod.txt")});
    EXPECT_TRUE(run([&a] { return a.tableActionSvnUnlock_Bg(); }));
    EXPECT_FALSE(QString::fromUtf8(repo.svn({S("info"), S("mod.txt")})).contains(S("Lock Owner")));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));

    // Another user holds the lock: the refusal carries the library's reason.
    const QString other = repo.checkoutAnother(S("other"));
    // The earlier unlock must have succeeded, or bob could not take this lock. His lock belongs to
    // the other checkout, so its token is unknown in the window's working copy.
    repo.svn({S("lock"), S("--username"), S("bob"), S("-m"), S("theirs"), S("clean.txt")}, other);
    // Clears the lines of the successful lock and unlock, so what follows can only come from the
    // refused attempt.
    logged->records.clear();
    selectRows({S("clean.txt")});
    EXPECT_TRUE(run([&a] { return a.tableActionSvnLock_Bg(); }));
    const QStringList refused = errors();
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_TRUE(refused.join(u'\n').contains(S("bob"))) << s(refused.join(u'\n'));
    EXPECT_FALSE(QString::fromUtf8(repo.svn({S("info"), S("clean.txt")})).contains(S("Lock Token")));
}

// Update: the report lines, then the conflict box.

TEST_F(SvnMainWindow, UpdateReportsThenWarnsOfConflicts) {
    repo.commitFile(S("a.txt"), "a\n");
    repo.commitFile(S("b.txt"), "b\n");
    repo.commitFile(S("c.txt"), "c\n");
    // Made after the three commits, so both working copies start at revision 3. That is also why
    // the first update reports revision 3 with nothing new.
    const QString other = repo.checkoutAnother(S("other"));
    openOn();
    SvnMainWindowActions &a = actions();
    select(S("svnp"));
    window->setFocusIsIn(S("tree"));

    EXPECT_TRUE(run([&a] { return a.treeActionSvnUpdate_Bg(); }));
    EXPECT_TRUE(logged->has(S("Update svnp")));
    EXPECT_TRUE(logged->has(S("Updated svnp:. to revision 3, no new updates")));

    // Two changes from elsewhere, one of them against a local change.
    auto change = [&](const char *name, const QByteArray &content) {
        QFile f(other + u'/' + S(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    change("a.txt", "a theirs\n");
    change("b.txt", "b theirs\n");
    // Both files go into one commit, which makes revision 4. a.txt has its only line changed on
    // both sides and must conflict, while b.txt has no local change and is simply updated. The
    // report counts both, hence "2 new updates".
    repo.svn({S("commit"), S("-m"), S("theirs")}, other);
    repo.write(S("a.txt"), "a mine\n");
    QStringList boxes;
    // Starts below zero, so the later check passes only if the box was shown and the report line
    // was already in the log at that moment. Looking the line up after the update would not prove
    // the order.
    qsizetype report_before_box = -2;
    answer = [&](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        EXPECT_TRUE(box);
        if (!box)
            return int(QDialog::Rejected);
        boxes << box->windowTitle() + u'|' + box->text();
        report_before_box = logIndex(S("Updated svnp:. to revision 4, 2 new updates"));
        return int(QMessageBox::Close);
    };
    EXPECT_TRUE(run([&a] { return a.treeActionSvnUpdate_Bg(); }));
    EXPECT_EQ(boxes, QStringList{S("Warning|1 file is in conflict")});
    EXPECT_GE(report_before_box, 0);
    EXPECT_EQ(svnStatus(S("a.txt")), S("C"));
    // The conflict is a line of the report; the library's own names of its
    // steps are not.
    EXPECT_TRUE(logged->has(S("C   ") + repo.wcPath() + S("/a.txt")));
    for (const auto &[level, message] : logged->records) {
        EXPECT_FALSE(message.contains(S("conflict_resolver"))) << s(message);
    }
    EXPECT_EQ(repo.read(S("b.txt")), QByteArray("b theirs\n"));

    // Resolve Conflict is enabled for the conflicted file only.
    selectRows({S("a.txt")});
    EXPECT_TRUE(a.enablerTableSvnResolveConflict());
    // One conflicted file is not enough: with b.txt also selected, a file without a conflict is in
    // the selection and the action goes off.
    selectRows({S("a.txt"), S("b.txt")});
    EXPECT_FALSE(a.enablerTableSvnResolveConflict());
}

TEST_F(SvnMainWindow, CleanupIsDisabledWhileAnUpdateRuns) {
    repo.commitFile(S("a.txt"), "a\n");
    openOn();
    SvnMainWindowActions &a = actions();
    select(S("svnp"));
    window->setFocusIsIn(S("tree"));
    QAction *cleanup = menuEntry(S("&Svn Actions"), S("Cleanup"));
    ASSERT_TRUE(cleanup);
    window->updateEnableStates();
    EXPECT_TRUE(cleanup->isEnabled());

    // Hold the worker so the update waits with its working copy marked.
    auto release = std::make_shared<ks_test::Gate>();
    app->backgroundWork()->runInBackground([release] { release->wait(); });
    auto done = std::make_shared<bool>(false);
    KsHandler<> handler([&a, done] { return ksRunAndMark([&a] { return a.treeActionSvnUpdate_Bg(); }, done); });
    app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
    // The update is queued behind the gate, and the wait ends once the working copy is marked. The
    // menu entry is refreshed only after that, so that it reflects the running update.
    EXPECT_TRUE(ksWaitFor([&] { return !a.enablerSvnCleanup(); }));
    window->updateEnableStates();
    EXPECT_FALSE(cleanup->isEnabled());
    // Called anyway, it refuses instead of breaking the update's locks (the
    // held update keeps the window from settling: no idle here).
    EXPECT_TRUE(ksRunRoutine([&a] { return a.treeActionSvnCleanup(); }, 60000));
    EXPECT_FALSE(logged->has(S("Cleanup finished for svnp")));
    release->open();
    EXPECT_TRUE(ksWaitFor([done] { return *done; }, 30000));
    idle();
    EXPECT_TRUE(a.enablerSvnCleanup());
    // The same call that was refused above now completes, so the refusal came from the busy mark
    // and not from the working copy itself.
    EXPECT_TRUE(run([&a] { return a.treeActionSvnCleanup(); }));
    EXPECT_TRUE(logged->has(S("Cleanup finished for svnp")));
}

TEST_F(SvnMainWindow, AnnotateOpensOneWindowPerFile) {
    repo.commitFile(S("a.txt"), "one\n", S("first"));
    repo.commitFile(S("a.txt"), "one\ntwo\n", S("second"));
    repo.commitFile(S("b.txt"), "b\n", S("third"));
    openOn();
    SvnMainWindowActions &a = actions();
    selectRows({S("a.txt"), S("b.txt")});
    EXPECT_TRUE(run([&a] { return a.tableActionSvnAnnotate_Bg(); }));
    QStringList titles;
    // The annotation windows are top-level widgets and are found by their type among all those of
    // the application. Each is closed and scheduled for deletion here, so that it does not stay
    // behind for later tests.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *view = qobject_cast<KsSvnAnnotateView *>(w)) {
            titles << view->windowTitle();
            view->close();
            view->deleteLater();
        }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{S("Annotation of a.txt"), S("Annotation of b.txt")}));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

}  // namespace

namespace {

// Folder rows exist in the commit window's table (its flat tree lists the
// status of every path): deleting an unversioned folder row removes the
// folder, but never one that holds a working copy of its own.
TEST_F(SvnMainWindow, DeletingAnUnversionedFolderRowKeepsTrackedFilesBeneathIt) {
    repo.commitFile(S("a.txt"), "a\n");
    repo.write(S("loose/x.txt"), "x\n");
    const QString nested = repo.wcPath() + S("/nest");
    // A second checkout of the same repository inside the first. To the outer working copy nest is
    // merely an unversioned folder like loose, but it has its own .svn and its own tracked a.txt.
    repo.svn({S("checkout"), repo.repoUrl(), nested}, repo.root());
    ksSvnRegisterWindows();
    openOn();
    EXPECT_TRUE(run([this] { return actions().treeActionSvnCheckin_Bg(); }));
    auto *commit = dynamic_cast<KsSvnCommitDialog *>(app->getSingleton(SvnMainWindowActions::commit_key));
    ASSERT_TRUE(commit);
    // A separate set of actions bound to the commit window's table, so the delete works on the
    // rows selected there and not on those of the main window.
    auto act = actionsFor(commit, false);
    act->setMainWindow(commit, commit->table_view);
    answer = [](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        EXPECT_TRUE(box);
        if (!box)
            return int(QDialog::Rejected);
        box->button(QMessageBox::Yes)->click();
        return box->result();
    };
    QItemSelectionModel *sel = commit->table_view->selectionModel();
    QAbstractItemModel *model = commit->table_view->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString name = model->index(row, KsScmTableModel::col_name).data().toString();
        rows << name;
        // Select adds to the selection without clearing it, so both rows stay selected; the Rows
        // flag extends each to its whole row. The count checked below makes sure both names were
        // found, and prints the names seen if not.
        if (name == u"loose" || name == u"nest")
            sel->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    ASSERT_EQ(commit->table_view->tableSelectedFiles().size(), 2) << s(rows.join(u' '));
    EXPECT_TRUE(run([&act] { return act->tableActionSvnDelete_Bg(); }));
    // Both folders were confirmed with Yes in the same action: loose goes together with its file,
    // and the refusal for nest is logged without stopping the other deletion.
    EXPECT_FALSE(QFile::exists(repo.wcPath() + S("/loose")));
    EXPECT_TRUE(QFile::exists(nested + S("/a.txt")));
    EXPECT_TRUE(QFile::exists(nested + S("/.svn")));
    EXPECT_TRUE(logged->has(S("Error deleting nest")));
    commit->closeWindow();
    idle();
}

// Names that print alike (Subversion takes only those that are UTF-8), all
// committed and then changed: the scan lists each as a row of its own, and a
// Revert of one row reverts that file alone.
class SvnLookAlikeNames : public SvnMainWindow {};

TEST_F(SvnLookAlikeNames, AreListedAndRevertedEachOnItsOwn) {
    std::vector<ks_test::LookAlikeName> names;
    for (const auto &name : ks_test::lookAlikeNames())
        if (name.utf8)
            names.push_back(name);
    // Keyed by the raw bytes of the name, since names that look the same on screen still differ
    // there. It holds what each file should contain at the moment and is updated as the reverts go
    // on.
    std::map<QByteArray, QByteArray> content;
    for (const auto &name : names)
        repo.commitFile(ksDecodeFileName(name.bytes), "committed " + name.bytes);
    for (const auto &name : names) {
        // The name is part of the text, so content written to the wrong one of two similar files
        // would be noticed.
        content[name.bytes] = "edited " + name.bytes;
        ASSERT_TRUE(ks_test::writeRawFile(repo.wcPath(), name.bytes, content[name.bytes])) << name.label;
    }
    openOn();
    // Replaces the confirmation question with a fixed yes, so no dialog has to be answered in the
    // loop below.
    actions().are_you_sure_revert = [](const QStringList &) { return true; };

    QStringList rows, expected;
    QAbstractItemModel *model = window->table_view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, KsScmTableModel::col_name).data().toString();
    for (const auto &name : names)
        expected << ksDecodeFileName(name.bytes);
    // Comparing sorted lists also compares how many there are: two names merged into one row would
    // leave the list too short.
    rows.sort();
    expected.sort();
    EXPECT_EQ(rows, expected);

    for (const auto &name : names) {
        SCOPED_TRACE(name.label);
        selectRows({ksDecodeFileName(name.bytes)});
        QAction *revert = menuEntry(S("&Svn Actions"), S("Revert…"));
        ASSERT_NE(revert, nullptr);
        // The entry may still be disabled right after the selection changes, and triggering a
        // disabled action does nothing, so the test waits for it.
        ASSERT_TRUE(ksWaitFor([&] { return revert->isEnabled(); }));
        revert->trigger();
        // Only this file's expected content changes. The loop below then compares all of them:
        // files reverted in earlier passes must still be committed text, and those not yet reached
        // must still hold their edit.
        content[name.bytes] = "committed " + name.bytes;
        EXPECT_TRUE(ksWaitFor([&] { return ks_test::readRawFile(repo.wcPath(), name.bytes) == content[name.bytes]; }));
        idle();
        for (const auto &other : names)
            EXPECT_EQ(ks_test::readRawFile(repo.wcPath(), other.bytes), content[other.bytes]) << other.label;
    }
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

}  // namespace
