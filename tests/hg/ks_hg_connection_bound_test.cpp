// Many Mercurial projects looked at one after another: the command servers
// that stay running are those of the few projects used last; a project
// whose server was ended scans, commits and shows its history through a
// new one; and a command that runs is never cut while other projects are
// used past the bound.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_child_servers.h"
#include "tests/support/ks_held_tool.h"

#include "hg/ks_hg_commit_dialog.h"
#include "hg/ks_hg_connections.h"
#include "hg/ks_hg_log_history_view.h"

#include "foundation/ks_dialog.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <set>

namespace {

using ks_test::ksWaitFor;

class HgConnectionBound : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        saved_limits = ksHgConnectionLimits();
    }
    void TearDown() override {
        hgfx.write(hgfx.root(), QStringLiteral("gate"), "go\n");
        HgWindowBase::TearDown();
        ksHgSetConnectionLimits(saved_limits);
    }

    // Projects p01, p02, … each with one commit and a.txt changed; with
    // first_new, p01 is a new repository, a.txt not yet added.
    void addProjects(int count, bool first_new = false) {
        for (int i = 1; i <= count; ++i) {
            const QString name = QStringLiteral("p%1").arg(i, 2, 10, QChar(u'0'));
            const QString repo = hgfx.newRepo(name);
            hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
            if (i == 1 && first_new) {
                addHg(name, repo);
                names << name;
                repos << repo;
                continue;
            }
            hgfx.commitAll(repo, QStringLiteral("base of ") + name);
            hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
            addHg(name, repo);
            names << name;
            repos << repo;
        }
    }

    static int serversRunning() { return int(ks_test::hgServersRunning().size()); }

    // What the table shows: "letter name" of each changed row, sorted.
    QStringList changedRows() const {
        QStringList rows;
        QAbstractItemModel *model = window->table_view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString letter = model->index(row, KsScmTableModel::col_status).data().toString();
            if (!letter.isEmpty())
                rows << letter + u' ' + model->index(row, KsScmTableModel::col_name).data().toString();
        }
        rows.sort();
        return rows;
    }

    KsHgConnectionLimits saved_limits;
    QStringList names, repos;
};

TEST_F(HgConnectionBound, ProjectsSelectedOneAfterAnotherKeepOnlyTheLastFewServers) {
    const int bound = ksHgConnectionLimits().most_per_thread;
    ASSERT_GE(bound, 4) << "clicking between a handful of projects would wait for starts";
    const int count = bound + 6;
    // The first, whose server is ended, takes its first commit.
    addProjects(count, true);
    open();
    const quint64 gui_commands = ksHgCommandsStartedOnGuiThread();
    for (const QString &name : names) {
        select(name);
        // A server that was ended goes in a moment, never waited for.
        EXPECT_TRUE(ksWaitFor([&] { return serversRunning() <= bound; }))
            << serversRunning() << " servers after " << name.toStdString();
    }

    // The first project's server was ended: a new one scans it,
    const QString first = names.front();
    const QString repo = repos.front();
    hgfx.write(repo, QStringLiteral("b.txt"), "new\n");
    hgfx.hg(repo, {QStringLiteral("add"), QStringLiteral("b.txt")});
    select(first);
    EXPECT_EQ(changedRows(), (QStringList{QStringLiteral("A b.txt")}));
    hgfx.hg(repo, {QStringLiteral("add"), QStringLiteral("a.txt")});
    for (const QString &name : names.mid(1))
        select(name);
    select(first);
    EXPECT_EQ(changedRows(), (QStringList{QStringLiteral("A a.txt"), QStringLiteral("A b.txt")}));
    EXPECT_TRUE(ksWaitFor([&] { return serversRunning() <= bound; }));

    // commits,
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
    ASSERT_NE(dialog, nullptr);
    idle();
    dialog->message->setPlainText(QStringLiteral("after the bound"));
    QPointer<KsHgCommitDialog> gone(dialog);
    ASSERT_TRUE(dialog->ok_button->isEnabled());
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
    idle();
    EXPECT_EQ(hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("tip"),
                                 QStringLiteral("-T"), QStringLiteral("{desc}")}),
              QStringLiteral("after the bound"));
    EXPECT_EQ(hgfx.hgText(repo, {QStringLiteral("status")}), QString());

    // and shows its history.
    for (const QString &name : names.mid(1))
        select(name);
    select(first);
    // All commits, as the options dialog offers.
    KsScopedModalRunner accept_options(
        [](QDialog &, const std::function<int()> &) { return int(QDialog::Accepted); });
    trigger(QStringLiteral("&Hg Information"), QStringLiteral("Commit History…"));
    KsHgLogHistoryView *history = nullptr;
    ASSERT_TRUE(ksWaitFor([&] {
        for (KsHgLogHistoryView *view : ks_test::trackedWindows<KsHgLogHistoryView>())
            if (view->isVisible() && view->log_model->rowCount() > 0)
                history = view;
        return history != nullptr;
    })) << logText();
    std::set<int> shown;
    for (int row = 0; row < history->log_model->rowCount(); ++row)
        shown.insert(history->log_model->revisionForRow(row));
    EXPECT_EQ(shown, (std::set<int>{0}));
    EXPECT_TRUE(ksWaitFor([&] { return serversRunning() <= bound; }));
    EXPECT_EQ(ksHgCommandsStartedOnGuiThread(), gui_commands);
}

