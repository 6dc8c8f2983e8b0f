#pragma once
// User names and passwords by URL, answered to Mercurial's prompts. Held in
// memory only: never written to a file or a log.

#include <QHash>
#include <QString>

class HgCredentialCache {
public:
    void addCredentials(const QString &url, const QString &username, const QString &password);
    bool hasCredentials(const QString &url) const { return m_usernames.contains(url); }
    // A URL without an entry is no error.
    void removeCredentials(const QString &url);
    // Only for a URL that has an entry.
    QString username(const QString &url) const;
    QString password(const QString &url) const;

private:
    QHash<QString, QString> m_usernames;
    QHash<QString, QString> m_passwords;
};
