// The window's Mercurial entries leave hg to the worker: the window answers
// while a commit's hook runs, and the file operations and diffs run no hg
// command on the GUI thread yet have their effect.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "hg/ks_hg_commit_dialog.h"

#include "shell/ks_main_window_components.h"

#include "foundation/ks_preferences.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using ks_test::gapBoundOf;
using ks_test::kHoldMs;
using ks_test::longestGapWhileHeld;
using ks_test::ksWaitFor;

// Drives the main window against a real Mercurial repository and checks which thread does the hg
// work. SetUp gives the repository files in different states and diverts text diffs into
// diff_titles; openRepo then shows it in the window. The tests trigger menu entries, wait until
// the effect shows in hg status, the log or the titles, and compare GUI thread counters read
// before and after. The first test makes the connection counter move on purpose, since equal
// readings elsewhere would prove nothing if it never counted.
class HgWindowWorker : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        saved_views = ksDiffViews();
        // The lambda captures this fixture and sits in state reached through ksDiffViews(), so the
        // earlier views are saved first and put back in TearDown.
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &) {
            diff_titles << title;
        };
        app->prefs->view->setDiffUnified();
        repo = hgfx.newRepo();
        hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
        hgfx.write(repo, QStringLiteral("b.txt"), "two\n");
        hgfx.commitAll(repo, QStringLiteral("base"));
        // From here the working copy departs from the commit. At the end of SetUp hg status gives
        // M a.txt, A c.txt and ? u.txt, while b.txt stays clean and is not listed.
        hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
        hgfx.write(repo, QStringLiteral("c.txt"), "added\n");
        hgfx.hg(repo, {QStringLiteral("add"), QStringLiteral("c.txt")});
        hgfx.write(repo, QStringLiteral("u.txt"), "untracked\n");
    }
    void TearDown() override {
        // Must happen while the fixture is alive, or the shared views would keep a lambda pointing
        // at a destroyed object.
        ksDiffViews() = saved_views;
        HgWindowBase::TearDown();
    }
    // Kept out of SetUp so that a test can still change the repository, such as its hgrc, before
    // the window opens it.
    void openRepo() {
        addHg(QStringLiteral("hgp"), repo);
        open();
        select(QStringLiteral("hgp"));
        // The unchanged b.txt needs a row too, because a delete case selects it.
        window->table_view->setShowControlledAndNotChangedFiles(true);
        idle();
    }
    // Polled between two counter readings, so the equality checks also rely on the fixture's own
    // hg runs not being counted.
    QString status() const { return hgfx.hgText(repo, {QStringLiteral("status")}); }
    QString tipDesc() const {
        return hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("tip"),
                                  QStringLiteral("-T"), QStringLiteral("{desc}")});
    }

    KsDiffViews saved_views;
    QStringList diff_titles;
    QString repo;
};

TEST_F(HgWindowWorker, TheSeamCountsACommandOfTheGuiThread) {
    openRepo();
    const quint64 before = ksHgConnectionUsesOnGuiThread();
    auto project = std::dynamic_pointer_cast<HgProject>(window->table_view->selectedScmProject());
    ASSERT_NE(project, nullptr);
    (void)project->cmdCat(QStringLiteral("b.txt"));
    EXPECT_GT(ksHgConnectionUsesOnGuiThread(), before);
}

