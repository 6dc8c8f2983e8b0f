// A check-in cancelled while a hook of svnserve holds it: what the check
// after the cancel takes for ours is this check-in's revision only, and the
// update that brings the working copy to a landed one is bounded like the
// look at the server before it.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_silent_proxy.h"

#include "svn/ks_svn_login_dialog.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_server_look.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>

#include <memory>

namespace {

using namespace ks_svn_window_test;
using namespace std::chrono_literals;
using ks_test::pidIn;
using ks_test::processGone;

class SvnCheckInAfterCancel : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        repo.commitFile(S("a.txt"), "one\n", S("r1"));
        repo.commitFile(S("b.txt"), "b\n", S("r2"));
        repo.commitFile(S("sub/c.txt"), "c\n", S("r3"));
        server = std::make_unique<ks_test::SvnServeFixture>(repo, ks_test::SvnServeFixture::Access::anonymous);
        ASSERT_TRUE(server->running());
        proxy = std::make_unique<ks_test::SilentProxy>(server->port());
        ASSERT_NE(proxy->port(), 0);
        url = QStringLiteral("svn://127.0.0.1:%1/repo").arg(proxy->port());
        repo_path = repo.repoPath();
        wc = repo.root() + S("/served");
        repo.svn({S("checkout"), url, wc}, repo.root());
        arm = repo.root() + S("/arm");
        gate = repo.root() + S("/gate");
        marker = repo.root() + S("/held");
        write(wc + S("/a.txt"), "two\n");
        ksSvnWindows().commit_window = [this](KsScmApp *, std::shared_ptr<SvnProject> p) -> KsSvnCommitWindow * {
            commit = std::make_unique<FakeCommitWindow>();
            commit->svn_project = std::move(p);
            ++windows_made;
            return commit.get();
        };
    }
    void TearDown() override {
        write(gate, "go\n");
        if (const pid_t held = pidIn(marker))
            ksWaitFor([held] { return processGone(held); });
        ksSetServerLookLimit(20s);
        SvnMainWindow::TearDown();
        proxy.reset();
        server.reset();
    }
    static void write(const QString &path, const QByteArray &content) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    // The hook holds the first commit after it was armed, until the gate opens.
    void holdIn(const char *hook_name) {
        const QString hook = repo_path + S("/hooks/") + S(hook_name);
        write(hook, QStringLiteral("#!/bin/sh\n"
                                   "if /bin/mv '%1' '%1.taken' 2>/dev/null; then\n"
                                   "  echo $$ > '%3.tmp' && /bin/mv '%3.tmp' '%3'\n"
                                   "  i=0\n"
                                   "  while [ ! -e '%2' ] && [ $i -lt 1200 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                                   "fi\n"
                                   "exit 0\n")
                        .arg(arm, gate, marker)
                        .toUtf8());
        QFile f(hook);
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
        write(arm, "");
    }
    // Check in a.txt (or what the window offers, but left_out) with the
    // message "held" and wait for the hook.
    void checkInHeld(bool as_offered = false) {
        openOn(wc);
        openCommitWindow();
        if (HasFatalFailure())
            return;
        commit->message = S("held");
        commit->included = {S("a.txt")};
        if (as_offered) {
            commit->included = offered();
            for (const QString &path : left_out)
                commit->included.erase(path);
        }
        logged->records.clear();
        commit->commitAccepted();
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; }))
            << "the hook did not hold " << s(errors().join(u'\n'));
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    }
    void openCommitWindow() {
        // Another folder first, so that the project's row is a new choice.
        for (const QString &folder : {S("sub"), S("moved")})
            if (rowOf(S("svnp"), folder).isValid()) {
                select(S("svnp"), folder);
                break;
            }
        select(S("svnp"));
        QAction *entry = menuEntry(S("&Svn Actions"), S("Checkin\u2026"));
        ASSERT_TRUE(entry);
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
        const int made = windows_made;
        entry->trigger();
        ASSERT_TRUE(ksWaitFor([&] { return windows_made > made && commit->shown == 1; }));
        idle();
    }
    // What the commit window includes when it opens: every path of the
    // check-in scan that can be committed.
    std::set<QString> offered() const {
        std::set<QString> paths;
        const ScmProjectTreeNodePtr flat = commit->svn_project->svnFlatTree();
        for (const QString &path : flat->getAllFileNames())
            if (const KsScmFileStatePtr state = flat->getStatusEntry(path); state && state->canCommit())
                paths.insert(path);
        return paths;
    }
    // The lines of svn status, in order of their paths.
    QStringList statusLines() {
        QStringList lines = QString::fromUtf8(repo.svn({S("status")}, wc)).split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    long revisionOf(const QString &path) {
        return QString::fromUtf8(repo.svn({S("info"), S("--show-item"), S("revision"), path}, wc)).trimmed().toLong();
    }
    long youngest() {
        return QString::fromUtf8(ks_test::runOrFail(S("svnlook"), {S("youngest"), repo_path})).trimmed().toLong();
    }
    QString allLines() const {
        QStringList lines;
        for (const auto &[level, text] : logged->records)
            lines << text;
        return lines.join(u'\n');
    }
    int countLogged(const QString &line) const {
        int n = 0;
        for (const auto &[level, text] : logged->records)
            n += text == line;
        return n;
    }
    void updateFromTheMenu() {
        window->setFocusIsIn(S("tree"));
        select(S("svnp"));
        QAction *update = menuEntry(S("&Svn Actions"), S("Update"));
        ASSERT_TRUE(ksWaitFor([&] { return update->isEnabled(); }));
        update->trigger();
        const QString updated = S("Updated svnp:. to revision %1").arg(youngest());
        ASSERT_TRUE(ksWaitFor([&] {
            for (const auto &[level, text] : logged->records)
                if (text.startsWith(updated))
                    return true;
            return false;
        })) << s(allLines());
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
    }

    std::unique_ptr<ks_test::SvnServeFixture> server;
    std::unique_ptr<ks_test::SilentProxy> proxy;
    std::unique_ptr<FakeCommitWindow> commit;
    int windows_made = 0;
    std::set<QString> left_out = {S("b.txt")};
    QString repo_path;  // the repository the hook holds
    QString url, wc, arm, gate, marker;
};

