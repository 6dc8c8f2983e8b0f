// Every git action that changes the working copy ends the same way, through
// the main window: the operation ends (out of the status bar, its last line
// written), then its own project is rescanned once (its tree row always, the
// table when it is shown) whichever project the user selected meanwhile,
// done, failed or cancelled, then any dialog about the outcome. A Cancel
// pressed while that rescan runs has nothing left to cancel.
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_preferences.h"
#include "git/ks_git_project_settings_dialog.h"
#include "git/ks_git_rebase.h"
#include "git/ks_git_stash_dialogs.h"
#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_operation.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_git_http_server.h"
#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_shown_state.h"
#include "tests/support/ks_silent_proxy.h"

#include "foundation/ks_logging.h"
#include "foundation/ks_tracked_modeless.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace {

using ks_test::L;
using ks_test::pidIn;

QString S(const char *text) { return QString::fromUtf8(text); }

// Where the user is while it runs: on its project, or on another project
// selected while git was held.
enum class Where { shown, other };
// How it ends: done, failed (git refused: a hook or a conflict), cancelled
// while git was held, or done with Cancel and Esc pressed while its rescan's
// git status is held.
enum class Outcome { done, failed, cancelled, cancel_in_rescan };

class GitOperationEnd;

struct EndAction {
    const char *name;
    // The git subcommand a hold waits in before it runs ("stash-pop" for
    // "stash pop"); none: the server holds it (it stops answering).
    const char *held;
    // Its name in the status bar, and so in its "Cancelled" line.
    const char *what;
    // The working copies for the outcome, before the window opens.
    void (GitOperationEnd::*prepare)(bool fail);
    // Once the window shows wc: the windows the action is started from.
    void (GitOperationEnd::*ready)();
    // Starts it through the window and returns at once.
    void (GitOperationEnd::*start)();
    // What git says once it was done (not done: the opposite).
    bool (GitOperationEnd::*landed)();
    // What the log's last line holds once done ("": no line), and once
    // failed besides its level ("": the level alone).
    const char *done_line;
    const char *failed_line;
};

// What becomes of the project while its windows hold it: nothing; its
// settings change before it starts (the tree holds a new object at the same
// path from then on); or it is removed while git is held.
enum class Elsewhere { nothing, settings_changed, removed };

struct EndCase {
    std::string name;
    const EndAction *action;
    Where where;
    Outcome outcome;
    Elsewhere elsewhere = Elsewhere::nothing;
};

void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

// The drop through the history window's entry, while that window lasts.
KsTask<void> dropIn(QPointer<KsGitLogHistoryView> view) {
    if (view)
        co_await view->tableActionGitRebaseDrop();
}

