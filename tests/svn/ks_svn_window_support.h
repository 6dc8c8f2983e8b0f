#pragma once
// The Subversion backend in the program's main window over a fixture
// working copy, with the dialogs answered by the test, the diff windows
// recorded, and stand-ins for the commit and log-history windows.

#include "svn/ks_svn_factory.h"
#include "svn/ks_svn_ui_actions.h"
#include "svn/ks_svn_ui_components.h"
#include "svn/ks_svn_window_makers.h"

#include "tests/shell/ks_mainwin_fixture.h"
#include "tests/support/ks_svn_fixture.h"

#include <QItemSelectionModel>
#include <QMessageBox>

#include <set>

namespace ks_svn_window_test {

inline QString S(const char *text) { return QString::fromUtf8(text); }
inline std::string s(const QString &text) { return text.toStdString(); }

// One diff window asked for.
struct ShownDiff {
    QString title;
    QStringList old_lines, new_lines;
    QString left, right;
};

// A commit window as the actions drive it; no widgets.
class FakeCommitWindow : public KsScmHostWindow, public KsSvnCommitWindow {
public:
    QString message = S("a message");
    std::set<QString> included;
    int shown = 0, raised = 0, closed = 0;
    bool running = false;
    QString failure;

    KsMainWindow *hostMainWindow() override { return nullptr; }
    KsScmApp *hostApp() const override { return scmTestApp(); }
    bool isScmTypeActive(const QString &type) const override { return type == u"svn"; }
    QString focusIsIn() const override { return S("table"); }
    void updateActionEnabledStates() override {}
    void updateSingleton() override {}

    QString getMessage() const override { return message; }
    QStringList getAllCommitIncludedFiles() const override { return QStringList(included.begin(), included.end()); }
    const std::set<QString> &allIncludedFiles() const override { return included; }
    void addCommitIncludedFile(const QString &path) override { included.insert(path); }
    void removeCommitIncludedFile(const QString &path) override { included.erase(path); }
    void showWindow() override { ++shown; }
    void raiseWindow() override { ++raised; }
    void closeWindow() override {
        ++closed;
        if (commitClosed)
            commitClosed();
    }
    void setCommitRunning(bool on) override { running = on; }
    void showFeedback(const QString &text) override { failure = text; }
};

// A log-history window as the actions fill and read it; no widgets.
class FakeHistoryWindow : public KsScmHostWindow, public KsSvnLogHistoryWindow {
public:
    std::shared_ptr<SvnProject> project;
    QString filename;
    std::vector<KsSvnLogEntry> entries;
    std::vector<KsSvnChangedPath> changes;
    std::vector<int> commits, files;
    QString focus = S("commits");
    int filled = 0;

    KsMainWindow *hostMainWindow() override { return nullptr; }
    KsScmApp *hostApp() const override { return scmTestApp(); }
    bool isScmTypeActive(const QString &type) const override { return type == u"svn"; }
    QString focusIsIn() const override { return focus; }
    void updateActionEnabledStates() override {}

