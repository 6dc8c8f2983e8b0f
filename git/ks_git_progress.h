#pragma once
// git's progress output of clone, fetch, pull and push, parsed into progress
// calls, and the ref records of push and pull parsed into info records.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// (is_begin, is_end, stage_name, cur_count, max_count, message). Either
// count may be absent; message is "" when git printed none.
using KsGitRemoteProgressCallback =
    std::function<void(bool, bool, const QString &, std::optional<double>, std::optional<double>, const QString &)>;

// One ref of a fetch (pull): its local name, git's note in brackets, and
// flags.
struct KsGitFetchInfo {
    enum Flag : int {
        NEW_TAG = 1 << 0,
        NEW_HEAD = 1 << 1,
        HEAD_UPTODATE = 1 << 2,
        TAG_UPDATE = 1 << 3,
        REJECTED = 1 << 4,
        FORCED_UPDATE = 1 << 5,
        FAST_FORWARD = 1 << 6,
        ERROR = 1 << 7,
    };
    QString name;
    QString note;
    int flags = 0;
    QString summary;  // "[new tag]", "1234abc..5678def"
    bool has(Flag flag) const { return flags & flag; }
};

// One ref of a push: git's summary text and flags.
struct KsGitPushInfo {
    enum Flag : int {
        NEW_TAG = 1 << 0,
        NEW_HEAD = 1 << 1,
        UP_TO_DATE = 1 << 2,
        REJECTED = 1 << 3,
        REMOTE_REJECTED = 1 << 4,
        REMOTE_FAILURE = 1 << 5,
        DELETED = 1 << 6,
        FORCED_UPDATE = 1 << 7,
        FAST_FORWARD = 1 << 8,
        ERROR = 1 << 9,
    };
    QString local_ref;
    QString remote_ref;
    QString summary;  // "[new branch]", "[rejected] (fetch first)"
    int flags = 0;
    bool has(Flag flag) const { return flags & flag; }
    // The ref did not reach the remote.
    bool failed() const { return flags & (REJECTED | REMOTE_REJECTED | REMOTE_FAILURE | ERROR); }
};

using KsGitFetchInfoCallback = std::function<void(const KsGitFetchInfo &)>;
using KsGitPushInfoCallback = std::function<void(const KsGitPushInfo &)>;

// A line of `git fetch` / `git pull` standard error such as
// " * [new tag]  v1 -> v1", or none.
std::optional<KsGitFetchInfo> ksGitParseFetchLine(const QString &line);
// A line of `git push --porcelain` standard output such as
// "*\trefs/heads/a:refs/heads/a\t[new branch]", or none.
std::optional<KsGitPushInfo> ksGitParsePushLine(const QString &line);

// Cuts a byte stream into lines at CR and LF; git rewrites a progress line
// in place with CR.
class KsGitLineSplitter {
public:
    // The complete lines of the chunk, without their ends.
    QStringList feed(const QByteArray &chunk);
    // What is left after the last line end.
    QStringList finish();

private:
    QByteArray m_partial;
};

class Progress {
public:
    enum OpCode : int {
        BEGIN = 1 << 0,
        END = 1 << 1,
        COUNTING = 1 << 2,
        COMPRESSING = 1 << 3,
        WRITING = 1 << 4,
        RECEIVING = 1 << 5,
        RESOLVING = 1 << 6,
        FINDING_SOURCES = 1 << 7,
        CHECKING_OUT = 1 << 8,
        STAGE_MASK = ~(BEGIN | END),
    };

    // record_line, when given, sees every line that is neither progress
    // nor an error line first (right-trimmed, its leading blanks kept) and
    // answers whether it took it.
    explicit Progress(KsGitRemoteProgressCallback progress_call_back,
                      std::function<bool(const QString &)> record_line = {});
    virtual ~Progress() = default;

    KsGitRemoteProgressCallback progress_call_back;
    // Stage names by operation code; any other code is "Unknown".
    static const QHash<int, QString> &all_update_stages();
    static QString stageName(int op_code);

    // git's standard error as it arrives.
    void feed(const QByteArray &chunk);
    // The end of the stream: parses a last line without line end.
    void finish();
    void parseLine(const QString &line);

    virtual void update(int op_code, std::optional<double> cur_count, std::optional<double> max_count,
                        const QString &message);
    virtual void line_dropped(const QString &line);

    // The error lines, then the dropped lines.
    QStringList allErrorLines() const { return m_error_lines + m_dropped_lines; }
    QStringList allDroppedLines() const { return m_dropped_lines; }
    const QStringList &errorLines() const { return m_error_lines; }

private:
    bool parseProgress(const QString &line);

    std::function<bool(const QString &)> m_record_line;
    KsGitLineSplitter m_splitter;
    QStringList m_error_lines;
    QStringList m_dropped_lines;
    QSet<QString> m_seen_stages;
    bool m_in_error = false;
};
