// Replaced files and folders through the real check-in window: Checkin is
// on for them, the window includes them, and their check-in lands. A
// check-in that makes no revision says so and keeps the window.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_silent_proxy.h"

#include "svn/ks_svn_commit_dialog.h"
#include "svn/ks_svn_register_windows.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_server_look.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace ks_svn_window_test;

class SvnReplacedCheckIn : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        // The real check-in window; the fixture puts the stand-ins back after.
        ksSvnRegisterWindows();
        wc = repo.wcPath();
    }
    void TearDown() override {
        ksSetServerLookLimit(std::chrono::seconds(20));
        if (KsSvnCommitDialog *commit = commitWindow())
            commit->close();
        idle();
        SvnMainWindow::TearDown();
    }
    // Three revisions: a.txt, sub/old.txt and x/y.txt.
    void commitThree() {
        repo.commitFile(S("a.txt"), "a\n");
        repo.commitFile(S("sub/old.txt"), "old\n");
        repo.commitFile(S("x/y.txt"), "y\n");
    }
    // In the working copy wc.
    void replaceFile() {
        repo.svn({S("delete"), S("a.txt")}, wc);
        QFile file(wc + S("/a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a new file\n");
        file.close();
        repo.svn({S("add"), S("a.txt")}, wc);
    }
    void replaceFolder() {
        repo.svn({S("delete"), S("sub")}, wc);
        repo.svn({S("copy"), S("x"), S("sub")}, wc);
    }

    KsSvnCommitDialog *commitWindow() const {
        return app->hasSingleton(SvnMainWindowActions::commit_key)
                   ? dynamic_cast<KsSvnCommitDialog *>(app->getSingleton(SvnMainWindowActions::commit_key))
                   : nullptr;
    }
    // Checkin from the menu, once it is on; the window with its rows.
    KsSvnCommitDialog *openCommitWindow() {
        // Another folder first, so that the project's row is a new choice
        // and the selection's enabler pass sees the scan.
        for (const QString &folder : {S("sub"), S("x")})
            if (rowOf(S("svnp"), folder).isValid()) {
                select(S("svnp"), folder);
                break;
            }
        select(S("svnp"));
        window->setFocusIsIn(S("tree"));
        QAction *entry = menuEntry(S("&Svn Actions"), S("Checkin\u2026"));
        EXPECT_NE(entry, nullptr);
        if (!entry)
            return nullptr;
        const bool on = ksWaitFor([&] { return entry->isEnabled(); });
        EXPECT_TRUE(on) << "Checkin is off";
        if (!on)
            return nullptr;
        entry->trigger();
        KsSvnCommitDialog *commit = nullptr;
        EXPECT_TRUE(ksWaitFor([&] {
            commit = commitWindow();
            return commit && commit->table_view->model()->rowCount() > 0;
        }));
        idle();
        return commit;
    }
    // The Include column of the window's table, by row name.
    static QMap<QString, QString> includeColumn(KsSvnCommitDialog *commit) {
        QMap<QString, QString> marks;
        QAbstractItemModel *model = commit->table_view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            marks.insert(model->index(row, KsScmTableModel::col_name).data().toString(),
                         model->index(row, KsScmTableModel::col_include).data().toString());
        return marks;
    }
    // The window's Include tool over the rows of these names.
    void include(KsSvnCommitDialog *commit, const QStringList &names, bool on) {
        selectTableRows(commit->table_view, names);
        ASSERT_EQ(commit->table_view->tableSelectedFiles().size(), names.size()) << s(names.join(u' '));
        QAction *tool = nullptr;
        for (QToolBar *bar : commit->findChildren<QToolBar *>())
            for (QAction *action : bar->actions())
                if (bar->windowTitle() == u"svn state" && action->text() == u"Include")
                    tool = action;
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(ksWaitFor([&] { return tool->isEnabled(); }));
        if (tool->isChecked() != on)
            tool->trigger();
        ASSERT_TRUE(ksWaitFor([&] {
            const QStringList included = commit->getAllCommitIncludedFiles();
            return std::all_of(names.begin(), names.end(),
                               [&](const QString &name) { return included.contains(name) == on; });
        }));
        idle();
    }
    // OK with the message; true once the window has gone, false when it
    // stays with a line of feedback.
    bool accept(KsSvnCommitDialog *commit, const QString &message) {
        commit->message->setPlainText(message);
        EXPECT_TRUE(ksWaitFor([&] { return commit->ok_button->isEnabled(); }));
        QPointer<KsSvnCommitDialog> alive(commit);
        // The wait below sees this OK's answer, not the last one's.
        commit->showFeedback({});
        commit->ok_button->click();
        EXPECT_TRUE(ksWaitFor([&] { return alive.isNull() || !alive->feedback->isHidden(); }, 60000));
        EXPECT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
        return alive.isNull();
    }
    long youngest() {
        return QString::fromUtf8(ks_test::runOrFail(S("svnlook"), {S("youngest"), repo.repoPath()})).trimmed().toLong();
    }
    QString changedPaths(long revision) {
        return QString::fromUtf8(
            repo.svn({S("log"), S("-q"), S("-v"), S("-r"), QString::number(revision), repo.repoUrl()}, wc));
    }
    QString statusText() { return QString::fromUtf8(repo.svn({S("status")}, wc)); }
    QStringList lines() const {
        QStringList out;
        for (const auto &[level, message] : logged->records)
            out << message;
        return out;
    }

    QString wc;
};

