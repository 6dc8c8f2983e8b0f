// What the log says when hg refuses an Annotate or a file is no text for a
// Diff: one line, hg's own or naming the file, and no traceback; a text in
// another encoding than UTF-8 is still shown.
#include "tests/hg/ks_hg_window_fixture.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_annotate_view.h"

#include "foundation/ks_log_core.h"
#include "foundation/ks_read_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using ks_test::ksWaitFor;

QString S(const char *text) { return QString::fromUtf8(text); }
std::string s(const QString &text) { return text.toStdString(); }

struct Shown {
    QString title;
    QStringList old_lines, new_lines;
};

class HgRefusalLines : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        saved_views = ksDiffViews();
        saved_diff_style = app->prefs->view->diff_style;
        app->prefs->view->diff_style = S("side-by-side");
        ksDiffViews().side_by_side = [this](KsScmApp *, const QString &title, const QStringList &old_lines,
                                            const QString &, const QStringList &new_lines, const QString &) {
            shown.push_back({title, old_lines, new_lines});
        };
        // The feed has ended: hg's text came whole.
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &feed) {
            shown.push_back({title, {}, feed->allLines()});
        };
    }
    void TearDown() override {
        HgWindowBase::TearDown();
        ksDiffViews() = saved_views;
        app->prefs->view->diff_style = saved_diff_style;
    }
    QStringList saidSince(size_t from) const {
        QStringList out;
        for (size_t i = from; i < logged->records.size(); ++i)
            if (logged->records[i].first >= KsLevel::Info)
                out << logged->records[i].second;
        return out;
    }
    // The Text cells of the annotate window shown, or none.
    std::optional<QStringList> annotated() const {
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (auto *view = qobject_cast<KsScmAnnotateView *>(entry.second.data()); view && view->isVisible()) {
                QStringList texts;
                for (int row = 0; row < view->annotate_model->rowCount(); ++row)
                    texts << view->annotate_model->index(row, KsAnnotateModel::col_line_text).data().toString();
                return texts;
            }
        return std::nullopt;
    }
    QString shortNode(const QString &repo) const {
        return hgfx.hgText(repo, {S("log"), S("-r"), S("."), S("-T"), S("{node|short}")});
    }

    KsDiffViews saved_views;
    QString saved_diff_style;
    std::vector<Shown> shown;
};

QStringList decodedLines(const QByteArray &bytes) {
    QStringList lines = ks_read_file::contentsAsUnicode(bytes).split(u'\n');
    lines.removeLast();
    return lines;
}

// The sides of a file diff are read byte for byte when they are not UTF-8.
QStringList sideLines(const QByteArray &bytes) {
    QStringList lines = ks_read_file::textContentsAsUnicode(bytes).split(u'\n');
    lines.removeLast();
    return lines;
}

