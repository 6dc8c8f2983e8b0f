// The end of every Subversion action that changes a working copy, through
// the main window: whether it was done, failed or cancelled, and whether its
// project is shown or another one was selected while it ran, the window then
// shows what svn says (the tree's folders, the table's rows and letters),
// its project was scanned exactly once for it, the log's last line tells
// what happened, and a dialog about the outcome comes after the rescan.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_shown_state.h"
#include "tests/support/ks_silent_proxy.h"
#include "tests/support/ks_test_util.h"

#include "svn/ks_svn_lock_dialogs.h"
#include "svn/ks_svn_login_dialog.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_common_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <map>
#include <memory>
#include <mutex>
#include <ostream>

namespace {

using namespace ks_svn_window_test;

enum class Act { update, check_in, cleanup, new_folder, revert, remove, resolve, lock, property };
// What the working copy starts from: a.txt, b.txt and sub/c.txt at r3, the
// same with a change of a.txt, or with a.txt in conflict after an update, or
// a repository with no commit yet.
enum class Start { base, changed, conflicted, new_repository };
enum class Where { shown, other };
// What holds the action while it runs: nothing, a job before it on the
// worker, the server gone silent, or a job on the worker between the
// action's end and its rescan (Esc is pressed while it waits).
enum class Hold { none, worker, server, rescan };
enum class End { done, failed, cancelled };

struct EndCase {
    const char *name;
    Act act;
    Start start;
    Where where;
    Hold hold;
    End end;
    // The log's last line, and the header the action's lines follow.
    const char *last;
    const char *header;
    // A path of the working copy afterwards: its svn status letters, and
    // whether it is on disk.
    const char *path;
    const char *status;
    bool exists;
    // The dialog that reports the outcome, as "title|text".
    const char *box = nullptr;
};

// At each line logged: the scans of a project published by then, and for a
// line of the GUI thread the status bar's action (a rescan names itself
// there as it starts).
class StateAtEachLine : public KsLogHandler {
public:
    struct Seen {
        quint64 scans;
        QString status;
    };
    StateAtEachLine(SvnProjectPtr project, QPointer<QLabel> status)
        : m_project(std::move(project)), m_status(std::move(status)) {}
    std::vector<Seen> taken() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

protected:
    void emitRecord(const KsLogRecord &) override {
        QString status;
        if (QThread::currentThread() == qApp->thread() && m_status)
            status = m_status->text();
        std::lock_guard lock(m_mutex);
        m_seen.push_back({m_project->scansPublished(), status});
    }

private:
    SvnProjectPtr m_project;
    QPointer<QLabel> m_status;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// The case's name, not its bytes, when a case fails.
void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

class SvnOperationEnd : public SvnMainWindow, public ::testing::WithParamInterface<EndCase> {
protected:
    void TearDown() override {
        for (const auto &gate : gates)
            gate->open();
        if (at_each_line)
            app->log->removeHandler(at_each_line.get());
        SvnMainWindow::TearDown();
        proxy.reset();
        server.reset();
    }

