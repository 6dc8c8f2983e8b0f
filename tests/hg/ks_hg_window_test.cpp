// The Mercurial backend through the program's main window, offscreen, on
// real repositories.
#include "tests/hg/ks_hg_window_fixture.h"

#include "hg/ks_hg_clone_page.h"
#include "hg/ks_hg_commit_dialog.h"
#include "hg/ks_hg_init_page.h"
#include "hg/ks_hg_login_dialog.h"
#include "hg/ks_hg_preferences.h"
#include "hg/ks_hg_status_view.h"

#include "shell/ks_scm_annotate_view.h"
#include "shell/ks_scm_preferences.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_wizard.h"
#include "shell/ks_scm_wizard_add.h"
#include "tests/support/ks_silent_proxy.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_preferences.h"

#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QWizard>

#include <functional>
#include <map>

namespace {

class HgWindow : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        repo = hgfx.newRepo();
        hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
        hgfx.write(repo, QStringLiteral("b.txt"), "two\n");
        hgfx.commitAll(repo, QStringLiteral("base"));
        hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
        hgfx.write(repo, QStringLiteral("c.txt"), "added\n");
        hgfx.hg(repo, {QStringLiteral("add"), QStringLiteral("c.txt")});
        hgfx.write(repo, QStringLiteral("u.txt"), "untracked\n");
        addHg(QStringLiteral("hgp"), repo);
        open();
        select(QStringLiteral("hgp"));
        // Every file, also the controlled ones that did not change.
        window->table_view->setShowControlledAndNotChangedFiles(true);
        idle();
    }

    QString status() const { return hgfx.hgText(repo, {QStringLiteral("status")}); }

    QString repo;
};

TEST_F(HgWindow, StartsWithTheHgMenusAndColumns) {
    EXPECT_NE(menuOf(QStringLiteral("&Hg Information")), nullptr);
    EXPECT_NE(menuOf(QStringLiteral("&Hg Actions")), nullptr);
    for (const QString &bar : {QStringLiteral("hg logo"), QStringLiteral("hg info"), QStringLiteral("hg state")})
        EXPECT_NE(toolBar(bar), nullptr) << bar.toStdString();
    EXPECT_TRUE(window->table_view->isColumnHidden(KsScmTableModel::col_staged));
    EXPECT_FALSE(window->table_view->isColumnHidden(KsScmTableModel::col_status));
    EXPECT_TRUE(
        logged->has(QStringLiteral("Hg using program ") + QStandardPaths::findExecutable(QStringLiteral("hg"))));
}

TEST_F(HgWindow, EnablersOverTheSelection) {
    struct Case {
        QString focus;
        QStringList rows;
        bool add, revert, diff, exists;
    };
    const Case cases[] = {
        {QStringLiteral("tree"), {}, true, true, true, false},
        {QStringLiteral("table"), {}, false, false, true, false},
        {QStringLiteral("table"), {QStringLiteral("u.txt")}, true, false, false, true},
        {QStringLiteral("table"), {QStringLiteral("a.txt")}, false, true, true, true},
        // An added file has no manifest entry yet.
        {QStringLiteral("table"), {QStringLiteral("c.txt")}, true, true, false, true},
        {QStringLiteral("table"), {QStringLiteral("b.txt")}, false, false, false, true},
        {QStringLiteral("table"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}, false, false, false, true},
        {QStringLiteral("table"), {QStringLiteral("a.txt"), QStringLiteral("c.txt")}, false, true, false, true},
    };
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    const QString info = QStringLiteral("&Hg Information"), acts = QStringLiteral("&Hg Actions");
    for (const Case &c : cases) {
        selectRows(c.rows);
        window->setFocusIsIn(c.focus);
        const std::string what = (c.focus + u' ' + c.rows.join(u',')).toStdString();
        EXPECT_EQ(act->enablerHgFilesAdd(), c.add) << what;
        EXPECT_EQ(act->enablerHgFilesRevert(), c.revert) << what;
        EXPECT_EQ(act->enablerHgDiffHeadVsWorking(), c.diff) << what;
        EXPECT_EQ(act->enablerHgDiffSmart(), c.diff) << what;
        EXPECT_TRUE(act->enablerHgCommit()) << what;
        EXPECT_TRUE(act->enablerHgPush()) << what;
        EXPECT_TRUE(act->enablerTableHgAnnotate()) << what;
        EXPECT_FALSE(act->enablerTableHgDiffLogHistory()) << what;

        // Every entry of the two menus and the tool bars follows its enabler.
        window->updateEnableStates();
        const std::vector<std::tuple<QAction *, bool>> entries{
            {menuEntry(acts, QStringLiteral("Add")), c.add},
            {menuEntry(acts, QStringLiteral("Revert")), c.revert},
            {menuEntry(acts, QStringLiteral("Delete…")), c.exists},
            {menuEntry(acts, QStringLiteral("Commit…")), true},
            {menuEntry(acts, QStringLiteral("Push")), true},
            {menuEntry(acts, QStringLiteral("Pull")), true},
            {menuEntry(info, QStringLiteral("Diff TIP vs. Working")), c.diff},
            {menuEntry(info, QStringLiteral("Annotate")), true},
            {menuEntry(info, QStringLiteral("Status")), true},
            {menuEntry(info, QStringLiteral("Commit History…")), true},
            {toolOf(window, QStringLiteral("hg info"), QStringLiteral("Diff")), c.diff},
            {toolOf(window, QStringLiteral("hg state"), QStringLiteral("Add")), c.add},
            {toolOf(window, QStringLiteral("hg state"), QStringLiteral("Revert")), c.revert},
        };
        for (const auto &[entry, enabled] : entries) {
            ASSERT_NE(entry, nullptr) << what;
            EXPECT_EQ(entry->isEnabled(), enabled) << what << " " << entry->text().toStdString();
        }
    }
}

