#pragma once
// The program's interface to the Subversion client library: the process
// set-up, the one error type, canonical paths and URLs, the records copied out
// of the library, and a client (one context with its own pool) that runs the
// library's operations. The library's headers stay inside svn/*.cpp.
//
// The library and APR (with the dozens of libraries they pull in) live in a
// module of their own, loaded on the first call that needs them, so that a
// start-up without Subversion projects never pays for them.
//
// A client is used by one thread only and is never re-entered: a call made
// while another call of the same client runs (from a prompt's event loop, say)
// fails with KsSvnError instead of corrupting the client's state.
//
// A call made while the thread's cancel token (ksCurrentCancelToken) is set
// ends with KsCancelledError once that token is cancelled, also while it
// waits on a server that has stopped answering.

#include "foundation/ks_error.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

// Sets up APR, the library's DSO loading, its UTF-8 conversion and the
// malfunction handler (which raises an error instead of aborting). Runs once;
// every client and every path conversion calls it too. Throws KsSvnError when
// the library cannot be loaded.
void ksSvnInitialise();
// Whether the library module has been loaded (or its load has failed): the
// calls above then no longer wait for it.
bool ksSvnLibraryLoadDone();
// The loads of the module made on the GUI thread, which the window would
// wait for: the tests assert there are none.
int ksSvnLibraryLoadsOnGuiThread();

// The failure of a library request: its main message and the chain of
// (message, error code) pairs, outermost first.
class KsSvnError : public KsError {
public:
    KsSvnError(QString message, std::vector<std::pair<QString, int>> details);
    QString typeName() const override { return QStringLiteral("ClientError"); }
    const std::vector<std::pair<QString, int>> &details() const { return m_details; }
    // The code of the outermost error (0 when none).
    int code() const { return m_details.empty() ? 0 : m_details.front().second; }
    // Whether any error of the chain has the code.
    bool hasCode(int code) const;
    // The operation whose login the user cancelled, when that ended it.
    std::optional<QString> loginCancelled() const;

private:
    std::vector<std::pair<QString, int>> m_details;
};
using ClientError = KsSvnError;

// A path or URL in the form the library accepts: an absolute, canonical local
// path, or a canonical, URI-encoded URL. Made only by ksSvnCanonical.
class KsSvnPath {
public:
    const QByteArray &utf8() const { return m_utf8; }
    QString text() const { return QString::fromUtf8(m_utf8); }
    bool isUrl() const { return m_is_url; }
    bool operator==(const KsSvnPath &) const = default;

private:
    friend KsSvnPath ksSvnCanonical(const QString &path_or_url);
    KsSvnPath(QByteArray utf8, bool is_url) : m_utf8(std::move(utf8)), m_is_url(is_url) {}
    QByteArray m_utf8;
    bool m_is_url = false;
};
// The one place where texts become library paths. A relative path is taken
// against the process's working folder; "." components, doubled and trailing
// separators go; a URL gets blanks and non-ASCII characters escaped. Throws
// KsSvnError for a text the library cannot take (empty, a broken URL).
KsSvnPath ksSvnCanonical(const QString &path_or_url);
// A URL with one more path below it, joined (and escaped) by the library.
KsSvnPath ksSvnUrlJoin(const KsSvnPath &url, const QString &relpath);
// A URL's path part decoded, for showing.
QString ksSvnUrlDecoded(const QString &url);
// Whether the text is a URL in the library's view.
bool ksSvnIsUrl(const QString &text);

enum class KsSvnDepth { Unknown, Empty, Files, Immediates, Infinity };
QString ksRepr(KsSvnDepth depth);

enum class KsSvnNodeKind { None, File, Dir, Unknown, Symlink };

// The working-copy status kinds, in the library's order.
enum class KsSvnWcStatus {
    None = 1,
    Unversioned,
    Normal,
    Added,
    Missing,
    Deleted,
    Replaced,
    Modified,
    Merged,
    Conflicted,
    Ignored,
    Obstructed,
    External,
    Incomplete
};