// Each case on a repository of its own: what is made, the file and the
// entry chosen, then the one line logged, the diff shown or the annotation.
TEST_F(HgRefusalLines, ARefusalOrAFileThatIsNotTextIsOneLine) {
    const QByteArray binary_tip("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n", 17);
    const QByteArray binary_work("\x89PNG\r\n\x1a\n\0\0\0\rIHDR work\n", 22);
    const QByteArray latin_tip("caf\xe9\nna\xefve\n");
    const QByteArray latin_work("caf\xe9 work\nna\xefve\n");
    const QString not_text = S("%1 is not a text file: no line difference is shown");

    enum class Entry { Annotate, TipVsWorking, Smart, FolderTipVsWorking };
    enum class Outcome { Line, Diff, Annotation, DiffText };
    struct Case {
        const char *what;
        std::function<QString(const QString &repo)> make;  // gives the line
        const char *file;
        Entry entry;
        Outcome outcome;
        int level = 0;
        QByteArray old_side = {}, new_side = {};
    };
    auto committed = [this](const char *file, QByteArray tip, QByteArray work) {
        return [this, file, tip, work](const QString &repo) {
            hgfx.write(repo, S(file), tip);
            hgfx.commitAll(repo, S("first"));
            hgfx.write(repo, S(file), work);
            return QString();
        };
    };
    const auto binary = committed("bin.dat", binary_tip, binary_work);
    const auto latin = committed("latin.txt", latin_tip, latin_work);
    // Invalid UTF-8 both: only the bytes tell the lines apart.
    const auto accent = committed("accent.txt", "caf\xe9\n", "caf\xe8\n");
    const std::vector<Case> cases = {
        {"the new name of a move",
         [this](const QString &repo) {
             hgfx.write(repo, S("a.txt"), "a\n");
             hgfx.commitAll(repo, S("first"));
             hgfx.hg(repo, {S("mv"), S("a.txt"), S("b.txt")});
             return S("abort: b.txt: no such file in rev %1").arg(shortNode(repo));
         },
         "b.txt", Entry::Annotate, Outcome::Line, KsLevel::Error},
        {"an added file of a repository without a commit",
         [this](const QString &repo) {
             hgfx.write(repo, S("a.txt"), "a\n");
             hgfx.hg(repo, {S("add"), S("a.txt")});
             return S("abort: a.txt: no such file in rev 000000000000");
         },
         "a.txt", Entry::Annotate, Outcome::Line, KsLevel::Error},
        {"binary, Diff TIP vs. Working", binary, "bin.dat", Entry::TipVsWorking, Outcome::Line, KsLevel::Info},
        {"binary, Diff", binary, "bin.dat", Entry::Smart, Outcome::Line, KsLevel::Info},
        {"Latin-1, Diff TIP vs. Working", latin, "latin.txt", Entry::TipVsWorking, Outcome::Diff, 0, latin_tip,
         latin_work},
        {"Latin-1, Diff", latin, "latin.txt", Entry::Smart, Outcome::Diff, 0, latin_tip, latin_work},
        {"Latin-1, only an accent changed", accent, "accent.txt", Entry::TipVsWorking, Outcome::Diff, 0, "caf\xe9\n",
         "caf\xe8\n"},
        {"Latin-1, Annotate", latin, "latin.txt", Entry::Annotate, Outcome::Annotation, 0, {}, latin_tip},
        {"Latin-1, the folder's Diff TIP vs. Working", latin, "latin.txt", Entry::FolderTipVsWorking,
         Outcome::DiffText, 0, "caf\xe9\n", "caf\xe9 work\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("hg%1").arg(++n);
        const QString repo = hgfx.newRepo(name);
        QString line = c.make(repo);
        if (c.outcome == Outcome::Line && line.isEmpty())
            line = not_text.arg(S(c.file));
        addHg(name, repo);
        open();
        select(name);
        window->table_view->setShowControlledAndNotChangedFiles(true);
        idle();
        shown.clear();
        selectRows({S(c.file)});
        const size_t from = logged->records.size();
        switch (c.entry) {
        case Entry::Annotate:
            trigger(S("&Hg Information"), S("Annotate"));
            break;
        case Entry::TipVsWorking:
            trigger(S("&Hg Information"), S("Diff TIP vs. Working"));
            break;
        case Entry::FolderTipVsWorking:
            window->setFocusIsIn(S("tree"));
            trigger(S("&Hg Information"), S("Diff TIP vs. Working"));
            break;
        case Entry::Smart: {
            QAction *diff = toolOf(window, S("hg info"), S("Diff"));
            ASSERT_TRUE(diff);
            ASSERT_TRUE(diff->isEnabled());
            diff->trigger();
            idle();
            break;
        }
        }
        // The outcome, or a traceback in its place.
        EXPECT_TRUE(ksWaitFor([&] {
            const bool done = c.outcome == Outcome::Line   ? logged->has(line)
                              : c.outcome == Outcome::Annotation ? annotated().has_value()
                                                                 : !shown.empty();
            return done || saidSince(from).join(u'\n').contains(S("Traceback"));
        }));
        idle();
        const QStringList said = saidSince(from);
        EXPECT_FALSE(said.join(u'\n').contains(S("Traceback"))) << s(said.join(u'\n'));
        switch (c.outcome) {
        case Outcome::Line:
            EXPECT_EQ(said, QStringList{line});
            for (size_t i = from; i < logged->records.size(); ++i) {
                if (logged->records[i].second == line) {
                    EXPECT_EQ(logged->records[i].first, c.level);
                }
            }
            EXPECT_TRUE(shown.empty());
            EXPECT_FALSE(annotated());
            break;
        case Outcome::Diff:
            EXPECT_EQ(said, QStringList());
            EXPECT_EQ(shown.size(), 1u);
            if (!shown.empty()) {
                EXPECT_EQ(shown[0].old_lines, sideLines(c.old_side));
                EXPECT_EQ(shown[0].new_lines, sideLines(c.new_side));
                EXPECT_NE(shown[0].old_lines, shown[0].new_lines);
            }
            break;
        case Outcome::Annotation:
            EXPECT_EQ(said, QStringList());
            EXPECT_EQ(annotated(), decodedLines(c.new_side));
            break;
        case Outcome::DiffText:
            // hg's own difference, the file's lines decoded as text.
            EXPECT_EQ(said, QStringList());
            EXPECT_EQ(shown.size(), 1u);
            if (!shown.empty()) {
                EXPECT_TRUE(shown[0].new_lines.contains(u'-' + decodedLines(c.old_side).front()));
                EXPECT_TRUE(shown[0].new_lines.contains(u'+' + decodedLines(c.new_side).front()));
            }
            break;
        }
        // The windows it opened go with the main window.
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second && entry.second.data() != window)
                delete entry.second.data();
        closeWindow();
    }
}