class GitOperationEnd : public GitWindow, public testing::WithParamInterface<EndCase> {
public:
    void SetUp() override {
        GitWindow::SetUp();
        saved_top = app->top_window;
        base = repos.root() + S("/end");
        QDir().mkpath(base);
        // The git the program runs: it holds a subcommand that is armed (by
        // itself or with its next word: "stash-pop"), and marks the scan's
        // status for the fsmonitor hook.
        const QString git = base + S("/git");
        writeScript(
            git, QStringLiteral(
                     "#!/bin/sh\n"
                     "sub=; next=; skip=0\n"
                     "for a in \"$@\"; do\n"
                     "  if [ -n \"$sub\" ]; then next=$a; break; fi\n"
                     "  if [ $skip = 1 ]; then skip=0; continue; fi\n"
                     "  case $a in -c) skip=1 ;; -*) ;; *) sub=$a ;; esac\n"
                     "done\n"
                     "case \"$*\" in *'status --porcelain=v2'*) KS_RESCAN=1; export KS_RESCAN ;; esac\n"
                     "if [ -n \"$sub\" ] && { rm '%1/arm-'\"$sub\" || rm '%1/arm-'\"$sub-$next\"; } 2>/dev/null; then\n"
                     "  %2 '%1/held-op' '%1/release-op'\n"
                     "fi\n"
                     "exec '%3' \"$@\"\n")
                     .arg(base, holdCommand(), QStandardPaths::findExecutable(S("git"))));
        ksGitSetProgram(git);
        fsmonitor = base + S("/fsmonitor");
        writeScript(fsmonitor, QStringLiteral("#!/bin/sh\n"
                                              "if [ -n \"$KS_RESCAN\" ] && rm '%1/arm-rescan' 2>/dev/null; then\n"
                                              "  %2 '%1/held-rescan' '%1/release-rescan'\n"
                                              "fi\n"
                                              "exit 1\n")
                                   .arg(base, holdCommand()));
        answers.other = [this](QDialog &dialog) -> std::optional<int> {
            if (dynamic_cast<KsScmLogHistoryOptions *>(&dialog) || dynamic_cast<KsRebaseConfirmDialog *>(&dialog) ||
                dynamic_cast<KsGitStashSave *>(&dialog))
                return int(QDialog::Accepted);
            if (auto *pick = dynamic_cast<KsGitStashPick *>(&dialog)) {
                pick->stashes_table->selectRow(0);
                EXPECT_TRUE(ksWaitFor([pick] { return pick->ok_button->isEnabled(); }));
                return int(QDialog::Accepted);
            }
            // A dialog about the outcome: the rescan came first.
            outcome_dialogs << dialog.windowTitle();
            if (project)
                scans_at_dialog.push_back(project->scansPublished() - scans);
            return int(QDialog::Rejected);
        };
        answers.login = [this](KsGitCredentialsDialog &) { return std::make_pair(user, password); };
        installed.reset(new KsScopedModalRunner(answers.install()));
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto &r : logged->records)
                std::cerr << "log " << r.first << ": " << s(r.second) << '\n';
        // A hold a failed case left goes on at once.
        for (const char *name : {"/release-op", "/release-rescan"})
            QFile(base + S(name)).open(QIODevice::WriteOnly);
        if (app->hasSingleton(GitMainWindowActions::commit_key))
            app->popSingleton(GitMainWindowActions::commit_key);
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second && entry.second.data() != window)
                delete entry.second.data();
        closeWindow();
        installed.reset();
        proxy.reset();
        server.reset();
        ksGitSetProgram({});
        GitWindow::TearDown();
        app->top_window = saved_top;
    }

    // A shell command that notes its pid in $1 and waits until $2 exists (a
    // minute at most); as a child, only a signal to the group ends it.
    static QString holdCommand() {
        return S(
            "sh -c 'echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; i=0;"
            " while [ ! -e \"$2\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done' hold");
    }
    static void writeScript(const QString &path, const QString &text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    void arm(const QString &what) {
        QFile::remove(base + S("/held-") + what);
        QFile::remove(base + S("/release-") + what);
        ASSERT_TRUE(QFile(base + S("/arm-") + what).open(QIODevice::WriteOnly));
    }
    void armOperation(const char *subcommand) {
        QFile::remove(base + S("/held-op"));
        QFile::remove(base + S("/release-op"));
        ASSERT_TRUE(QFile(base + S("/arm-") + S(subcommand)).open(QIODevice::WriteOnly));
    }
    pid_t held(const char *what) const { return pidIn(base + S("/held-") + S(what)); }
    void release(const char *what) { ASSERT_TRUE(QFile(base + S("/release-") + S(what)).open(QIODevice::WriteOnly)); }
    // A pushed first commit (a.txt, b.txt, sub/c.txt) in the clone wc, the
    // remote's other clone "up", and the project "other" to select.
    void baseRepos() {
        remote = repos.newBareRemote();
        wc = repos.cloneOf(remote, S("wc"));
        for (const char *name : {"a.txt", "b.txt", "sub/c.txt"})
            repos.write(wc, S(name), "one\n");
        repos.commitAll(wc, S("base"));
        repos.git(wc, L({"push", "-q", "origin", "main"}));
        up = repos.cloneOf(remote, S("up"));
        other = repos.newRepo(S("other"));
        repos.write(other, S("x.txt"), "x\n");
        repos.write(other, S("xdir/y.txt"), "y\n");
        repos.commitAll(other, S("other's"));
    }
    // The scan's git status of wc waits while armed.
    void watchScans() { repos.git(wc, {S("config"), S("core.fsmonitor"), fsmonitor}); }
    void hook(const char *name, const char *text) { writeScript(wc + S("/.git/hooks/") + S(name), S(text)); }
    void openMain() {
        addGit(S("wc"), wc);
        if (!other.isEmpty())
            addGit(S("other"), other);
        open();
        // As at the program's start: the windows it opens report to it.
        app->top_window = window;
        window->setFocusIsIn(S("tree"));
        select(S("wc"));
        project = window->table_view->selectedScmProject();
        ASSERT_TRUE(project);
    }
    void press(const char *menu, const char *text) {
        QAction *entry = menuEntry(S(menu), S(text));
        ASSERT_TRUE(entry) << text;
        ASSERT_TRUE(ksWaitFor([entry] { return entry->isEnabled(); })) << text << " is off";
        entry->trigger();
    }

    // Pull: up pushes "more" (a.txt changed, ndir/n.txt new), wc has a
    // commit of its own and an uncommitted change of b.txt; to fail, both
    // commits change a.txt's line.
    void preparePull(bool fail, bool rebase) {
        baseRepos();
        repos.write(up, S("a.txt"), fail ? "up\n" : "one\nup\n");
        repos.write(up, S("ndir/n.txt"), "n\n");
        repos.commitAll(up, S("more"));
        repos.git(up, L({"push", "-q", "origin", "main"}));
        repos.write(wc, fail ? S("a.txt") : S("e.txt"), "local\n");
        repos.commitAll(wc, S("local"));
        repos.write(wc, S("b.txt"), "changed\n");
        repos.git(wc, {S("config"), S("pull.rebase"), rebase ? S("true") : S("false")});
        watchScans();
    }
    void preparePullRebase(bool fail) { preparePull(fail, true); }
    void preparePullMerge(bool fail) { preparePull(fail, false); }
    void startPull() { press("&Git Actions", "Pull"); }
    bool pulled() {
        int rc = -1;
        repos.git(wc, L({"merge-base", "--is-ancestor", "origin/main", "HEAD"}), &rc);
        return rc == 0 && repos.exists(wc, S("ndir/n.txt"));
    }

    // A remote that stops answering once the pull asks it.
    void prepareSilentPull(bool) {
        baseRepos();
        const QString served = base + S("/served");
        QDir().mkpath(served);
        repos.git(repos.root(), {S("clone"), S("-q"), S("--bare"), remote, served + S("/r.git")});
        server =
            std::make_unique<KsGitHttpServer>(served, user, password, base + S("/server.log"), repos.environment());
        ASSERT_TRUE(server->isRunning()) << s(server->startError());
        proxy = std::make_unique<ks_test::SilentProxy>(server->port());
        ASSERT_NE(proxy->port(), 0);
        repos.git(wc, {S("remote"), S("set-url"), S("origin"),
                       QStringLiteral("http://%1@127.0.0.1:%2/r.git").arg(user).arg(proxy->port())});
        repos.write(wc, S("b.txt"), "changed\n");
        watchScans();
    }
    void startSilentPull() {
        proxy->goSilent(120000);
        startPull();
    }
    bool silentPulled() { return false; }

    // Stash Save of a changed b.txt; to fail, the reference-transaction
    // hook refuses the stash's ref.
    void prepareStashSave(bool fail) {
        baseRepos();
        repos.write(wc, S("b.txt"), "changed\n");
        repos.write(wc, S("sub/c.txt"), "changed\n");
        if (fail)
            hook("reference-transaction",
                 "#!/bin/sh\n[ \"$1\" = prepared ] || exit 0\n"
                 "grep -q refs/stash && { echo 'no stash here' >&2; exit 1; }\nexit 0\n");
        watchScans();
    }
    void startStashSave() { press("&Git Actions", "Stash Save"); }
    bool stashed() { return !repos.gitText(wc, L({"stash", "list"})).isEmpty() && status(wc).isEmpty(); }
    // Stash Pop of a stash of b.txt and a new folder ndir; to fail, b.txt
    // is changed again meanwhile.
    void prepareStashPop(bool fail) {
        baseRepos();
        repos.write(wc, S("b.txt"), "stashed\n");
        repos.write(wc, S("ndir/n.txt"), "n\n");
        repos.git(wc, L({"add", "ndir/n.txt"}));
        repos.git(wc, L({"stash", "push", "-q", "-m", "kept"}));
        if (fail)
            repos.write(wc, S("b.txt"), "changed again\n");
        watchScans();
    }
    void startStashPop() { press("&Git Actions", "Stash Pop…"); }
    bool popped() { return repos.gitText(wc, L({"stash", "list"})).isEmpty(); }

    // A commit of a.txt from the commit window; to fail, the usual
    // formatter hook rewrites b.txt and refuses it.
    void prepareCommit(bool fail) {
        baseRepos();
        commitFiles(fail);
    }
    void prepareNewRepoCommit(bool fail) {
        wc = repos.newRepo(S("wc"));
        other = repos.newRepo(S("other"));
        repos.write(other, S("x.txt"), "x\n");
        repos.commitAll(other, S("other's"));
        repos.write(wc, S("b.txt"), "one\n");
        commitFiles(fail);
    }
    void commitFiles(bool fail) {
        repos.write(wc, S("a.txt"), "two\n");
        repos.write(wc, S("ndir/n.txt"), "n\n");
        repos.git(wc, L({"add", "a.txt", "ndir/n.txt"}));
        if (fail)
            hook("pre-commit", "#!/bin/sh\necho formatted >> b.txt\necho 'reformatted' >&2\nexit 1\n");
        watchScans();
    }
    void openCommitWindow() {
        window->setFocusIsIn(S("tree"));
        press("&Git Actions", "Commit…");
        commit_window = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
        ASSERT_TRUE(commit_window);
        ASSERT_TRUE(ksWaitFor([&] { return commit_window->shownStagedPaths() == L({"a.txt", "ndir/n.txt"}); }));
        commit_window->message->setPlainText(S("the commit"));
        ASSERT_TRUE(ksWaitFor([&] { return commit_window->ok_button->isEnabled(); }));
    }
    void startCommit() { commit_window->ok_button->click(); }
    bool committed() {
        int rc = -1;
        const QByteArray subject = repos.git(wc, L({"log", "-1", "--format=%s"}), &rc).trimmed();
        return rc == 0 && subject == "the commit";
    }

    // Revert of a.txt and b.txt, both changed; to fail, another git holds
    // the index's lock.
    void prepareRevert(bool fail) {
        baseRepos();
        repos.write(wc, S("a.txt"), "two\n");
        repos.write(wc, S("b.txt"), "two\n");
        lock_index = fail;
        watchScans();
    }
    void selectReverted() {
        actions().are_you_sure_revert = [](const QStringList &) { return true; };
        selectFiles(L({"a.txt", "b.txt"}));
        if (lock_index) {
            ASSERT_TRUE(QFile(wc + S("/.git/index.lock")).open(QIODevice::WriteOnly));
        }
    }
    void startRevert() { press("&Git Actions", "Revert"); }
    bool reverted() { return repos.read(wc, S("a.txt")) == "one\n" && repos.read(wc, S("b.txt")) == "one\n"; }
    void prepareNewRepoRevert(bool) {
        wc = repos.newRepo(S("wc"));
        other = repos.newRepo(S("other"));
        repos.write(other, S("x.txt"), "x\n");
        repos.commitAll(other, S("other's"));
        repos.write(wc, S("a.txt"), "one\n");
        repos.write(wc, S("b.txt"), "one\n");
        repos.git(wc, L({"add", "a.txt", "b.txt"}));
        watchScans();
    }
    bool newRepoReverted() { return status(wc) == S("?? a.txt\n?? b.txt"); }

    // A switch to the branch side, which adds sdir/s.txt and changes a.txt;
    // to fail, a.txt is changed in wc too.
    void prepareSwitch(bool fail) {
        baseRepos();
        repos.git(wc, L({"checkout", "-q", "-b", "side"}));
        repos.write(wc, S("a.txt"), "side\n");
        repos.write(wc, S("sdir/s.txt"), "s\n");
        repos.commitAll(wc, S("side's"));
        repos.git(wc, L({"checkout", "-q", "main"}));
        if (fail)
            repos.write(wc, S("a.txt"), "mine\n");
        watchScans();
    }
    void startSwitch() {
        ASSERT_TRUE(window->branches_ctrl->isEnabled());
        window->branches_ctrl->setCurrentIndex(window->branches_ctrl->findText(S("side")));
    }
    bool switched() { return repos.gitText(wc, L({"symbolic-ref", "--short", "HEAD"})) == S("side"); }

    // The history window drops e1 (e1.txt and e1dir/f.txt), under e2; to
    // fail, a.txt is changed outside once the history was read.
    void prepareDrop(bool) {
        baseRepos();
        repos.write(wc, S("e1.txt"), "e1\n");
        repos.write(wc, S("e1dir/f.txt"), "f\n");
        repos.commitAll(wc, S("e1"));
        repos.write(wc, S("e2.txt"), "e2\n");
        repos.commitAll(wc, S("e2"));
        watchScans();
    }
    void openHistory() {
        window->setFocusIsIn(S("tree"));
        press("&Git Information", "Commit History");
        ASSERT_TRUE(ksWaitFor([&] {
            for (const auto &entry : KsTrackedModeless::allWindows())
                if (auto *v = dynamic_cast<KsGitLogHistoryView *>(entry.second.data());
                    v && v->isVisible() && v->log_model->rowCount() == 3)
                    history = v;
            return !history.isNull();
        }));
        idle();
        if (GetParam().outcome == Outcome::failed)
            repos.write(wc, S("a.txt"), "changed outside\n");
        history->log_table->clearSelection();
        history->log_table->selectionModel()->select(history->log_model->index(1, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void startDrop() {
        KsHandler<> handler([view = history] { return dropIn(view); });
        app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
    }
    bool dropped() { return repos.gitText(wc, L({"log", "--format=%s"})) == S("e2\nbase"); }

    // What git says, in the form the window's helpers give.
    QStringList gitLines(const QStringList &args) {
        return QString::fromUtf8(repos.git(wc, args)).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList expectedRows() {
        std::map<QString, QString> rows;
        for (const QString &path : gitLines(L({"ls-files"})))
            if (!path.contains(u'/'))
                rows[path] = S("|");
        const auto letter = [](QChar c) { return c == u' ' ? QString() : QString(c); };
        for (const QString &line : gitLines(L({"status", "--porcelain", "-uall"}))) {
            const QString path = line.mid(3);
            if (path.contains(u'/'))
                continue;
            rows[path] = line.startsWith(u"??") ? S("?") : letter(line[0]) + u'|' + letter(line[1]);
        }
        QStringList out;
        for (const auto &[path, letters] : rows)
            out << letters + u' ' + path;
        out.sort();
        return out;
    }
    QStringList expectedFolders() {
        QStringList paths = gitLines(L({"ls-files"}));
        for (const QString &line : gitLines(L({"status", "--porcelain", "-uall"})))
            paths << line.mid(3);
        return ks_test::foldersOf(paths);
    }
    QString lastLine() const { return logged->records.empty() ? QString() : logged->records.back().second; }
    int lastLevel() const { return logged->records.empty() ? 0 : logged->records.back().first; }
    QStringList cancelledLines() const {
        QStringList lines;
        for (const auto &r : logged->records)
            if (r.second.startsWith(S("Cancelled: ")))
                lines << r.second;
        return lines;
    }

    QString base, fsmonitor, remote, wc, up, other;
    const QString user = S("alice"), password = S("Pw-end-41");
    DialogAnswers answers;
    std::unique_ptr<KsScopedModalRunner> installed;
    std::unique_ptr<KsGitHttpServer> server;
    std::unique_ptr<ks_test::SilentProxy> proxy;
    // A done commit closes its window.
    QPointer<KsGitCommitDialog> commit_window;
    QPointer<KsGitLogHistoryView> history;
    ScmProjectPtr project;
    quint64 scans = 0;
    bool lock_index = false;
    QStringList outcome_dialogs;
    std::vector<quint64> scans_at_dialog;
    QPointer<QWidget> saved_top;
};

using F = GitOperationEnd;
// clang-format off
const EndAction kPullRebase{"PullRebase", "pull", "Pull wc", &F::preparePullRebase, nullptr, &F::startPull,
                            &F::pulled, "git stash pop", ""};
const EndAction kPullMerge{"PullMerge", "pull", "Pull wc", &F::preparePullMerge, nullptr, &F::startPull,
                           &F::pulled, "git stash pop", ""};
const EndAction kSilentPull{"PullFromASilentServer", nullptr, "Pull wc", &F::prepareSilentPull, nullptr,
                            &F::startSilentPull, &F::silentPulled, "", ""};
const EndAction kStashSave{"StashSave", "stash-push", "Stash Save wc", &F::prepareStashSave, nullptr,
                           &F::startStashSave, &F::stashed, "", "fatal: ref updates aborted by hook"};
const EndAction kStashPop{"StashPop", "stash-pop", "Stash Pop wc", &F::prepareStashPop, nullptr, &F::startStashPop,
                          &F::popped, "Git stash apply", "Aborting"};
const EndAction kCommit{"Commit", "commit", "Commit wc", &F::prepareCommit, &F::openCommitWindow, &F::startCommit,
                        &F::committed, "Committed \"the commit\" as ", "reformatted"};
const EndAction kNewRepoCommit{"CommitInANewRepository", "commit", "Commit wc", &F::prepareNewRepoCommit,
                               &F::openCommitWindow, &F::startCommit, &F::committed, "Committed \"the commit\" as ",
                               "reformatted"};
const EndAction kRevert{"Revert", "checkout", "Revert wc", &F::prepareRevert, &F::selectReverted, &F::startRevert,
                        &F::reverted, "", "index.lock"};
const EndAction kNewRepoRevert{"RevertInANewRepository", "reset", "Revert wc", &F::prepareNewRepoRevert,
                               &F::selectReverted, &F::startRevert, &F::newRepoReverted, "", ""};
const EndAction kSwitch{"BranchSwitch", "checkout", "Switch to branch side", &F::prepareSwitch, nullptr,
                        &F::startSwitch, &F::switched, "Switching to branch side", "Your local changes"};
const EndAction kDrop{"HistoryDrop", "rebase", "Rebase wc", &F::prepareDrop, &F::openHistory, &F::startDrop,
                      &F::dropped, "Successfully rebased", "Please commit or stash them"};
// clang-format on

std::vector<EndCase> endCases() {
    std::vector<EndCase> cases;
    const auto add = [&](const EndAction &action, Where where, Outcome outcome) {
        static const char *const outcomes[] = {"Done", "Failed", "Cancelled", "CancelPressedInItsRescan"};
        cases.push_back(
            {std::string(action.name) + (where == Where::shown ? "Shown" : "OtherSelected") + outcomes[int(outcome)],
             &action, where, outcome});
    };
    // Every outcome where it is shown; with another project selected, what
    // ends differently in the routine (done, failed, cancelled).
    for (const EndAction *action : {&kPullRebase, &kStashSave, &kStashPop, &kCommit, &kRevert, &kSwitch, &kDrop}) {
        for (Outcome outcome : {Outcome::done, Outcome::failed, Outcome::cancelled, Outcome::cancel_in_rescan})
            add(*action, Where::shown, outcome);
        for (Outcome outcome : {Outcome::done, Outcome::failed, Outcome::cancelled})
            add(*action, Where::other, outcome);
    }
    add(kPullRebase, Where::other, Outcome::cancel_in_rescan);
    for (Where where : {Where::shown, Where::other})
        for (Outcome outcome : {Outcome::done, Outcome::failed})
            add(kPullMerge, where, outcome);
    for (Where where : {Where::shown, Where::other})
        add(kSilentPull, where, Outcome::cancelled);
    // A new repository: Pull, Stash Save and Stash Pop are off there, a
    // switch has no branch to go to, a rebase no commit.
    for (const EndAction *action : {&kNewRepoCommit, &kNewRepoRevert})
        for (Where where : {Where::shown, Where::other})
            add(*action, where, Outcome::done);
    add(kNewRepoCommit, Where::shown, Outcome::failed);
    return cases;
}

TEST_P(GitOperationEnd, ItEndsThenItsProjectIsRescannedOnceThenItsDialog) {
    const EndCase &c = GetParam();
    const EndAction &a = *c.action;
    const bool fail = c.outcome == Outcome::failed;
    (this->*a.prepare)(fail);
    if (HasFatalFailure())
        return;
    openMain();
    if (HasFatalFailure())
        return;
    if (a.ready)
        (this->*a.ready)();
    if (HasFatalFailure())
        return;
    idle();
    logged->records.clear();
    const bool hold = a.held && (c.where == Where::other || c.outcome == Outcome::cancelled);
    if (hold)
        armOperation(a.held);
    arm(S("rescan"));
    scans = project->scansPublished();

    (this->*a.start)();
    if (HasFatalFailure())
        return;
    if (!a.held || hold) {
        // Held: in git, or by a server that stops answering.
        if (a.held)
            ASSERT_TRUE(ksWaitFor([&] { return held("op") > 0; })) << "git was not held";
        else
            ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() > 0; })) << "the server was not asked";
        EXPECT_TRUE(ksScmOperationRuns(wc));
        if (c.where == Where::other)
            // The worker runs git: the other project's scan follows it.
            window->tree_view->setCurrentIndex(window->tree_sortfilter->mapFromSource(rowOf(S("other"))));
        if (c.outcome == Outcome::cancelled)
            window->status_cancel->click();
        else
            release("op");
    }

    const QString what = S(a.what);
    const bool done = c.outcome == Outcome::done || c.outcome == Outcome::cancel_in_rescan;
    const auto expectLastLine = [&](const char *when) {
        SCOPED_TRACE(when);
        const QString last = lastLine();
        if (c.outcome == Outcome::cancelled) {
            EXPECT_EQ(last, S("Cancelled: ") + what);
        } else if (done) {
            EXPECT_TRUE(last.contains(S(a.done_line))) << s(last);
            EXPECT_EQ(cancelledLines(), QStringList());
        } else {
            // What git or the program said of the refusal, as a warning or
            // an error.
            EXPECT_GE(lastLevel(), int(KsLogLevel::Warning)) << s(last);
            EXPECT_TRUE(last.contains(S(a.failed_line))) << s(last);
            EXPECT_EQ(cancelledLines(), QStringList());
        }
    };
    {
        ASSERT_TRUE(ksWaitFor([&] { return held("rescan") > 0; })) << "no rescan's git status ran";
        // The operation has ended, its last line written, no dialog yet.
        EXPECT_FALSE(ksScmOperationRuns(wc)) << "the rescan runs inside the operation";
        EXPECT_FALSE(window->status_cancel->isVisible());
        EXPECT_FALSE(window->status_operation->isVisible());
        // A failure may be reported after the rescan, as a dialog is.
        if (!fail)
            expectLastLine("when the rescan starts");
        EXPECT_EQ(outcome_dialogs, QStringList());
        if (commit_window) {
            EXPECT_FALSE(commit_window->feedback->isVisible());
        }
        if (c.outcome == Outcome::cancel_in_rescan) {
            window->status_cancel->click();
            QTest::keyClick(window, Qt::Key_Escape);
        }
        release("rescan");
    }
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
    idle();

    EXPECT_EQ((this->*a.landed)(), done);
    expectLastLine("at the end");
    EXPECT_EQ(project->scansPublished() - scans, 1u);
    for (quint64 seen : scans_at_dialog)
        EXPECT_EQ(seen, 1u) << "a dialog came before the rescan";
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), expectedFolders());
    if (c.where == Where::other) {
        EXPECT_EQ(tableShows(), S("other:."));
        select(S("wc"));
    }
    EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows());
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), expectedFolders());
    if (commit_window && app->hasSingleton(GitMainWindowActions::commit_key) && fail) {
        EXPECT_TRUE(commit_window->feedback->isVisible());
        EXPECT_EQ(commit_window->feedback->text(), S("reformatted"));
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, GitOperationEnd, testing::ValuesIn(endCases()),
                         [](const testing::TestParamInfo<EndCase> &info) { return info.param.name; });

