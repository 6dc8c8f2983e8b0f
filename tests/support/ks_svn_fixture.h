#pragma once
// Subversion fixtures: a repository made with svnadmin in a temporary
// folder, a working copy checked out with the svn program, a private
// configuration folder, and the two servers of the login tests (svnserve
// with a password file, Apache with mod_dav_svn over TLS) on 127.0.0.1 or ::1.
// Servers stop when their object goes, also when a test fails.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ks_test {

// Runs a program to the end; fails the test (and throws) when it fails.
QByteArray runOrFail(const QString &program, const QStringList &args, const QString &cwd = {},
                     const QByteArray &input = {});

class SvnRepoFixture {
public:
    // An empty repository and a working copy of it.
    SvnRepoFixture();
    ~SvnRepoFixture();
    SvnRepoFixture(const SvnRepoFixture &) = delete;
    SvnRepoFixture &operator=(const SvnRepoFixture &) = delete;

    QString root() const { return m_dir.path(); }
    QString repoPath() const { return m_dir.path() + QStringLiteral("/repo"); }
    QString repoUrl() const;
    QString wcPath() const { return m_dir.path() + QStringLiteral("/wc"); }
    // The private configuration folder (no password stores, nothing of the user's).
    QString configDir() const { return m_dir.path() + QStringLiteral("/config"); }

    // The svn program with the private configuration, in the working copy.
    QByteArray svn(const QStringList &args, const QString &cwd = {}) const;
    QProcess::ExitStatus svnMayFail(const QStringList &args, int *exit_code = nullptr, const QString &cwd = {}) const;
    void write(const QString &relpath, const QByteArray &content) const;
    QByteArray read(const QString &relpath) const;
    // Adds (when new), writes and commits one file.
    void commitFile(const QString &relpath, const QByteArray &content,
                    const QString &message = QStringLiteral("change"));
    // A second working copy, for changes from elsewhere.
    QString checkoutAnother(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// Writes a private Subversion configuration folder: no password stores
// (nothing may wait on a desktop keyring).
void writeSvnConfig(const QString &config_dir);

// Whether a server can listen on ::1 and be reached there.
bool loopbackIpv6Works();

// A server process on 127.0.0.1 (or ::1) at a port chosen at run time.
class LoopbackServer {
public:
    virtual ~LoopbackServer();
    // A port free at the moment on the loopback address.
    static int freePort(bool ipv6 = false);
    int port() const { return m_port; }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QString url() const { return m_url; }

protected:
    // Starts program; ready once the port accepts connections.
    bool start(const QString &program, const QStringList &args, const QString &cwd);
    void stop();
    bool m_ipv6 = false;
    int m_port = 0;
    QString m_url;
    std::unique_ptr<QProcess> m_process;
};

// svnserve over a repository whose users are in a password file; user
// "alice" with password "right-password". Anonymous: anyone may read and
// write, and nothing asks for a login. Host ipv6: on ::1.
class SvnServeFixture : public LoopbackServer {
public:
    enum class Access { password, anonymous };
    enum class Host { ipv4, ipv6 };
    explicit SvnServeFixture(const SvnRepoFixture &repo, Access access = Access::password, Host host = Host::ipv4);
    ~SvnServeFixture() override;
    static constexpr const char *realm = "ks-svnserve-realm";
};

// Apache with mod_dav_svn behind TLS with a self-signed certificate for
// 127.0.0.1 (or ::1), basic authentication from a password file (the same
// user).
class SvnApacheFixture : public LoopbackServer {
public:
    explicit SvnApacheFixture(const SvnRepoFixture &repo, SvnServeFixture::Host host = SvnServeFixture::Host::ipv4);
    ~SvnApacheFixture() override;
    QString errorLog() const;
    static constexpr const char *realm_name = "ks-dav-realm";

private:
    QString m_dir;
};

}  // namespace ks_test
