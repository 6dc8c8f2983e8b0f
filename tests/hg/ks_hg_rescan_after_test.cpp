// Every Mercurial action that can change the working copy leaves the main
// window showing what hg says once it has ended, without another click,
// however it ended and whichever project is selected meanwhile: the tree's
// folders and the table's rows and letters against hg status -A, one rescan
// of the project for it, and a last line of the log that is true.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_shown_state.h"
#include "tests/support/ks_silent_proxy.h"

#include "hg/ks_hg_commit_dialog.h"

#include "shell/ks_scm_operation.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <memory>

namespace {

using ks_test::ksWaitFor;

QString S(const char *text) { return QString::fromUtf8(text); }

class HgRescanAfterAction;

// How the action ends.
enum class End {
    Done,
    Refused,         // by hg or by a hook
    Cancelled,       // Cancel pressed while hg runs it
    CancelInRescan,  // Cancel pressed while the rescan that follows it runs
};

struct HgRescanCase {
    const char *name;
    // Makes the working copy "wc" (before the window opens).
    void (HgRescanAfterAction::*prepare)();
    // Starts the action through the window; countScans() comes just before
    // the click that starts it.
    void (HgRescanAfterAction::*act)();
    // The hg command the action runs, held while the test selects the other
    // project or cancels (a pre- hook of it); none: a server that went
    // silent holds it.
    const char *held_command;
    // Another project is selected while it runs.
    bool other_selected;
    End end;
    // hg status -A afterwards.
    const char *status;
    // What the log's last line holds; empty: the action writes no line of
    // its own when it was done (nor one that says it was cancelled).
    const char *last_line;
};

class HgRescanAfterAction : public HgWindowBase, public testing::WithParamInterface<HgRescanCase> {
public:
    // A source with a.txt, then n.txt and newdir/m.txt: a clone of its
    // first changeset pulls the second.
    void cloneBehindItsSource() {
        const QString source = pullSource();
        hgfx.hg(hgfx.root(), {S("clone"), S("-q"), S("-r"), S("0"), source, wc});
    }
    // A new repository, no commit yet, whose default path is the source.
    void newRepositoryOfTheSource() {
        const QString source = pullSource();
        hgfx.hg(hgfx.root(), {S("init"), wc});
        hgfx.write(wc, S(".hg/hgrc"), "[paths]\ndefault = " + source.toUtf8() + "\n");
    }
    // The source changes a.txt, and so does the working copy, uncommitted:
    // the pull's update is refused.
    void conflictingLocalChange() {
        const QString source = hgfx.newRepo(S("source"));
        hgfx.write(source, S("a.txt"), "one\n");
        hgfx.commitAll(source, S("first"));
        hgfx.hg(hgfx.root(), {S("clone"), S("-q"), source, wc});
        hgfx.write(source, S("a.txt"), "from the source\n");
        hgfx.write(source, S("newdir/m.txt"), "new\n");
        hgfx.commitAll(source, S("second"));
        hgfx.write(wc, S("a.txt"), "mine\n");
    }
    // The clone pulls from its source served over http, which has gone
    // silent before the pull asks it anything.
    void sourceServedThenSilent() {
        const QString source = pullSource();
        hgfx.hg(hgfx.root(), {S("clone"), S("-q"), S("-r"), S("0"), source, wc});
        const QString url = hgfx.serve(source, S("dana"), S("pw-4-hg-pull"));
        proxy = std::make_unique<ks_test::SilentProxy>(QUrl(url).port());
        ASSERT_NE(proxy->port(), 0);
        QUrl through(url);
        through.setPort(proxy->port());
        through.setUserName(S("dana"));
        through.setPassword(S("pw-4-hg-pull"));
        hgfx.write(wc, S(".hg/hgrc"), "[paths]\ndefault = " + through.toString().toUtf8() + "\n");
        // Longer than any wait of the test: only the Cancel ends the pull.
        proxy->goSilent(120000);
    }
    // a.txt changed, and the usual formatter hook: it rewrites b.txt,
    // then refuses the commit.
    void formatterHookThatRefuses() {
        committedFiles();
        hgfx.write(wc, S(".hg/hgrc"), "[hooks]\nprecommit = echo formatted >> b.txt; echo reformatted >&2; exit 1\n");
    }
    // a.txt changed, b.txt and sub/c.txt unchanged, u.txt not tracked.
    void committedFiles() {
        hgfx.hg(hgfx.root(), {S("init"), wc});
        hgfx.write(wc, S("a.txt"), "one\n");
        hgfx.write(wc, S("b.txt"), "one\n");
        hgfx.write(wc, S("sub/c.txt"), "one\n");
        hgfx.commitAll(wc, S("first"));
        hgfx.write(wc, S("a.txt"), "two\n");
        hgfx.write(wc, S("u.txt"), "new\n");
    }
    // committedFiles(), and a hook of the held command that refuses it.
    void refusingHook() {
        committedFiles();
        refusal = "echo 'not now' >&2; exit 1";
    }
    // No commit yet: a.txt and sub/b.txt added, u.txt not tracked.
    void newRepositoryWithFiles() {
        hgfx.hg(hgfx.root(), {S("init"), wc});
        hgfx.write(wc, S("a.txt"), "one\n");
        hgfx.write(wc, S("sub/b.txt"), "one\n");
        hgfx.hg(wc, {S("add"), S("-q")});
        hgfx.write(wc, S("u.txt"), "new\n");
    }

