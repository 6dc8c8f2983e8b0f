/*
 * Holds names and passwords in two maps under the same URL keys. Both are written and removed
 * together, so a URL found in one is also in the other, and a second entry for a URL replaces the
 * first.
 */
#include "hg/ks_hg_credential_cache.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

void HgCredentialCache::addCredentials(const QString &url, const QString &username, const QString &password) {
    m_usernames.insert(url, username);
    m_passwords.insert(url, password);
}

void HgCredentialCache::removeCredentials(const QString &url) {
    m_usernames.remove(url);
    m_passwords.remove(url);
}

// An unknown URL throws instead of giving an empty name, so a stored empty name stays distinct
// from no entry.
QString HgCredentialCache::username(const QString &url) const {
    auto it = m_usernames.constFind(url);
    if (it == m_usernames.constEnd())
        throw KsError(ksFormat("no credentials for %r", url));
    return *it;
}

QString HgCredentialCache::password(const QString &url) const {
    auto it = m_passwords.constFind(url);
    if (it == m_passwords.constEnd())
        throw KsError(ksFormat("no credentials for %r", url));
    return *it;
}
