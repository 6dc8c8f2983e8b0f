#pragma once
// Reading git's history: one streamed `git log -z` whose fixed format and raw
// entries give the commits and their change lists together, and the throttle
// that keeps progress reports of long histories from flooding the GUI thread.

#include "git/ks_git_commit_log_node.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using KsGitProgressCallback = std::function<void(int done, int total)>;

// The options of every history read before the revision: NUL-separated
// records of a fixed format, the author as git log and git blame name him
// (through the repository's .mailmap), raw entries against the first parent
// (merges too), no rename detection, and nothing a user's configuration could
// add to or take from the output.
QStringList ksGitLogFormatArgs(bool raw);

struct KsGitTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using KsGitInternCache = std::unordered_map<std::string, QString, KsGitTextHash, std::equal_to<>>;

// Turns the output of a `git log` made with ksGitLogFormatArgs into nodes,
// chunk by chunk as git writes it.
class KsGitLogParser {
public:
    // With a stop id, the commit of that id and everything after it are left
    // out; stopped() then tells that it was met.
    explicit KsGitLogParser(std::optional<QString> stop_at = {});

    void feed(QByteArrayView chunk);
    // The end of the output.
    void finish();
    bool stopped() const { return m_stopped; }
    std::vector<std::shared_ptr<GitCommitLogNode>> take() { return std::move(m_nodes); }

private:
    void token(QByteArrayView t);
    void startCommit(QByteArrayView id);
    void parseRawMeta(QByteArrayView t);
    QString intern(KsGitInternCache &cache, QByteArrayView bytes, bool file_name = false);

    std::optional<QByteArray> m_stop_at;
    bool m_stopped = false;
    QByteArray m_buffer;
    int m_field = -1;  // the format field the next token fills; -1 between records
    bool m_expect_path = false;
    std::shared_ptr<GitCommitLogNode> m_current;
    KsGitRawChange m_raw;
    std::vector<std::shared_ptr<GitCommitLogNode>> m_nodes;
    // Names and paths recur in a long history: one text each.
    KsGitInternCache m_people;
    KsGitInternCache m_paths;
};

// Passes on the first report, the last one (done == total), and between them
// at most one every interval.
class KsGitProgressThrottle {
public:
    explicit KsGitProgressThrottle(KsGitProgressCallback callback, int interval_ms = 50);
    void operator()(int done, int total);

private:
    KsGitProgressCallback m_callback;
    int m_interval_ms;
    QElapsedTimer m_since_last;
};