    void pull() { click(S("&Hg Actions"), S("Pull")); }
    void commit() {
        trigger(S("&Hg Actions"), S("Commit…"));
        auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
        ASSERT_TRUE(dialog);
        idle();
        dialog->message->setPlainText(S("the end"));
        ASSERT_TRUE(ksWaitFor([&] { return dialog->ok_button->isEnabled(); }));
        countScans();
        armHolds();
        dialog->ok_button->click();
    }
    void add() { onRow(S("u.txt"), S("Add")); }
    void revert() { onRow(S("a.txt"), S("Revert")); }
    void remove() { onRow(S("b.txt"), S("Delete…")); }

protected:
    void TearDown() override {
        for (const Hold &hold : {action_hold, rescan_hold}) {
            hgfx.write(hgfx.root(), hold.release, "go\n");
            if (const pid_t held = ks_test::pidIn(hgfx.root() + u'/' + hold.marker))
                ksWaitFor([held] { return ks_test::processGone(held); });
        }
        HgWindowBase::TearDown();
        proxy.reset();
    }

    // A hook script that holds hg while its arm file exists.
    struct Hold {
        QString arm, release, marker;
    };
    QByteArray holdingHook(const Hold &hold, const QString &script) {
        const QString root = hgfx.root() + u'/';
        EXPECT_TRUE(
            ks_test::writeHoldingScript(root + script, root + hold.arm, root + hold.release, root + hold.marker));
        return (root + script).toUtf8();
    }
    void armHolds() {
        const HgRescanCase &c = GetParam();
        if (*c.held_command && (c.other_selected || c.end == End::Cancelled))
            hgfx.write(hgfx.root(), action_hold.arm, "");
        if (c.end == End::CancelInRescan)
            hgfx.write(hgfx.root(), rescan_hold.arm, "");
    }
    // The hooks the case needs, after what prepare wrote: the hold first,
    // then a refusal.
    void addHooks() {
        const HgRescanCase &c = GetParam();
        QByteArray hooks;
        if (*c.held_command)
            hooks +=
                "pre-" + QByteArray(c.held_command) + ".hold = " + holdingHook(action_hold, S("hold-action")) + "\n";
        if (!refusal.isEmpty())
            hooks += "pre-" + QByteArray(c.held_command) + ".refuse = " + refusal + "\n";
        hooks += "pre-status.hold = " + holdingHook(rescan_hold, S("hold-rescan")) + "\n";
        QFile rc(wc + S("/.hg/hgrc"));
        ASSERT_TRUE(rc.open(QIODevice::Append));
        rc.write("\n[hooks]\n" + hooks);
    }