// Someone else's revision with the same message, made while ours waits in
// the server's pre-commit hook, is not ours: our working copy keeps its
// revision and its change.
class SvnCheckInNotOurs : public SvnCheckInAfterCancel, public ::testing::WithParamInterface<bool> {};

TEST_P(SvnCheckInNotOurs, AnotherRevisionWithTheSameMessageIsNotOurs) {
    const bool another_author = GetParam();  // else: ours (anonymous), of another path
    // The other working copy, checked out before ours is held.
    const QString other = repo.root() + S("/other");
    repo.svn({S("checkout"), another_author ? repo.repoUrl() : url, other}, repo.root());
    holdIn("pre-commit");
    checkInHeld();
    if (HasFatalFailure())
        return;
    if (another_author) {
        write(other + S("/a.txt"), "theirs\n");
        repo.svn({S("commit"), S("--username"), S("bob"), S("-m"), S("held")}, other);
    } else {
        write(other + S("/b.txt"), "theirs\n");
        repo.svn({S("commit"), S("-m"), S("held")}, other);
    }
    ASSERT_EQ(youngest(), 4);
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc) && !window->status_cancel->isVisible(); }));
    idle();
    EXPECT_EQ(countLogged(S("The cancel came too late: Check in svnp had already been done")), 0);
    EXPECT_FALSE(logged->has(S("Committed \"held\" as r4")));
    EXPECT_TRUE(
        logged->has(S("Cancelled: Check in svnp. The server may still make the revision, as it finishes "
                      "a commit it has begun: its log shows it, and Update brings it")))
        << s(errors().join(u'\n'));
    EXPECT_EQ(revisionOf(S("a.txt")), 3);
    EXPECT_EQ(svnStatus(S("a.txt"), wc), S("M"));
    QFile mine(wc + S("/a.txt"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("two\n"));
    EXPECT_EQ(commit->closed, 0);
}

INSTANTIATE_TEST_SUITE_P(Others, SvnCheckInNotOurs, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "AnotherUserOfTheSamePath" : "OurUserOfAnotherPath");
});

