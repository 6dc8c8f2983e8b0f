// Every Mercurial action that can change the working copy leaves the main
// window showing what hg says once it has ended, done or refused, without
// another click: the tree's folders and the table's rows and letters
// against hg status -A, and one rescan of the project for it.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_shown_state.h"

#include "hg/ks_hg_commit_dialog.h"

#include "shell/ks_scm_operation.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <map>

namespace {

using ks_test::ksWaitFor;

QString S(const char *text) { return QString::fromUtf8(text); }

class HgRescanAfterAction;

struct HgRescanCase {
    const char *name;
    // Makes the working copy "wc" (before the window opens).
    void (HgRescanAfterAction::*prepare)();
    // Runs the action through the window until it has ended; counts the
    // rescans from just before the click that starts it.
    void (HgRescanAfterAction::*act)();
    // hg status -A afterwards.
    const char *status;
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
    // a.txt changed, and the usual formatter hook: it rewrites b.txt,
    // then refuses the commit.
    void formatterHookThatRefuses() {
        hgfx.hg(hgfx.root(), {S("init"), wc});
        hgfx.write(wc, S("a.txt"), "one\n");
        hgfx.write(wc, S("b.txt"), "one\n");
        hgfx.write(wc, S("sub/c.txt"), "one\n");
        hgfx.commitAll(wc, S("first"));
        hgfx.write(wc, S(".hg/hgrc"), "[hooks]\nprecommit = echo formatted >> b.txt; echo reformatted >&2; exit 1\n");
        hgfx.write(wc, S("a.txt"), "two\n");
    }

    void pull() {
        countScans();
        trigger(S("&Hg Actions"), S("Pull"));
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
    }
    void refusedCommit() {
        trigger(S("&Hg Actions"), S("Commit…"));
        auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
        ASSERT_TRUE(dialog);
        idle();
        dialog->message->setPlainText(S("refused"));
        ASSERT_TRUE(ksWaitFor([&] { return dialog->ok_button->isEnabled(); }));
        countScans();
        dialog->ok_button->click();
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
        EXPECT_EQ(app->getSingleton(HgMainWindowActions::commit_key), dialog);
    }

protected:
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

    QString wc = hgfx.root() + S("/wc");
    ScmProjectPtr project;
    quint64 scans = 0;
};

TEST_P(HgRescanAfterAction, TheWindowShowsWhatHgSaysOnceItHasEnded) {
    const HgRescanCase &c = GetParam();
    (this->*c.prepare)();
    addHg(S("wc"), wc);
    open();
    select(S("wc"));
    (this->*c.act)();
    if (HasFatalFailure())
        return;
    idle();
    EXPECT_EQ(statusText(), S(c.status)) << logText();
    // As it is now, with no click or focus change since.
    EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows());
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("wc"))), expectedFolders());
    EXPECT_EQ(project->scansPublished() - scans, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, HgRescanAfterAction,
    testing::Values(HgRescanCase{"PullWithUpdateBringingAFileAndAFolder", &HgRescanAfterAction::cloneBehindItsSource,
                                 &HgRescanAfterAction::pull, "C a.txt\nC n.txt\nC newdir/m.txt"},
                    HgRescanCase{"PullIntoANewRepository", &HgRescanAfterAction::newRepositoryOfTheSource,
                                 &HgRescanAfterAction::pull, "C a.txt\nC n.txt\nC newdir/m.txt"},
                    HgRescanCase{"CommitRefusedByAHookThatRewroteAFile",
                                 &HgRescanAfterAction::formatterHookThatRefuses, &HgRescanAfterAction::refusedCommit,
                                 "M a.txt\nM b.txt\nC sub/c.txt"}),
    [](const testing::TestParamInfo<HgRescanCase> &info) { return std::string(info.param.name); });

}  // namespace