class GitOperationEndElsewhere : public GitOperationEnd {
protected:
    // An origin the settings dialog takes as it is: no write of it.
    void originForSettings() {
        const QString url = S("https://127.0.0.1:9/wc.git");
        int rc = 0;
        repos.git(wc, L({"remote", "set-url", "origin"}) << url, &rc);
        if (rc != 0)
            repos.git(wc, L({"remote", "add", "origin"}) << url);
    }
    // Project › Settings… of the selected project, "git pull --rebase"
    // turned over, OK: the project is added again as a new object.
    void changeSettings() {
        const auto fixture_other = answers.other;
        answers.other = [fixture_other](QDialog &dialog) -> std::optional<int> {
            auto *settings = dynamic_cast<GitProjectSettingsDialog *>(&dialog);
            if (!settings)
                return fixture_other(dialog);
            settings->config_local_pull_rebase->setChecked(!settings->config_local_pull_rebase->isChecked());
            EXPECT_TRUE(settings->ok_button->isEnabled());
            return int(QDialog::Accepted);
        };
        press("&Project", "Settings…");
        ASSERT_TRUE(ksWaitFor([&] { return window->table_view->selectedScmProject() != project; }));
        idle();
        answers.other = fixture_other;
    }
    // Project › Delete of the selected project, answered Yes.
    void deleteSelected() {
        answers.question = [](const QString &text) { return text.startsWith(S("Are you sure you wish to delete")); };
        press("&Project", "Delete");
        ASSERT_TRUE(ksWaitFor([&] { return !window->tree_model->indexFromFavorite(wc, S(".")).isValid(); }));
        answers.question = nullptr;
    }
};

