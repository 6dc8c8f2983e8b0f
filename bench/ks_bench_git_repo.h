#pragma once
// The large history the git benchmarks time, made with git fast-import: about
// 20,000 files, three changed per commit, and a 5,000-line file "blame.txt" of
// which one line is changed by each of 5,000 commits spread over the history.
// It looks like a real project's history where that costs a reader: a few
// hundred authors (some with names beyond ASCII) in several time zones,
// messages of a subject and a body of up to a dozen lines with a trailer,
// and every tenth commit a merge of a short side branch, whose change list
// against its first parent is the whole branch's.

#include "git/ks_git_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace ks_bench {

constexpr int kTop = 20, kSub = 20, kFiles = 50;  // 20,000 files
constexpr int kBlameLines = 5000;
constexpr int kChangedPerCommit = 3;
constexpr int kMergeEvery = 10;  // the tenth commit of each run is a merge
constexpr int kSideCommits = 4;  // of a side branch of this many commits
constexpr int kAuthors = 400;

inline std::string filePath(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "t%02d/s%02d/f%03d.txt", n / (kSub * kFiles), (n / kFiles) % kSub, n % kFiles);
    return buf;
}

inline void data(FILE *out, const std::string &text) {
    std::fprintf(out, "data %zu\n", text.size());
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

inline std::string blameText(int version) {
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

// "Name <mail> when zone" of the author of commit c.
inline std::string person(int c, long long when) {
    static const char *const first[] = {"Anna", "Bert", "Zoë", "Jürgen", "Chen", "Olivia", "Ṁichał", "Sam"};
    static const char *const zones[] = {"+0000", "+0100", "-0700", "+0530", "+0900", "-0300"};
    const int a = int((long long)c * 7907 % kAuthors);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s Developer%d <dev%d@example.org> %lld %s", first[a % 8], a, a, when,
                  zones[a % 6]);
    return buf;
}

inline std::string message(int c) {
    std::string text = "area" + std::to_string(c % 37) + ": change number " + std::to_string(c) + " of the history\n";
    const int body = c % 13;
    if (body > 0)
        text += '\n';
    for (int line = 0; line < body; ++line)
        text +=
            "This line explains the change a little further, as real messages do, line " + std::to_string(line) + ".\n";
    if (c % 3 == 0)
        text += "\nSigned-off-by: " + person(c + 1, 0).substr(0, person(c + 1, 0).find('>') + 1) + "\n";
    return text;
}

inline bool makeRepository(const QString &repo, int commits) {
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
    int next_mark = blame_versions + 2;
    int main_tip = 0;  // the mark of main's last commit
    // What the side branch changed since it left main, replayed by its merge.
    std::vector<std::pair<std::string, std::string>> side_changes;
    int side_tip = 0;
    auto header = [&](const char *ref, int c) {
        const int mark = next_mark++;
        std::fprintf(out, "commit %s\nmark :%d\n", ref, mark);
        std::fprintf(out, "author %s\ncommitter %s\n", person(c, when).c_str(), person(c, when).c_str());
        when += 60;
        data(out, message(c));
        return mark;
    };
    auto changeFiles = [&](int c, std::vector<std::pair<std::string, std::string>> *keep) {
        for (int k = 0; k < kChangedPerCommit; ++k) {
            const int f = int((long long)(c * kChangedPerCommit + k) * 7919 % total_files);
            const std::string path = filePath(f), text = path + " version " + std::to_string(c) + "\n";
            std::fprintf(out, "M 100644 inline %s\n", path.c_str());
            data(out, text);
            if (keep)
                keep->emplace_back(path, text);
        }
    };
    for (int c = 0; c < commits; ++c) {
        const bool merge = c > kSideCommits && c % kMergeEvery == 0 && c + 1 < commits;
        if (merge) {
            // The side branch leaves main where it is, then main merges it.
            side_changes.clear();
            for (int s = 0; s < kSideCommits && c < commits - 1; ++s, ++c) {
                side_tip = header("refs/heads/side", c);
                if (s == 0)
                    std::fprintf(out, "from :%d\n", main_tip);
                changeFiles(c, &side_changes);
                std::fputc('\n', out);
            }
            const int parent = main_tip;
            main_tip = header("refs/heads/main", c);
            std::fprintf(out, "from :%d\nmerge :%d\n", parent, side_tip);
            for (const auto &[path, text] : side_changes) {
                std::fprintf(out, "M 100644 inline %s\n", path.c_str());
                data(out, text);
            }
            std::fputc('\n', out);
            continue;
        }
        const int mark = header("refs/heads/main", c);
        if (main_tip)
            std::fprintf(out, "from :%d\n", main_tip);
        main_tip = mark;
        if (c == 0) {
            for (int f = 0; f < total_files; ++f) {
                std::fprintf(out, "M 100644 inline %s\n", filePath(f).c_str());
                data(out, filePath(f) + " version 0\n");
            }
            std::fprintf(out, "M 100644 :1 blame.txt\n");
        } else {
            changeFiles(c, nullptr);
            if (blame_version < blame_versions && c >= (blame_version + 1) * blame_every) {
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

// git as the runner starts it (arguments and environment), its output to the
// null device as nobody reads it: the tool's own cost. The time in ms, or a
// negative one when git failed.
inline double timeGitAlone(const KsGitRunner &runner, const KsGitArgs &args) {
    const KsGitRunOptions parsed{.scan = false, .parsed = true, .input = {}};
    QProcess p;
    p.setProcessEnvironment(runner.environment(parsed));
    p.setWorkingDirectory(runner.workDir());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(runner.program(), runner.argv(args));
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return ok ? double(t.nsecsElapsed()) / 1e6 : -1;
}

// The history a benchmark reads, from its command line [COMMITS [REPO]]:
// REPO as it is, or a history of COMMITS (default 100,000) made in temp,
// its making timed. Empty when making it failed.
inline QString historyOfArguments(const QStringList &args, const QTemporaryDir &temp) {
    if (args.size() > 2)
        return args[2];
    const int commits = args.size() > 1 ? std::max(2, args[1].toInt()) : 100000;
    const QString repo = temp.path() + QStringLiteral("/repo");
    std::printf("making a history of %d commits in %s ...\n", commits, qPrintable(repo));
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    if (!makeRepository(repo, commits)) {
        std::fprintf(stderr, "making the repository failed\n");
        return {};
    }
    std::printf("made in %.1f s\n", double(t.nsecsElapsed()) / 1e9);
    return repo;
}

}  // namespace ks_bench