// The check-in landed (held in post-commit), the server went silent as the
// update that brings the working copy to it began: the bound or a Cancel
// ends the update, the line says where the working copy is, and the worker
// is free for the Update that brings it there, also of a moved folder; a
// replaced folder's files keep the user's bytes, a change left out too.
enum class LandedFolder { none, moved, replaced_change_left_out };

class SvnCheckInLandedUpdate : public SvnCheckInAfterCancel,
                               public ::testing::WithParamInterface<std::tuple<bool, LandedFolder>> {};

TEST_P(SvnCheckInLandedUpdate, TheUpdateAfterALandedCheckInIsBounded) {
    const auto [cancel_again, folder] = GetParam();  // else: the bound passes
    const bool moved = folder == LandedFolder::moved, replaced = folder == LandedFolder::replaced_change_left_out;
    ksSetServerLookLimit(cancel_again ? 60s : 5s);
    if (moved)
        repo.svn({S("move"), S("sub"), S("moved")}, wc);
    if (replaced) {
        repo.svn({S("delete"), S("sub")}, wc);
        repo.svn({S("copy"), url + S("/sub@3"), S("sub")}, wc);
        write(wc + S("/sub/n.txt"), "n\n");
        repo.svn({S("add"), S("sub/n.txt")}, wc);
        write(wc + S("/sub/c.txt"), "mine\n");
        left_out.insert(S("sub/c.txt"));
    }
    holdIn("post-commit");
    checkInHeld(folder != LandedFolder::none);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ksWaitFor([&] { return youngest() == 4; }));
    // Longer than any wait of the test: only the program ends the update.
    proxy->goSilentWhenSent("( update ", 120000);
    window->status_cancel->click();
    if (cancel_again) {
        ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; })) << "the update did not begin";
        window->status_cancel->click();
    }
    const QString not_yet = S("The check-in is r4, but the working copy is not yet at it: Update svnp brings it there");
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(not_yet); })) << s(errors().join(u'\n'));
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc) && !window->status_cancel->isVisible(); }));
    idle();
    EXPECT_EQ(countLogged(S("The cancel came too late: Check in svnp had already been done")), 1);
    EXPECT_TRUE(logged->has(S("Committed \"held\" as r4")));
    EXPECT_FALSE(logged->has(S("Cancelled: Check in svnp")));
    EXPECT_EQ(commit->closed, 1);
    if (replaced) {
        EXPECT_EQ(ks_test::runOrFail(S("cat"), {wc + S("/sub/c.txt")}), QByteArray("mine\n"));
    }

    // The worker is free: the Update runs once the server answers.
    write(gate, "go\n");
    proxy->forwardAgain();
    logged->records.clear();
    updateFromTheMenu();
    EXPECT_EQ(revisionOf(S("a.txt")), 4);
    EXPECT_EQ(statusLines(), replaced ? QStringList{S("M       sub/c.txt")} : QStringList());
    if (moved) {
        EXPECT_FALSE(QFileInfo::exists(wc + S("/sub")));
        EXPECT_EQ(revisionOf(S("moved/c.txt")), 4);
    }
    if (replaced) {
        EXPECT_EQ(revisionOf(S("sub/n.txt")), 4);
        EXPECT_EQ(ks_test::runOrFail(S("cat"), {wc + S("/sub/c.txt")}), QByteArray("mine\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, SvnCheckInLandedUpdate,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(LandedFolder::none, LandedFolder::moved,
                                                              LandedFolder::replaced_change_left_out)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, LandedFolder>> &info) {
                             const LandedFolder folder = std::get<1>(info.param);
                             return std::string(folder == LandedFolder::moved ? "MovedFolder"
                                                : folder == LandedFolder::replaced_change_left_out
                                                    ? "ReplacedFolderWithAChangeLeftOut"
                                                    : "") +
                                    (std::get<0>(info.param) ? "CancelPressedAgain" : "BoundPasses");
                         });

