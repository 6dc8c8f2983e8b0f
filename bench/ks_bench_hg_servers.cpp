// The hg command servers the program keeps once N Mercurial projects were
// selected one after another in its main window, offscreen: how many still
// run and their resident memory together; with the servers kept for good
// (as before) and with the bound of the few projects used last (as now),
// each in a process of its own. Then, with the bound, the servers started
// while clicking back and forth between the last four projects.
//
// usage: ks_bench_hg_servers [N]
// N (30) small repositories are made in a temporary folder.

#include "bench/ks_bench_window.h"
#include "tests/support/ks_child_servers.h"

#include "hg/ks_hg_connections.h"
#include "hg/ks_hg_factory.h"

#include "foundation/ks_background_thread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr const char *kPhase = "--phase";

QString repoName(int n) { return u"p%1"_s.arg(n, 3, 10, QChar(u'0')); }

bool hg(const QString &repo, const QStringList &args, const QString &hgrc) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HGRCPATH"_s, hgrc);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(repo);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(u"hg"_s, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Servers {
    int count = 0;
    qint64 rss_kb = 0;
    std::set<pid_t> pids;
};

Servers running() {
    Servers s;
    for (const ks_test::KsChildServer &server : ks_test::hgServersRunning()) {
        ++s.count;
        s.rss_kb += server.rss_kb;
        s.pids.insert(server.pid);
    }
    return s;
}

// Until the window settled and the ended servers are gone (they end by
// themselves in a moment).
void settle(KsScmMainWindow *window, int most) {
    QElapsedTimer waited;
    waited.start();
    ks_bench::settle(window, 5, [&] {
        return BackgroundWork::callsInFlight() == 0 && (running().count <= most || waited.elapsed() > 5000);
    });
}

// One phase in this process: N projects selected one after another.
int phase(char *argv0, bool bounded, const QString &root, int n) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    auto *app = ks_bench::headlessApp(argv0);
    if (!bounded)
        ksHgSetConnectionLimits({INT_MAX, std::chrono::hours(24 * 365)});
    const int most = bounded ? ksHgConnectionLimits().most_per_thread : INT_MAX;
    auto factory = std::make_shared<KsHgFactory>();
    factory->project_environment = {{u"HGRCPATH"_s, root + u"/hgrc"_s}};
    std::vector<std::shared_ptr<Project>> projects;
    for (int i = 0; i < n; ++i)
        projects.push_back(std::make_shared<Project>(repoName(i), u"hg"_s, root + u'/' + repoName(i)));
    ks_bench::useProjects(app, {factory}, projects);
    auto *window = ks_bench::openMainWindow(app);
    settle(window, most);
    for (int i = 0; i < n; ++i) {
        if (!ks_bench::selectInTree(window, projects[size_t(i)]->path.value_or(QString()), u"."_s))
            ks_bench::fail("a project is not in the tree");
        settle(window, most);
    }
    const Servers after = running();
    // Back and forth between the last four.
    std::set<pid_t> seen = after.pids;
    int starts = 0;
    for (int round = 0; round < 3; ++round)
        for (int i = n - 4; i < n; ++i) {
            ks_bench::selectInTree(window, projects[size_t(std::max(0, i))]->path.value_or(QString()), u"."_s);
            settle(window, most);
            for (pid_t pid : running().pids)
                starts += seen.insert(pid).second ? 1 : 0;
        }
    std::printf("%d %lld %d\n", after.count, after.rss_kb, starts);
    std::fflush(nullptr);
    home.remove();
    std::_Exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], kPhase) == 0)
        return phase(argv[0], std::strcmp(argv[2], "bounded") == 0, QString::fromLocal8Bit(argv[3]),
                     std::atoi(argv[4]));
    const int n = std::max(5, argc > 1 ? std::atoi(argv[1]) : 30);
    QTemporaryDir temp;
    const QString hgrc = temp.path() + u"/hgrc"_s;
    if (!ks_bench::writeFile(hgrc, "[ui]\nusername = bench <bench@example.com>\n"))
        ks_bench::fail("cannot write the configuration");
    for (int i = 0; i < n; ++i) {
        const QString repo = temp.path() + u'/' + repoName(i);
        QDir().mkpath(repo);
        if (!hg(repo, {u"init"_s}, hgrc) || !ks_bench::writeFile(repo + u"/a.txt"_s, "one\n") ||
            !hg(repo, {u"add"_s, u"-q"_s}, hgrc) || !hg(repo, {u"commit"_s, u"-q"_s, u"-m"_s, u"base"_s}, hgrc) ||
            !ks_bench::writeFile(repo + u"/a.txt"_s, "one changed\n"))
            ks_bench::fail("making the repositories failed");
    }
    std::printf("hg command servers left running after selecting %d hg projects one after another:\n", n);
    for (const char *which : {"unbounded", "bounded"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QFileInfo(u"/proc/self/exe"_s).symLinkTarget(),
                    {QString::fromLatin1(kPhase), QString::fromLatin1(which), temp.path(), QString::number(n)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            ks_bench::fail("a phase failed");
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 3)
            ks_bench::fail("a phase gave no figures");
        const bool bounded = std::strcmp(which, "bounded") == 0;
        std::printf("  %-40s %3d servers, %7.1f MB resident together", bounded ? "the last few kept (after):"
                                                                                : "every one kept (before):",
                    figures[0].toInt(), double(figures[1].toLongLong()) / 1024.0);
        std::printf("; %d started clicking between the last 4 projects 3 times\n", figures[2].toInt());
    }
    std::printf("  goal: at most %d servers (the bound of one thread), and no start between the last 4\n",
                ksHgConnectionLimits().most_per_thread);
    std::fflush(nullptr);
    temp.remove();
    return 0;
}