// A history window as the actions read it; no widgets.
class FakeHistory : public KsScmHostWindow, public KsHgLogHistoryHost {
public:
    std::shared_ptr<HgProject> project;
    std::optional<QString> filename;
    std::vector<int> revs;  // newest first
    std::vector<int> commit_rows, file_rows;
    std::vector<std::pair<QString, QString>> changes;
    QString focus = QStringLiteral("commits");

    KsMainWindow *hostMainWindow() override { return nullptr; }
    KsScmApp *hostApp() const override { return scmTestApp(); }
    bool isScmTypeActive(const QString &type) const override { return type == u"hg"; }
    QString focusIsIn() const override { return focus; }
    void updateActionEnabledStates() override {}
    std::vector<int> currentCommitSelections() const override { return commit_rows; }
    std::vector<int> currentFileSelection() const override { return file_rows; }
    QString dateStringForRow(int row) const override { return QStringLiteral("day%1").arg(row); }
    std::optional<QString> historyFilename() const override { return filename; }
    std::shared_ptr<HgProject> historyHgProject() const override { return project; }
    int revisionForRow(int row) const override { return revs.at(size_t(row)); }
    std::pair<QString, QString> changesNode(int row) const override { return changes.at(size_t(row)); }
};

// The history window's diffs of a file that is no text: the same one line.
TEST_F(HgRefusalLines, AFileThatIsNotTextInAHistoryDiffIsOneLine) {
    const QString repo = hgfx.newRepo(S("hist"));
    hgfx.write(repo, S("bin.dat"), QByteArray("\x89PNG\0one\n", 9));
    hgfx.commitAll(repo, S("first"));
    hgfx.write(repo, S("bin.dat"), QByteArray("\x89PNG\0two\n", 9));
    hgfx.commitAll(repo, S("second"));
    hgfx.write(repo, S("bin.dat"), QByteArray("\x89PNG\0work\n", 10));
    addHg(S("hist"), repo);
    open();
    select(S("hist"));
    FakeHistory history;
    history.project = actions()->selectedHgProject();
    ASSERT_TRUE(history.project);
    history.filename = S("bin.dat");
    history.revs = {1, 0};
    history.changes = {{S("M"), S("bin.dat")}};
    HgMainWindowActions act(hg_factory.get());
    act.setTopWindow(window);
    act.setMainWindow(&history, nullptr);
    const struct {
        const char *what, *focus;
        std::vector<int> commits, files;
    } cases[] = {
        {"one commit against the working file", "commits", {0}, {}},
        {"two commits", "commits", {0, 1}, {}},
        {"a changed file of a commit", "changes", {0}, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        history.focus = S(c.focus);
        history.commit_rows = c.commits;
        history.file_rows = c.files;
        ASSERT_TRUE(act.enablerTableHgDiffLogHistory());
        const size_t from = logged->records.size();
        EXPECT_TRUE(ksRunRoutine([&act] { return act.tableActionHgDiffLogHistory_Bg(); }));
        idle();
        EXPECT_EQ(saidSince(from), QStringList{S("bin.dat is not a text file: no line difference is shown")});
        EXPECT_TRUE(shown.empty());
    }
}

}  // namespace
