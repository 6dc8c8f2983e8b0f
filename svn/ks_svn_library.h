#pragma once
// Inside the library module only: the library's headers, the client that
// runs its operations and the small helpers that the client's sources share.

#include "svn/ks_svn_client.h"

#include "foundation/ks_cancel.h"

#include <QStringList>

#include <svn_client.h>
#include <svn_error.h>
#include <svn_pools.h>
#include <svn_types.h>

#include <apr_pools.h>
#include <apr_tables.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ks_svn {

// A sub-pool for one piece of work, destroyed with the object.
class Pool {
public:
    explicit Pool(apr_pool_t *parent) : m_pool(svn_pool_create(parent)) {}
    ~Pool() { svn_pool_destroy(m_pool); }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    operator apr_pool_t *() const { return m_pool; }

private:
    apr_pool_t *m_pool;
};

KsSvnError errorFrom(svn_error_t *err);
[[noreturn]] void throwError(svn_error_t *err);
// Inside a catch block of a callback: the failure as a library error, so
// that no exception crosses the library's frames.
svn_error_t *callbackFailure(const char *what);
KsSvnNodeKind nodeKind(int kind);
std::optional<KsSvnLock> copyLock(const svn_lock_t *lock);

}  // namespace ks_svn

class KsSvnLibraryClient final : public KsSvnClient {
public:
    KsSvnLibraryClient(KsSvnCallbacks callbacks, const QString &config_dir);
    ~KsSvnLibraryClient() override;

    std::vector<KsSvnStatusEntry> status(const KsSvnPath &path) override;
    void statusEach(const KsSvnPath &path, const std::function<void(KsSvnStatusEntry &&entry)> &on_entry) override;
    long checkout(const KsSvnPath &url, const KsSvnPath &path) override;
    std::vector<long> update(const KsSvnPath &path, const KsSvnRevision &revision, std::optional<KsSvnDepth> depth,
                             bool over_unversioned) override;
    std::vector<KsSvnCommitInfo> commit(const std::vector<KsSvnPath> &paths, const QString &message,
                                        KsSvnDepth depth) override;
    void add(const KsSvnPath &path, std::optional<KsSvnDepth> depth, bool force) override;
    void revert(const KsSvnPath &path, std::optional<KsSvnDepth> depth) override;
    void remove(const KsSvnPath &path, bool keep_local) override;
    void move(const KsSvnPath &from, const KsSvnPath &to) override;
    void mkdir(const KsSvnPath &path) override;
    void resolved(const KsSvnPath &path) override;
    void cleanup(const KsSvnPath &path) override;
    bool wcLocked(const KsSvnPath &path) override;
    void lock(const KsSvnPath &path, const QString &message, bool force) override;
    void unlock(const KsSvnPath &path, bool force) override;
    bool wcLockedBelow(const KsSvnPath &path) override;
    void addWcLock(const KsSvnPath &path, const KsSvnLock &lock) override;
    void removeWcLock(const KsSvnPath &path) override;
    bool lastCommitFinalizing() const override;
    std::optional<QString> userFor(const QString &root_url, const QString &uuid) const override;
    std::vector<std::pair<QString, QMap<QString, QByteArray>>> proplist(const KsSvnPath &path,
                                                                        const KsSvnRevision &revision) override;
    void propset(const QString &name, const QByteArray &value, const KsSvnPath &path) override;
    void propdel(const QString &name, const KsSvnPath &path) override;
    std::vector<KsSvnInfo> info(const KsSvnPath &path, const KsSvnRevision &revision, KsSvnDepth depth) override;
    QByteArray cat(const KsSvnPath &path, const KsSvnRevision &revision) override;
    QByteArray diff(const KsSvnPath &path1, const KsSvnRevision &rev1, const KsSvnPath &path2,
                    const KsSvnRevision &rev2, const std::optional<KsSvnPath> &relative_to, bool recurse) override;
    std::vector<KsSvnLogEntry> log(const KsSvnPath &path, const KsSvnRevision &start, const KsSvnRevision &end,
                                   int limit, bool changed_paths, bool strict_node_history) override;
    std::vector<KsSvnAnnotateLine> annotate(const KsSvnPath &path, const KsSvnRevision &start,
                                            const KsSvnRevision &end) override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

struct KsSvnLibraryClient::Private {
    KsSvnCallbacks callbacks;
    apr_pool_t *pool = nullptr;
    svn_client_ctx_t *ctx = nullptr;
    bool busy = false;
    // The reasons of the lock and unlock failures of the running call.
    QStringList failed_locks;
    // The last commit told that it hands the server its last step.
    bool commit_finalizing = false;
    // What the running call does, for the line of a cancelled login.
    const char *operation = "";
    // The realm and user name of the running call's last login answer: a
    // second question for that realm means the server refused it.
    std::optional<std::pair<QString, QString>> last_login;
    // By realm, the user name of the credentials last handed to the
    // library: a revision's author tells whether it was made by this client.
    std::map<QString, QString> users;

    // The cancel token of the running call: the thread's current one when it
    // began (null: the call cannot be cancelled).
    KsCancelTokenPtr token;

    // The thread a running call blocks, for the cancel that has to wake a
    // read the library never interrupts.
    struct Blocked {
        long thread_id = 0;
        std::atomic<bool> ended{false};
    };

    // One request: refuses re-entry and gives it a sub-pool. A request of a
    // cancelled token fails with KsCancelledError.
    class Call {
    public:
        Call(Private &state, const char *operation);
        ~Call();
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;
        static void check(svn_error_t *err);
        apr_pool_t *pool;

    private:
        Private &m_state;
        std::shared_ptr<Blocked> m_blocked;
        std::optional<KsOnCancel> m_on_cancel;
    };
};

namespace ks_svn {
using ClientState = KsSvnLibraryClient::Private;
}  // namespace ks_svn