struct KsSvnRevision {
    enum class Kind { Unspecified, Number, Date, Committed, Previous, Base, Working, Head };
    Kind kind = Kind::Unspecified;
    long number = 0;
    double date = 0;  // seconds since the epoch
    static KsSvnRevision head() { return {Kind::Head, 0, 0}; }
    static KsSvnRevision base() { return {Kind::Base, 0, 0}; }
    static KsSvnRevision working() { return {Kind::Working, 0, 0}; }
    static KsSvnRevision ofNumber(long n) { return {Kind::Number, n, 0}; }
    static KsSvnRevision ofDate(double seconds) { return {Kind::Date, 0, seconds}; }
    bool operator==(const KsSvnRevision &) const = default;
};
QString ksRepr(const KsSvnRevision &revision);

struct KsSvnLock {
    QString path;
    QString token;
    QString owner;
    QString comment;
    double creation_date = 0;
    double expiration_date = 0;  // 0: none
};

// One entry of a status answer.
struct KsSvnStatusEntry {
    QString path;  // absolute, as the library answered
    KsSvnNodeKind kind = KsSvnNodeKind::None;
    KsSvnWcStatus node_status = KsSvnWcStatus::None;
    KsSvnWcStatus text_status = KsSvnWcStatus::None;
    KsSvnWcStatus prop_status = KsSvnWcStatus::None;
    bool is_versioned = false;
    bool is_conflicted = false;
    bool is_locked = false;  // the administrative area
    bool is_copied = false;
    bool is_switched = false;
    std::optional<KsSvnLock> lock;  // a lock token held in this working copy
    long revision = -1;
};

// One notification of a running operation.
struct KsSvnNotification {
    QString path;
    int action = 0;  // the library's notify action value
    int content_state = 0;
    int prop_state = 0;
    KsSvnNodeKind kind = KsSvnNodeKind::None;
    long revision = -1;
    // The reason the library gave with a failure notification.
    QStringList error_messages;
    std::optional<KsSvnLock> lock;
};
// The notify states.
enum class KsSvnNotifyState {
    Inapplicable,
    Unknown,
    Unchanged,
    Missing,
    Obstructed,
    Changed,
    Merged,
    Conflicted,
    SourceMissing
};

struct KsSvnCommitInfo {
    long revision = -1;
    QString author;
    QString date;
    QString post_commit_err;
};

struct KsSvnInfo {
    QString path;
    QString URL;
    long rev = -1;
    QString repos_root_URL;
    QString repos_UUID;
    KsSvnNodeKind kind = KsSvnNodeKind::None;
    long long size = -1;
    long last_changed_rev = -1;
    double last_changed_date = 0;
    QString last_changed_author;
    std::optional<KsSvnLock> lock;
    struct Wc {
        int schedule = 0;  // normal, add, delete, replace
        QString copyfrom_url;
        long copyfrom_rev = -1;
        QString checksum;
        QString changelist;
        KsSvnDepth depth = KsSvnDepth::Unknown;
        long long recorded_size = -1;
        double recorded_time = 0;
        QString wcroot_abspath;
        QString moved_from_abspath;
        QString moved_to_abspath;
        int conflicts = 0;
    };
    std::optional<Wc> wc_info;
};

struct KsSvnChangedPath {
    QString path;
    QChar action;
    std::optional<QString> copyfrom_path;
    std::optional<long> copyfrom_revision;
};

struct KsSvnLogEntry {
    long revision = -1;
    QString author;
    double date = 0;
    QString message;
    std::vector<KsSvnChangedPath> changed_paths;
    // Set for the entries of a tag lookup.
    bool is_tag = false;
    QString tag_name;
};

struct KsSvnAnnotateLine {
    long long line_no = 0;  // from 0
    QString line;
    long revision = -1;
};