// The update that brings the working copy to a landed check-in is a step of
// its own: the status bar and the log name it once, next to the look at the
// server before it, and a quit that cuts it short says what finishes it.
TEST_F(SvnCheckInAfterCancel, TheUpdateAfterALandedCheckInNamesItsStep) {
    ksSetServerLookLimit(60s);
    holdIn("post-commit");
    checkInHeld();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ksWaitFor([&] { return youngest() == 4; }));
    // Longer than any wait of the test: only the program ends the update.
    proxy->goSilentWhenSent("( update ", 120000);
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; })) << "the update did not begin";
    const QString doing = S("bringing the working copy to r4");
    ASSERT_TRUE(ksWaitFor([&] {
        return window->status_operation->text() == S("Cancelling Check in svnp: ") + doing + S("…");
    })) << s(window->status_operation->text());
    EXPECT_EQ(countLogged(S("Cancelling Check in svnp: asking the server what it has, for at most 60 s")), 1)
        << s(allLines());
    EXPECT_EQ(countLogged(S("Cancelling Check in svnp: ") + doing + S(", for at most 60 s")), 1) << s(allLines());

    // What the quit logs when its bound passes here.
    ksLogCutRecoveries();
    EXPECT_TRUE(ksWaitFor([&] {
        return logged->has(S("The quit cut Check in svnp short while it was ") + doing +
                           S("; Update svnp finishes it"));
    })) << s(allLines());

    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc) && !window->status_cancel->isVisible(); }));
    idle();
    EXPECT_TRUE(logged->has(S("Committed \"held\" as r4")));
}

// A check-in that landed while Cancel was pressed (held in post-commit) is
// ours whatever it changed: a folder deleted or moved is listed once in the
// log, at its top, with none of the files below it. The working copy is
// then at the revision, and the next check-in works.
class SvnCheckInLanded : public SvnCheckInAfterCancel {
public:
    enum class Scheme { file, file_new_repository, server, server_ipv6_login };
    enum class Change {
        file_changed,
        folder_deleted,
        folder_moved,
        folder_moved_change_left_out,
        folder_added,
        file_replaced,
        file_replaced_changed_while_held,
        folder_replaced,
        folder_replaced_change_left_out
    };
    struct Case {
        const char *name;
        Scheme scheme;
        Change change;
    };
    static const std::vector<Case> &cases() {
        static const std::vector<Case> all = {
            {"FileRepositoryChangedFile", Scheme::file, Change::file_changed},
            {"FileRepositoryDeletedFolder", Scheme::file, Change::folder_deleted},
            {"FileRepositoryMovedFolder", Scheme::file, Change::folder_moved},
            {"FileRepositoryAddedFolder", Scheme::file, Change::folder_added},
            {"NewFileRepositoryAddedFolder", Scheme::file_new_repository, Change::folder_added},
            {"ServerChangedFile", Scheme::server, Change::file_changed},
            {"ServerDeletedFolder", Scheme::server, Change::folder_deleted},
            {"ServerMovedFolder", Scheme::server, Change::folder_moved},
            {"ServerMovedFolderWithAChangeLeftOut", Scheme::server, Change::folder_moved_change_left_out},
            {"ServerAddedFolder", Scheme::server, Change::folder_added},
            {"ServerReplacedFile", Scheme::server, Change::file_replaced},
            {"ServerReplacedFolderWithHistory", Scheme::server, Change::folder_replaced},
            {"ServerReplacedFolderWithAChangeLeftOut", Scheme::server, Change::folder_replaced_change_left_out},
            // A file goes in whole: what it can leave out is a change made
            // after the check-in had sent it.
            {"ServerReplacedFileChangedWhileHeld", Scheme::server, Change::file_replaced_changed_while_held},
            // The user the library logged in as is found by the server's
            // realm, here of a host written in brackets.
            {"Ipv6ServerWithLoginMovedFolder", Scheme::server_ipv6_login, Change::folder_moved},
        };
        return all;
    }
};

class SvnCheckInLandedCase : public SvnCheckInLanded, public ::testing::WithParamInterface<size_t> {};