// The Include mark of each row the commit window shows, by name.
QMap<QString, QString> includeMarks(const KsHgCommitDialog &dialog) {
    QMap<QString, QString> marks;
    QAbstractItemModel *model = dialog.table_view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        marks.insert(model->index(row, KsScmTableModel::col_name).data().toString(),
                     model->index(row, KsScmTableModel::col_include).data().toString());
    return marks;
}

TEST_F(HgWindow, TheCommitWindowMarksWhatTheCommitTakesAndCommitsIt) {
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
    ASSERT_NE(dialog, nullptr);
    idle();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Commit hgp - Scm Kestrum"));
    for (int column : {KsScmTableModel::col_include, KsScmTableModel::col_staged, KsScmTableModel::col_status,
                       KsScmTableModel::col_name, KsScmTableModel::col_date, KsScmTableModel::col_type})
        EXPECT_FALSE(dialog->table_view->isColumnHidden(column)) << column;
    // Unchanged files are hidden at first; hg commits the modified and the
    // added file, so exactly those are marked.
    using Marks = QMap<QString, QString>;
    const QString x = QStringLiteral("X");
    EXPECT_EQ(
        includeMarks(*dialog),
        (Marks{{QStringLiteral("a.txt"), x}, {QStringLiteral("c.txt"), x}, {QStringLiteral("u.txt"), QString()}}));
    // The message has the focus, so the window's focus is still "tree" and
    // its file tools start enabled.
    EXPECT_EQ(dialog->focusIsIn(), QStringLiteral("tree"));
    dialog->updateEnableStates();
    for (const auto &[bar, text] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral("hg info"), QStringLiteral("Diff")},
                                                  {QStringLiteral("hg info"), QStringLiteral("Commit History")},
                                                  {QStringLiteral("hg state"), QStringLiteral("Add")},
                                                  {QStringLiteral("hg state"), QStringLiteral("Revert")}}) {
        QAction *tool = toolOf(dialog, bar, text);
        ASSERT_NE(tool, nullptr) << text.toStdString();
        EXPECT_TRUE(tool->isEnabled()) << text.toStdString();
    }
    // The view entries show the unchanged files too.
    dialog->table_view->setShowControlledAndNotChangedFiles(true);
    EXPECT_EQ(includeMarks(*dialog).value(QStringLiteral("b.txt"), QStringLiteral("missing")), QString());
    dialog->table_view->setShowControlledAndNotChangedFiles(false);
    EXPECT_FALSE(includeMarks(*dialog).contains(QStringLiteral("b.txt")));

    // A file changed after the window opened is taken by the commit too:
    // the refresh marks it.
    hgfx.write(repo, QStringLiteral("b.txt"), "two changed\n");
    EXPECT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    EXPECT_EQ(includeMarks(*dialog).value(QStringLiteral("b.txt")), x);
    // A reverted file is no longer taken.
    hgfx.hg(repo, {QStringLiteral("revert"), QStringLiteral("c.txt")});
    EXPECT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    EXPECT_EQ(includeMarks(*dialog).value(QStringLiteral("c.txt")), QString());
    hgfx.hg(repo, {QStringLiteral("add"), QStringLiteral("c.txt")});
    EXPECT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();

    // The entry again raises the open window.
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    EXPECT_EQ(app->getSingleton(HgMainWindowActions::commit_key), static_cast<KsHgCommitWindow *>(dialog));

    const struct {
        const char *message;
        bool ok;
    } messages[] = {{"", false}, {"  \n\t\n ", false}, {"C", true}, {"Commit all\n\nbody\n", true}};
    for (const auto &m : messages) {
        dialog->message->setPlainText(QString::fromUtf8(m.message));
        EXPECT_EQ(dialog->ok_button->isEnabled(), m.ok) << m.message;
    }

    QPointer<KsHgCommitDialog> gone(dialog);
    int closed = 0;
    QObject::connect(dialog, &KsScmCommitWindow::commitClosed, [&closed] { ++closed; });
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([this] { return !app->hasSingleton(HgMainWindowActions::commit_key); }));
    idle();
    const QString tip = hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("tip"),
                                           QStringLiteral("-T"), QStringLiteral("{rev}:{node}|{desc}")});
    EXPECT_TRUE(tip.endsWith(QStringLiteral("|Commit all\n\nbody"))) << tip.toStdString();
    EXPECT_TRUE(logged->has(QStringLiteral("Committed \"Commit all\" as ") + tip.section(u'|', 0, 0)));
    EXPECT_EQ(status(), QStringLiteral("? u.txt"));
    // Closed once, and gone: the next commit makes a new window.
    EXPECT_TRUE(ksWaitFor([&gone] { return gone.isNull(); }));
    EXPECT_EQ(closed, 1);

    // Nothing left to commit: no message enables OK.
    // (Deleted with the other tracked windows.)
    auto *empty =
        new KsHgCommitDialog(app, std::dynamic_pointer_cast<HgProject>(window->table_view->selectedScmProject()));
    idle();
    empty->message->setPlainText(QStringLiteral("more"));
    EXPECT_FALSE(empty->ok_button->isEnabled());
}

using HgWindowOfOwnRepos = HgWindowBase;