TEST_F(HgWindowWorker, TheFileEntriesAndDiffsRunNoHgOnTheGuiThreadAndHaveTheirEffect) {
    openRepo();
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    act->are_you_sure_revert = [](const QStringList &) { return true; };
    act->are_you_sure_delete = [](const QStringList &) { return true; };
    const QString info = QStringLiteral("&Hg Information"), acts = QStringLiteral("&Hg Actions");
    // The cases share one repository and run in order, each on what the last one left. Both diffs
    // need a.txt modified, so they come before the revert that makes it clean.
    const struct Case {
        const char *what;
        // Tells the two diff cases apart: rows, menu and entry are the same, but table focus gives
        // the title for a.txt and tree focus the one for the folder.
        const char *focus;
        QStringList rows;
        QString menu, entry;
        std::function<bool()> done;
    } cases[] = {
        {"file diff",
         "table",
         {QStringLiteral("a.txt")},
         info,
         QStringLiteral("Diff TIP vs. Working"),
         [this] { return diff_titles == QStringList{QStringLiteral("Diff HEAD vs. Work a.txt")}; }},
        {"folder diff",
         "tree",
         {QStringLiteral("a.txt")},
         info,
         QStringLiteral("Diff TIP vs. Working"),
         [this] { return diff_titles == QStringList{QStringLiteral("Diff Head vs. Working for .")}; }},
        {"add",
         "table",
         {QStringLiteral("u.txt")},
         acts,
         QStringLiteral("Add"),
         [this] { return status().contains(QStringLiteral("A u.txt")); }},
        {"revert",
         "table",
         {QStringLiteral("a.txt")},
         acts,
         QStringLiteral("Revert"),
         [this] { return !status().contains(QStringLiteral("M a.txt")); }},
        {"delete a controlled file",
         "table",
         {QStringLiteral("b.txt")},
         acts,
         QStringLiteral("Delete…"),
         [this] { return status().contains(QStringLiteral("R b.txt")); }},
        {"delete an added file",
         "table",
         {QStringLiteral("c.txt")},
         acts,
         QStringLiteral("Delete…"),
         [this] {
             // Both halves are needed: a file only forgotten would still show as ? c.txt, and one
             // only erased from disk as ! c.txt.
             return !status().contains(QStringLiteral("c.txt")) && !QFile::exists(repo + QStringLiteral("/c.txt"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The diff cases compare the whole list, so a title left from the case before would make
        // them fail.
        diff_titles.clear();
        selectRows(c.rows);
        window->setFocusIsIn(QString::fromUtf8(c.focus));
        const quint64 before = ksHgConnectionUsesOnGuiThread();
        trigger(c.menu, c.entry);
        EXPECT_TRUE(ksWaitFor(c.done)) << status().toStdString() << diff_titles.join(u'|').toStdString();
        // Work that follows the effect gets its turn before the counter is read again, so a late
        // hg command on the GUI thread is caught too.
        idle();
        EXPECT_EQ(ksHgConnectionUsesOnGuiThread(), before);
    }
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, KsLevel::Error) << message.toStdString();
}

TEST_F(HgWindowWorker, TheWindowAnswersWhileACommitHookRunsAndTheCommitLandsAfter) {
    // The hook takes a second, and then holds the commit until the test lets
    // it go (or 20 s pass): a commit on the GUI thread would hold the window
    // all that time, as the test could not let it go.
    const QString started = hgfx.root() + QStringLiteral("/hook-started");
    const QString release = hgfx.root() + QStringLiteral("/hook-release");
    // The hook runs inside the open transaction, so the commit is not final until it returns. It
    // leaves its loop with status zero both on release and after 400 rounds of 0.05 s, so the
    // commit goes ahead either way.
    hgfx.write(repo, QStringLiteral(".hg/hgrc"),
               "[hooks]\npretxncommit.slow = touch '" + started.toUtf8() + "'; sleep 1; i=0; while [ ! -e '" +
                   release.toUtf8() + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n");
    openRepo();
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
    ASSERT_NE(dialog, nullptr);
    idle();
    dialog->message->setPlainText(QStringLiteral("Past the hook"));
    // A click on a disabled button does nothing, and the wait for the hook would then only time
    // out.
    ASSERT_TRUE(dialog->ok_button->isEnabled());
    // Turns null when the dialog is destroyed, which the raw pointer cannot show; dialog must not
    // be used after that.
    QPointer<KsHgCommitDialog> gone(dialog);

    const quint64 before = ksHgConnectionUsesOnGuiThread();
    const quint64 commands_before = ksHgCommandsStartedOnGuiThread();
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return QFile::exists(started); })) << logText();
    // The hook runs and the window is live: Commit… would raise the one
    // window.
    EXPECT_LT(longestGapWhileHeld(), gapBoundOf(kHoldMs)) << "the window stood still while the hook ran";
    EXPECT_EQ(ksHgCommandsStartedOnGuiThread(), commands_before);
    EXPECT_EQ(app->getSingleton(HgMainWindowActions::commit_key), static_cast<KsHgCommitWindow *>(dialog));
    EXPECT_FALSE(gone.isNull());
    hgfx.write(hgfx.root(), QStringLiteral("hook-release"), "go\n");
    ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
    idle();
    // The dialog going away does not prove a commit, so the repository itself is asked.
    EXPECT_EQ(tipDesc(), QStringLiteral("Past the hook"));
    EXPECT_TRUE(std::any_of(logged->records.begin(), logged->records.end(), [](const auto &record) {
        return record.second.startsWith(QStringLiteral("Committed \"Past the hook\" as "));
    })) << logText();
    EXPECT_FALSE(app->hasSingleton(HgMainWindowActions::commit_key));
    // Read again after idle, so the end of the commit and what follows it in the window are
    // covered as well as the wait on the hook.
    EXPECT_EQ(ksHgConnectionUsesOnGuiThread(), before);
    EXPECT_EQ(ksHgCommandsStartedOnGuiThread(), commands_before);
}

}  // namespace
