// What no git file operation may act on, in the program's own window over
// real repositories: a folder that is no working copy, the tool's own
// folders, and a name that is not UTF-8, which must not reach its look-alike.
#include "shell/ks_scm_wizard_add.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_look_alike_names.h"

#include "foundation/ks_file_name.h"

#include <QDir>

#include <cstdio>
#include <functional>
#include <map>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using ks_test::L;

QString S(const char *text) { return QString::fromUtf8(text); }

bool exists(const QString &repo, const QByteArray &name) {
    std::ifstream file((repo.toUtf8() + '/' + name).toStdString());
    return file.good();
}

class GitWindowGuard : public GitWindow {
protected:
    bool loggedError(const QString &text) const {
        return std::find(logged->records.begin(), logged->records.end(),
                         std::make_pair(int(KsLogLevel::Error), text)) != logged->records.end();
    }
};

TEST_F(GitWindowGuard, AFolderThatIsNoWorkingCopyIsNotAddedAndNothingInItIsActedOn) {
    const QString seed = repos.newRepo(S("seed"));
    repos.write(seed, S("a.txt"), "one\n");
    repos.commitAll(seed, S("first"));
    const QString bare = repos.root() + S("/bare.git");
    repos.git(repos.root(), {S("clone"), S("--quiet"), S("--bare"), seed, bare});
    repos.git(bare, L({"pack-refs", "--all"}));
    // A bare repository under a folder's ".git": the wizard takes it for git.
    const QString hidden = repos.root() + S("/hidden");
    repos.git(repos.root(), {S("clone"), S("--quiet"), S("--bare"), seed, hidden + S("/.git")});
    const QString linked = repos.root() + S("/linked");
    repos.git(seed, {S("worktree"), S("add"), S("--quiet"), S("-b"), S("linked"), linked});

    // A project whose folder stopped being a working copy: its last scan
    // failed, and no file entry acts on the rows the table still shows.
    const QString gone = repos.newRepo(S("gone"));
    repos.write(gone, S("a.txt"), "one\n");
    repos.commitAll(gone, S("first"));
    repos.write(gone, S("a.txt"), "changed\n");
    addGit(S("gone"), gone);
    open();
    DialogAnswers answers;
    answers.question = [](const QString &) { return true; };
    answers.rename = [](const QString &) { return S("renamed"); };
    auto installed = answers.install();
    select(S("gone"));
    ASSERT_TRUE(QDir(gone).rename(S(".git"), S("kept-aside")));
    auto project = std::dynamic_pointer_cast<GitProject>(window->table_view->selectedScmProject());
    ASSERT_TRUE(project);
    // The refresh fails, so it is not waited for: its mark is.
    app->wrapWithThreadSwitcher(KsHandler<>([this] { return window->updateTableView_Bg(std::nullopt); }),
                                S("refresh"))();
    ASSERT_TRUE(ksWaitFor([&] { return project->lastScanFailed(); }));
    idle();
    selectFiles(L({"a.txt"}));
    for (const char *entry : {"Rename…", "Delete…", "Stage", "Revert"})
        EXPECT_FALSE(menuEntry(S("&Git Actions"), S(entry))->isEnabled()) << entry;
    logged->records.clear();
    EXPECT_TRUE(ksRunRoutine([this] { return actions().tableActionGitDelete_Bg(); }));
    EXPECT_TRUE(ksRunRoutine([this] { return actions().tableActionGitRename_Bg(); }));
    EXPECT_TRUE(loggedError(S("The last scan of gone failed: no file of it is acted on")));
    EXPECT_EQ(repos.read(gone, S("a.txt")), QByteArray("changed\n"));
    EXPECT_EQ(answers.seen, QStringList());
    closeWindow();
    app->prefs->all_projects->clear();

    // The add-project step, whatever the wizard let through.
    struct Case {
        const char *name;
        QString folder;
        bool added;
    };
    const Case cases[] = {{"bare", bare, false},
                          {"bare under .git", hidden, false},
                          {"a working copy's .git", seed + S("/.git"), false},
                          {"a linked working tree", linked, true},
                          {"a working copy", seed, true}};
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logged->records.clear();
        KsScmAddProjectRequest request;
        request.action = KsScmAddProjectWizard::action_add_existing;
        request.scm_type = S("git");
        request.name = S(c.name);
        request.folder = c.folder;
        bool added = false;
        ASSERT_TRUE(ksRunRoutine([&] { return cloneProject(app, window, request, &added); }));
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(bool(app->prefs->getProjectByPath(c.folder)), c.added);
        if (!c.added) {
            EXPECT_TRUE(loggedError(QDir::cleanPath(c.folder) + S(" is not a git working copy")));
        }
    }
}

