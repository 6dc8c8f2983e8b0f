#pragma once
// The large history the git benchmarks time, made with git fast-import: about
// 20,000 files, three changed per commit, and a 5,000-line file "blame.txt" of
// which one line is changed by each of 5,000 commits spread over the history.

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ks_bench {

constexpr int kTop = 20, kSub = 20, kFiles = 50;  // 20,000 files
constexpr int kBlameLines = 5000;
constexpr int kChangedPerCommit = 3;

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

}  // namespace ks_bench