// A project whose folder stopped being a working copy, read from the
// preferences at start-up: the start-up ends, the failure is one line,
// nothing of that project is acted on, and the other project works.
TEST_F(HgWindowOfOwnRepos, AProjectWhoseFirstScanFailsAtStartUpLetsTheWindowStart) {
    const QString good = hgfx.newRepo(QStringLiteral("good"));
    hgfx.write(good, QStringLiteral("a.txt"), "one\n");
    hgfx.commitAll(good, QStringLiteral("base"));
    hgfx.write(good, QStringLiteral("a.txt"), "changed\n");
    const QString unmade = hgfx.newRepo(QStringLiteral("unmade"));
    hgfx.write(unmade, QStringLiteral("b.txt"), "b\n");
    hgfx.commitAll(unmade, QStringLiteral("base"));
    hgfx.write(unmade, QStringLiteral("b.txt"), "changed\n");
    ASSERT_TRUE(QDir(unmade + QStringLiteral("/.hg")).removeRecursively());
    addHg(QStringLiteral("good"), good);
    addHg(QStringLiteral("unmade"), unmade);
    app->prefs->last_position = std::make_shared<LastPosition>(unmade, QStringLiteral("."));
    open();
    ASSERT_EQ(window->init_state, KsScmMainWindow::INIT_STATE_COMPLETE);
    QStringList errors;
    for (const auto &[level, text] : logged->records) {
        EXPECT_FALSE(text.contains(QStringLiteral("Traceback"))) << text.toStdString();
        if (level >= int(KsLogLevel::Error))
            errors << text;
    }
    ASSERT_EQ(errors.size(), 1) << logText();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("The scan of unmade failed: "))) << errors[0].toStdString();

    select(QStringLiteral("unmade"));
    selectFiles({QStringLiteral("b.txt")});
    for (const char *entry : {"Add", "Revert", "Delete…"})
        EXPECT_FALSE(menuEntry(QStringLiteral("&Hg Actions"), QString::fromUtf8(entry))->isEnabled()) << entry;

    select(QStringLiteral("good"));
    selectFiles({QStringLiteral("a.txt")});
    EXPECT_TRUE(menuEntry(QStringLiteral("&Hg Actions"), QStringLiteral("Revert"))->isEnabled());
    EXPECT_TRUE(menuEntry(QStringLiteral("&Hg Actions"), QStringLiteral("Delete…"))->isEnabled());
}

// The flat tree holds the folders, but the commit window, which commits
// files, lists none of them, controlled or not.
TEST_F(HgWindowOfOwnRepos, TheCommitWindowListsFilesButNoFolders) {
    const QString repo = hgfx.newRepo(QStringLiteral("nested"));
    hgfx.write(repo, QStringLiteral("top.txt"), "top\n");
    hgfx.write(repo, QStringLiteral("sub/deeper/file.txt"), "one\n");
    hgfx.commitAll(repo, QStringLiteral("base"));
    hgfx.write(repo, QStringLiteral("sub/deeper/file.txt"), "changed\n");
    hgfx.write(repo, QStringLiteral("new/inner/n.txt"), "untracked\n");
    addHg(QStringLiteral("nested"), repo);
    open();
    select(QStringLiteral("nested"));
    auto project = std::dynamic_pointer_cast<HgProject>(window->table_view->selectedScmProject());
    ASSERT_TRUE(project);
    const QStringList flat = project->flat_tree()->getAllFileNames();
    for (const char *folder : {"sub", "sub/deeper", "new", "new/inner"})
        EXPECT_TRUE(flat.contains(QString::fromUtf8(folder))) << folder;

    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
    ASSERT_NE(dialog, nullptr);
    idle();
    auto rows = [dialog] {
        QStringList out;
        QAbstractItemModel *model = dialog->table_view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, KsScmTableModel::col_name).data().toString() + u'|' +
                       model->index(row, KsScmTableModel::col_type).data().toString();
        out.sort();
        return out;
    };
    EXPECT_EQ(rows(),
              (QStringList{QStringLiteral("new/inner/n.txt|File"), QStringLiteral("sub/deeper/file.txt|File")}));
    dialog->table_view->setShowControlledAndNotChangedFiles(true);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("new/inner/n.txt|File"), QStringLiteral("sub/deeper/file.txt|File"),
                                   QStringLiteral("top.txt|File")}));
}

TEST_F(HgWindowOfOwnRepos, AFailedCloneLogsNoPassword) {
    open();
    KsScmAddProjectRequest request{KsScmAddProjectWizard::action_clone,
                                   QStringLiteral("hg"),
                                   QStringLiteral("fetched"),
                                   hgfx.root() + QStringLiteral("/fetched"),
                                   QStringLiteral("http://alice:s3cret-pw@127.0.0.1:9/repo"),
                                   nullptr};
    bool added = true;
    ASSERT_TRUE(ksRunRoutine([&] { return cloneProject(app, window, request, &added); }, 60000));
    idle();
    EXPECT_FALSE(added);
    EXPECT_FALSE(logged->records.empty());
    for (const auto &record : logged->records)
        EXPECT_FALSE(record.second.contains(QStringLiteral("s3cret"))) << record.second.toStdString();
}