// What a login prompt answers.
struct KsSvnLoginAnswer {
    bool ok = false;
    QString username;
    QString password;
    bool save = false;
};

// The server certificate the library could not verify.
struct KsSvnTrustInfo {
    QString hostname;
    QString finger_print;
    QString valid_from;
    QString valid_until;
    QString issuer_dname;
    QString realm;
    uint32_t failures = 0;
};
// The failure bits of KsSvnTrustInfo::failures.
enum : uint32_t {
    ks_svn_ssl_notyetvalid = 0x1,
    ks_svn_ssl_expired = 0x2,
    ks_svn_ssl_cnmismatch = 0x4,
    ks_svn_ssl_unknownca = 0x8,
    ks_svn_ssl_other = 0x40000000,
};
// One line per failure, in the order of the bits.
QStringList ksSvnTrustFailureTexts(uint32_t failures);

struct KsSvnTrustAnswer {
    bool ok = false;
    uint32_t accepted_failures = 0;
    bool save = false;
};

// What a client calls back. Each may be empty; none may let an exception
// out (the client catches it and makes the request fail).
struct KsSvnCallbacks {
    std::function<void(const KsSvnNotification &)> notify;
    // last_refused: the server refused the answer given for this realm a
    // moment ago, in the same request.
    std::function<KsSvnLoginAnswer(const QString &realm, const QString &username, bool may_save, bool last_refused)>
        login;
    std::function<KsSvnTrustAnswer(const KsSvnTrustInfo &info)> trust;
};

// The library's version: (major, minor, patch, tag).
std::tuple<int, int, int, QString> ksSvnLibraryVersion();

// Made by ksSvnMakeClient; the library's side implements it.
class KsSvnClient {
public:
    virtual ~KsSvnClient() = default;
    KsSvnClient(const KsSvnClient &) = delete;
    KsSvnClient &operator=(const KsSvnClient &) = delete;