// A project whose very first scan fails, read from the preferences at
// start-up: the start-up ends, the failure is one line, nothing of that
// project is acted on, and the other project works.
TEST_F(GitWindowGuard, AProjectWhoseFirstScanFailsAtStartUpLetsTheWindowStart) {
    const QString seed = repos.newRepo(S("seed"));
    repos.write(seed, S("a.txt"), "one\n");
    repos.commitAll(seed, S("first"));
    repos.write(seed, S("a.txt"), "changed\n");
    struct Case {
        const char *name;
        std::function<QString()> make;
        const char *file;
    };
    const Case cases[] = {
        {"bare",
         [&] {
             const QString bare = repos.root() + S("/bare.git");
             repos.git(repos.root(), {S("clone"), S("--quiet"), S("--bare"), seed, bare});
             return bare;
         },
         "HEAD"},
        {"unmade",
         [&] {
             const QString unmade = repos.newRepo(S("unmade"));
             repos.write(unmade, S("b.txt"), "b\n");
             repos.commitAll(unmade, S("first"));
             repos.write(unmade, S("b.txt"), "changed\n");
             EXPECT_TRUE(QDir(unmade + S("/.git")).removeRecursively());
             return unmade;
         },
         "b.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app->prefs->all_projects->clear();
        addGit(S("good"), seed);
        const QString broken = c.make();
        addGit(S(c.name), broken);
        app->prefs->last_position = std::make_shared<LastPosition>(broken, S("."));
        logged->records.clear();
        open();
        ASSERT_EQ(window->init_state, KsScmMainWindow::INIT_STATE_COMPLETE);
        QStringList errors;
        for (const auto &[level, text] : logged->records) {
            EXPECT_FALSE(text.contains(S("Traceback"))) << s(text);
            if (level >= int(KsLogLevel::Error))
                errors << text;
        }
        ASSERT_EQ(errors.size(), 1) << s(errors.join(u'\n'));
        EXPECT_TRUE(errors[0].startsWith(S("The scan of ") + S(c.name) + S(" failed: "))) << s(errors[0]);
        EXPECT_FALSE(errors[0].contains(u'\n'));

        // The failed project: what its folder holds is listed, nothing acted on.
        select(S(c.name));
        selectFiles({S(c.file)});
        for (const char *entry : {"Rename…", "Delete…", "Stage", "Revert"})
            EXPECT_FALSE(menuEntry(S("&Git Actions"), S(entry))->isEnabled()) << entry;

        // The other project scans and acts.
        select(S("good"));
        selectFiles(L({"a.txt"}));
        EXPECT_TRUE(menuEntry(S("&Git Actions"), S("Stage"))->isEnabled());
        trigger(S("&Git Actions"), S("Stage"));
        EXPECT_EQ(status(seed), S("M  a.txt"));
        repos.git(seed, L({"reset", "--quiet"}));
        closeWindow();
    }
}

// A nested repository's ".git" is walked and shown, but nothing in it is
// deleted or renamed: it is git's own data.
TEST_F(GitWindowGuard, NothingInsideANestedGitFolderIsDeletedOrRenamed) {
    const QString repo = repos.newRepo(S("outer"));
    repos.write(repo, S("a.txt"), "one\n");
    repos.commitAll(repo, S("first"));
    const QString nested = repos.newRepo(S("outer/inner"));
    repos.write(nested, S("b.txt"), "b\n");
    repos.commitAll(nested, S("nested"));
    addGit(S("outer"), repo);
    open();
    DialogAnswers answers;
    answers.question = [](const QString &) { return true; };
    answers.rename = [](const QString &) { return S("renamed"); };
    auto installed = answers.install();
    select(S("outer"), S("inner/.git"));
    // Known to no scan, its files count as ignored.
    window->table_view->setShowIgnoredFiles(true);
    idle();
    const QString refusal =
        S("inner/.git/HEAD is left alone: it is in .git, which belongs to the version control tool");
    for (const char *entry : {"Delete…", "Rename…"}) {
        SCOPED_TRACE(entry);
        selectFiles(L({"HEAD"}));
        logged->records.clear();
        trigger(S("&Git Actions"), S(entry));
        EXPECT_TRUE(loggedError(refusal));
        EXPECT_TRUE(repos.exists(nested, S(".git/HEAD")));
        EXPECT_EQ(repos.gitText(nested, L({"log", "--format=%s"})), S("nested"));
    }
    EXPECT_EQ(answers.seen, QStringList());
}

// Two untracked names that print alike: one is not UTF-8. Each is a row of
// its own; the one git and the file system cannot be given is refused, the
// other is deleted, and neither operation touches the wrong file.
TEST_F(GitWindowGuard, ANameThatIsNotUtf8IsRefusedAndItsLookAlikeIsActedOnAlone) {
    const QString repo = repos.newRepo(S("names"));
    repos.write(repo, S("a.txt"), "one\n");
    repos.commitAll(repo, S("first"));
    const QByteArray invalid("\xff.dat");
    const QByteArray look_alike("\xef\xbf\xbd.dat");
    for (const QByteArray &name : {invalid, look_alike}) {
        std::ofstream file((repo.toUtf8() + '/' + name).toStdString());
        file << name.toStdString();
    }
    addGit(S("names"), repo);
    open();
    DialogAnswers answers;
    answers.question = [](const QString &) { return true; };
    auto installed = answers.install();
    select(S("names"));

    // Edit and Open give another program the name: the look-alike's, for
    // the name that is not UTF-8.
    for (const char *entry : {"Edit", "Open"}) {
        SCOPED_TRACE(entry);
        recordingShell().calls.clear();
        selectFiles({ksDecodeFileName(invalid)});
        logged->records.clear();
        trigger(S("File &Actions"), S(entry));
        EXPECT_TRUE(loggedError(S("\\xff.dat is left alone: its name is not valid UTF-8")));
        EXPECT_EQ(recordingShell().calls, QStringList());
        selectFiles({ksDecodeFileName(look_alike)});
        trigger(S("File &Actions"), S(entry));
        EXPECT_EQ(recordingShell().calls,
                  QStringList{S(entry).toLower() + u' ' + repo + u' ' + repo + u'/' + QString::fromUtf8(look_alike)});
    }

    selectFiles({ksDecodeFileName(invalid)});
    logged->records.clear();
    trigger(S("&Git Actions"), S("Delete…"));
    EXPECT_TRUE(loggedError(S("\\xff.dat is left alone: its name is not valid UTF-8")));
    EXPECT_TRUE(exists(repo, invalid));
    EXPECT_TRUE(exists(repo, look_alike));
    EXPECT_EQ(answers.seen, QStringList());

    selectFiles({ksDecodeFileName(look_alike)});
    trigger(S("&Git Actions"), S("Delete…"));
    EXPECT_TRUE(exists(repo, invalid));
    EXPECT_FALSE(exists(repo, look_alike));
    // The temporary folder's clean-up cannot name it.
    std::remove((repo.toUtf8() + '/' + invalid).constData());
}

// Names that print alike, all committed and then changed: the scan lists
// each as a row of its own, and a Revert of one row resets that file alone;
// a name that is not UTF-8 is refused and stays as it was.
TEST_F(GitWindowGuard, LookAlikeNamesAreListedAndRevertedEachOnItsOwn) {
    const QString repo = repos.newRepo(S("alike"));
    const auto &names = ks_test::lookAlikeNames();
    std::map<QByteArray, QByteArray> content;
    for (const auto &name : names)
        ASSERT_TRUE(ks_test::writeRawFile(repo, name.bytes, "committed " + name.bytes)) << name.label;
    repos.commitAll(repo, S("first"));
    for (const auto &name : names) {
        content[name.bytes] = "edited " + name.bytes;
        ASSERT_TRUE(ks_test::writeRawFile(repo, name.bytes, content[name.bytes])) << name.label;
    }
    addGit(S("alike"), repo);
    open();
    select(S("alike"));
    idle();
    actions().are_you_sure_revert = [](const QStringList &) { return true; };

    QStringList rows, expected;
    QAbstractItemModel *model = window->table_view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, KsScmTableModel::col_name).data().toString();
    for (const auto &name : names)
        expected << ksDecodeFileName(name.bytes);
    rows.sort();
    expected.sort();
    EXPECT_EQ(rows, expected);

    for (const auto &name : names) {
        SCOPED_TRACE(name.label);
        const QString row = ksDecodeFileName(name.bytes);
        selectFiles({row});
        logged->records.clear();
        trigger(S("&Git Actions"), S("Revert"));
        if (name.utf8) {
            content[name.bytes] = "committed " + name.bytes;
            EXPECT_TRUE(ksWaitFor([&] { return ks_test::readRawFile(repo, name.bytes) == content[name.bytes]; }));
        } else {
            EXPECT_TRUE(loggedError(ksShownFileName(row) + S(" is left alone: its name is not valid UTF-8")));
        }
        idle();
        for (const auto &other : names)
            EXPECT_EQ(ks_test::readRawFile(repo, other.bytes), content[other.bytes]) << other.label;
    }
    // The temporary folder's clean-up cannot name them.
    for (const auto &name : names)
        if (!name.utf8)
            std::remove((repo.toUtf8() + '/' + name.bytes).constData());
}

}  // namespace
