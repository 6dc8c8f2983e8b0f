#pragma once
// Inside svn/ only: the library's headers and the small helpers that the
// client's sources share.

#include "svn/ks_svn_client.h"

#include <QStringList>

#include <svn_client.h>
#include <svn_error.h>
#include <svn_pools.h>
#include <svn_types.h>

#include <apr_pools.h>
#include <apr_tables.h>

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

struct KsSvnClient::Private {
    KsSvnCallbacks callbacks;
    apr_pool_t *pool = nullptr;
    svn_client_ctx_t *ctx = nullptr;
    bool busy = false;
    // The reasons of the lock and unlock failures of the running call.
    QStringList failed_locks;
    // What the running call does, for the line of a cancelled login.
    const char *operation = "";
    // The realm and user name of the running call's last login answer: a
    // second question for that realm means the server refused it.
    std::optional<std::pair<QString, QString>> last_login;

    // One request: refuses re-entry and gives it a sub-pool.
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
    };
};

namespace ks_svn {
using ClientState = KsSvnClient::Private;
}  // namespace ks_svn