// A replacement is a change of its own: Checkin is on when it is the only
// one, the window includes the replaced path, and the check-in records it.
struct ReplacedCase {
    const char *name;
    bool folder;
    QStringList included;  // what the window includes when it opens
    const char *changed;   // the revision's line for the replaced path
};

class SvnReplacedCase : public SvnReplacedCheckIn, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(SvnReplacedCase, IsOfferedAndCheckedIn) {
    const ReplacedCase &c = GetParam();
    commitThree();
    if (c.folder)
        replaceFolder();
    else
        replaceFile();
    const QString replaced = c.folder ? S("sub") : S("a.txt");
    EXPECT_EQ(svnStatus(replaced), c.folder ? S("R  +") : S("R"));
    openOn();
    KsSvnCommitDialog *commit = openCommitWindow();
    ASSERT_NE(commit, nullptr);
    EXPECT_EQ(commit->getAllCommitIncludedFiles(), c.included);
    EXPECT_EQ(includeColumn(commit).value(replaced), S("X"));
    logged->records.clear();

    EXPECT_TRUE(accept(commit, S("replace"))) << s(commit->feedback->text());
    EXPECT_TRUE(logged->has(S("Committed \"replace\" as r4"))) << s(lines().join(u'\n'));
    EXPECT_EQ(youngest(), 4);
    EXPECT_TRUE(changedPaths(4).contains(S(c.changed))) << s(changedPaths(4));
    EXPECT_EQ(statusText(), QString());
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, SvnReplacedCase,
    ::testing::Values(ReplacedCase{"File", false, {S("a.txt")}, "   R /a.txt\n"},
                      // The old file goes with the folder it was in.
                      ReplacedCase{"FolderWithHistory", true, {S("sub"), S("sub/old.txt")}, "   R /sub (from /x:3)\n"}),
    [](const ::testing::TestParamInfo<ReplacedCase> &info) { return std::string(info.param.name); });

// A check-in of paths that have no change of their own makes no revision:
// the log and the window say so, the window keeps the message, and the
// path that has the change then checks in from the same window.
struct NothingCase {
    const char *name;
    bool new_repository;
    QStringList left_out;  // taken out of what the window includes
    QStringList chosen;    // included instead
    QStringList then;      // included for the check-in that lands
    const char *status_before;
};

