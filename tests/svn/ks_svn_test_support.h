/*
 * Puts a Subversion project over a fixture repository into the running application and captures
 * what gets logged. SvnProjectTest hangs a recording log handler and a bare top window on the
 * shared KsApp object in SetUp and takes them off again in TearDown, so one test leaves nothing
 * behind for the next. Work that belongs on the worker goes through onWorker, which keeps the GUI
 * event loop turning while it waits. drainForeground flushes the calls that came back to the GUI
 * thread.
 */
#pragma once
// What the Subversion tests share: a project over a fixture working copy,
// the log lines it wrote, and a top window whose progress counts.

#include "svn/ks_svn_project.h"

#include "tests/support/ks_svn_fixture.h"
#include "tests/support/ks_test_util.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_progress.h"

#include "foundation/ks_app.h"
#include "foundation/ks_log_core.h"
#include "foundation/ks_preferences.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ks_svn_test {

inline QString S(const char *text) { return QString::fromUtf8(text); }

// Keeps records in the order they arrive. messages() matches one level exactly, not that level and
// above.
class RecordingLog : public KsLogHandler {
public:
    std::vector<std::pair<int, QString>> records;
    QStringList messages(int level) const {
        QStringList out;
        for (const auto &r : records)
            if (r.first == level)
                out << r.second;
        return out;
    }
    QStringList all() const {
        QStringList out;
        for (const auto &r : records)
            out << r.second;
        return out;
    }

protected:
    void emitRecord(const KsLogRecord &record) override { records.emplace_back(record.level, record.message); }
};

class TestTopWindow : public QWidget, public KsScmTopWindow {
public:
    // progress is built from label, and members are initialised in the order they are declared, so
    // label has to stay declared before progress. The label belongs to this widget as its Qt
    // parent.
    TestTopWindow() : label(new QLabel(this)), progress(label) {}
    void setStatusGeneral(const std::optional<QString> &) override {}
    void setStatusAction(const std::optional<QString> &) override {}
    KsScmProgress *getProgress() override { return &progress; }
    KsTask<void> updateTableView_Bg(std::optional<QString>) override { co_return; }
    QLabel *label;
    KsScmProgress progress;
};

// Every call posted to the GUI thread so far has run.
inline bool drainForeground() {
    // The flag is shared, not a local, because the posted call may still run after the wait has
    // timed out and this function has returned false.
    auto done = std::make_shared<bool>(false);
    KsApp::instance()->runInForeground([done] { *done = true; });
    return ks_test::ksWaitFor([done] { return *done; });
}

// Runs fn on the worker and waits, spinning the GUI event loop meanwhile.
template <typename F>
bool onWorker(F fn, int timeout_ms = 60000) {
    // Both results are shared with the worker, which may finish after a timeout has ended this
    // function.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto failure = std::make_shared<QString>();
    KsApp::instance()->backgroundWork()->runInBackground([fn, done, failure]() mutable {
        try {
            fn();
        } catch (const KsError &e) {
            *failure = e.message();
        } catch (const std::exception &e) {
            *failure = QString::fromLocal8Bit(e.what());
        }
        // Set last, so that whoever reads true also sees the failure text written before it.
        done->store(true);
    });
    const bool finished = ks_test::ksWaitFor([done] { return done->load(); }, timeout_ms);
    EXPECT_TRUE(failure->isEmpty()) << failure->toStdString();
    return finished;
}

class SvnProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = KsApp::instance();
        log = std::make_shared<RecordingLog>();
        app->log->addHandler(log);
        saved_top = app->top_window;
        app->top_window = &top;
    }
    void TearDown() override {
        // Calls still queued must run while the test's window and log are in place, so this comes
        // before they are taken away.
        drainForeground();
        app->top_window = saved_top;
        app->log->removeHandler(log.get());
    }
    std::shared_ptr<SvnProject> makeProject(KsSvnPrompts *prompts = nullptr, const QString &name = S("svn-test")) {
        record = std::make_shared<Project>(name, S("svn"), repo.wcPath());
        return ksMakeScmProject<SvnProject>(app, record, prompts,
                                            KsSvnProjectSetup{repo.configDir(), nullptr, nullptr});
    }
    std::shared_ptr<SvnProject> scanned(KsSvnPrompts *prompts = nullptr) {
        auto project = makeProject(prompts);
        project->updateState(S("."));
        return project;
    }
    // The marker tells a path the project has no state for from an unchanged file, whose code is
    // empty.
    QString code(const SvnProject &project, const QString &path) const {
        auto state = project.getSvnFileState(path);
        return state ? state->getAbbreviatedStatus() : S("<no state>");
    }

    KsApp *app = nullptr;
    ks_test::SvnRepoFixture repo;
    std::shared_ptr<Project> record;
    std::shared_ptr<RecordingLog> log;
    TestTopWindow top;
    // A QPointer turns null if the saved window is destroyed during the test, so no dangling
    // pointer is put back.
    QPointer<QWidget> saved_top;
};

}  // namespace ks_svn_test