// hg refusing a clone is an ordinary failure: its words, no traceback.
TEST_F(HgWindowOfOwnRepos, ACloneHgRefusesIsLoggedInItsOwnWords) {
    struct Case {
        const char *label;
        QString url;
    };
    const Case cases[] = {
        {"unreachable server", QStringLiteral("http://127.0.0.1:9/repo")},
        {"no such repository", hgfx.root() + QStringLiteral("/nothing-here")},
    };
    open();
    for (const Case &c : cases) {
        logged->records.clear();
        const QString folder = hgfx.root() + QStringLiteral("/fetched-") + QString::number(&c - cases);
        KsScmAddProjectRequest request{KsScmAddProjectWizard::action_clone, QStringLiteral("hg"),
                                       QStringLiteral("fetched"), folder, c.url, nullptr};
        bool added = true;
        ASSERT_TRUE(ksRunRoutine([&] { return cloneProject(app, window, request, &added); }, 60000)) << c.label;
        idle();
        EXPECT_FALSE(added) << c.label;
        EXPECT_TRUE(logged->has(QStringLiteral("Failed to clone Hg repo from %1 into %2").arg(c.url, folder)))
            << c.label;
        bool hg_said = false;
        for (const auto &record : logged->records) {
            EXPECT_FALSE(record.second.contains(QStringLiteral("Traceback"))) << c.label << ": " << record.second.toStdString();
            EXPECT_FALSE(record.second.contains(QStringLiteral("addProjectCloneWizardHandler_Bg failed")))
                << c.label << ": " << record.second.toStdString();
            if (record.second.startsWith(QStringLiteral("hg error: abort: ")))
                hg_said = true;
        }
        EXPECT_TRUE(hg_said) << c.label;
    }
}

TEST_F(HgWindowOfOwnRepos, StatusListsOutgoingIncomingAndTheWorkingCopy) {
    const QString remote = hgfx.newRepo(QStringLiteral("remote"));
    hgfx.write(remote, QStringLiteral("a.txt"), "one\n");
    hgfx.write(remote, QStringLiteral("b.txt"), "two\n");
    hgfx.commitAll(remote, QStringLiteral("base"));
    const QString repo = hgfx.root() + QStringLiteral("/local");
    hgfx.hg(remote, {QStringLiteral("clone"), QStringLiteral("-q"), remote, repo});
    hgfx.write(remote, QStringLiteral("r.txt"), "remote\n");
    hgfx.commitAll(remote, QStringLiteral("incoming one\nsecond line"));
    hgfx.write(repo, QStringLiteral("b.txt"), "two changed\n");
    hgfx.commitAll(repo, QStringLiteral("outgoing one"));
    hgfx.hg(repo, {QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("b.txt")});
    hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
    hgfx.write(repo, QStringLiteral("c.txt"), "added\n");
    hgfx.hg(repo, {QStringLiteral("add"), QStringLiteral("c.txt")});
    hgfx.write(repo, QStringLiteral("u.txt"), "untracked\n");
    addHg(QStringLiteral("hgp"), repo);
    open();
    select(QStringLiteral("hgp"));

    trigger(QStringLiteral("&Hg Information"), QStringLiteral("Status"));
    auto *view = shownWindow<KsHgStatusView>();
    ASSERT_NE(view, nullptr) << logText();
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Status for hgp"));
    EXPECT_EQ(view->outgoing_text->toPlainText(), QStringLiteral("\"outgoing one\": r1"));
    EXPECT_EQ(view->incoming_text->toPlainText(), QStringLiteral("\"incoming one\": r1"));
    EXPECT_EQ(view->modified_text->toPlainText(), QStringLiteral("Deleted: b.txt\nModified: a.txt\nNew file: c.txt"));
    EXPECT_EQ(view->untracked_text->toPlainText(), QStringLiteral("New file: u.txt"));
}

TEST_F(HgWindow, AnnotateShowsEachLineWithItsRevision) {
    hgfx.write(repo, QStringLiteral("b.txt"), "two\nthree\n");
    hgfx.hg(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("Ann <a@x>"),
                   QStringLiteral("-m"), QStringLiteral("more of b"), QStringLiteral("b.txt")});
    EXPECT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    selectRows({QStringLiteral("b.txt")});
    trigger(QStringLiteral("&Hg Information"), QStringLiteral("Annotate"));
    auto *view = shownWindow<KsScmAnnotateView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Annotation of b.txt"));
    QAbstractItemModel *model = view->annotate_model;
    ASSERT_EQ(model->rowCount(), 2);
    auto cell = [model](int row, int column) { return model->index(row, column).data().toString(); };
    const QString rev0 = hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("0"),
                                            QStringLiteral("-T"), QStringLiteral("{rev}:{node}")});
    const QString rev1 = hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("1"),
                                            QStringLiteral("-T"), QStringLiteral("{rev}:{node}")});
    QStringList row0, row1;
    for (int column = 0; column < model->columnCount(); ++column) {
        row0 << cell(0, column);
        row1 << cell(1, column);
    }
    EXPECT_TRUE(row0.contains(rev0)) << row0.join(u'|').toStdString();
    EXPECT_TRUE(row0.contains(QStringLiteral("two"))) << row0.join(u'|').toStdString();
    EXPECT_TRUE(row1.contains(rev1)) << row1.join(u'|').toStdString();
    EXPECT_TRUE(row1.contains(QStringLiteral("Ann <a@x>"))) << row1.join(u'|').toStdString();
    EXPECT_TRUE(row1.contains(QStringLiteral("three"))) << row1.join(u'|').toStdString();
    // The status bar's progress is over.
    EXPECT_EQ(window->status_progress->text(), QString());
}