// Commit… open, or a history window, before the project's settings change:
// the end rescans the project the tree holds now, once, and the table is
// what git says; the object the windows hold is not scanned. A project
// removed while git is held is not scanned at all, whether the routine
// ends its operation or the operation's destructor does.
TEST_P(GitOperationEndElsewhere, TheEndRescansTheProjectTheTreeHoldsAtItsPath) {
    const EndCase &c = GetParam();
    const EndAction &a = *c.action;
    const bool removed = c.elsewhere == Elsewhere::removed;
    (this->*a.prepare)(false);
    if (HasFatalFailure())
        return;
    originForSettings();
    openMain();
    if (HasFatalFailure())
        return;
    if (a.ready)
        (this->*a.ready)();
    if (HasFatalFailure())
        return;
    idle();
    const ScmProjectPtr before = project;
    if (removed) {
        armOperation(a.held);
    } else {
        changeSettings();
        if (HasFatalFailure())
            return;
    }
    const ScmProjectPtr now = removed ? nullptr : window->table_view->selectedScmProject();
    const quint64 before_scans = before->scansPublished();
    const quint64 now_scans = now ? now->scansPublished() : 0;
    logged->records.clear();

    (this->*a.start)();
    if (HasFatalFailure())
        return;
    if (removed) {
        ASSERT_TRUE(ksWaitFor([&] { return held("op") > 0; })) << "git was not held";
        deleteSelected();
        if (HasFatalFailure())
            return;
        release("op");
    }
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
    idle();

    EXPECT_TRUE((this->*a.landed)());
    EXPECT_EQ(before->scansPublished(), before_scans) << "the object the windows hold was scanned";
    if (removed) {
        EXPECT_FALSE(window->tree_model->indexFromFavorite(wc, S(".")).isValid());
        EXPECT_EQ(tableShows(), S("other:."));
        return;
    }
    ASSERT_EQ(window->table_view->selectedScmProject(), now);
    EXPECT_EQ(now->scansPublished() - now_scans, 1u);
    EXPECT_EQ(tableShows(), S("wc:."));
    EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows());
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), expectedFolders());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Actions, GitOperationEndElsewhere, testing::Values(
    EndCase{"CommitAfterTheSettingsChanged", &kCommit, Where::shown, Outcome::done, Elsewhere::settings_changed},
    EndCase{"CommitInANewRepositoryAfterTheSettingsChanged", &kNewRepoCommit, Where::shown, Outcome::done,
            Elsewhere::settings_changed},
    EndCase{"HistoryDropAfterTheSettingsChanged", &kDrop, Where::shown, Outcome::done, Elsewhere::settings_changed},
    // The routine ends the commit's operation; the revert's routine stops
    // at its project gone and leaves the end to the operation's destructor.
    EndCase{"CommitOfAProjectRemovedWhileItRuns", &kCommit, Where::shown, Outcome::done, Elsewhere::removed},
    EndCase{"RevertOfAProjectRemovedWhileItRuns", &kRevert, Where::shown, Outcome::done, Elsewhere::removed}),
    [](const testing::TestParamInfo<EndCase> &info) { return info.param.name; });
// clang-format on

}  // namespace