    // Every path and URL below is canonical by its type.
    virtual std::vector<KsSvnStatusEntry> status(const KsSvnPath &path) = 0;
    // The same entries, each handed over as the library answers it.
    virtual void statusEach(const KsSvnPath &path, const std::function<void(KsSvnStatusEntry &&entry)> &on_entry) = 0;
    virtual long checkout(const KsSvnPath &url, const KsSvnPath &path) = 0;
    // over_unversioned: files and folders on disk that the working copy does
    // not control are taken as the revision's, their differences kept as
    // local changes.
    virtual std::vector<long> update(const KsSvnPath &path, const KsSvnRevision &revision,
                                     std::optional<KsSvnDepth> depth, bool over_unversioned) = 0;
    virtual std::vector<KsSvnCommitInfo> commit(const std::vector<KsSvnPath> &paths, const QString &message,
                                                KsSvnDepth depth) = 0;
    virtual void add(const KsSvnPath &path, std::optional<KsSvnDepth> depth, bool force) = 0;
    // Added paths are taken out of version control and kept on disk.
    virtual void revert(const KsSvnPath &path, std::optional<KsSvnDepth> depth) = 0;
    // keep_local: only out of version control, the files stay on disk.
    virtual void remove(const KsSvnPath &path, bool keep_local) = 0;
    virtual void move(const KsSvnPath &from, const KsSvnPath &to) = 0;
    virtual void mkdir(const KsSvnPath &path) = 0;
    virtual void resolved(const KsSvnPath &path) = 0;
    virtual void cleanup(const KsSvnPath &path) = 0;
    // Whether the working-copy folder holds a lock that no running request
    // of this client owns (one that cleanup removes).
    virtual bool wcLocked(const KsSvnPath &path) = 0;
    virtual void lock(const KsSvnPath &path, const QString &message, bool force) = 0;
    virtual void unlock(const KsSvnPath &path, bool force) = 0;
    // Whether a folder at or below the working-copy path holds a
    // working-copy lock (what a request that ended early may leave).
    virtual bool wcLockedBelow(const KsSvnPath &path) = 0;
    // Records in the working copy a lock the server granted to a request
    // whose answer never came back, as the lock request itself would.
    virtual void addWcLock(const KsSvnPath &path, const KsSvnLock &lock) = 0;
    // Forgets the working copy's token for the path (the server let it go).
    virtual void removeWcLock(const KsSvnPath &path) = 0;
    // Whether the last commit had handed the server its last step: a server
    // may still make the revision after the commit was cancelled.
    virtual bool lastCommitFinalizing() const = 0;
    // The user name this client's requests to the repository went as: the
    // one last handed to the library for its realm (the repository's UUID
    // for a file:// one, "<scheme://host:port> ..." for a server); none when
    // they gave none (an anonymous server).
    virtual std::optional<QString> userFor(const QString &root_url, const QString &uuid) const = 0;
    virtual std::vector<std::pair<QString, QMap<QString, QByteArray>>> proplist(const KsSvnPath &path,
                                                                                const KsSvnRevision &revision) = 0;
    virtual void propset(const QString &name, const QByteArray &value, const KsSvnPath &path) = 0;
    virtual void propdel(const QString &name, const KsSvnPath &path) = 0;
    virtual std::vector<KsSvnInfo> info(const KsSvnPath &path, const KsSvnRevision &revision, KsSvnDepth depth) = 0;
    virtual QByteArray cat(const KsSvnPath &path, const KsSvnRevision &revision) = 0;
    virtual QByteArray diff(const KsSvnPath &path1, const KsSvnRevision &rev1, const KsSvnPath &path2,
                            const KsSvnRevision &rev2, const std::optional<KsSvnPath> &relative_to, bool recurse) = 0;
    // From start back (or forward) to end; limit 0: all.
    virtual std::vector<KsSvnLogEntry> log(const KsSvnPath &path, const KsSvnRevision &start, const KsSvnRevision &end,
                                           int limit, bool changed_paths, bool strict_node_history) = 0;
    virtual std::vector<KsSvnAnnotateLine> annotate(const KsSvnPath &path, const KsSvnRevision &start,
                                                    const KsSvnRevision &end) = 0;

protected:
    KsSvnClient() = default;
};

// A new client. config_dir: the Subversion configuration folder (empty: the
// user's). Throws KsSvnError when the library cannot be loaded or set up.
std::unique_ptr<KsSvnClient> ksSvnMakeClient(KsSvnCallbacks callbacks, const QString &config_dir = {});

// The library calls made on the GUI thread so far (it must never wait on
// the library): the tests, which link the library's side, assert it stays
// the same.
quint64 ksSvnCallsMadeOnGuiThread();

// What the library's side offers; the module hands out its one instance.
class KsSvnLibrary {
public:
    virtual void initialise() = 0;
    virtual std::unique_ptr<KsSvnClient> makeClient(KsSvnCallbacks callbacks, const QString &config_dir) = 0;
    // ksSvnCanonical's conversion: the canonical text, and whether it is a URL.
    virtual std::pair<QByteArray, bool> canonical(const QString &path_or_url) = 0;
    // The URL with each component of relpath added, escaped.
    virtual QByteArray urlAddComponents(const QByteArray &url, const QString &relpath) = 0;
    virtual QString urlDecoded(const QString &url) = 0;
    virtual bool isUrl(const QString &text) = 0;
    virtual std::tuple<int, int, int, QString> version() = 0;

protected:
    ~KsSvnLibrary() = default;
};

// Where the module is found: beside the program, or in its library folder
// once installed; empty when it is in neither, "(linked)" when the program
// links the library's side itself.
QString ksSvnLibraryModulePath();

// The module's file name and the one symbol the program looks up in it.
inline constexpr const char *ks_svn_library_module = "ks_svn_library.so";
inline constexpr const char *ks_svn_library_entry_name = "ks_svn_library_entry";
extern "C" {
using KsSvnLibraryEntry = KsSvnLibrary *();
}