TEST_F(HgWindow, DeleteForgetsAnAddedFileAndGoesOnAfterARefusal) {
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    QStringList asked;
    act->are_you_sure_delete = [&](const QStringList &paths) {
        asked = paths;
        return true;
    };
    selectRows({QStringLiteral("a.txt"), QStringLiteral("c.txt"), QStringLiteral("u.txt")});
    EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgDelete_Bg(); }));
    idle();
    EXPECT_EQ(asked.size(), 3);
    // The modified file is refused and stays; the others are gone, and the
    // added one is not left behind as a missing file.
    EXPECT_TRUE(QFile::exists(repo + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFile::exists(repo + QStringLiteral("/c.txt")));
    EXPECT_FALSE(QFile::exists(repo + QStringLiteral("/u.txt")));
    EXPECT_EQ(status().trimmed(), QStringLiteral("M a.txt"));
    bool refusal = false;
    for (const auto &[level, message] : logged->records)
        refusal = refusal || message.contains(QStringLiteral("not removing"));
    EXPECT_TRUE(refusal);
    // The refresh ran: the table no longer lists the deleted files.
    selectRows({QStringLiteral("c.txt"), QStringLiteral("u.txt")});
    EXPECT_TRUE(window->table_view->selectionModel()->selectedRows().isEmpty());
}

TEST_F(HgWindow, ALinkToAFolderIsAFileRowAndAFileMadeAfterTheScanIsDeletedToo) {
    hgfx.write(repo, QStringLiteral("sub/in.txt"), "in\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("sub"), repo + QStringLiteral("/linkin")));
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }, 20000));
    idle();
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    act->are_you_sure_delete = [](const QStringList &) { return true; };
    // The link is listed as Mercurial tracks it: a file of its own.
    selectRows({QStringLiteral("linkin@")});
    ASSERT_EQ(window->table_view->tableSelectedFiles(), QStringList{QStringLiteral("linkin")});
    EXPECT_TRUE(status().contains(QStringLiteral("? linkin")));
    // A file that the last scan has not seen, beside it.
    hgfx.write(repo, QStringLiteral("late.txt"), "late\n");
    window->table_view->table_model->refreshTable();
    selectRows({QStringLiteral("linkin@"), QStringLiteral("late.txt")});
    ASSERT_EQ(window->table_view->tableSelectedFiles().size(), 2);
    EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgDelete_Bg(); }, 20000));
    idle();
    EXPECT_FALSE(QFileInfo(repo + QStringLiteral("/linkin")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/late.txt")));
    EXPECT_TRUE(QFileInfo::exists(repo + QStringLiteral("/sub/in.txt")));
    // The refresh ran: neither row is listed any more.
    selectRows({QStringLiteral("linkin@"), QStringLiteral("late.txt")});
    EXPECT_TRUE(window->table_view->selectionModel()->selectedRows().isEmpty());
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, KsLevel::Error) << message.toStdString();
}

TEST_F(HgWindow, RevertAnsweredNoChangesNothingYesReverts) {
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    for (const bool answer : {false, true}) {
        act->are_you_sure_revert = [answer](const QStringList &) { return answer; };
        selectRows({QStringLiteral("a.txt")});
        EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgRevert_Bg(); }));
        idle();
        EXPECT_EQ(status().contains(QStringLiteral("M a.txt")), !answer) << answer;
    }
}

TEST_F(HgWindow, AddPutsAnUntrackedFileUnderControl) {
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    selectRows({QStringLiteral("u.txt")});
    EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgAdd_Bg(); }));
    idle();
    EXPECT_TRUE(status().contains(QStringLiteral("A u.txt")));
}

// Each file operation rescans its project once, after hg's change.
TEST_F(HgWindow, EachFileOperationRescansItsProjectOnce) {
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    act->are_you_sure_revert = [](const QStringList &) { return true; };
    act->are_you_sure_delete = [](const QStringList &) { return true; };
    struct Case {
        const char *name;
        QString file;
        std::function<KsTask<void>()> run;
        QString status;
    };
    const Case cases[] = {
        {"add", QStringLiteral("u.txt"), [act] { return act->tableActionHgAdd_Bg(); }, QStringLiteral("A u.txt")},
        {"revert", QStringLiteral("a.txt"), [act] { return act->tableActionHgRevert_Bg(); },
         QStringLiteral("A c.txt\nA u.txt")},
        {"delete", QStringLiteral("b.txt"), [act] { return act->tableActionHgDelete_Bg(); },
         QStringLiteral("A c.txt\nA u.txt\nR b.txt")},
    };
    const ScmProjectPtr project = window->table_view->selectedScmProject();
    ASSERT_TRUE(project);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 scans = project->scansPublished();
        selectRows({c.file});
        EXPECT_TRUE(ksRunRoutine(c.run));
        idle();
        EXPECT_TRUE(status().contains(c.status)) << status().toStdString();
        EXPECT_EQ(project->scansPublished() - scans, 1u);
    }
}

TEST_F(HgWindow, PushWithNothingToPushSaysNoChanges) {
    const QString remote = hgfx.newRepo(QStringLiteral("remote"));
    hgfx.hg(repo, {QStringLiteral("push"), remote});
    hgfx.write(repo, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + remote.toUtf8() + "\n");
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    EXPECT_TRUE(ksRunRoutine([act] { return act->treeActionHgPush_Bg(); }));
    EXPECT_TRUE(logged->has(QStringLiteral("Push: no changes")));
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, int(KsLogLevel::Error)) << message.toStdString();
}