// A commit held by its hook keeps its server while the GUI thread uses more
// projects than the bound and every idle server is ended as soon as it may
// be: the commit lands once the hook lets go.
TEST_F(HgConnectionBound, ACommandThatRunsIsNotCutByTheBoundOrTheIdleEnd) {
    const int bound = 2;
    ksHgSetConnectionLimits({bound, std::chrono::milliseconds(1)});
    addProjects(8);
    const QString held_repo = repos.front();
    const QString marker = hgfx.root() + QStringLiteral("/hook-server");
    const QString gate = hgfx.root() + QStringLiteral("/gate");
    // The hook notes the server it runs under and waits for the gate.
    hgfx.write(held_repo, QStringLiteral(".hg/hgrc"),
               "[hooks]\npretxncommit.hold = echo $PPID > '" + marker.toUtf8() + "'; i=0; while [ ! -e '" +
                   gate.toUtf8() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");
    open();
    select(names.front());
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
    ASSERT_NE(dialog, nullptr);
    idle();
    dialog->message->setPlainText(QStringLiteral("held"));
    QPointer<KsHgCommitDialog> gone(dialog);
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return ks_test::pidIn(marker) > 0; })) << logText();
    const pid_t held = ks_test::pidIn(marker);

    // Meanwhile the GUI thread's own connections (as a test may make them)
    // go past the bound, and the idle ends come and go.
    std::vector<std::shared_ptr<HgProject>> used;
    for (const QString &repo : repos.mid(1)) {
        auto project = hgfx.project(repo, QFileInfo(repo).fileName() + QStringLiteral("-gui"));
        used.push_back(project);
        project->updateState(QStringLiteral("."));
        EXPECT_TRUE(project->hasFileState(QStringLiteral("a.txt")));
        EXPECT_TRUE(ksWaitFor([&] { return serversRunning() <= bound + 1; })) << serversRunning();
    }
    EXPECT_FALSE(ks_test::processGone(held)) << "the held commit's server was ended";
    EXPECT_FALSE(gone.isNull());

    hgfx.write(hgfx.root(), QStringLiteral("gate"), "go\n");
    ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
    idle();
    EXPECT_EQ(hgfx.hgText(held_repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("tip"),
                                      QStringLiteral("-T"), QStringLiteral("{desc}")}),
              QStringLiteral("held"));
    for (const auto &record : logged->records)
        EXPECT_FALSE(record.second.contains(QStringLiteral("Traceback"))) << record.second.toStdString();
    // Idle, they all end.
    EXPECT_TRUE(ksWaitFor([&] { return serversRunning() == 0; })) << serversRunning();
}

}  // namespace