TEST_P(SvnCheckInLandedCase, TheLandedCheckInIsOursAndTheWorkingCopyIsAtIt) {
    const Case &c = cases()[GetParam()];
    const QFile::Permissions user_only = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    std::unique_ptr<ks_test::SvnServeFixture> login_server;
    std::unique_ptr<ks_test::SvnRepoFixture> fresh;
    long before = 3;
    switch (c.scheme) {
    case Scheme::file:
        wc = repo.root() + S("/plain");
        repo.svn({S("checkout"), repo.repoUrl(), wc}, repo.root());
        break;
    case Scheme::file_new_repository:
        fresh = std::make_unique<ks_test::SvnRepoFixture>();
        repo_path = fresh->repoPath();
        wc = fresh->wcPath();
        before = 0;
        break;
    case Scheme::server:
        break;
    case Scheme::server_ipv6_login:
        if (!ks_test::loopbackIpv6Works())
            GTEST_SKIP() << "no loopback IPv6 here";
        login_server = std::make_unique<ks_test::SvnServeFixture>(repo, ks_test::SvnServeFixture::Access::password,
                                                                  ks_test::SvnServeFixture::Host::ipv6);
        ASSERT_TRUE(login_server->running());
        wc = repo.root() + S("/ipv6");
        repo.svn(
            {S("checkout"), S("--username"), S("alice"), S("--password"), S("right-password"), login_server->url(), wc},
            repo.root());
        answer = [](QDialog &dialog) {
            if (auto *login = qobject_cast<KsSvnGetLoginDialog *>(&dialog)) {
                login->username->setText(S("alice"));
                login->password->setText(S("right-password"));
            }
            return int(QDialog::Accepted);
        };
        break;
    }
    const long landed = before + 1;
    // Only the change of the case is uncommitted.
    repo.svn({S("revert"), S("-R"), S(".")}, wc);
    QStringList left = {S("M       b.txt")};
    switch (c.change) {
    case Change::file_changed:
        write(wc + S("/a.txt"), "two\n");
        break;
    case Change::folder_deleted:
        repo.svn({S("delete"), S("sub")}, wc);
        break;
    case Change::folder_moved:
    case Change::folder_moved_change_left_out:
        repo.svn({S("move"), S("sub"), S("moved")}, wc);
        if (c.change == Change::folder_moved_change_left_out) {
            write(wc + S("/moved/c.txt"), "mine\n");
            left << S("M       moved/c.txt");
            left_out.insert(S("moved/c.txt"));
        }
        break;
    case Change::folder_added:
        QDir(wc).mkpath(S("new/deeper"));
        write(wc + S("/new/deeper/n.txt"), "n\n");
        repo.svn({S("add"), S("new")}, wc);
        break;
    case Change::file_replaced:
    case Change::file_replaced_changed_while_held:
        repo.svn({S("delete"), S("a.txt")}, wc);
        write(wc + S("/a.txt"), "replaced\n");
        repo.svn({S("add"), S("a.txt")}, wc);
        break;
    case Change::folder_replaced:
    case Change::folder_replaced_change_left_out:
        repo.svn({S("delete"), S("sub")}, wc);
        repo.svn({S("copy"), url + S("/sub@3"), S("sub")}, wc);
        write(wc + S("/sub/n.txt"), "n\n");
        repo.svn({S("add"), S("sub/n.txt")}, wc);
        if (c.change == Change::folder_replaced_change_left_out) {
            // The old folder has c.txt too, with the text the copy began with.
            write(wc + S("/sub/c.txt"), "mine\n");
            left << S("M       sub/c.txt");
            left_out.insert(S("sub/c.txt"));
        }
        // A mode of the user's own, which svn would not give it.
        ASSERT_TRUE(QFile::setPermissions(wc + S("/sub/c.txt"), user_only));
        break;
    }
    // Left for the next check-in.
    const bool b_is_new = !QFileInfo::exists(wc + S("/b.txt"));
    write(wc + S("/b.txt"), "next\n");
    if (b_is_new) {
        repo.svn({S("add"), S("b.txt")}, wc);
        left[0] = S("A       b.txt");
    }
    holdIn("post-commit");
    checkInHeld(true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ksWaitFor([&] { return youngest() == landed; }));
    if (c.change == Change::file_replaced_changed_while_held) {
        write(wc + S("/a.txt"), "later\n");
        left << S("M       a.txt");
    }
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc) && !window->status_cancel->isVisible(); }));
    idle();
    const QString lines = allLines();
    EXPECT_EQ(countLogged(S("The cancel came too late: Check in svnp had already been done")), 1) << s(lines);
    EXPECT_TRUE(logged->has(S("Committed \"held\" as r%1").arg(landed))) << s(lines);
    EXPECT_FALSE(lines.contains(S("Cancelled: Check in svnp"))) << s(lines);
    EXPECT_FALSE(lines.contains(S("not yet at it"))) << s(lines);
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    EXPECT_EQ(commit->closed, 1);

    // At the revision, as after a check-in that was not cancelled.
    left.sort();
    EXPECT_EQ(statusLines(), left);
    switch (c.change) {
    case Change::file_changed:
        EXPECT_EQ(revisionOf(S("a.txt")), landed);
        break;
    case Change::folder_deleted:
        EXPECT_FALSE(QFileInfo::exists(wc + S("/sub")));
        break;
    case Change::folder_moved:
    case Change::folder_moved_change_left_out:
        EXPECT_FALSE(QFileInfo::exists(wc + S("/sub")));
        EXPECT_EQ(revisionOf(S("moved/c.txt")), landed);
        EXPECT_EQ(ks_test::runOrFail(S("cat"), {wc + S("/moved/c.txt")}),
                  c.change == Change::folder_moved ? QByteArray("c\n") : QByteArray("mine\n"));
        break;
    case Change::folder_added:
        EXPECT_EQ(revisionOf(S("new/deeper/n.txt")), landed);
        break;
    case Change::file_replaced:
    case Change::file_replaced_changed_while_held:
        EXPECT_EQ(revisionOf(S("a.txt")), landed);
        EXPECT_EQ(repo.svn({S("cat"), S("-r%1").arg(landed), S("a.txt")}, wc), QByteArray("replaced\n"));
        EXPECT_EQ(ks_test::runOrFail(S("cat"), {wc + S("/a.txt")}),
                  c.change == Change::file_replaced ? QByteArray("replaced\n") : QByteArray("later\n"));
        break;
    case Change::folder_replaced:
    case Change::folder_replaced_change_left_out: {
        // The user's files were kept aside, and the private copy is gone.
        const QString kept = S("The files of %1 are kept in ").arg(wc + S("/sub"));
        QString folder;
        for (const auto &[level, text] : logged->records)
            if (text.startsWith(kept))
                folder = text.mid(kept.size()).section(S(" until the working copy is at r"), 0, 0);
        EXPECT_FALSE(folder.isEmpty()) << s(lines);
        EXPECT_FALSE(QFileInfo::exists(folder)) << s(folder);
        EXPECT_EQ(revisionOf(S("sub/c.txt")), landed);
        EXPECT_EQ(revisionOf(S("sub/n.txt")), landed);
        EXPECT_EQ(repo.svn({S("cat"), S("-r%1").arg(landed), S("sub/c.txt")}, wc), QByteArray("c\n"));
        EXPECT_EQ(ks_test::runOrFail(S("cat"), {wc + S("/sub/c.txt")}),
                  c.change == Change::folder_replaced ? QByteArray("c\n") : QByteArray("mine\n"));
        EXPECT_EQ(QFile::permissions(wc + S("/sub/c.txt")), user_only);
        break;
    }
    }

    // The next check-in, of everything the window offers.
    write(gate, "go\n");
    openCommitWindow();
    if (HasFatalFailure())
        return;
    commit->message = S("next");
    commit->included = offered();
    std::set<QString> offered_left;
    for (const QString &line : left)
        offered_left.insert(line.mid(8));
    EXPECT_EQ(commit->included, offered_left);
    logged->records.clear();
    commit->commitAccepted();
    ASSERT_TRUE(ksWaitFor([&] { return commit->closed == 1 || !commit->failure.isEmpty(); }));
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
    idle();
    EXPECT_TRUE(commit->failure.isEmpty()) << s(commit->failure);
    EXPECT_TRUE(logged->has(S("Committed \"next\" as r%1").arg(landed + 1))) << s(allLines());
    EXPECT_EQ(youngest(), landed + 1);
    EXPECT_EQ(statusLines(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Changes, SvnCheckInLandedCase, ::testing::Range(size_t(0), SvnCheckInLanded::cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(SvnCheckInLanded::cases()[info.param].name);
                         });

}  // namespace