// hg's refusal of a repository that has no default path is logged once,
// with the line that names the command, also before the first commit.
TEST_F(HgWindowOfOwnRepos, PushAndPullWithoutADefaultPathLogEachLineOfHgOnce) {
    const QString committed = hgfx.newRepo(QStringLiteral("committed"));
    hgfx.write(committed, QStringLiteral("a.txt"), "one\n");
    hgfx.commitAll(committed, QStringLiteral("base"));
    hgfx.newRepo(QStringLiteral("fresh"));
    addHg(QStringLiteral("committed"), committed);
    addHg(QStringLiteral("fresh"), hgfx.root() + QStringLiteral("/fresh"));
    open();
    for (const char *project : {"committed", "fresh"}) {
        select(QString::fromLatin1(project));
        HgMainWindowActions *act = actions();
        ASSERT_NE(act, nullptr);
        const struct {
            const char *name;
            std::function<KsTask<void>()> run;
            const char *heading;
            const char *said;
        } cases[] = {
            {"push", [act] { return act->treeActionHgPush_Bg(); }, "Hg command 'push' returned with exit code 255",
             "config error: default repository not configured!"},
            {"pull", [act] { return act->treeActionHgPull_Bg(); }, "Hg command 'pull' returned with exit code 255",
             "abort: repository default not found"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(project) + ' ' + c.name);
            const size_t from = logged->records.size();
            EXPECT_TRUE(ksRunRoutine(c.run));
            idle();
            std::map<QString, std::pair<int, int>> lines;  // level, count
            for (size_t i = from; i < logged->records.size(); ++i) {
                auto &[level, count] = lines[logged->records[i].second];
                level = logged->records[i].first;
                ++count;
            }
            for (const auto &[line, seen] : lines)
                EXPECT_EQ(seen.second, 1) << line.toStdString() << '\n' << logText();
            for (const char *line : {c.heading, c.said}) {
                ASSERT_TRUE(lines.count(QString::fromUtf8(line))) << line << '\n' << logText();
                EXPECT_EQ(lines[QString::fromUtf8(line)].first, int(KsLogLevel::Error)) << line;
            }
        }
    }
}

// Answers the login dialog with a user and password, counting the
// dialogs, and drives the add-project wizard the way a test says.
struct HgDialogAnswers {
    QString user, password;
    std::function<void(KsScmAddProjectWizard &)> wizard;
    QStringList logins;   // the URL of each login dialog
    bool cancel = false;  // Cancel every login dialog

    KsScopedModalRunner install() {
        return KsScopedModalRunner([this](QDialog &dialog, const std::function<int()> &) -> int {
            if (auto *login = dynamic_cast<KsHgGetLoginDialog *>(&dialog)) {
                QStringList shown;
                for (QLineEdit *edit : login->findChildren<QLineEdit *>())
                    if (edit->isReadOnly())
                        shown << edit->text();
                logins << shown.value(0);
                if (cancel)
                    return QDialog::Rejected;
                login->username->setText(user);
                login->password->setText(password);
                return QDialog::Accepted;
            }
            if (auto *w = dynamic_cast<KsScmAddProjectWizard *>(&dialog)) {
                w->show();
                if (wizard)
                    wizard(*w);
                if (w->isVisible())
                    w->reject();
                return w->result();
            }
            return QDialog::Rejected;
        });
    }
};

void chooseStart(KsScmAddProjectWizard &wizard, const QString &label) {
    for (QAbstractButton *button : static_cast<PageAddProjectStart *>(wizard.page_start)->buttons->buttons())
        if (button->text() == label)
            button->click();
    wizard.next();
}

// hg's web server behind a login, its repository with one commit.
class HgWindowRemote : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        served = hgfx.newRepo(QStringLiteral("served"));
        hgfx.write(served, QStringLiteral("a.txt"), "one\n");
        hgfx.commitAll(served, QStringLiteral("base"));
        url = hgfx.serve(served, answers.user, answers.password);
    }
    QString tipDesc(const QString &repo) const {
        return hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("tip"),
                                  QStringLiteral("-T"), QStringLiteral("{desc}")});
    }
    void expectNoPasswordLogged() const {
        for (const auto &[level, message] : logged->records)
            EXPECT_FALSE(message.contains(answers.password)) << message.toStdString();
    }

    HgDialogAnswers answers{QStringLiteral("carol"), QStringLiteral("pw-4-hg-test"), {}, {}};
    QString served;
    QString url;
};

TEST_F(HgWindowRemote, TheWizardClonesAfterALoginAndInitialises) {
    open();
    auto installed = answers.install();
    const QString target = hgfx.root() + QStringLiteral("/cloned");
    answers.wizard = [&](KsScmAddProjectWizard &wizard) {
        chooseStart(wizard, QStringLiteral("Clone Mercurial (hg) repository"));
        auto *page = dynamic_cast<PageAddProjectHgClone *>(wizard.currentPage());
        ASSERT_TRUE(page);
        page->url->setText(url);
        wizard.next();
        static_cast<PageAddProjectFolder *>(wizard.currentPage())->project_folder->setText(target);
        wizard.next();
        static_cast<PageAddProjectName *>(wizard.currentPage())->name->setText(QStringLiteral("cloned"));
        wizard.button(QWizard::FinishButton)->click();
    };
    ASSERT_TRUE(ksRunRoutine([this] { return window->projectActionAdd_Bg(); }, 60000));
    idle();
    ASSERT_TRUE(app->prefs->getProject(QStringLiteral("cloned")));
    EXPECT_EQ(answers.logins, QStringList{url});
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/a.txt")));
    EXPECT_EQ(selected(), QStringLiteral("cloned:."));
    EXPECT_TRUE(std::dynamic_pointer_cast<HgProject>(window->table_view->selectedScmProject()));

    const QString fresh = hgfx.root() + QStringLiteral("/fresh");
    answers.wizard = [&](KsScmAddProjectWizard &wizard) {
        chooseStart(wizard, QStringLiteral("Create an empty Mercurial (hg) repository"));
        auto *page = dynamic_cast<PageAddProjectHgInit *>(wizard.currentPage());
        ASSERT_TRUE(page);
        page->project_folder->setText(fresh);
        wizard.next();
        static_cast<PageAddProjectName *>(wizard.currentPage())->name->setText(QStringLiteral("fresh"));
        wizard.button(QWizard::FinishButton)->click();
    };
    ASSERT_TRUE(ksRunRoutine([this] { return window->projectActionAdd_Bg(); }, 30000));
    idle();
    EXPECT_TRUE(app->prefs->getProject(QStringLiteral("fresh")));
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/.hg")).isDir());
    EXPECT_EQ(selected(), QStringLiteral("fresh:."));
    expectNoPasswordLogged();
}