    // Triggers an enabled entry, as the user does, and leaves it running.
    void click(const QString &menu, const QString &text) {
        QAction *entry = menuEntry(menu, text);
        ASSERT_TRUE(entry) << text.toStdString();
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); })) << text.toStdString();
        countScans();
        armHolds();
        entry->trigger();
    }
    void onRow(const QString &name, const QString &entry) {
        HgMainWindowActions *act = actions();
        ASSERT_TRUE(act);
        act->are_you_sure_revert = [](const QStringList &) { return true; };
        act->are_you_sure_delete = [](const QStringList &) { return true; };
        selectRows({name});
        ASSERT_EQ(window->table_view->tableSelectedFiles(), QStringList{name});
        click(S("&Hg Actions"), entry);
    }

    // The user goes on: another project, the action still running.
    void selectOther() {
        const QModelIndex index = rowOf(S("other"));
        ASSERT_TRUE(index.isValid());
        window->tree_view->setCurrentIndex(window->tree_sortfilter->mapFromSource(index));
        ASSERT_TRUE(ksWaitFor([&] { return selected() == S("other:."); }));
    }

    QString pullSource() {
        const QString source = hgfx.newRepo(S("source"));
        hgfx.write(source, S("a.txt"), "one\n");
        hgfx.commitAll(source, S("first"));
        hgfx.write(source, S("n.txt"), "new\n");
        hgfx.write(source, S("newdir/m.txt"), "new\n");
        hgfx.commitAll(source, S("second"));
        return source;
    }
    void countScans() {
        project = window->table_view->selectedScmProject();
        ASSERT_TRUE(project);
        scans = project->scansPublished();
        lines_before = logged->records.size();
    }
    // hg status -A as (letter, path), ignored files left out.
    std::vector<std::pair<QChar, QString>> hgStatus() const {
        std::vector<std::pair<QChar, QString>> out;
        for (const QString &line : hgfx.hgText(wc, {S("status"), S("-A")}).split(u'\n', Qt::SkipEmptyParts))
            if (line.size() > 2 && line[0] != u'I')
                out.emplace_back(line[0], line.mid(2));
        return out;
    }
    QString statusText() const {
        QStringList lines;
        for (const auto &[letter, path] : hgStatus())
            lines << QString(letter) + u' ' + path;
        return lines.join(u'\n');
    }
    // The rows of the project's root, as ks_test::shownFileRows gives them:
    // Mercurial's letter in the second place, none for a clean file.
    QStringList expectedRows() const {
        QStringList out;
        for (const auto &[letter, path] : hgStatus()) {
            if (path.contains(u'/'))
                continue;
            const QString letters = letter == u'?' ? S("?") : letter == u'C' ? S("|") : S("|") + letter;
            out << letters + u' ' + path;
        }
        out.sort();
        return out;
    }
    QStringList expectedFolders() const {
        QStringList paths;
        for (const auto &entry : hgStatus())
            paths << entry.second;
        return ks_test::foldersOf(paths);
    }
    QString lastLine() const { return logged->records.empty() ? QString() : logged->records.back().second; }
    QStringList linesSinceTheClick() const {
        QStringList lines;
        for (size_t i = lines_before; i < logged->records.size(); ++i)
            lines << logged->records[i].second;
        return lines;
    }

    QString wc = hgfx.root() + S("/wc");
    ScmProjectPtr project;
    quint64 scans = 0;
    size_t lines_before = 0;
    QByteArray refusal;
    Hold action_hold{S("arm-action"), S("release-action"), S("held-action")};
    Hold rescan_hold{S("arm-rescan"), S("release-rescan"), S("held-rescan")};
    std::unique_ptr<ks_test::SilentProxy> proxy;
};

TEST_P(HgRescanAfterAction, TheWindowShowsWhatHgSaysOnceItHasEnded) {
    const HgRescanCase &c = GetParam();
    (this->*c.prepare)();
    if (HasFatalFailure())
        return;
    addHooks();
    const QString other = hgfx.newRepo(S("other"));
    hgfx.write(other, S("x.txt"), "x\n");
    hgfx.commitAll(other, S("x"));
    addHg(S("wc"), wc);
    addHg(S("other"), other);
    open();
    select(S("wc"));
    (this->*c.act)();
    if (HasFatalFailure())
        return;

    // Held where the case says, by its hook or by the silent server.
    if (*c.held_command && (c.other_selected || c.end == End::Cancelled)) {
        ASSERT_TRUE(ksWaitFor([&] { return ks_test::pidIn(hgfx.root() + u'/' + action_hold.marker) > 0; }))
            << logText();
    } else if (proxy) {
        ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() > 0; })) << logText();
    }
    if (c.other_selected) {
        selectOther();
        if (HasFatalFailure())
            return;
    }
    if (c.end == End::Cancelled) {
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
        window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
    }
    hgfx.write(hgfx.root(), action_hold.release, "go\n");
    if (c.end == End::CancelInRescan) {
        ASSERT_TRUE(ksWaitFor([&] { return ks_test::pidIn(hgfx.root() + u'/' + rescan_hold.marker) > 0; }))
            << logText();
        // The action has ended: nothing of it is left to cancel.
        EXPECT_FALSE(ksScmOperationRuns(wc));
        EXPECT_FALSE(window->status_cancel->isVisible());
        window->status_cancel->click();
        hgfx.write(hgfx.root(), rescan_hold.release, "go\n");
    }
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
    idle();
    const QString last = lastLine();

    EXPECT_EQ(statusText(), S(c.status)) << logText();
    // As it is now, with no click or focus change since.
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), expectedFolders());
    EXPECT_EQ(project->scansPublished() - scans, 1u);
    if (*c.last_line)
        EXPECT_TRUE(last.contains(S(c.last_line))) << last.toStdString() << "\n" << logText();
    else
        EXPECT_EQ(linesSinceTheClick(), QStringList());
    if (c.other_selected) {
        EXPECT_EQ(tableShows(), S("other:."));
        return;
    }
    EXPECT_EQ(tableShows(), S("wc:."));
    EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows());
}