    // The served working copy as project svnp, a file:// one of the same
    // repository as svnq, and a third one for changes made elsewhere.
    void prepare(const EndCase &c) {
        if (c.start != Start::new_repository) {
            repo.commitFile(S("a.txt"), "a\n", S("r1"));
            repo.commitFile(S("b.txt"), "b\n", S("r2"));
            repo.commitFile(S("sub/c.txt"), "c\n", S("r3"));
        }
        server = std::make_unique<ks_test::SvnServeFixture>(repo, ks_test::SvnServeFixture::Access::anonymous);
        ASSERT_TRUE(server->running());
        proxy = std::make_unique<ks_test::SilentProxy>(server->port());
        ASSERT_NE(proxy->port(), 0);
        served = repo.root() + S("/served");
        repo.svn({S("checkout"), QStringLiteral("svn://127.0.0.1:%1/repo").arg(proxy->port()), served}, repo.root());
        other = repo.checkoutAnother(S("other"));
        elsewhere = repo.checkoutAnother(S("elsewhere"));
        if (c.start == Start::conflicted) {
            write(elsewhere, S("a.txt"), "a theirs\n");
            repo.svn({S("commit"), S("-m"), S("theirs")}, elsewhere);
            write(served, S("a.txt"), "a mine\n");
            repo.svn({S("update")}, served);
            ASSERT_EQ(svnStatus(S("a.txt"), served), S("C"));
        }
        if (c.start == Start::changed)
            write(served, S("a.txt"), "a mine\n");
        app->prefs->addProject(std::make_shared<Project>(S("svnq"), S("svn"), other, std::nullopt));
        record = std::make_shared<Project>(S("svnp"), S("svn"), served, std::nullopt);
        app->prefs->addProject(record);
        open();
        saved_top = app->top_window;
        saved_top_set = true;
        app->top_window = window;
        window->table_view->setShowControlledAndNotChangedFiles(true);
        select(S("svnp"));
        idle();
        ops = project();
        ASSERT_TRUE(ops);
        at_each_line = std::make_shared<StateAtEachLine>(ops, window->status_action);
        app->log->addHandler(at_each_line);
        answer = [this, c](QDialog &dialog) { return answerDialog(c, dialog); };
        ksSvnWindows().commit_window = [this](KsScmApp *, std::shared_ptr<SvnProject> p) -> KsSvnCommitWindow * {
            commit = std::make_unique<FakeCommitWindow>();
            commit->svn_project = std::move(p);
            return commit.get();
        };
        ksSvnWindows().properties_dialog = [this, c](KsScmApp *, QWidget *, const QString &,
                                                     const QMap<QString, QByteArray> &, bool) {
            // The change waits for the worker once the dialog is answered.
            if (dialog_gate)
                app->backgroundWork()->runInBackground([gate = dialog_gate] { gate->wait(); });
            ++properties_asked;
            const bool refused = c.end == End::failed;
            return std::optional<std::vector<KsSvnPropertyChange>>(std::vector<KsSvnPropertyChange>{
                {true, refused ? S("svn:eol-style") : S("ks:mark"), refused ? "sideways" : "held"}});
        };
    }

    int answerDialog(const EndCase &c, QDialog &dialog) {
        if (auto *login = qobject_cast<KsSvnGetLoginDialog *>(&dialog)) {
            login->username->setText(S("alice"));
            login->password->setText(S("right-password"));
            return int(QDialog::Accepted);
        }
        if (auto *lock = dynamic_cast<KsLockFileDialog *>(&dialog)) {
            lock->message->setPlainText(S("mine"));
            return int(QDialog::Accepted);
        }
        if (auto *mkdir = dynamic_cast<KsNewFolderDialog *>(&dialog)) {
            mkdir->name->setText(c.end == End::failed ? S("odir") : S("ndir"));
            return int(QDialog::Accepted);
        }
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        if (!box) {
            ADD_FAILURE() << "an unexpected dialog: " << dialog.metaObject()->className();
            return int(QDialog::Rejected);
        }
        if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
            yes->click();
            return box->result();
        }
        // What the window shows while the outcome's dialog is up.
        boxes << box->windowTitle() + u'|' + box->text();
        scans_at_box = ops->scansPublished() - scans;
        rows_at_box = ks_test::shownFileRows(*window->table_view->table_model);
        return int(QMessageBox::Close);
    }

