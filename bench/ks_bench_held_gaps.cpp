// The program's main window, offscreen, while an entry's tool is held as the
// window tests hold it: git's branch switch by a post-checkout hook, hg's
// Pull by a pre-pull hook, svn's Update by a server gone silent. For each,
// the longest time the GUI thread's event loop went without a turn during
// the hold, and the tool calls made on the GUI thread meanwhile (0 is
// right: the tests assert that, and a gap under half the hold).
//
// usage: ks_bench_held_gaps [RUNS]

#include "git/ks_git_factory.h"
#include "git/ks_git_runner.h"
#include "hg/ks_hg_client.h"
#include "hg/ks_hg_factory.h"
#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_operation.h"
#include "svn/ks_svn_client.h"
#include "svn/ks_svn_factory.h"
#include "tests/support/ks_git_fixture.h"
#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_hg_fixture.h"
#include "tests/support/ks_silent_proxy.h"
#include "tests/support/ks_svn_fixture.h"
#include "tests/support/ks_test_app.h"
#include "tests/support/ks_test_util.h"
#include "bench/ks_bench_window.h"

#include "foundation/ks_preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;
using ks_test::ksWaitFor;

// Adds up one counter for git, one for hg and one for svn. The sum is a running total, so
// measure() reads it twice and keeps the difference.
quint64 toolCallsOnGuiThread() {
    return ksGitProcessesStartedOnGuiThread() + ksHgCommandsStartedOnGuiThread() + ksSvnCallsMadeOnGuiThread();
}

using ks_bench::fail;

// Opening for writing creates the file or empties an existing one, and the temporary QFile closes
// it again at once. The result is false when the file can't be opened.
bool touch(const QString &path) { return QFile(path).open(QIODevice::WriteOnly); }

// One entry whose tool is held.
struct Case {
    // measure() calls start, then polls held, then calls end. The functions capture locals of
    // runAll() by reference, so a Case must not outlive that call.
    const char *name;
    QString path;                 // the working copy
    std::function<void()> start;  // triggers the entry
    std::function<bool()> held;   // the tool waits on its hold
    std::function<void()> end;    // lets it go, or cancels it
};

struct Measured {
    qint64 longest_ms = 0;
    // Counted from just before the entry is triggered until the gap has been measured, so calls
    // made by the trigger itself are included.
    quint64 gui_calls = 0;
};

class Bench {
public:
    explicit Bench(KsScmMainWindow *window) : m_window(window) {}

    void settle() { ks_bench::settle(m_window); }
    void select(const QString &path) {
        // The path "." selects the project's own row, so the entry acts on the whole working copy.
        if (!ks_bench::selectInTree(m_window, path, u"."_s))
            fail("no tree row for a project");
        settle();
        m_window->setFocusIsIn(u"tree"_s);
        settle();
    }
    void trigger(const QString &menu, const QString &text) {
        QAction *a = ks_bench::menuEntry(m_window->menuBar(), menu, text);
        // The null test comes first because the wait dereferences the action. Waiting matters
        // because Qt ignores trigger() on a disabled action, and the hold would then never begin.
        if (!a || !ksWaitFor([a] { return a->isEnabled(); }))
            fail("an entry is missing or stays off");
        a->trigger();
    }
    Measured measure(const Case &c) {
        select(c.path);
        // Read after select() has settled, so that tool calls caused by changing the selection
        // don't count against the entry.
        const quint64 before = toolCallsOnGuiThread();
        c.start();
        // The gap is measured once the tool is known to be waiting; otherwise the figure could
        // cover time before the hold.
        if (!ksWaitFor(c.held))
            fail("the tool was not held");
        Measured m;
        m.longest_ms = ks_test::longestGapWhileHeld();
        // Read before end() lets the tool go, which keeps calls made while the operation finishes
        // out of the count.
        m.gui_calls = toolCallsOnGuiThread() - before;
        c.end();
        // The next run triggers an entry on the same window, so this operation has to be over
        // first.
        if (!ksWaitFor([&] { return !ksScmOperationRuns(c.path); }))
            fail("the operation did not end");
        settle();
        return m;
    }
    KsScmMainWindow *window() const { return m_window; }

private:
    KsScmMainWindow *m_window;
};