void PrintTo(const HgRescanCase &c, std::ostream *os) { *os << c.name; }

using R = HgRescanAfterAction;
constexpr bool shown = false, other = true;

INSTANTIATE_TEST_SUITE_P(
    Actions, HgRescanAfterAction,
    testing::Values(
        // Pull, with its update.
        HgRescanCase{"PullWithUpdateBringingAFileAndAFolder", &R::cloneBehindItsSource, &R::pull, "", shown, End::Done,
                     "C a.txt\nC n.txt\nC newdir/m.txt", "2 files updated"},
        HgRescanCase{"PullWhileAnotherProjectIsSelected", &R::cloneBehindItsSource, &R::pull, "pull", other, End::Done,
                     "C a.txt\nC n.txt\nC newdir/m.txt", "2 files updated"},
        HgRescanCase{"PullIntoANewRepository", &R::newRepositoryOfTheSource, &R::pull, "", shown, End::Done,
                     "C a.txt\nC n.txt\nC newdir/m.txt", "3 files updated"},
        HgRescanCase{"PullIntoANewRepositoryWhileAnotherProjectIsSelected", &R::newRepositoryOfTheSource, &R::pull,
                     "pull", other, End::Done, "C a.txt\nC n.txt\nC newdir/m.txt", "3 files updated"},
        HgRescanCase{"PullOverAConflictingLocalChange", &R::conflictingLocalChange, &R::pull, "", shown, End::Refused,
                     "M a.txt", "Pulled; the working copy was not updated: "},
        HgRescanCase{"PullOverAConflictingLocalChangeWhileAnotherProjectIsSelected", &R::conflictingLocalChange,
                     &R::pull, "pull", other, End::Refused, "M a.txt", "Pulled; the working copy was not updated: "},
        HgRescanCase{"PullFromASilentServerCancelled", &R::sourceServedThenSilent, &R::pull, "", shown, End::Cancelled,
                     "C a.txt", "Cancelled: Pull wc"},
        HgRescanCase{"PullFromASilentServerCancelledWhileAnotherProjectIsSelected", &R::sourceServedThenSilent,
                     &R::pull, "", other, End::Cancelled, "C a.txt", "Cancelled: Pull wc"},
        HgRescanCase{"PullCancelledInItsRescan", &R::cloneBehindItsSource, &R::pull, "", shown, End::CancelInRescan,
                     "C a.txt\nC n.txt\nC newdir/m.txt", "2 files updated"},
        HgRescanCase{"PullCancelledInItsRescanWhileAnotherProjectIsSelected", &R::cloneBehindItsSource, &R::pull,
                     "pull", other, End::CancelInRescan, "C a.txt\nC n.txt\nC newdir/m.txt", "2 files updated"},
        // Commit from the commit window.
        HgRescanCase{"Commit", &R::committedFiles, &R::commit, "", shown, End::Done,
                     "? u.txt\nC a.txt\nC b.txt\nC sub/c.txt", "Committed \"the end\" as 1:"},
        HgRescanCase{"CommitWhileAnotherProjectIsSelected", &R::committedFiles, &R::commit, "commit", other, End::Done,
                     "? u.txt\nC a.txt\nC b.txt\nC sub/c.txt", "Committed \"the end\" as 1:"},
        HgRescanCase{"CommitIntoANewRepository", &R::newRepositoryWithFiles, &R::commit, "", shown, End::Done,
                     "? u.txt\nC a.txt\nC sub/b.txt", "Committed \"the end\" as 0:"},
        HgRescanCase{"CommitRefusedByAHookThatRewroteAFile", &R::formatterHookThatRefuses, &R::commit, "", shown,
                     End::Refused, "M a.txt\nM b.txt\n? u.txt\nC sub/c.txt", "abort: precommit"},
        HgRescanCase{"CommitRefusedWhileAnotherProjectIsSelected", &R::formatterHookThatRefuses, &R::commit, "commit",
                     other, End::Refused, "M a.txt\nM b.txt\n? u.txt\nC sub/c.txt", "abort: precommit"},
        HgRescanCase{"CommitCancelled", &R::committedFiles, &R::commit, "commit", shown, End::Cancelled,
                     "M a.txt\n? u.txt\nC b.txt\nC sub/c.txt", "Cancelled: Commit wc"},
        HgRescanCase{"CommitCancelledWhileAnotherProjectIsSelected", &R::committedFiles, &R::commit, "commit", other,
                     End::Cancelled, "M a.txt\n? u.txt\nC b.txt\nC sub/c.txt", "Cancelled: Commit wc"},
        HgRescanCase{"CommitCancelledInItsRescan", &R::committedFiles, &R::commit, "", shown, End::CancelInRescan,
                     "? u.txt\nC a.txt\nC b.txt\nC sub/c.txt", "Committed \"the end\" as 1:"},
        // The per-file actions.
        HgRescanCase{"Add", &R::committedFiles, &R::add, "", shown, End::Done, "M a.txt\nA u.txt\nC b.txt\nC sub/c.txt",
                     ""},
        HgRescanCase{"AddWhileAnotherProjectIsSelected", &R::committedFiles, &R::add, "add", other, End::Done,
                     "M a.txt\nA u.txt\nC b.txt\nC sub/c.txt", ""},
        HgRescanCase{"AddIntoANewRepository", &R::newRepositoryWithFiles, &R::add, "", shown, End::Done,
                     "A a.txt\nA sub/b.txt\nA u.txt", ""},
        HgRescanCase{"AddRefusedByAHook", &R::refusingHook, &R::add, "add", shown, End::Refused,
                     "M a.txt\n? u.txt\nC b.txt\nC sub/c.txt", "abort: pre-add"},
        HgRescanCase{"AddRefusedWhileAnotherProjectIsSelected", &R::refusingHook, &R::add, "add", other, End::Refused,
                     "M a.txt\n? u.txt\nC b.txt\nC sub/c.txt", "abort: pre-add"},
        HgRescanCase{"AddCancelled", &R::committedFiles, &R::add, "add", shown, End::Cancelled,
                     "M a.txt\n? u.txt\nC b.txt\nC sub/c.txt", "Cancelled: Add wc"},
        HgRescanCase{"AddCancelledWhileAnotherProjectIsSelected", &R::committedFiles, &R::add, "add", other,
                     End::Cancelled, "M a.txt\n? u.txt\nC b.txt\nC sub/c.txt", "Cancelled: Add wc"},
        HgRescanCase{"AddCancelledInItsRescan", &R::committedFiles, &R::add, "", shown, End::CancelInRescan,
                     "M a.txt\nA u.txt\nC b.txt\nC sub/c.txt", ""},
        HgRescanCase{"AddCancelledInItsRescanWhileAnotherProjectIsSelected", &R::committedFiles, &R::add, "add", other,
                     End::CancelInRescan, "M a.txt\nA u.txt\nC b.txt\nC sub/c.txt", ""},
        HgRescanCase{"Revert", &R::committedFiles, &R::revert, "", shown, End::Done,
                     "? a.txt.orig\n? u.txt\nC a.txt\nC b.txt\nC sub/c.txt", ""},
        HgRescanCase{"RevertWhileAnotherProjectIsSelected", &R::committedFiles, &R::revert, "revert", other, End::Done,
                     "? a.txt.orig\n? u.txt\nC a.txt\nC b.txt\nC sub/c.txt", ""},
        HgRescanCase{"RevertCancelled", &R::committedFiles, &R::revert, "revert", shown, End::Cancelled,
                     "M a.txt\n? u.txt\nC b.txt\nC sub/c.txt", "Cancelled: Revert wc"},
        HgRescanCase{"Delete", &R::committedFiles, &R::remove, "", shown, End::Done,
                     "M a.txt\nR b.txt\n? u.txt\nC sub/c.txt", ""},
        HgRescanCase{"DeleteRefusedWhileAnotherProjectIsSelected", &R::refusingHook, &R::remove, "remove", other,
                     End::Refused, "M a.txt\n? u.txt\nC b.txt\nC sub/c.txt", "abort: pre-remove"},
        HgRescanCase{"DeleteCancelledInItsRescan", &R::committedFiles, &R::remove, "", shown, End::CancelInRescan,
                     "M a.txt\nR b.txt\n? u.txt\nC sub/c.txt", ""}),
    [](const testing::TestParamInfo<HgRescanCase> &info) { return std::string(info.param.name); });

}  // namespace