class SvnNothingCheckedIn : public SvnReplacedCheckIn, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(SvnNothingCheckedIn, SaysSoAndKeepsTheWindow) {
    const NothingCase &c = GetParam();
    long before = 0;
    if (c.new_repository) {
        repo.write(S("a.txt"), "first\n");
        repo.svn({S("add"), S("a.txt")}, wc);
    } else {
        commitThree();
        replaceFolder();
        before = 3;
    }
    openOn();
    KsSvnCommitDialog *commit = openCommitWindow();
    ASSERT_NE(commit, nullptr);
    // The unchanged rows too, so that the project folder's row can be chosen.
    commit->table_view->setShowControlledAndNotChangedFiles(true);
    idle();
    include(commit, c.left_out, false);
    if (!c.chosen.isEmpty())
        include(commit, c.chosen, true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(commit->getAllCommitIncludedFiles(), c.chosen.isEmpty() ? QStringList() : c.chosen);
    logged->records.clear();

    const QString nothing = S("Nothing was checked in: none of the chosen paths has a change of its own");
    ASSERT_FALSE(accept(commit, S("first try\nof two"))) << s(lines().join(u'\n'));
    EXPECT_EQ(commitWindow(), commit);
    EXPECT_TRUE(commit->isVisible());
    EXPECT_EQ(commit->message->toPlainText(), S("first try\nof two"));
    EXPECT_EQ(commit->feedback->text(), nothing);
    int warned = 0;
    for (const auto &[level, message] : logged->records)
        warned += level == int(KsLogLevel::Warning) && message == nothing;
    EXPECT_EQ(warned, 1) << s(lines().join(u'\n'));
    EXPECT_EQ(youngest(), before);
    EXPECT_EQ(statusText(), S(c.status_before));

    include(commit, c.then, true);
    ASSERT_FALSE(HasFatalFailure());
    logged->records.clear();
    EXPECT_TRUE(accept(commit, S("second try"))) << s(commit->feedback->text());
    EXPECT_TRUE(logged->has(S("Committed \"second try\" as r%1").arg(before + 1))) << s(lines().join(u'\n'));
    EXPECT_FALSE(lines().contains(nothing));
    EXPECT_EQ(youngest(), before + 1);
    EXPECT_EQ(statusText(), QString());
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvnNothingCheckedIn,
    ::testing::Values(
        // Their deletion is the replaced folder's, which is left out.
        NothingCase{"OldChildrenOfAReplacedFolder", false, {S("sub")}, {S("sub/old.txt")}, {S("sub")}, "R  +    sub\n"},
        // Revision 0: the project folder alone, the added file left out.
        NothingCase{"ProjectFolderOfANewRepository", true, {S("a.txt")}, {S(".")}, {S("a.txt")}, "A       a.txt\n"}),
    [](const ::testing::TestParamInfo<NothingCase> &info) { return std::string(info.param.name); });

// A replacement's check-in on a server that stops answering: its Cancel
// keeps the window and the replacement, says nothing of an empty
// check-in, and the same window's OK checks it in once the server answers.
TEST_F(SvnReplacedCheckIn, OnASilentServerItsCancelKeepsTheReplacement) {
    commitThree();
    ks_test::SvnServeFixture server(repo, ks_test::SvnServeFixture::Access::anonymous);
    ASSERT_TRUE(server.running());
    ks_test::SilentProxy proxy(server.port());
    ASSERT_NE(proxy.port(), 0);
    wc = repo.root() + S("/served");
    repo.svn({S("checkout"), QStringLiteral("svn://127.0.0.1:%1/repo").arg(proxy.port()), wc}, repo.root());
    replaceFile();
    ASSERT_EQ(svnStatus(S("a.txt"), wc), S("R"));
    openOn(wc);
    KsSvnCommitDialog *commit = openCommitWindow();
    ASSERT_NE(commit, nullptr);
    EXPECT_EQ(commit->getAllCommitIncludedFiles(), QStringList{S("a.txt")});
    // The commit itself waits: what comes before it is answered.
    proxy.goSilentWhenSent("( commit ", 120000);
    ksSetServerLookLimit(std::chrono::seconds(1));
    logged->records.clear();
    commit->message->setPlainText(S("held"));
    ASSERT_TRUE(ksWaitFor([&] { return commit->ok_button->isEnabled(); }));
    commit->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return proxy.silentConnections() >= 1; }));
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(),
                           [](const QString &line) { return line.startsWith(S("Cancelled: Check in svnp")); });
    })) << s(lines().join(u'\n'));
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
    idle();
    ksSetServerLookLimit(std::chrono::seconds(20));
    EXPECT_EQ(commitWindow(), commit);
    EXPECT_EQ(commit->message->toPlainText(), S("held"));
    EXPECT_EQ(svnStatus(S("a.txt"), wc), S("R"));
    for (const QString &line : lines())
        EXPECT_FALSE(line.startsWith(S("Nothing was checked in"))) << s(line);
    EXPECT_EQ(youngest(), 3);

    proxy.forwardAgain();
    logged->records.clear();
    EXPECT_TRUE(accept(commit, S("held"))) << s(commit->feedback->text());
    EXPECT_TRUE(logged->has(S("Committed \"held\" as r4"))) << s(lines().join(u'\n'));
    EXPECT_TRUE(changedPaths(4).contains(S("   R /a.txt\n"))) << s(changedPaths(4));
    EXPECT_EQ(statusText(), QString());
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

}  // namespace