    static void write(const QString &wc, const QString &path, const QByteArray &content) {
        const QString full = wc + u'/' + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void commitElsewhere(const char *message) { repo.svn({S("commit"), S("-m"), S(message)}, elsewhere); }

    // Sets the working copies up for the action; gives what starts it.
    std::function<void()> arrange(const EndCase &c) {
        const auto entry = [this](const char *menu, const char *text) {
            return [this, menu, text] {
                QAction *action = menuEntry(S(menu), S(text));
                ASSERT_NE(action, nullptr) << text;
                ASSERT_TRUE(ksWaitFor([&] { return action->isEnabled(); })) << text;
                action->trigger();
            };
        };
        // The focus first: the selection's enabler pass then reads the tree.
        const auto onTree = [this] {
            window->setFocusIsIn(S("tree"));
            if (rowOf(S("svnp"), S("sub")).isValid())
                select(S("svnp"), S("sub"));
            select(S("svnp"));
        };
        const auto onRow = [this](const char *name) {
            select(S("svnp"));
            selectRows({S(name)});
        };
        switch (c.act) {
        case Act::update:
            // From elsewhere: a new folder, and a change of a.txt.
            write(elsewhere, S("ndir/n.txt"), "n\n");
            repo.svn({S("add"), S("ndir")}, elsewhere);
            // Against a local change of the same line, a conflict.
            if (c.start != Start::new_repository)
                write(elsewhere, S("a.txt"), "a theirs\n");
            commitElsewhere("theirs");
            onTree();
            return entry("&Svn Actions", "Update");
        case Act::check_in: {
            QStringList included;
            if (c.start == Start::new_repository) {
                write(served, S("ndir/n.txt"), "n\n");
                repo.svn({S("add"), S("ndir")}, served);
                included = {S("ndir"), S("ndir/n.txt")};
            } else {
                write(served, S("a.txt"), "a mine\n");
                repo.svn({S("delete"), S("sub")}, served);
                included = {S("a.txt"), S("sub")};
                if (c.end == End::failed) {
                    // Out of date: a.txt changed elsewhere meanwhile.
                    write(elsewhere, S("a.txt"), "a theirs\n");
                    commitElsewhere("theirs");
                }
            }
            // Check in is offered for what the last scan saw changed.
            EXPECT_TRUE(run([this] { return window->updateTableView_Bg(std::nullopt); }));
            onTree();
            entry("&Svn Actions", "Checkin\u2026")();
            EXPECT_TRUE(ksWaitFor([&] { return commit && commit->shown == 1; }));
            idle();
            if (!commit)
                return [] {};
            commit->message = S("mine");
            commit->included = std::set<QString>(included.begin(), included.end());
            return [this] { commit->commitAccepted(); };
        }
        case Act::cleanup:
            onTree();
            return entry("&Svn Actions", "Cleanup");
        case Act::new_folder:
            onTree();
            return entry("&Svn Actions", "New Folder\u2026");
        case Act::revert:
            write(served, S("a.txt"), "a mine\n");
            onRow("a.txt");
            return entry("&Svn Actions", "Revert\u2026");
        case Act::remove:
            if (c.end == End::failed) {
                // A change of its own: svn keeps the file.
                write(served, S("a.txt"), "a mine\n");
                onRow("a.txt");
            } else {
                onRow("b.txt");
            }
            return entry("&Svn Actions", "Delete\u2026");
        case Act::resolve:
            onRow("a.txt");
            return entry("&Svn Actions", "Resolve Conflict\u2026");
        case Act::lock:
            if (c.end == End::failed)
                repo.svn({S("lock"), S("--username"), S("bob"), S("-m"), S("theirs"), S("a.txt")}, elsewhere);
            onRow("a.txt");
            return entry("&Svn Actions", "Lock\u2026");
        case Act::property:
            onRow("a.txt");
            window->setFocusIsIn(S("table"));
            return entry("&Svn Information", "Properties");
        }
        return [] {};
    }

    // An action with an operation shows in the status bar while it runs.
    static bool hasOperation(Act act) { return act != Act::revert && act != Act::remove && act != Act::resolve; }

    std::shared_ptr<ks_test::Gate> newGate() {
        gates.push_back(std::make_shared<ks_test::Gate>());
        return gates.back();
    }
    // Holds the worker from now on; the properties' change waits from its
    // dialog's answer instead.
    std::shared_ptr<ks_test::Gate> holdWorker(const EndCase &c) {
        auto gate = newGate();
        if (c.act == Act::property)
            dialog_gate = gate;
        else
            app->backgroundWork()->runInBackground([gate] { gate->wait(); });
        return gate;
    }
    bool running() const { return ksScmOperationRuns(served); }
    // Another project selected as a click does, while the worker may be
    // held: its table follows once its scan is through.
    void selectWhileHeld(const QString &name) {
        const QModelIndex index = rowOf(name);
        ASSERT_TRUE(index.isValid());
        window->tree_view->setCurrentIndex(window->tree_sortfilter->mapFromSource(index));
        ASSERT_TRUE(ksWaitFor([&] { return selected() == name + S(":."); }));
    }

    // svn status -v of a working copy as path -> its line, the root left out.
    std::map<QString, QString> svnStatusAll(const QString &wc) const {
        std::map<QString, QString> out;
        const QString text = QString::fromUtf8(repo.svn({S("status"), S("-v")}, wc));
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
            // The counts of conflicts come last.
            if (line.startsWith(S("Summary of conflicts")))
                break;
            const QString path = line.split(u' ', Qt::SkipEmptyParts).last();
            if (path != u".")
                out[path] = line;
        }
        return out;
    }
    // The code the table shows for a line of svn status: its six columns
    // of flags, a blank letter beside another one shown as "_".
    static QString codeOf(const QString &line) {
        QString code = line.left(6);
        if (code[0] == u' ' && code[1] != u' ')
            code[0] = u'_';
        if ((code[3] == u'+' || code[4] == u'S') && code[1] == u' ')
            code[1] = u'_';
        return code.trimmed();
    }
    // The rows of the root as ks_test::shownFileRows gives them; a folder
    // svn has deleted from the disk is known by its children.
    QStringList expectedRows(const QString &wc) const {
        const std::map<QString, QString> all = svnStatusAll(wc);
        QStringList out;
        // A folder not on disk (deleted, missing) is a row, as svn lists it.
        for (const auto &[path, line] : all) {
            if (path.contains(u'/') || QFileInfo(wc + u'/' + path).isDir())
                continue;
            out << (line[0] == u'?' ? S("?") : S("|") + codeOf(line)) + u' ' + path;
        }
        out.sort();
        return out;
    }
    QStringList expectedFolders(const QString &wc) const {
        QStringList paths;
        for (const auto &[path, line] : svnStatusAll(wc)) {
            // Nothing below a folder that is not on disk is shown.
            const qsizetype slash = path.lastIndexOf(u'/');
            if (slash > 0 && !QFileInfo(wc + u'/' + path.left(slash)).isDir())
                continue;
            paths << path + (QFileInfo(wc + u'/' + path).isDir() ? S("/.") : QString());
        }
        return ks_test::foldersOf(paths);
    }
    int countCancelled() const {
        int n = 0;
        for (const auto &[level, text] : logged->records)
            n += text.startsWith(S("Cancelled: "));
        return n;
    }

