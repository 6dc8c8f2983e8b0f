// Every Mercurial entry of the windows whose hg command a pre-command hook
// holds: the status bar shows what runs with Cancel, the cancel (or Esc)
// ends the hook within 2 s with one "Cancelled" line, the repository
// verifies, the working copy is as hg leaves it, and the next run works.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "hg/ks_hg_log_history_view.h"
#include "hg/ks_hg_project_settings_dialog.h"
#include "hg/ks_hg_status_view.h"

#include "shell/ks_scm_annotate_view.h"
#include "shell/ks_scm_operation.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_preferences.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

using ks_test::ksWaitFor;

// The history windows that never showed, but the one the test keeps: a
// load that was cancelled leaves none behind.
int hiddenHistoryWindowsBut(const KsHgLogHistoryView *kept) {
    int windows = 0;
    for (KsHgLogHistoryView *view : ks_test::trackedWindows<KsHgLogHistoryView>())
        windows += view != kept && !view->isVisible() ? 1 : 0;
    return windows;
}

// Each case meets the same working copy: a.txt modified on top of revision 1, b.txt committed and
// unchanged, u.txt untracked. holdFirst() puts the current case's hook into the repository's hgrc,
// and the checks then read the window, the log and the repository.
class HgHeldReads : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        // ksDiffViews() hands out shared callbacks by reference. The replacement captures this
        // fixture, so TearDown must put the saved set back before the fixture goes, or a later
        // diff would call into a dead object.
        saved_views = ksDiffViews();
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &) {
            diff_titles << title;
        };
        app->prefs->view->setDiffUnified();
        // A clone, so that Status has a remote to ask.
        const QString source = hgfx.newRepo(QStringLiteral("source"));
        hgfx.write(source, QStringLiteral("a.txt"), "one\n");
        hgfx.write(source, QStringLiteral("b.txt"), "two\n");
        hgfx.commitAll(source, QStringLiteral("base"));
        repo = hgfx.root() + QStringLiteral("/wc");
        // The clone's own hgrc names the source as its default path, but holdFirst() rewrites that
        // file whole. The same entry is therefore kept in paths and written again with each hook;
        // without it outgoing and the settings dialog would have no remote.
        hgfx.hg(hgfx.root(), {QStringLiteral("clone"), QStringLiteral("-q"), source, repo});
        paths = "[paths]\ndefault = " + source.toUtf8() + "\n";
        // This commit becomes revision 1, which the clone has and the source lacks. It touches
        // only a.txt, and the history window cases look it up by that number.
        hgfx.write(repo, QStringLiteral("a.txt"), "one\nchanged\n");
        hgfx.commitAll(repo, QStringLiteral("second"));
        // The extra line leaves a.txt as "M", which the working copy diffs and the revert need.
        // With u.txt as "?" and b.txt not listed, status() can tell whether a cancelled command
        // changed something.
        hgfx.write(repo, QStringLiteral("a.txt"), "one\nchanged\nagain\n");
        hgfx.write(repo, QStringLiteral("u.txt"), "untracked\n");
        addHg(QStringLiteral("hgp"), repo);
        open();
        // As the program's own main window is: the windows it opens show
        // their operations in its status bar.
        saved_top = app->top_window;
        app->top_window = window;
        select(QStringLiteral("hgp"));
        // b.txt is unchanged, so the table lists it only with this filter on. Annotate, file
        // history and delete all select it there.
        window->table_view->setShowControlledAndNotChangedFiles(true);
        idle();
    }
    void TearDown() override {
        // A hook that is still held lets go.
        for (const QString &gate : gates)
            hgfx.write(hgfx.root(), gate, "go\n");
        ksDiffViews() = saved_views;
        HgWindowBase::TearDown();
        app->top_window = saved_top;
    }

    // The first run of `command` from now on notes its pid in the marker
    // and waits for the gate (20 s at most); later runs pass.
    void holdFirst(const QString &command, const QString &marker, const QString &gate) {
        // Noted before the hook exists, so TearDown can open the gate even when a failed ASSERT
        // leaves the test in the middle of a case.
        gates << gate;
        const QByteArray m = (hgfx.root() + u'/' + marker).toUtf8();
        const QByteArray g = (hgfx.root() + u'/' + gate).toUtf8();
        // The marker decides who waits: the run that finds none writes its shell's pid there and
        // loops, 400 rounds of 0.05 s making the 20 s. A run that finds the marker passes at once.
        // Both ways end with status 0, so hg carries on with the command; a pre hook that failed
        // would stop it. Writing the whole file also drops the hook of the case before.
        hgfx.write(repo, QStringLiteral(".hg/hgrc"),
                   paths + "[hooks]\npre-" + command.toUtf8() + ".hold = [ -e '" + m + "' ] || { echo $$ > '" + m +
                       "'; i=0; while [ ! -e '" + g + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; }\n");
    }

    // Asks hg itself and not the window's table, so a stale table cannot hide a change. No case
    // puts a hook on status, so this call is never held.
    QString status() const { return hgfx.hgText(repo, {QStringLiteral("status")}); }

    // Compares whole lines. Callers take the number before and after a cancel, because several
    // cases log the same text.
    int count(const QString &line) const {
        return int(std::count_if(logged->records.begin(), logged->records.end(),
                                 [&](const auto &record) { return record.second == line; }));
    }

    // Triggers an entry of the main window's menu through its own enabler
    // pass, without waiting for its work.
    void start(const QString &menu, const QString &text) {
        // A failed ASSERT here leaves only this helper, not the test. The held run then stops at
        // the wait for the marker, and the second run fails its wait for done.
        QAction *entry = menuEntry(menu, text);
        ASSERT_TRUE(entry) << text.toStdString();
        ASSERT_TRUE(entry->isEnabled()) << text.toStdString();
        entry->trigger();
    }

    KsHgLogHistoryView *loadedHistory() {
        auto *view = new KsHgLogHistoryView(app, QStringLiteral("Commit Log for hgp"), hg_factory.get());
        auto project = std::dynamic_pointer_cast<HgProject>(window->table_view->selectedScmProject());
        // The load runs to its end before the window shows, and before the first hook is written,
        // so this log is not held.
        EXPECT_TRUE(ksRunRoutine([=] { return view->showCommitLogForRepository_Bg(project, {}); }));
        view->show();
        return view;
    }

    static void selectIn(QTableView *table, const std::function<bool(int)> &wanted) {
        // Rows are picked by what they hold, not by position, and added one by one to an emptied
        // selection. When no row matches, the table is left with nothing selected.
        table->clearSelection();
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (wanted(row))
                table->selectionModel()->select(table->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    template <typename W>
    bool shown(const std::function<bool(W &)> &test) const {
        // The tracked windows include hidden ones, such as a window whose load has not finished,
        // so visibility is part of the answer.
        for (W *w : ks_test::trackedWindows<W>())
            if (w->isVisible() && test(*w))
                return true;
        return false;
    }

    KsDiffViews saved_views;
    QPointer<QWidget> saved_top;
    QStringList diff_titles;
    QStringList gates;
    QString repo;
    QByteArray paths;
};

TEST_F(HgHeldReads, EachEntryHeldByAHookIsCancelledAndRunsAgain) {
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    // Both questions are answered yes without a dialog, so the trigger goes straight on to the hg
    // command that the hook holds.
    act->are_you_sure_revert = [](const QStringList &) { return true; };
    act->are_you_sure_delete = [](const QStringList &) { return true; };
    QStringList settings_urls;
    // Stands in for running modal dialogs. The settings dialog is read and then rejected, so
    // nothing in it is applied; any other dialog is accepted. Each settings dialog adds one entry
    // to settings_urls, which is how its case tells that the cancel opened none and the next run
    // exactly one.
    KsScopedModalRunner accept_options([&](QDialog &dialog, const std::function<int()> &) {
        // The settings dialog shows what hg read.
        if (auto *settings = dynamic_cast<HgProjectSettingsDialog *>(&dialog)) {
            settings_urls << (settings->url ? settings->url->text() : QString());
            return int(QDialog::Rejected);
        }
        return int(QDialog::Accepted);
    });
    KsHgLogHistoryView *history = loadedHistory();
    ASSERT_GE(history->log_model->rowCount(), 2);
    QAction *history_diff = toolOf(history, QStringLiteral("hg info"), QStringLiteral("Diff"));
    ASSERT_NE(history_diff, nullptr);
    // Finds the row by revision number, so the order of the log does not matter. A missing
    // revision gives -1, which the ASSERT below stops before a case selects with it.
    const int second = [&] {
        for (int row = 0; row < history->log_model->rowCount(); ++row)
            if (history->log_model->revisionForRow(row) == 1)
                return row;
        return -1;
    }();
    ASSERT_GE(second, 0);

    const QString info = QStringLiteral("&Hg Information"), acts = QStringLiteral("&Hg Actions");
    // Returns a callable that runs later, from the loop, so the name is captured by value; a
    // reference would dangle by then.
    auto inTable = [this](const QString &name) {
        return [this, name] {
            window->activateWindow();
            selectRows({name});
        };
    };
    auto inTree = [this] {
        window->activateWindow();
        window->setFocusIsIn(QStringLiteral("tree"));
    };
    auto diffShown = [this](const QString &title) { return [this, title] { return diff_titles.contains(title); }; };
    // The order of the cases matters, as all share one working copy and the second run of each
    // really takes effect. The reads come first; revert then ends the change in a.txt that the
    // diffs need, and delete takes b.txt, which annotate and file history select.
    const struct Case {
        const char *what;
        QString command;  // the hg command whose hook holds it
        QString text;     // the status bar's text and the "Cancelled" line's
        std::function<void()> prepare;
        std::function<void()> trigger;
        std::function<bool()> done;  // the next run's effect
        // What the working copy is after the cancel.
        std::function<bool()> left_alone;
        bool escape;
    } cases[] = {
        {"file diff", QStringLiteral("cat"), QStringLiteral("Diff hgp"), inTable(QStringLiteral("a.txt")),
         [&] { start(info, QStringLiteral("Diff TIP vs. Working")); },
         diffShown(QStringLiteral("Diff HEAD vs. Work a.txt")), nullptr, true},
        {"folder diff", QStringLiteral("diff"), QStringLiteral("Diff hgp"), inTree,
         [&] { start(info, QStringLiteral("Diff TIP vs. Working")); },
         diffShown(QStringLiteral("Diff Head vs. Working for .")), nullptr, false},
        {"annotate", QStringLiteral("annotate"), QStringLiteral("Annotate hgp"), inTable(QStringLiteral("b.txt")),
         [&] { start(info, QStringLiteral("Annotate")); },
         [this] {
             return shown<KsScmAnnotateView>(
                 [](KsScmAnnotateView &view) { return view.windowTitle() == QStringLiteral("Annotation of b.txt"); });
         },
         nullptr, false},
        {"status", QStringLiteral("outgoing"), QStringLiteral("Status hgp"), inTree,
         [&] { start(info, QStringLiteral("Status")); },
         [this] {
             return shown<KsHgStatusView>(
                 [](KsHgStatusView &view) { return view.windowTitle() == QStringLiteral("Status for hgp"); });
         },
         nullptr, false},
        {"history", QStringLiteral("log"), QStringLiteral("History hgp"), inTree,
         [&] { start(info, QStringLiteral("Commit History…")); },
         [this, history] {
             // The test's own history window is visible and has rows, so without leaving it out
             // this would hold before the entry had done anything.
             return shown<KsHgLogHistoryView>(
                 [history](KsHgLogHistoryView &view) { return &view != history && view.log_model->rowCount() > 0; });
         },
         [history] { return hiddenHistoryWindowsBut(history) == 0; }, false},
        {"file history", QStringLiteral("log"), QStringLiteral("History hgp"), inTable(QStringLiteral("b.txt")),
         [&] { start(info, QStringLiteral("Commit History…")); },
         [this] {
             return shown<KsHgLogHistoryView>([](KsHgLogHistoryView &view) {
                 return view.windowTitle() == QStringLiteral("Commit Log for b.txt") && view.log_model->rowCount() > 0;
             });
         },
         [history] { return hiddenHistoryWindowsBut(history) == 0; }, false},
        {"history window, commits", QStringLiteral("diff"), QStringLiteral("Diff hgp"),
         [&] {
             history->activateWindow();
             history->setFocusIsIn(QStringLiteral("commits"));
             selectIn(history->log_table, [&](int row) { return row == second; });
         },
         [&] {
             ASSERT_TRUE(history_diff->isEnabled());
             history_diff->trigger();
         },
         diffShown(QStringLiteral("Diff Project hgp")), nullptr, false},
        {"history window, changed file", QStringLiteral("cat"), QStringLiteral("Diff hgp"),
         [&] {
             // The Diff action is the same as in the case before; the focus decides what it
             // compares. The commit is selected first because the changes table lists the files of
             // the selected commit, and only then can a.txt be picked there. With the focus on the
             // changes, the file is diffed through cat and not the whole commit through diff.
             history->activateWindow();
             history->setFocusIsIn(QStringLiteral("commits"));
             selectIn(history->log_table, [&](int row) { return row == second; });
             selectIn(history->changes_table,
                      [&](int row) { return history->changes_model->changesNode(row).second == u"a.txt"; });
             history->setFocusIsIn(QStringLiteral("changes"));
         },
         [&] {
             ASSERT_TRUE(history_diff->isEnabled());
             history_diff->trigger();
         },
         diffShown(QStringLiteral("Diff a.txt")), nullptr, false},
        // The dialog opens once hg answered; a cancel opens none.
        {"project settings", QStringLiteral("config"), QStringLiteral("Settings hgp"), inTree,
         [&] { start(QStringLiteral("&Project"), QStringLiteral("Settings…")); },
         [&] { return settings_urls.size() == 1 && settings_urls.front().endsWith(QStringLiteral("/source")); },
         [&] { return settings_urls.isEmpty(); }, false},
        {"add", QStringLiteral("add"), QStringLiteral("Add hgp"), inTable(QStringLiteral("u.txt")),
         [&] { start(acts, QStringLiteral("Add")); }, [this] { return status().contains(QStringLiteral("A u.txt")); },
         [this] { return status().contains(QStringLiteral("? u.txt")); }, false},
        {"revert", QStringLiteral("revert"), QStringLiteral("Revert hgp"), inTable(QStringLiteral("a.txt")),
         [&] { start(acts, QStringLiteral("Revert")); },
         [this] { return !status().contains(QStringLiteral("M a.txt")); },
         [this] { return status().contains(QStringLiteral("M a.txt")); }, false},
        {"delete", QStringLiteral("remove"), QStringLiteral("Delete hgp"), inTable(QStringLiteral("b.txt")),
         [&] { start(acts, QStringLiteral("Delete…")); },
         [this] { return status().contains(QStringLiteral("R b.txt")); },
         [this] {
             // An unchanged file has no line in status, so a missing b.txt line plus the file on
             // disk means that neither the removal nor its record took place.
             return !status().contains(QStringLiteral("b.txt")) && QFile::exists(repo + QStringLiteral("/b.txt"));
         },
         false},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name for each case: with a marker left from an earlier one, the new hook would
        // let its first run pass and nothing would be held.
        const QString marker = QStringLiteral("held-%1").arg(index);
        const QString gate = QStringLiteral("gate-%1").arg(index);
        holdFirst(c.command, marker, gate);
        ++index;
        diff_titles.clear();
        const QString cancelled = QStringLiteral("Cancelled: ") + c.text;
        // Four cases share "Cancelled: Diff hgp", so only the difference counts: if the file diff
        // left one such line, the folder diff must make it two.
        const int cancelled_before = count(cancelled);
        c.prepare();
        // Taken just before the trigger and compared after the cancel: an hg started on the GUI
        // thread in between would raise it, and would have frozen the window while the hook held.
        const quint64 commands_before = ksHgCommandsStartedOnGuiThread();
        c.trigger();
        // A pid in the marker proves that hg has started and sits in its hook. Cancelling earlier
        // could end the operation before there was a process to stop.
        ASSERT_TRUE(ksWaitFor([&] { return ks_test::pidIn(hgfx.root() + u'/' + marker) > 0; })) << logText();
        const pid_t hook = ks_test::pidIn(hgfx.root() + u'/' + marker);
        if (!ksWaitFor([&] { return window->status_cancel->isVisible(); })) {
            // The other cases still tell what they show.
            ADD_FAILURE() << "no Cancel for the held hg";
            // Opening the gate frees the hook at its next 0.05 s check, so idle() need not sit out
            // the 20 s.
            hgfx.write(hgfx.root(), gate, "go\n");
            idle();
            continue;
        }
        EXPECT_EQ(window->status_operation->text(), c.text);
        EXPECT_TRUE(ksScmOperationRuns(repo));
        // What would change the working copy would only wait behind it.
        EXPECT_TRUE(ksWaitFor([&] { return !menuEntry(acts, QStringLiteral("Pull"))->isEnabled(); }));

        QElapsedTimer cancel_time;
        cancel_time.start();
        if (c.escape) {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            window->status_cancel->click();
        }
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(cancelled); })) << logText();
        EXPECT_LT(cancel_time.elapsed(), 2000);
        // The pid is that of the hook's shell, a child of hg. Ending hg alone would leave the
        // shell looping until its gate opens or its rounds run out.
        EXPECT_TRUE(ksWaitFor([&] { return ks_test::processGone(hook); })) << "the hook still runs";
        EXPECT_EQ(ksHgCommandsStartedOnGuiThread(), commands_before);
        // Lets late work finish first, so that a second "Cancelled" line or a Cancel button that
        // comes back is caught below.
        idle();
        EXPECT_EQ(count(cancelled), cancelled_before + 1) << logText();
        EXPECT_FALSE(window->status_cancel->isVisible());
        EXPECT_FALSE(ksScmOperationRuns(repo));
        EXPECT_EQ(window->status_progress->text(), QString());
        for (const auto &record : logged->records)
            EXPECT_FALSE(record.second.contains(QStringLiteral("Traceback"))) << record.second.toStdString();
        // Starts at -1, so that 0 can only come from a verify that ran and found the repository
        // whole.
        int verify = -1;
        hgfx.hg(repo, {QStringLiteral("verify"), QStringLiteral("-q")}, &verify);
        EXPECT_EQ(verify, 0);
        if (c.left_alone) {
            EXPECT_TRUE(c.left_alone()) << status().toStdString();
        }

        // The hook lets the next run pass: hg answers it.
        c.prepare();
        c.trigger();
        EXPECT_TRUE(ksWaitFor(c.done)) << status().toStdString() << diff_titles.join(u'|').toStdString();
        idle();
    }
}

}  // namespace
