#pragma once
// A loopback HTTP server for git that needs a login: git's own http-backend
// behind a small Python server with Basic authentication, serving the bare
// repositories of one folder. It listens on 127.0.0.1 on a port chosen when
// it starts and is stopped by the destructor, also when a test fails.

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

class KsGitHttpServer {
public:
    // root: the folder of the bare repositories; env: added to the
    // server's environment (the fixture's git configuration).
    KsGitHttpServer(const QString &root, QString user, const QString &password, const QString &log_file,
                    const QMap<QString, QString> &env = {});
    ~KsGitHttpServer();
    KsGitHttpServer(const KsGitHttpServer &) = delete;
    KsGitHttpServer &operator=(const KsGitHttpServer &) = delete;

    bool isRunning() const { return m_port > 0; }
    // Why it did not start.
    const QString &startError() const { return m_error; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/<repository>", with "<user>@" when asked.
    QString url(const QString &repository, bool with_user = false) const;
    // One line per request: "GET /r.git/info/refs 200", "... 401 ...".
    QStringList requests() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_user;
    QString m_log_file;
    QString m_error;
    int m_port = 0;
};