    std::unique_ptr<ks_test::SvnServeFixture> server;
    std::unique_ptr<ks_test::SilentProxy> proxy;
    QString served, other, elsewhere;
    SvnProjectPtr ops;
    std::unique_ptr<FakeCommitWindow> commit;
    std::vector<std::shared_ptr<ks_test::Gate>> gates;
    std::shared_ptr<ks_test::Gate> dialog_gate;
    int properties_asked = 0;
    std::shared_ptr<StateAtEachLine> at_each_line;
    quint64 scans = 0;
    QStringList boxes;
    quint64 scans_at_box = 0;
    QStringList rows_at_box;
};

TEST_P(SvnOperationEnd, TheWindowShowsWhatSvnSaysOnceTheActionHasEnded) {
    const EndCase &c = GetParam();
    prepare(c);
    if (HasFatalFailure())
        return;
    const std::function<void()> start = arrange(c);
    if (HasFatalFailure())
        return;
    // Changed outside since the last scan: only a true rescan shows it.
    write(served, S("outside.txt"), "new\n");
    write(served, S("odir/o.txt"), "o\n");

    logged->records.clear();
    at_each_line->clear();
    scans = ops->scansPublished();
    std::shared_ptr<ks_test::Gate> before, between;
    switch (c.hold) {
    case Hold::none:
        break;
    case Hold::worker:
    case Hold::rescan:
        before = holdWorker(c);
        break;
    case Hold::server:
        proxy->goSilent();
        break;
    }
    start();
    if (HasFatalFailure())
        return;
    switch (c.hold) {
    case Hold::none:
        break;
    case Hold::worker:
    case Hold::rescan:
        // The properties' change starts once its dialog is answered.
        if (c.act == Act::property) {
            ASSERT_TRUE(ksWaitFor([&] { return properties_asked == 1; }));
        }
        if (hasOperation(c.act)) {
            ASSERT_TRUE(ksWaitFor([&] { return running(); })) << "the action did not start";
        }
        break;
    case Hold::server:
        ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; })) << s(errors().join(u'\n'));
        break;
    }
    if (c.where == Where::other) {
        selectWhileHeld(S("svnq"));
        if (HasFatalFailure())
            return;
    }
    if (c.end == End::cancelled) {
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
        window->status_cancel->click();
    }
    // A connection the server held is closed: the request fails.
    if (c.end == End::failed && c.hold == Hold::server)
        proxy->forwardAgain();
    if (c.hold == Hold::rescan) {
        // The action's rescan waits behind this job; Esc then has nothing
        // left to cancel.
        between = newGate();
        app->backgroundWork()->runInBackground([between] { between->wait(); });
        before->open();
        ASSERT_TRUE(ksWaitFor([&] { return !running(); })) << "the action did not end";
        EXPECT_FALSE(window->status_cancel->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        between->open();
    }
    if (before)
        before->open();
    ASSERT_TRUE(ksWaitFor([&] { return !running(); })) << "the action did not end";
    idle();
    if (c.where == Where::other) {
        ASSERT_TRUE(ksWaitFor([&] { return tableShows() == S("svnq:."); }));
        idle();
    }

    for (const auto &[level, message] : logged->records)
        EXPECT_FALSE(message.contains(S("Traceback"))) << s(message);
    // What svn has now, as the window shows it.
    EXPECT_EQ(svnStatus(S(c.path), served), S(c.status));
    EXPECT_EQ(QFileInfo::exists(served + u'/' + S(c.path)), c.exists);
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("svnp"))), expectedFolders(served));
    if (c.where == Where::shown) {
        EXPECT_EQ(tableShows(), S("svnp:."));
        EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows(served));
    } else {
        EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows(other));
    }
    EXPECT_EQ(ops->scansPublished() - scans, 1u);

    // The log's last line tells the outcome, written before the rescan;
    // the action's lines come under its own header.
    ASSERT_FALSE(logged->records.empty());
    const QString uuid = QString::fromUtf8(ks_test::runOrFail(S("svnlook"), {S("uuid"), repo.repoPath()})).trimmed();
    EXPECT_EQ(logged->records.back().second, S(c.last).replace(S("{wc}"), served).replace(S("{uuid}"), uuid));
    EXPECT_EQ(countCancelled(), c.end == End::cancelled ? 1 : 0);
    const std::vector<StateAtEachLine::Seen> at_line = at_each_line->taken();
    ASSERT_FALSE(at_line.empty());
    EXPECT_EQ(at_line.back().scans, scans) << "the last line came after the rescan";
    EXPECT_NE(at_line.back().status, S("Update status of svnp")) << "the last line came once the rescan had begun";
    if (c.header) {
        EXPECT_EQ(logged->records.front().second, S(c.header));
    }

    // The dialog about the outcome came once the window showed it.
    if (c.box) {
        EXPECT_EQ(boxes, QStringList{S(c.box)});
        EXPECT_EQ(scans_at_box, 1u);
        if (c.where == Where::shown) {
            EXPECT_EQ(rows_at_box, expectedRows(served));
        }
    } else {
        EXPECT_TRUE(boxes.isEmpty()) << s(boxes.join(u'\n'));
    }
}

