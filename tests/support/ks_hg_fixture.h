#pragma once
// Real Mercurial repositories in a temporary folder, made with the hg
// program, with a home folder and configuration of their own so that the
// user's configuration is never read; and hg's web application served on
// 127.0.0.1 behind Basic authentication.

#include "hg/ks_hg_project.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class KsHgFixture {
public:
    KsHgFixture();
    ~KsHgFixture();

    const QString &root() const { return m_root; }
    // The environment of every hg child of a test (fixture and project).
    QMap<QString, QString> environment() const;
    KsHgProjectSetup setup() const;

    // A new repository in root()/name.
    QString newRepo(const QString &name = QStringLiteral("repo"));
    // Runs hg in dir; a failure throws, unless exit_code is given.
    QByteArray hg(const QString &dir, const QStringList &args, int *exit_code = nullptr) const;
    QString hgText(const QString &dir, const QStringList &args) const;

    void write(const QString &repo, const QString &path, const QByteArray &content) const;
    // Adds what is new and commits everything, at a date given as hg's
    // "seconds offset" form when not empty.
    void commitAll(const QString &repo, const QString &message, const QString &date = {}) const;

    std::shared_ptr<HgProject> project(const QString &repo, const QString &name = QStringLiteral("test")) const;
    std::shared_ptr<HgProject> scanned(const QString &repo) const;

    // Serves repo over http on 127.0.0.1 with the login user:password and
    // answers its URL; stopped by the destructor at the latest.
    QString serve(const QString &repo, const QString &user, const QString &password);
    void stopServing();

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_home;
    std::unique_ptr<QProcess> m_server;
};

// The history every history test reads, made once per fixture: revisions at
// fixed dates (UTC) on two lines of history joined by a merge, and tags.
//   0 2024-01-10 12:00  base: adds a.txt, b.txt
//   1 2024-01-11 09:00  changes a.txt                  (tagged v1.0)
//   2 2024-01-12 15:00  branch feature from 0: changes b.txt, adds f.txt
//   3 2024-01-13 10:00  merges 2 into 1                (tagged release)
//   4 2024-01-15 23:59:30  changes a.txt
//   5, 6 2024-01-20  the two tag commits
QString ksHgMakeHistoryRepo(KsHgFixture &fx);
// POSIX seconds of a UTC midnight.
double ksHgMidnight(int year, int month, int day);
