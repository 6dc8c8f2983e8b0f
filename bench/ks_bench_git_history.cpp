// Times a project's history with change lists against plain `git log` of the
// same output, and an annotation with its commit logs against `git blame`
// alone, on a large repository made here with git fast-import.
//
// usage: ks_bench_git_history [COMMITS [REPO]]
// COMMITS (default 100000) is the size of the history to make; with REPO, a
// repository this program made before is timed instead. The history has about
// 20,000 files, three changed per commit, and a 5,000-line file "blame.txt"
// of which one line is changed by each of 5,000 commits spread over it.

#include "git/ks_git_commit_log_node.h"
#include "git/ks_git_history.h"
#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kTop = 20, kSub = 20, kFiles = 50;  // 20,000 files
constexpr int kBlameLines = 5000;
constexpr int kChangedPerCommit = 3;

std::string filePath(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "t%02d/s%02d/f%03d.txt", n / (kSub * kFiles), (n / kFiles) % kSub, n % kFiles);
    return buf;
}

void data(FILE *out, const std::string &text) {
    std::fprintf(out, "data %zu\n", text.size());
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

std::string blameText(int version) {
    // Version v has lines 0 .. v-1 changed.
    std::string text;
    text.reserve(size_t(kBlameLines) * 24);
    char buf[64];
    for (int line = 0; line < kBlameLines; ++line) {
        int n = std::snprintf(buf, sizeof buf, line < version ? "line %d changed\n" : "line %d original\n", line);
        text.append(buf, size_t(n));
    }
    return text;
}

bool makeRepository(const QString &repo, int commits) {
    QDir().mkpath(repo);
    const std::string env = "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null ";
    const std::string dir = QFile::encodeName(repo).toStdString();
    if (std::system((env + "git init -q -b main '" + dir + "'").c_str()) != 0)
        return false;
    FILE *out = ::popen((env + "git -C '" + dir + "' fast-import --quiet").c_str(), "w");
    if (!out)
        return false;
    const int total_files = kTop * kSub * kFiles;
    const int blame_versions = std::min(kBlameLines, commits - 1);
    const int blame_every = std::max(1, (commits - 1) / std::max(1, blame_versions));
    // The versions of blame.txt one after the other, so that fast-import
    // stores each as a delta of the one before.
    for (int v = 0; v <= blame_versions; ++v) {
        std::fprintf(out, "blob\nmark :%d\n", v + 1);
        data(out, blameText(v));
    }
    long long when = 1500000000;
    int blame_version = 0;
    for (int c = 0; c < commits; ++c) {
        std::fprintf(out, "commit refs/heads/main\ncommitter Bench <bench@example.com> %lld +0000\n", when);
        when += 60;
        data(out, "commit " + std::to_string(c) + "\n\nchanges of this commit\n");
        if (c == 0) {
            for (int f = 0; f < total_files; ++f) {
                std::fprintf(out, "M 100644 inline %s\n", filePath(f).c_str());
                data(out, filePath(f) + " version 0\n");
            }
            std::fprintf(out, "M 100644 :1 blame.txt\n");
        } else {
            for (int k = 0; k < kChangedPerCommit; ++k) {
                int f = int((long long)(c * kChangedPerCommit + k) * 7919 % total_files);
                std::fprintf(out, "M 100644 inline %s\n", filePath(f).c_str());
                data(out, filePath(f) + " version " + std::to_string(c) + "\n");
            }
            if (c % blame_every == 0 && blame_version < blame_versions) {
                ++blame_version;
                std::fprintf(out, "M 100644 :%d blame.txt\n", blame_version + 1);
            }
        }
        std::fputc('\n', out);
    }
    if (::pclose(out) != 0)
        return false;
    return std::system((env + "git -C '" + dir + "' checkout -q main").c_str()) == 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int commits = args.size() > 1 ? std::max(2, args[1].toInt()) : 100000;
    QTemporaryDir temp;
    QString repo;
    if (args.size() > 2) {
        repo = args[2];
    } else {
        repo = temp.path() + QStringLiteral("/repo");
        std::printf("making a history of %d commits in %s ...\n", commits, qPrintable(repo));
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        if (!makeRepository(repo, commits)) {
            std::fprintf(stderr, "making the repository failed\n");
            return 1;
        }
        std::printf("made in %.1f s\n", ms(t) / 1000);
    }

    QMap<QString, QString> env{{QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
                               {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null")}};
    KsGitProjectSetup setup;
    setup.extra_environ = env;
    auto project = ksMakeScmProject<GitProject>(nullptr, QStringLiteral("bench"), repo, setup);
    KsGitRunner runner(QString(), repo, env);
    const KsGitRunOptions parsed{.scan = false, .parsed = true, .input = {}};
    const KsGitArgs plain_log(QStringList{QStringLiteral("log")} + ksGitLogFormatArgs(true) + QStringList{QStringLiteral("HEAD")},
                              QStringList{});
    auto gitLog = [&] {
        qint64 bytes = 0;
        int code = runner.runStreamed(plain_log, parsed, [&](const QByteArray &c) { bytes += c.size(); }, nullptr);
        if (code != 0)
            std::fprintf(stderr, "git log failed\n");
        return bytes;
    };

    // Warm caches for both.
    const qint64 log_bytes = gitLog();
    const int runs = 3;
    std::vector<double> ours, theirs;
    size_t nodes = 0, changes = 0;
    int progress_calls = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        gitLog();
        theirs.push_back(ms(t));
        t.restart();
        progress_calls = 0;
        auto log = project->cmdCommitLogForRepository([&](int, int) { ++progress_calls; });
        ours.push_back(ms(t));
        nodes = log.size();
        changes = 0;
        for (const auto &n : log)
            changes += n->commitFileChanges().size();
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double a = median(ours), b = median(theirs);
    std::printf("history: %zu commits, %zu changes, %lld bytes of git log output, %d progress reports\n", nodes, changes,
                (long long)log_bytes, progress_calls);
    std::printf("cmdCommitLogForRepository: %.1f ms (median of %d)\n", a, runs);
    std::printf("git log -z --raw --no-renames --format=...: %.1f ms (median of %d)\n", b, runs);
    std::printf("history ratio: %.2f (goal <= 1.3)\n", a / b);
    std::printf("peak memory: %.1f MB (goal < 250)\n", double(usage.ru_maxrss) / 1024.0);

    const KsGitArgs plain_blame({QStringLiteral("blame"), QStringLiteral("--porcelain"), QStringLiteral("HEAD")},
                                {QStringLiteral("blame.txt")});
    runner.runOrThrow(plain_blame, parsed);
    std::vector<double> ours_blame, theirs_blame;
    size_t lines = 0, ids = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        runner.runOrThrow(plain_blame, parsed);
        theirs_blame.push_back(ms(t));
        t.restart();
        auto annotation = project->cmdAnnotationForFile(QStringLiteral("blame.txt"));
        QSet<QString> wanted;
        for (const AnnotateNode &line : annotation)
            wanted.insert(line.log_id);
        auto logs = project->cmdCommitLogForAnnotateFile(QStringLiteral("blame.txt"), wanted);
        ours_blame.push_back(ms(t));
        lines = annotation.size();
        ids = size_t(logs.size());
    }
    const double c = median(ours_blame), d = median(theirs_blame);
    std::printf("annotation: %zu lines from %zu commits\n", lines, ids);
    std::printf("cmdAnnotationForFile with its commit logs: %.1f ms (median of %d)\n", c, runs);
    std::printf("git blame --porcelain: %.1f ms (median of %d)\n", d, runs);
    std::printf("blame ratio: %.2f (goal <= 1.2)\n", c / d);
    return 0;
}