const char *const update = "Update svnp";
const char *const check_in = "Check in svnp";
const char *const resolving = "Resolving a.txt\u2026 ";

INSTANTIATE_TEST_SUITE_P(
    Actions, SvnOperationEnd,
    ::testing::Values(
        // Update brings a.txt's change and the new folder ndir.
        EndCase{"UpdateDone", Act::update, Start::base, Where::shown, Hold::none, End::done,
                "Updated svnp:. to revision 4, 3 new updates", update, "ndir", "", true},
        EndCase{"UpdateDoneWhileAnotherIsSelected", Act::update, Start::base, Where::other, Hold::worker, End::done,
                "Updated svnp:. to revision 4, 3 new updates", update, "ndir", "", true},
        EndCase{"UpdateOfANewRepository", Act::update, Start::new_repository, Where::shown, Hold::none, End::done,
                "Updated svnp:. to revision 1, 2 new updates", update, "ndir", "", true},
        EndCase{"UpdateWithAConflict", Act::update, Start::changed, Where::shown, Hold::none, End::done,
                "Updated svnp:. to revision 4, 3 new updates", update, "a.txt", "C", true,
                "Warning|1 file is in conflict"},
        EndCase{"UpdateFailedAsTheServerDroppedIt", Act::update, Start::base, Where::shown, Hold::server, End::failed,
                "Network connection closed unexpectedly", update, "ndir", "", false},
        EndCase{"UpdateFailedWhileAnotherIsSelected", Act::update, Start::base, Where::other, Hold::server, End::failed,
                "Network connection closed unexpectedly", update, "ndir", "", false},
        EndCase{"UpdateCancelled", Act::update, Start::base, Where::shown, Hold::server, End::cancelled,
                "Cancelled: Update svnp", update, "ndir", "", false},
        EndCase{"UpdateCancelledWhileAnotherIsSelected", Act::update, Start::base, Where::other, Hold::server,
                End::cancelled, "Cancelled: Update svnp", update, "ndir", "", false},
        EndCase{"UpdateWithEscWhileItsRescanWaits", Act::update, Start::base, Where::shown, Hold::rescan, End::done,
                "Updated svnp:. to revision 4, 3 new updates", update, "ndir", "", true},

        // Check in of a.txt's change and of the folder sub deleted.
        EndCase{"CheckInDone", Act::check_in, Start::base, Where::shown, Hold::none, End::done,
                "Committed \"mine\" as r4", check_in, "sub", "", false},
        EndCase{"CheckInDoneWhileAnotherIsSelected", Act::check_in, Start::base, Where::other, Hold::worker, End::done,
                "Committed \"mine\" as r4", check_in, "sub", "", false},
        EndCase{"CheckInOfANewRepository", Act::check_in, Start::new_repository, Where::shown, Hold::none, End::done,
                "Committed \"mine\" as r1", check_in, "ndir/n.txt", "", true},
        EndCase{"CheckInRefusedOutOfDate", Act::check_in, Start::base, Where::shown, Hold::none, End::failed,
                "File '/a.txt' is out of date", check_in, "a.txt", "M", true},
        EndCase{"CheckInRefusedWhileAnotherIsSelected", Act::check_in, Start::base, Where::other, Hold::worker,
                End::failed, "File '/a.txt' is out of date", check_in, "a.txt", "M", true},
        EndCase{"CheckInCancelled", Act::check_in, Start::base, Where::shown, Hold::server, End::cancelled,
                "Cancelled: Check in svnp", check_in, "a.txt", "M", true},
        EndCase{"CheckInCancelledWhileAnotherIsSelected", Act::check_in, Start::base, Where::other, Hold::server,
                End::cancelled, "Cancelled: Check in svnp", check_in, "a.txt", "M", true},
        EndCase{"CheckInWithEscWhileItsRescanWaits", Act::check_in, Start::base, Where::shown, Hold::rescan, End::done,
                "Committed \"mine\" as r4", check_in, "sub", "", false},

        EndCase{"CleanupDone", Act::cleanup, Start::base, Where::shown, Hold::none, End::done,
                "Cleanup finished for svnp", nullptr, "odir", "?", true},
        EndCase{"CleanupOfANewRepository", Act::cleanup, Start::new_repository, Where::shown, Hold::none, End::done,
                "Cleanup finished for svnp", nullptr, "odir", "?", true},
        EndCase{"CleanupDoneWhileAnotherIsSelected", Act::cleanup, Start::base, Where::other, Hold::worker, End::done,
                "Cleanup finished for svnp", nullptr, "odir", "?", true},
        EndCase{"CleanupCancelled", Act::cleanup, Start::base, Where::shown, Hold::worker, End::cancelled,
                "Cancelled: Cleanup svnp", nullptr, "odir", "?", true},
        EndCase{"CleanupCancelledWhileAnotherIsSelected", Act::cleanup, Start::base, Where::other, Hold::worker,
                End::cancelled, "Cancelled: Cleanup svnp", nullptr, "odir", "?", true},
        EndCase{"CleanupWithEscWhileItsRescanWaits", Act::cleanup, Start::base, Where::shown, Hold::rescan, End::done,
                "Cleanup finished for svnp", nullptr, "odir", "?", true},

        // New Folder ndir in the root; odir is there already.
        EndCase{"NewFolderDone", Act::new_folder, Start::base, Where::shown, Hold::none, End::done, "A   {wc}/ndir",
                nullptr, "ndir", "A", true},
        EndCase{"NewFolderInANewRepository", Act::new_folder, Start::new_repository, Where::shown, Hold::none,
                End::done, "A   {wc}/ndir", nullptr, "ndir", "A", true},
        EndCase{"NewFolderDoneWhileAnotherIsSelected", Act::new_folder, Start::base, Where::other, Hold::worker,
                End::done, "A   {wc}/ndir", nullptr, "ndir", "A", true},
        EndCase{"NewFolderFailed", Act::new_folder, Start::base, Where::shown, Hold::none, End::failed,
                "Can't create directory '{wc}/odir': File exists", nullptr, "odir", "?", true},
        EndCase{"NewFolderCancelled", Act::new_folder, Start::base, Where::shown, Hold::worker, End::cancelled,
                "Cancelled: New folder in .", nullptr, "ndir", "", false},
        EndCase{"NewFolderCancelledWhileAnotherIsSelected", Act::new_folder, Start::base, Where::other, Hold::worker,
                End::cancelled, "Cancelled: New folder in .", nullptr, "ndir", "", false},
        EndCase{"NewFolderWithEscWhileItsRescanWaits", Act::new_folder, Start::base, Where::shown, Hold::rescan,
                End::done, "A   {wc}/ndir", nullptr, "ndir", "A", true},

        // The file actions have no Cancel.
        EndCase{"RevertDone", Act::revert, Start::base, Where::shown, Hold::none, End::done, "A   {wc}/a.txt", nullptr,
                "a.txt", "", true},
        EndCase{"RevertDoneWhileAnotherIsSelected", Act::revert, Start::base, Where::other, Hold::worker, End::done,
                "A   {wc}/a.txt", nullptr, "a.txt", "", true},
        EndCase{"DeleteDone", Act::remove, Start::base, Where::shown, Hold::none, End::done, "A   {wc}/b.txt", nullptr,
                "b.txt", "D", false},
        EndCase{"DeleteDoneWhileAnotherIsSelected", Act::remove, Start::base, Where::other, Hold::worker, End::done,
                "A   {wc}/b.txt", nullptr, "b.txt", "D", false},
        EndCase{"DeleteRefusedOverALocalChange", Act::remove, Start::base, Where::shown, Hold::none, End::failed,
                "'{wc}/a.txt' has local modifications -- commit or revert them first", nullptr, "a.txt", "M", true},
        EndCase{"ResolveConflictDone", Act::resolve, Start::conflicted, Where::shown, Hold::none, End::done,
                "A   {wc}/a.txt", resolving, "a.txt", "M", true},
        EndCase{"ResolveConflictDoneWhileAnotherIsSelected", Act::resolve, Start::conflicted, Where::other,
                Hold::worker, End::done, "A   {wc}/a.txt", resolving, "a.txt", "M", true},

        EndCase{"LockDone", Act::lock, Start::base, Where::shown, Hold::none, End::done, "Locking a.txt\u2026 ",
                "Locking a.txt\u2026 ", "a.txt", "K", true},
        EndCase{"LockDoneWhileAnotherIsSelected", Act::lock, Start::base, Where::other, Hold::worker, End::done,
                "Locking a.txt\u2026 ", "Locking a.txt\u2026 ", "a.txt", "K", true},
        EndCase{"LockRefusedAsBobHasIt", Act::lock, Start::base, Where::shown, Hold::none, End::failed,
                "Path '/a.txt' is already locked by user 'bob' in filesystem '{uuid}'", "Locking a.txt\u2026 ", "a.txt",
                "", true},
        EndCase{"LockCancelled", Act::lock, Start::base, Where::shown, Hold::server, End::cancelled,
                "Cancelled: Locking a.txt\u2026", "Locking a.txt\u2026 ", "a.txt", "", true},
        EndCase{"LockCancelledWhileAnotherIsSelected", Act::lock, Start::base, Where::other, Hold::server,
                End::cancelled, "Cancelled: Locking a.txt\u2026", "Locking a.txt\u2026 ", "a.txt", "", true},
        EndCase{"LockWithEscWhileItsRescanWaits", Act::lock, Start::base, Where::shown, Hold::rescan, End::done,
                "Locking a.txt\u2026 ", "Locking a.txt\u2026 ", "a.txt", "K", true},

        EndCase{"PropertySet", Act::property, Start::base, Where::shown, Hold::none, End::done, "A   {wc}/a.txt",
                nullptr, "a.txt", "M", true},
        EndCase{"PropertySetWhileAnotherIsSelected", Act::property, Start::base, Where::other, Hold::worker, End::done,
                "A   {wc}/a.txt", nullptr, "a.txt", "M", true},
        EndCase{"PropertyRefused", Act::property, Start::base, Where::shown, Hold::none, End::failed,
                "Unrecognized line ending style 'sideways' for '{wc}/a.txt'", nullptr, "a.txt", "", true,
                "Properties|Some property changes of a.txt were refused"},
        EndCase{"PropertyChangeCancelled", Act::property, Start::base, Where::shown, Hold::worker, End::cancelled,
                "Cancelled: Properties svnp", nullptr, "a.txt", "", true},
        EndCase{"PropertyChangeCancelledWhileAnotherIsSelected", Act::property, Start::base, Where::other, Hold::worker,
                End::cancelled, "Cancelled: Properties svnp", nullptr, "a.txt", "", true},
        EndCase{"PropertySetWithEscWhileItsRescanWaits", Act::property, Start::base, Where::shown, Hold::rescan,
                End::done, "A   {wc}/a.txt", nullptr, "a.txt", "M", true}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

}  // namespace