    KsMainWindow *window() override { return nullptr; }
    void showCommitLogForFile(std::shared_ptr<SvnProject> p, const QString &f, std::vector<KsSvnLogEntry> e) override {
        project = std::move(p);
        filename = f;
        entries = std::move(e);
        ++filled;
    }
    std::shared_ptr<SvnProject> historySvnProject() const override { return project; }
    QString historyFilename() const override { return filename; }
    long revForRow(int row) const override { return entries.at(size_t(row)).revision; }
    QString dateStringForRow(int row) const override { return QStringLiteral("day%1").arg(revForRow(row)); }
    KsSvnChangedPath changesNode(int row) const override { return changes.at(size_t(row)); }
    std::vector<int> currentCommitSelections() const override { return commits; }
    std::vector<int> currentFileSelection() const override { return files; }
};

class SvnMainWindow : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        factories.reset();
        svn_factory = std::make_shared<KsSvnFactory>();
        svn_factory->project_setup.config_dir = repo.configDir();
        factories = std::make_unique<KsScopedFactories>(KsScmFactories{svn_factory});
        saved_windows = ksSvnWindows();
        saved_views = ksDiffViews();
        ksDiffViews().side_by_side = [this](KsScmApp *, const QString &title, const QStringList &old_lines,
                                            const QString &left, const QStringList &new_lines, const QString &right) {
            diffs.push_back({title, old_lines, new_lines, left, right});
        };
        // The feed has ended: the text came whole from the library.
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &feed) {
            diffs.push_back({title, {}, feed->allLines(), {}, {}});
        };
        runner = std::make_unique<KsScopedModalRunner>([this](QDialog &dialog, const std::function<int()> &) -> int {
            dialogs << QString::fromUtf8(dialog.metaObject()->className());
            if (!answer) {
                ADD_FAILURE() << "an unexpected dialog: " << dialog.metaObject()->className();
                return int(QDialog::Rejected);
            }
            return answer(dialog);
        });
    }
    void TearDown() override {
        // A stand-in commit window left open by a failed test.
        if (app->hasSingleton(SvnMainWindowActions::commit_key))
            app->popSingleton(SvnMainWindowActions::commit_key);
        if (saved_top_set)
            app->top_window = saved_top;
        MainWindowFixture::TearDown();
        runner.reset();
        ksSvnWindows() = saved_windows;
        ksDiffViews() = saved_views;
    }

    // The main window on the fixture's working copy, every file listed.
    void openOn(const QString &wc = {}, std::optional<QString> tags_url = std::nullopt) {
        record = std::make_shared<Project>(S("svnp"), S("svn"), wc.isEmpty() ? repo.wcPath() : wc, tags_url);
        app->prefs->addProject(record);
        open();
        // As in the program: the main window is the top window the
        // projects' notifications count in.
        saved_top = app->top_window;
        saved_top_set = true;
        app->top_window = window;
        select(S("svnp"));
        window->table_view->setShowControlledAndNotChangedFiles(true);
        idle();
    }
    SvnMainWindowActions &actions() {
        return *static_cast<SvnMainWindowActions *>(window->uiComponents(S("svn"))->ui_actions.get());
    }
    SvnProjectPtr project() { return std::dynamic_pointer_cast<SvnProject>(window->table_view->selectedScmProject()); }
    // A second actions object bound to a stand-in window, reporting in the
    // main window, with the main window's file table when asked.
    std::unique_ptr<SvnMainWindowActions> actionsFor(KsScmHostWindow *host, bool with_table) {
        auto a = std::make_unique<SvnMainWindowActions>(svn_factory.get());
        a->setTopWindow(window);
        a->setMainWindow(host, with_table ? window->table_view : nullptr);
        a->shell_commands = &recordingShell();
        a->shell_context = &ksShellContext();
        return a;
    }

    void selectRows(const QStringList &names) { selectFiles(names); }
    bool run(std::function<KsTask<void>()> make) {
        const bool done = ksRunRoutine(std::move(make), 60000);
        idle();
        return done;
    }
    // The status letters of the svn program for one path, "" for none.
    QString svnStatus(const QString &path, const QString &wc = {}) {
        const QString text = QString::fromUtf8(repo.svn({S("status"), path}, wc.isEmpty() ? repo.wcPath() : wc));
        return text.isEmpty() ? QString() : text.left(7).trimmed();
    }
    QStringList errors() const {
        QStringList out;
        for (const auto &[level, message] : logged->records)
            if (level >= KsLevel::Error)
                out << message;
        return out;
    }
    qsizetype logIndex(const QString &message) const {
        for (size_t i = 0; i < logged->records.size(); ++i)
            if (logged->records[i].second == message)
                return qsizetype(i);
        return -1;
    }

    ks_test::SvnRepoFixture repo;
    std::shared_ptr<KsSvnFactory> svn_factory;
    std::shared_ptr<Project> record;
    QPointer<QWidget> saved_top;
    bool saved_top_set = false;
    KsSvnWindows saved_windows;
    KsDiffViews saved_views;
    std::vector<ShownDiff> diffs;
    std::function<int(QDialog &)> answer;
    QStringList dialogs;
    std::unique_ptr<KsScopedModalRunner> runner;
};

}  // namespace ks_svn_window_test
