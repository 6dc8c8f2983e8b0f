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
#include <vector>

using KsGitProgressCallback = std::function<void(int done, int total)>;

// The options of every history read before the revision: NUL-separated
// records of a fixed format, the author as git log and git blame name him
// (through the repository's .mailmap), raw entries against the first parent
// (merges too), no rename detection, and nothing a user's configuration could
// add to or take from the output.
QStringList ksGitLogFormatArgs(bool raw);

// One text for each distinct byte string met: names and paths recur in a
// long history. An open table, as lookups are most of the work.
class KsGitInterner {
public:
    using Decode = QString (*)(QByteArrayView);
    explicit KsGitInterner(Decode decode) : m_decode(decode) {}
    QString intern(QByteArrayView bytes);

private:
    struct Slot {
        size_t hash = 0;
        bool used = false;
        QByteArray bytes;
        QString text;
    };
    void grow();
    Decode m_decode;
    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

// Turns the output of a `git log` made with ksGitLogFormatArgs into nodes,
// chunk by chunk as git writes it.
class KsGitLogParser {
public:
    // With a stop id, the commit of that id and everything after it are left
    // out; stopped() then tells that it was met. With changes, each commit's
    // change list is made as soon as its raw entries are read, while git
    // still writes the next ones.
    explicit KsGitLogParser(std::optional<QString> stop_at = {}, bool changes = false);

    void feed(QByteArrayView chunk);
    // The end of the output.
    void finish();
    bool stopped() const { return m_stopped; }
    std::vector<std::shared_ptr<GitCommitLogNode>> take() { return std::move(m_nodes); }

private:
    void token(QByteArrayView t);
    void startCommit(QByteArrayView id);
    void endCommit();
    void parseRawMeta(QByteArrayView t);

    std::optional<QByteArray> m_stop_at;
    bool m_changes = false;
    bool m_stopped = false;
    QByteArray m_buffer;
    int m_field = -1;  // the format field the next token fills; -1 between records
    bool m_expect_path = false;
    std::shared_ptr<GitCommitLogNode> m_current;
    KsGitRawChange m_raw;
    std::vector<std::shared_ptr<GitCommitLogNode>> m_nodes;
    KsGitInterner m_people;
    // Paths as the scan decodes them, so that a history row names its file.
    KsGitInterner m_paths;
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