// A password typed into the clone URL reaches hg through its prompt: hg
// keeps the URL without it in .hg/hgrc, and no dialog asks.
TEST_F(HgWindowRemote, APasswordInTheCloneUrlLogsInAndIsKeptNowhere) {
    open();
    auto installed = answers.install();
    const QString target = hgfx.root() + QStringLiteral("/fetched");
    QUrl with_login(url);
    with_login.setUserName(answers.user);
    with_login.setPassword(answers.password);
    KsScmAddProjectRequest request{KsScmAddProjectWizard::action_clone,
                                   QStringLiteral("hg"),
                                   QStringLiteral("fetched"),
                                   target,
                                   with_login.toString(),
                                   nullptr};
    bool added = false;
    ASSERT_TRUE(ksRunRoutine([&] { return cloneProject(app, window, request, &added); }, 60000));
    idle();
    ASSERT_TRUE(added) << logText();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/a.txt")));
    EXPECT_TRUE(answers.logins.isEmpty());
    const QByteArray hgrc = hgfx.hg(target, {QStringLiteral("config"), QStringLiteral("paths")});
    EXPECT_FALSE(hgrc.contains(answers.password.toUtf8())) << hgrc.toStdString();
    EXPECT_TRUE(hgrc.contains((answers.user + u'@').toUtf8())) << hgrc.toStdString();
    QFile stored(target + QStringLiteral("/.hg/hgrc"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains(answers.password.toUtf8()));
    expectNoPasswordLogged();
}

// The server goes silent in the clone: the status bar's Cancel ends it,
// the folder is as it was, no project is added, and the next clone to the
// same place works.
TEST_F(HgWindowRemote, ACancelledCloneLeavesTheFolderAsItWasAndTheNextOneWorks) {
    open();
    auto installed = answers.install();
    ks_test::SilentProxy proxy(QUrl(url).port());
    ASSERT_NE(proxy.port(), 0);
    QUrl through(url);
    through.setPort(proxy.port());
    const QString target = hgfx.root() + QStringLiteral("/fetched");
    KsScmAddProjectRequest request{KsScmAddProjectWizard::action_clone,
                                   QStringLiteral("hg"),
                                   QStringLiteral("fetched"),
                                   target,
                                   through.toString(),
                                   nullptr};
    proxy.goSilent();
    auto added = std::make_shared<bool>(true);
    auto done = std::make_shared<bool>(false);
    KsHandler<> handler([this, request, added, done] {
        return ksRunAndMark([this, request, added] { return cloneProject(app, window, request, added.get()); }, done);
    });
    app->wrapWithThreadSwitcher(std::move(handler), QStringLiteral("test"))();
    ASSERT_TRUE(ksWaitFor([&] { return proxy.silentConnections() >= 1; }));
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); })) << "no Cancel while hg waits";
    EXPECT_EQ(window->status_operation->text(), QStringLiteral("Clone fetched"));
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return *done; }));
    idle();
    EXPECT_FALSE(*added);
    EXPECT_TRUE(logged->has(QStringLiteral("Cancelled: Clone fetched"))) << logText();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(app->prefs->getProjectByPath(target), nullptr);
    EXPECT_FALSE(window->status_cancel->isVisible());
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, int(KsLogLevel::Error)) << message.toStdString();

    proxy.forwardAgain();
    bool again = false;
    ASSERT_TRUE(ksRunRoutine([&] { return cloneProject(app, window, request, &again); }, 60000));
    idle();
    EXPECT_TRUE(again) << logText();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/a.txt")));
    EXPECT_NE(app->prefs->getProjectByPath(target), nullptr);
}

TEST_F(HgWindowRemote, PushAndPullShareOneLoginAndNothingToPushIsNoError) {
    const QString local = hgfx.root() + QStringLiteral("/local");
    hgfx.hg(served, {QStringLiteral("clone"), QStringLiteral("-q"), served, local});
    hgfx.write(local, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + url.toUtf8() + "\n");
    hgfx.write(local, QStringLiteral("b.txt"), "two\n");
    hgfx.commitAll(local, QStringLiteral("pushed from the window"));
    addHg(QStringLiteral("local"), local);
    open();
    select(QStringLiteral("local"));
    auto installed = answers.install();

    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Push"));
    ASSERT_TRUE(ksWaitFor([&] { return tipDesc(served) == QStringLiteral("pushed from the window"); }, 30000));
    idle();
    EXPECT_EQ(answers.logins, QStringList{url});
    EXPECT_TRUE(logged->has(QStringLiteral("Push local")));

    // Pull with update brings a change made on the server; the login comes
    // from the cache.
    hgfx.hg(served, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("tip")});
    hgfx.write(served, QStringLiteral("c.txt"), "three\n");
    hgfx.commitAll(served, QStringLiteral("made on the server"));
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
    ASSERT_TRUE(ksWaitFor([&] { return QFileInfo::exists(local + QStringLiteral("/c.txt")); }, 30000)) << logText();
    idle();
    EXPECT_EQ(tipDesc(local), QStringLiteral("made on the server"));
    EXPECT_EQ(answers.logins.size(), 1);

    // Nothing left to push: said so, no error.
    const size_t before = logged->records.size();
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Push"));
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(QStringLiteral("Push: no changes")); }, 30000));
    idle();
    for (size_t i = before; i < logged->records.size(); ++i)
        EXPECT_LT(logged->records[i].first, int(KsLogLevel::Error)) << logged->records[i].second.toStdString();
    EXPECT_EQ(window->status_progress->text(), QString());
    expectNoPasswordLogged();
}

