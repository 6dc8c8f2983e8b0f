#pragma once
// What the scan benchmarks share: a child process timed with its own
// children, medians, and the working trees they fill.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace ks_bench {

struct Usage {
    double wall_ms = 0;
    double cpu_ms = 0;
    double peak_mb = 0;
};

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs argv in dir (none: here) with envp, its output thrown away, and
// returns what wait4 reports of it: its CPU time with that of the children
// it waited for, and the largest peak among them.
inline Usage runChild(const std::vector<std::string> &argv, const char *dir, const std::vector<std::string> &env) {
    std::vector<std::string> env_text = env;
    std::vector<char *> envp;
    for (std::string &e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> arg_ptrs;
    for (std::string &a : args)
        arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (dir)
        posix_spawn_file_actions_addchdir_np(&actions, dir);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", arg_ptrs[0], std::strerror(rc));
        std::exit(1);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", arg_ptrs[0]);
        std::exit(1);
    }
    Usage usage;
    usage.wall_ms = double(timer.nsecsElapsed()) / 1e6;
    auto ms = [](const timeval &tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
    usage.cpu_ms = ms(ru.ru_utime) + ms(ru.ru_stime);
    usage.peak_mb = double(ru.ru_maxrss) / 1024.0;
    return usage;
}

// This process's environment, as runChild takes it.
inline std::vector<std::string> environment() {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    return env;
}

// CPU time of this process (all threads), and with children: of those it
// has waited for.
inline double cpuMs(int who) {
    rusage ru{};
    getrusage(who, &ru);
    auto ms = [](const timeval &tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// What a child measured of its own scan, handed back through a file.
inline void writeScanFigures(const char *file, double wall_ms, double cpu_ms) {
    if (FILE *out = std::fopen(file, "w")) {
        std::fprintf(out, "%f %f\n", wall_ms, cpu_ms);
        std::fclose(out);
    }
}

inline Usage readScanFigures(const std::string &file) {
    Usage usage;
    if (FILE *in = std::fopen(file.c_str(), "r")) {
        if (std::fscanf(in, "%lf %lf", &usage.wall_ms, &usage.cpu_ms) != 2)
            usage = Usage{};
        std::fclose(in);
    }
    std::remove(file.c_str());
    return usage;
}

// Rounds of our program (which hands back its scan's own figures through
// figures) and their tool, run one after the other; one of each first, so
// both start with warm caches.
struct PairedRounds {
    std::vector<Usage> ours, ours_scan, theirs;
};

inline PairedRounds runPairedRounds(const std::vector<std::string> &ours, const std::vector<std::string> &theirs,
                                    const char *theirs_dir, const std::vector<std::string> &env,
                                    const std::string &figures, int runs) {
    runChild(ours, nullptr, env);
    runChild(theirs, theirs_dir, env);
    PairedRounds rounds;
    for (int i = 0; i < runs; ++i) {
        rounds.ours.push_back(runChild(ours, nullptr, env));
        rounds.ours_scan.push_back(readScanFigures(figures));
        rounds.theirs.push_back(runChild(theirs, theirs_dir, env));
    }
    return rounds;
}

// Reaps every child of this process, so that their CPU time counts in its
// own figures.
inline void reapChildren() {
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// The files of the working copies: 20 x 20 folders of 50 files each.
constexpr int kScanTop = 20, kScanSub = 20, kScanFiles = 50;
constexpr int kScanTotal = kScanTop * kScanSub * kScanFiles;

inline QString scanFilePath(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "t%02d/s%02d/f%03d.txt", n / (kScanSub * kScanFiles), (n / kScanFiles) % kScanSub,
                  n % kScanFiles);
    return QString::fromLatin1(buf);
}

inline bool writeFile(const QString &path, const QByteArray &content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

inline bool writeScanFiles(const QString &root) {
    for (int n = 0; n < kScanTotal; ++n) {
        const QString rel = scanFilePath(n);
        if (n % kScanFiles == 0)
            QDir(root).mkpath(rel.section(u'/', 0, -2));
        if (!writeFile(root + u'/' + rel, rel.toUtf8() + " version 0\n"))
            return false;
    }
    return true;
}

// After the commit: 1% modified, 1% new and not tracked, and a few ignored
// files and empty folders.
inline bool changeScanFiles(const QString &root) {
    for (int n = 0; n < kScanTotal; n += 100)
        if (!writeFile(root + u'/' + scanFilePath(n), "changed\n"))
            return false;
    for (int n = 50; n < kScanTotal; n += 100)
        if (!writeFile(root + u'/' + scanFilePath(n) + QStringLiteral(".new"), "new\n"))
            return false;
    for (int n = 0; n < kScanTotal; n += 1000) {
        if (!writeFile(root + u'/' + scanFilePath(n) + QStringLiteral(".log"), "ignored\n"))
            return false;
        QDir(root).mkpath(scanFilePath(n).section(u'/', 0, -2) + QStringLiteral("/empty"));
    }
    return true;
}

// The medians of both sides, and the medians of the ratios of each pair of
// rounds run one after the other (what counts on a loaded machine); the
// peak only where both have one.
inline void printRatios(const char *ours_label, const char *theirs_label, const std::vector<Usage> &ours,
                        const std::vector<Usage> &theirs, const char *goals) {
    auto column = [](const std::vector<Usage> &runs, double Usage::*field) {
        std::vector<double> values;
        for (const Usage &u : runs)
            values.push_back(u.*field);
        return median(values);
    };
    auto ratio = [&](double Usage::*field) {
        std::vector<double> values;
        for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
            values.push_back(ours[i].*field / theirs[i].*field);
        return median(values);
    };
    const bool peaks = column(ours, &Usage::peak_mb) > 0;
    for (const auto &[label, runs] : {std::pair{ours_label, &ours}, std::pair{theirs_label, &theirs}}) {
        std::printf("  %-48s %8.1f ms wall  %8.1f ms cpu", label, column(*runs, &Usage::wall_ms),
                    column(*runs, &Usage::cpu_ms));
        if (peaks)
            std::printf("  %6.1f MB peak", column(*runs, &Usage::peak_mb));
        std::printf("\n");
    }
    std::printf("  ratios: wall %.2f, cpu %.2f", ratio(&Usage::wall_ms), ratio(&Usage::cpu_ms));
    if (peaks)
        std::printf(", peak memory %.2f", ratio(&Usage::peak_mb));
    std::printf("  (%s)\n", goals);
}

// make_git_repo.sh's 100,000 files in 1,000 folders (or as many files in
// each of as many folders as given) at repo, which must not exist yet.
inline bool makeGitRepo(const QString &repo, int folders = 1000, int files_per_folder = 100) {
    std::printf("building the repository in %s ...\n", qPrintable(repo));
    std::fflush(stdout);
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(QStringLiteral("sh"), {QStringLiteral(KS_SOURCE_DIR "/bench/make_git_repo.sh"), repo,
                                      QString::number(folders), QString::number(files_per_folder)});
    if (!make.waitForFinished(-1) || make.exitCode() != 0) {
        std::fprintf(stderr, "make_git_repo.sh failed\n");
        return false;
    }
    return true;
}

// The git benchmarks' REPO argument (args[1]), or without it that working
// copy made as "repo" in folder; empty if it could not be made.
inline QString givenOrMadeGitRepo(const QStringList &args, const QString &folder) {
    if (args.size() > 1)
        return args[1];
    const QString repo = folder + QStringLiteral("/repo");
    return makeGitRepo(repo) ? repo : QString();
}

}  // namespace ks_bench
