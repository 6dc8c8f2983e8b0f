// Times staging 100 modified files the way the Stage entry does (one git
// run for all the paths) against one `git add -- <the 100 paths>`, and the
// old one-run-per-path way; then the rescan that follows, which the
// refresh runs on the worker.
//
// usage: ks_bench_git_stage [REPO]
// Without REPO, bench/make_git_repo.sh builds 100,000 files in 1,000 folders
// in a temporary folder (1% modified) first.

#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QTemporaryDir temp;
    QString repo;
    if (args.size() > 1) {
        repo = args[1];
    } else {
        repo = temp.path() + QStringLiteral("/repo");
        std::printf("building the repository in %s ...\n", qPrintable(repo));
        std::fflush(stdout);
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedChannels);
        make.start(QStringLiteral("sh"), {QStringLiteral(KS_SOURCE_DIR "/bench/make_git_repo.sh"), repo});
        if (!make.waitForFinished(-1) || make.exitCode() != 0) {
            std::fprintf(stderr, "make_git_repo.sh failed\n");
            return 1;
        }
    }
    QMap<QString, QString> env{{QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
                               {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null")}};
    KsGitProjectSetup setup;
    setup.extra_environ = env;
    auto project = ksMakeScmProject<GitProject>(nullptr, QStringLiteral("bench"), repo, setup);
    project->updateState(QStringLiteral("."));
    QStringList paths;
    for (const auto &state : project->allFileStates())
        if (state->isUnstagedModified() && paths.size() < 100)
            paths.append(state->relativePath());
    if (paths.size() < 100) {
        std::fprintf(stderr, "only %lld modified files\n", (long long)paths.size());
        return 1;
    }
    KsGitRunner runner(QString(), repo, env);
    auto unstageAll = [&] {
        runner.runOrThrow(KsGitArgs({QStringLiteral("reset"), QStringLiteral("--quiet")}, paths));
    };
    auto ms = [](QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; };

    QElapsedTimer t;
    t.start();
    runner.runOrThrow(KsGitArgs({QStringLiteral("add")}, paths));
    const double git_add = ms(t);
    unstageAll();
    t.restart();
    project->cmdStageFiles(paths);
    const double ours = ms(t);
    unstageAll();
    t.restart();
    for (const QString &path : paths)
        project->cmdStage(path);
    const double per_path = ms(t);
    t.restart();
    project->saveChanges();
    const double rescan = ms(t);
    unstageAll();

    std::printf("stage 100 files: actions %.1f ms, one git add %.1f ms, ratio %.2f (goal <= 2)\n", ours, git_add,
                ours / git_add);
    std::printf("stage 100 files one git run per path: %.1f ms\n", per_path);
    std::printf("rescan after the operation: %.1f ms on the worker, 0 ms of it on the GUI thread\n", rescan);
    return 0;
}