// One Cancel ends the command with one line that names the operation: no
// second dialog, no failure report, no error lines, no window.
TEST_F(HgWindowRemote, ACancelledLoginEndsTheCommandWithOneLine) {
    const QString local = hgfx.root() + QStringLiteral("/local");
    hgfx.hg(served, {QStringLiteral("clone"), QStringLiteral("-q"), served, local});
    hgfx.write(local, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + url.toUtf8() + "\n");
    hgfx.write(local, QStringLiteral("b.txt"), "two\n");
    hgfx.commitAll(local, QStringLiteral("not pushed"));
    addHg(QStringLiteral("local"), local);
    open();
    select(QStringLiteral("local"));
    answers.cancel = true;
    auto installed = answers.install();
    const struct {
        const char *menu, *entry, *line;
    } cases[] = {
        {"&Hg Information", "Status", "Login cancelled: Status for local"},
        {"&Hg Actions", "Push", "Login cancelled: Push local"},
        {"&Hg Actions", "Pull", "Login cancelled: Pull local"},
    };
    for (const auto &c : cases) {
        answers.logins.clear();
        const size_t before = logged->records.size();
        trigger(QString::fromUtf8(c.menu), QString::fromUtf8(c.entry));
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(QString::fromUtf8(c.line)); }, 30000)) << c.entry << logText();
        idle();
        EXPECT_EQ(answers.logins, QStringList{url}) << c.entry;
        for (size_t i = before; i < logged->records.size(); ++i) {
            EXPECT_LT(logged->records[i].first, int(KsLogLevel::Error)) << logged->records[i].second.toStdString();
            EXPECT_FALSE(logged->records[i].second.contains(QStringLiteral("Traceback")));
        }
    }
    EXPECT_EQ(shownWindow<KsHgStatusView>(0), nullptr);
    EXPECT_EQ(tipDesc(served), QStringLiteral("base"));
}

TEST_F(HgWindow, TheHgTabRoundTripsThroughThePreferencesFile) {
    XmlPreferences xml(Scheme{ks_scm_preferences::ksScmSchemeNodes(
        {[](const SchemeNodePtr &nodes) { ks_hg_preferences::setupPreferences(*nodes); }})});
    PreferencesNodePtr root =
        xml.loadString(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences/>\n"));
    const PreferencesNodePtr saved = app->prefs->getChildNode(QStringLiteral("hg"));
    auto record = ks_hg_preferences::hgPreferences(*root);
    app->prefs->setChildNode(QStringLiteral("hg"), record);

    auto tabs = hg_factory->getAllPreferenceTabs(app);
    ASSERT_EQ(tabs.size(), 1u);
    std::unique_ptr<KsTabBase> page(tabs[0]->tabPage());
    auto *tab = dynamic_cast<HgPreferencesTab *>(page.get());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->name(), QStringLiteral("Hg"));
    const QString odd = QStringLiteral("/opt/a&b <c> \"d\"/bin/hg");
    tab->hg_program->setText(odd);
    tab->savePreferences();
    const QByteArray bytes = xml.saveToBytes(*root);
    PreferencesNodePtr again = xml.loadBytes(bytes);
    EXPECT_EQ(again->child<HgPreferences>(QStringLiteral("hg"))->program, std::optional<QString>(odd))
        << bytes.toStdString();
    // A new tab shows what was stored; an empty field stores no program.
    app->prefs->setChildNode(QStringLiteral("hg"), again->child<HgPreferences>(QStringLiteral("hg")));
    HgPreferencesTab shown(app);
    EXPECT_EQ(shown.hg_program->text(), odd);
    shown.hg_program->clear();
    shown.savePreferences();
    EXPECT_TRUE(xml.saveToBytes(*again).contains("<hg/>")) << xml.saveToBytes(*again).toStdString();
    app->prefs->setChildNode(QStringLiteral("hg"), saved);
}

TEST(HgStatusView, PanesListCommitsReversedAndFilesSorted) {
    auto commit = [](int rev, const QString &message) {
        KsHgLogBasic log;
        log.rev = rev;
        log.message = message;
        return log;
    };
    std::vector<KsHgLogBasic> outgoing{commit(3, QStringLiteral("first\nmore")), commit(4, QStringLiteral("second"))};
    std::vector<KsHgLogBasic> incoming;
    KsHgStatusView view(scmTestApp(), QStringLiteral("Status for x"));
    view.setStatus(outgoing, incoming,
                   {{QStringLiteral("New file"), QStringLiteral("z")},
                    {QStringLiteral("Modified"), QStringLiteral("m")},
                    {QStringLiteral("Deleted"), QStringLiteral("d2")},
                    {QStringLiteral("Deleted"), QStringLiteral("d1")}},
                   {});
    EXPECT_EQ(view.outgoing_text->toPlainText(), QStringLiteral("\"second\": r4\n\"first\": r3"));
    EXPECT_EQ(outgoing.front().rev, 4);
    EXPECT_EQ(view.incoming_text->toPlainText(), QString());
    EXPECT_EQ(view.modified_text->toPlainText(), QStringLiteral("Deleted: d1\nDeleted: d2\nModified: m\nNew file: z"));
    EXPECT_EQ(view.untracked_text->toPlainText(), QString());
}

}  // namespace
