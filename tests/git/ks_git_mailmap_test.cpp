// Authors as git shows them when the repository maps names with a .mailmap:
// the history window and the annotate window, opened from the main window's
// menus, against git log and git blame.
#include "git/ks_git_annotate.h"
#include "git/ks_git_log_history_models.h"
#include "git/ks_git_log_history_view.h"
#include "shell/ks_scm_log_history_options.h"
#include "tests/git/ks_git_window_fixture.h"

#include <gtest/gtest.h>

namespace {

using ks_test::L;
using ks_test::trackedWindows;

QString S(const char *text) { return QString::fromUtf8(text); }

class GitMailmap : public GitWindow {
protected:
    void TearDown() override {
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second)
                delete entry.second.data();
        GitWindow::TearDown();
        app->top_window = saved_top;
    }
    void commitAs(const char *name, const char *email, const char *path, const QByteArray &content,
                  const char *message) {
        repos.write(repo, S(path), content);
        repos.git(repo, L({"add", "-A"}));
        repos.git(repo, {S("-c"), S("user.name=") + S(name), S("-c"), S("user.email=") + S(email), S("commit"),
                         S("-q"), S("-m"), S(message)});
    }
    // The lines git prints, without the last line end.
    QStringList gitLines(const QStringList &args) {
        QString text = QString::fromUtf8(repos.git(repo, args));
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.split(u'\n');
    }

    QString repo;
    QPointer<QWidget> saved_top;
};

// Two people commit, and the .mailmap gives one of them another name and
// e-mail address; the other keeps his own.
TEST_F(GitMailmap, HistoryAndAnnotateShowTheMappedNames) {
    repo = repos.newRepo(S("mapped"));
    commitAs("Raw Name", "raw@example.com", "f.txt", "one\ntwo\n", "first");
    commitAs("Other Person", "other@example.com", "f.txt", "one\nTWO\nthree\n", "second");
    commitAs("Raw Name", "raw@example.com", ".mailmap",
             "Mäpped Persön <mapped@example.com> Raw Name <raw@example.com>\n", "names");
    // Made sure that the fixture shows the fault: git maps the name.
    ASSERT_EQ(gitLines(L({"log", "-1", "--format=%an|%aN|%aE"})),
              L({"Raw Name|Mäpped Persön|mapped@example.com"}));

    addGit(S("mapped"), repo);
    saved_top = app->top_window;
    open();
    app->top_window = window;
    select(S("mapped"));

    // Annotate: each line's author as git blame names it.
    window->table_view->setShowControlledAndNotChangedFiles(true);
    idle();
    selectFiles(L({"f.txt"}));
    trigger(S("&Git Information"), S("Annotate"));
    ASSERT_TRUE(ksWaitFor([] { return !trackedWindows<KsGitAnnotateView>().empty(); }));
    KsGitAnnotateView *annotate = trackedWindows<KsGitAnnotateView>().front();
    QStringList blamed;
    for (const QString &line : gitLines(L({"blame", "--line-porcelain", "f.txt"})))
        if (line.startsWith(S("author ")))
            blamed << line.mid(7);
    ASSERT_EQ(blamed, L({"Mäpped Persön", "Other Person", "Other Person"}));
    QStringList shown;
    for (int row = 0; row < annotate->annotate_model->rowCount(); ++row)
        shown << annotate->annotate_model->index(row, KsAnnotateModel::col_author).data().toString();
    EXPECT_EQ(shown, blamed);

    // History: "name <e-mail>" of each commit as git log gives them.
    DialogAnswers answers;
    answers.other = [](QDialog &dialog) -> std::optional<int> {
        if (dynamic_cast<KsScmLogHistoryOptions *>(&dialog))
            return int(QDialog::Accepted);
        return std::nullopt;
    };
    auto installed = answers.install();
    window->setFocusIsIn(S("tree"));
    trigger(S("&Git Information"), S("Commit History"));
    ASSERT_TRUE(ksWaitFor([] {
        auto views = trackedWindows<KsGitLogHistoryView>();
        return !views.empty() && views.front()->isVisible();
    }));
    KsGitLogHistoryView *history = trackedWindows<KsGitLogHistoryView>().front();
    const QStringList logged = gitLines(L({"log", "--format=%aN <%aE>"}));
    ASSERT_EQ(logged, L({"Mäpped Persön <mapped@example.com>", "Other Person <other@example.com>",
                         "Mäpped Persön <mapped@example.com>"}));
    shown.clear();
    for (int row = 0; row < history->log_model->rowCount(); ++row)
        shown << history->log_model->index(row, KsGitLogHistoryModel::col_author).data().toString();
    EXPECT_EQ(shown, logged);
}

}  // namespace