// Prints one case's figures. The list must not be empty, as the median and the maximum index into
// it; main() ensures at least one run.
void report(const char *what, const std::vector<Measured> &all) {
    std::vector<qint64> ms;
    quint64 calls = 0;
    for (const Measured &m : all) {
        ms.push_back(m.longest_ms);
        // The worst run is reported, not the sum: runs with 0, 2 and 1 calls print 2.
        calls = std::max(calls, m.gui_calls);
    }
    // A sorted copy, so that the "each" line below still lists the gaps in run order. With an even
    // count the median is the upper middle value: 10, 20, 30, 40 gives index 2, which is 30.
    std::vector<qint64> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %-40s longest gap: median %5lld ms, max %5lld ms; tool calls on the GUI thread: %llu\n", what,
                (long long)sorted[sorted.size() / 2], (long long)sorted.back(), (unsigned long long)calls);
    std::printf("  %-40s each:", "");
    for (qint64 v : ms)
        std::printf(" %lld", (long long)v);
    std::printf("\n");
}

// The fixtures stop their servers and remove their folders on the way out.
void runAll(KsHeadlessScmApp *app, int runs) {

    // git: a branch switch held by its post-checkout hook.
    KsGitFixture git_repos;
    const QString git_wc = git_repos.newRepo(u"gitwc"_s);
    git_repos.write(git_wc, u"a.txt"_s, "one\n");
    git_repos.commitAll(git_wc, u"first"_s);
    // The new branch points at the same commit, so switching changes no file content and the hook
    // accounts for the hold.
    git_repos.git(git_wc, {u"branch"_s, u"side"_s});
    const QString git_hold = git_repos.root() + u"/hold"_s, git_arm = git_repos.root() + u"/arm"_s,
                  git_release = git_repos.root() + u"/release"_s, git_marker = git_repos.root() + u"/held"_s;
    if (!ks_test::writeHoldingScript(git_hold, git_arm, git_release, git_marker) ||
        !QFile::link(git_hold, git_wc + u"/.git/hooks/post-checkout"_s) || !touch(git_arm))
        fail("the git hold could not be set up");

    // hg: a pull held by its pre-pull hook.
    KsHgFixture hg_repos;
    const QString hg_source = hg_repos.newRepo(u"hgsource"_s);
    hg_repos.write(hg_source, u"a.txt"_s, "one\n");
    hg_repos.commitAll(hg_source, u"first"_s);
    const QString hg_wc = hg_repos.root() + u"/hgwc"_s;
    hg_repos.hg(hg_repos.root(), {u"clone"_s, u"-q"_s, u"hgsource"_s, u"hgwc"_s});
    const QString hg_hold = hg_repos.root() + u"/hold"_s, hg_arm = hg_repos.root() + u"/arm"_s,
                  hg_release = hg_repos.root() + u"/release"_s, hg_marker = hg_repos.root() + u"/held"_s;
    if (!ks_test::writeHoldingScript(hg_hold, hg_arm, hg_release, hg_marker) || !touch(hg_arm))
        fail("the hg hold could not be set up");
    // Written after the clone, because hg refuses to clone into a folder that already has content.
    // The default path gives Pull its source.
    hg_repos.write(hg_wc, u".hg/hgrc"_s,
                   "[paths]\ndefault = " + hg_source.toUtf8() + "\n[hooks]\npre-pull.hold = " + hg_hold.toUtf8() +
                       "\n");

    // svn: an update from a server behind a proxy that goes silent.
    ks_test::SvnRepoFixture svn_repo;
    svn_repo.commitFile(u"a.txt"_s, "one\n");
    ks_test::SvnServeFixture server(svn_repo, ks_test::SvnServeFixture::Access::anonymous);
    if (!server.running())
        fail("svnserve did not start");
    ks_test::SilentProxy proxy(server.port());
    const QString svn_wc = svn_repo.root() + u"/served"_s;
    // The checkout goes through the proxy's port, not the server's, so the working copy records
    // that URL and later updates pass through the proxy too. The proxy must still be forwarding at
    // this point.
    svn_repo.svn({u"checkout"_s, QStringLiteral("svn://127.0.0.1:%1/repo").arg(proxy.port()), svn_wc},
                 svn_repo.root());

    auto git_factory = std::make_shared<KsGitFactory>();
    git_factory->project_environment = git_repos.environment();
    auto hg_factory = std::make_shared<KsHgFactory>();
    hg_factory->project_environment = hg_repos.environment();
    auto svn_factory = std::make_shared<KsSvnFactory>();
    svn_factory->project_setup.config_dir = svn_repo.configDir();
    // These paths must match those in the cases below, which are used to find the tree row and to
    // ask whether an operation runs.
    ks_bench::useProjects(
        app, {git_factory, hg_factory, svn_factory},
        {std::make_shared<Project>(u"gitwc"_s, u"git"_s, git_wc), std::make_shared<Project>(u"hgwc"_s, u"hg"_s, hg_wc),
         std::make_shared<Project>(u"svnwc"_s, u"svn"_s, svn_wc)});

    auto *window = ks_bench::openMainWindow(app);
    Bench bench(window);
    bench.settle();

    // Shared by the runs of the git case, so the target alternates: side, main, side. Choosing the
    // branch already shown would emit no index change, and no switch would start.
    int switches = 0;
    const std::vector<Case> cases = {
        {"git: branch switch, post-checkout hook", git_wc,
         [&] {
             // Left over from the previous run, the marker would make held() true too early and
             // the release file would let the hook go at once. Both go before the switch starts.
             QFile::remove(git_marker);
             QFile::remove(git_release);
             QComboBox *branches = window->branches_ctrl;
             if (!ksWaitFor([branches] { return branches->isEnabled(); }))
                 fail("the branch box stays off");
             branches->setCurrentIndex(branches->findText(switches++ % 2 == 0 ? u"side"_s : u"main"_s));
         },
         [&] { return ks_test::pidIn(git_marker) > 0; }, [&] { touch(git_release); }},
        {"hg: pull, pre-pull hook", hg_wc,
         [&] {
             QFile::remove(hg_marker);
             QFile::remove(hg_release);
             bench.trigger(u"&Hg Actions"_s, u"Pull"_s);
         },
         [&] { return ks_test::pidIn(hg_marker) > 0; }, [&] { touch(hg_release); }},
        {"svn: update, server gone silent", svn_wc,
         [&] {
             // Silenced before the trigger, so that the update meets a server that doesn't answer.
             proxy.goSilent();
             bench.trigger(u"&Svn Actions"_s, u"Update"_s);
         },
         [&] { return proxy.silentConnections() >= 1 && window->status_cancel->isVisible(); },
         [&] {
             // Cancelled while the proxy is still silent; forwarding first could let the update
             // finish by itself. Forwarding is then restored for the work that follows.
             window->status_cancel->click();
             proxy.forwardAgain();
         }},
    };

    std::printf("the GUI thread while an entry's tool is held %lld ms, %d runs each (a gap of %lld ms or more "
                "fails the tests):\n",
                (long long)ks_test::kHoldMs, runs, (long long)ks_test::gapBoundOf(ks_test::kHoldMs));
    for (const Case &c : cases) {
        std::vector<Measured> all;
        for (int run = 0; run < runs; ++run)
            all.push_back(bench.measure(c));
        report(c.name, all);
        std::fflush(stdout);
    }
    std::printf("  goal: a longest gap under 100 ms, and no tool call on the GUI thread\n");
    std::fflush(nullptr);
    // Closed and settled while the fixtures still exist, since they are destroyed when this
    // function returns.
    window->close();
    bench.settle();
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    const QStringList args = ks_bench::arguments(argc, argv);
    auto *app = ks_bench::headlessApp(argv[0]);
    // Without an argument there are 5 runs. Zero, a negative number or text that isn't a number
    // gives 1.
    runAll(app, std::max(1, args.size() > 1 ? args[1].toInt() : 5));
    // As the program ends: the worker is never stopped.
    home.remove();
    // Skips destructors, so the temporary home is removed by hand above. The fixtures are already
    // gone, as they were locals of runAll().
    std::_Exit(0);
}
