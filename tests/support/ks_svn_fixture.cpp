/*
 * Builds a Subversion repository with a working copy by running the real command line tools, and
 * serves it through svnserve or through Apache with TLS. The repository fixture comes first, since
 * both servers take their paths from it and write their configuration below them. Each server
 * picks a free port, starts the program and waits until the port accepts a connection, with up to
 * five attempts on new ports. Setup commands that fail record a test failure and throw, while a
 * server that does not start only records one.
 */
#include "tests/support/ks_svn_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks_test {

namespace {

QString S(const char *text) { return QString::fromUtf8(text); }

// Makes missing parent folders and replaces an existing file; throws when it cannot be opened.
void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(content);
}

// The loopback address of the family, at port.
sockaddr_storage loopback(bool ipv6, int port, socklen_t *len) {
    // Large enough for both families; len carries the size really used, which bind and connect
    // expect.
    sockaddr_storage addr{};
    if (ipv6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(quint16(port));
        a->sin6_addr = in6addr_loopback;
        *len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(quint16(port));
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        *len = sizeof *a;
    }
    return addr;
}

// A completed connect is the whole test: nothing is sent, and the connection is closed at once.
bool accepts(bool ipv6, int port) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    socklen_t len = 0;
    sockaddr_storage addr = loopback(ipv6, port, &len);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0;
    ::close(fd);
    return ok;
}

// A child that outlives the test program by accident is still ended.
void dieWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

}  // namespace

// Fails in two ways on purpose: ADD_FAILURE marks the test as failed even if the exception is
// caught, and the exception keeps the setup from going on with half a repository. An empty cwd
// keeps the test program's own folder.
QByteArray runOrFail(const QString &program, const QStringList &args, const QString &cwd, const QByteArray &input) {
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed locale keeps messages untranslated and lets paths beyond ASCII through, whatever the
    // user's settings are.
    env.insert(S("LC_ALL"), S("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(30000))
        throw std::runtime_error("cannot start " + program.toStdString());
    if (!input.isEmpty())
        p.write(input);
    // Closed even without input, so a program that reads its standard input meets the end instead
    // of waiting.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const std::string what =
            (program + u' ' + args.join(u' ')).toStdString() + ": " + p.readAllStandardError().toStdString();
        ADD_FAILURE() << what;
        throw std::runtime_error(what);
    }
    return p.readAllStandardOutput();
}

void writeSvnConfig(const QString &config_dir) {
    // The empty password-stores keeps svn away from desktop keyrings, and without auto-props a new
    // file gets no properties from configured patterns.
    writeFile(config_dir + S("/config"), "[auth]\npassword-stores =\n[miscellany]\nenable-auto-props = no\n");
    // The library's own default (ask) stays, so the program's refusal is what is tested.
    writeFile(config_dir + S("/servers"), "[global]\n");
}

// The order matters: svn() passes the configuration folder, and the checkout needs the repository.
// The checkout runs in root() because the working copy, the default folder of svn(), does not
// exist yet.
SvnRepoFixture::SvnRepoFixture() {
    writeSvnConfig(configDir());
    runOrFail(S("svnadmin"), {S("create"), repoPath()});
    svn({S("checkout"), repoUrl(), wcPath()}, root());
}

SvnRepoFixture::~SvnRepoFixture() = default;

// Fully encoded, so a space in the path becomes %20 as svn expects in a URL.
QString SvnRepoFixture::repoUrl() const { return QUrl::fromLocalFile(repoPath()).toString(QUrl::FullyEncoded); }

QByteArray SvnRepoFixture::svn(const QStringList &args, const QString &cwd) const {
    // With its own configuration folder svn neither reads nor changes the user's settings and
    // stored logins, and it fails where it would otherwise prompt and block the test.
    QStringList all{S("--config-dir"), configDir(), S("--non-interactive")};
    all += args;
    return runOrFail(S("svn"), all, cwd.isEmpty() ? wcPath() : cwd);
}

// For commands whose failure is the point of a test: nothing is recorded or thrown, and the caller
// judges the exit code.
QProcess::ExitStatus SvnRepoFixture::svnMayFail(const QStringList &args, int *exit_code, const QString &cwd) const {
    QProcess p;
    p.setWorkingDirectory(cwd.isEmpty() ? wcPath() : cwd);
    QStringList all{S("--config-dir"), configDir(), S("--non-interactive")};
    all += args;
    p.start(S("svn"), all);
    p.waitForFinished(120000);
    if (exit_code)
        *exit_code = p.exitCode();
    return p.exitStatus();
}

void SvnRepoFixture::write(const QString &relpath, const QByteArray &content) const {
    writeFile(wcPath() + u'/' + relpath, content);
}

// A file that cannot be opened gives a null array rather than a failure.
QByteArray SvnRepoFixture::read(const QString &relpath) const {
    QFile f(wcPath() + u'/' + relpath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Commits the topmost part of relpath, not the file alone: for "a/b/c.txt" that is "a", so other
// changes below "a" go into the same revision.
void SvnRepoFixture::commitFile(const QString &relpath, const QByteArray &content, const QString &message) {
    // Asked before the write, which creates the file and would make the answer always false.
    const bool is_new = !QFileInfo::exists(wcPath() + u'/' + relpath);
    write(relpath, content);
    if (is_new)
        svn({S("add"), S("--parents"), relpath});
    // New parent folders go with the file.
    svn({S("commit"), S("-m"), message, relpath.section(u'/', 0, 0)});
    // A commit raises only the committed items to the new revision; the update brings the whole
    // working copy to one revision.
    svn({S("update")});
}

// A second working copy of the same repository, for changes that reach the first one from outside.
QString SvnRepoFixture::checkoutAnother(const QString &name) const {
    const QString path = root() + u'/' + name;
    svn({S("checkout"), repoUrl(), path}, root());
    return path;
}

// Servers.

LoopbackServer::~LoopbackServer() { stop(); }

namespace {

// A socket bound to a free port of the loopback address; -1 when none.
int boundSocket(bool ipv6, int *port) {
    // On success the caller owns the descriptor and has to close it.
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    socklen_t len = 0;
    // Port 0 asks the kernel for a free one, which getsockname reads back into the same storage.
    sockaddr_storage addr = loopback(ipv6, 0, &len);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                       : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
    return fd;
}

}  // namespace

// The port is free again on return, so another process may take it before the server does; the
// fixtures therefore retry. 0 means that no socket could be bound.
int LoopbackServer::freePort(bool ipv6) {
    int port = 0;
    const int fd = boundSocket(ipv6, &port);
    if (fd < 0)
        return 0;
    ::close(fd);
    return port;
}

bool loopbackIpv6Works() {
    int port = 0;
    const int fd = boundSocket(true, &port);
    if (fd < 0)
        return false;
    // The kernel completes the connection from the listen queue, so one thread can be both ends
    // without calling accept. Binding alone would not show that connections get through.
    const bool works = ::listen(fd, 1) == 0 && accepts(true, port);
    ::close(fd);
    return works;
}

// m_ipv6 and m_port must be set before the call, as they say where to knock. On false the process
// may still be running, and the caller ends it with stop().
bool LoopbackServer::start(const QString &program, const QStringList &args, const QString &cwd) {
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(cwd);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before the program is loaded; the setting outlasts the exec.
    m_process->setChildProcessModifier(dieWithParent);
    m_process->start(program, args);
    if (!m_process->waitForStarted(30000))
        return false;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            return false;
        // A running process may not listen yet, so only an accepted connection counts as started.
        if (accepts(m_ipv6, m_port))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void LoopbackServer::stop() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // Asks politely first, so the server can end its own children and clean up; after 5
        // seconds it is killed.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Makes a second stop() do nothing, which the destructors rely on: the derived one calls it
    // and then the base one does.
    m_process.reset();
}

SvnServeFixture::SvnServeFixture(const SvnRepoFixture &repo, Access access, Host host) {
    m_ipv6 = host == Host::ipv6;
    // Anonymous access gets either full write access or none at all, and in the second case even
    // reading needs the login.
    writeFile(repo.repoPath() + S("/conf/svnserve.conf"),
              QByteArray("[general]\nanon-access = ") + (access == Access::anonymous ? "write" : "none") +
                  "\nauth-access = write\npassword-db = passwd\nrealm = " + realm + "\n");
    writeFile(repo.repoPath() + S("/conf/passwd"), "[users]\nalice = right-password\n");
    // A port taken between the probe and the start is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort(m_ipv6);
        // With --foreground the server stays the child that QProcess started, so stop() reaches
        // it; a detached daemon would escape. The folder after -r is where the path of the URL
        // starts, hence /repo.
        if (start(S("svnserve"),
                  {S("-d"), S("--foreground"), S("--listen-host"), m_ipv6 ? S("::1") : S("127.0.0.1"),
                   S("--listen-port"), QString::number(m_port), S("-r"), repo.root()},
                  repo.root())) {
            // An IPv6 address needs brackets in a URL, or its colons would run into the one before
            // the port.
            m_url = QStringLiteral("svn://%1:%2/repo").arg(m_ipv6 ? S("[::1]") : S("127.0.0.1")).arg(m_port);
            return;
        }
        stop();
    }
    ADD_FAILURE() << "svnserve did not start";
}

SvnServeFixture::~SvnServeFixture() { stop(); }

SvnApacheFixture::SvnApacheFixture(const SvnRepoFixture &repo, SvnServeFixture::Host host) {
    m_ipv6 = host == SvnServeFixture::Host::ipv6;
    const QString address = m_ipv6 ? S("::1") : S("127.0.0.1");
    const QString url_host = m_ipv6 ? S("[::1]") : address;
    m_dir = repo.root() + S("/apache");
    QDir().mkpath(m_dir);
    // The server's children run as www-data when the tests run as root.
    ::chmod(QFile::encodeName(repo.root()).constData(), 0755);
    // The capital X adds the execute bit to folders, and to files only if they already have one,
    // so the server's user can enter the folders and write the repository.
    runOrFail(S("chmod"), {S("-R"), S("a+rwX"), repo.repoPath(), m_dir});
    // A self-signed certificate, valid for two days. The address stands in subjectAltName as an IP
    // entry so that it matches the host of the URL; what remains for a client to object to is the
    // unknown issuer.
    runOrFail(S("openssl"), {S("req"), S("-x509"), S("-newkey"), S("rsa:2048"), S("-nodes"), S("-days"), S("2"),
                             S("-subj"), S("/CN=") + address, S("-addext"), S("subjectAltName=IP:") + address,
                             S("-keyout"), m_dir + S("/server.key"), S("-out"), m_dir + S("/server.crt")});
    // The apr1 form is one that Apache reads from a password file. The newline openssl prints is
    // trimmed, as it would add an empty line to the file.
    const QByteArray hash = runOrFail(S("openssl"), {S("passwd"), S("-apr1"), S("right-password")}).trimmed();
    writeFile(m_dir + S("/htpasswd"), "alice:" + hash + "\n");
    const QString modules = S("/usr/lib/apache2/modules/");
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort(m_ipv6);
        // Built anew for each attempt because the port is part of it.
        QString conf;
        conf += S("ServerRoot \"%1\"\n").arg(m_dir);
        conf += S("ServerName %1\n").arg(m_ipv6 ? S("localhost") : address);
        conf += S("Listen %1:%2\n").arg(url_host).arg(m_port);
        conf += S("PidFile \"%1/httpd.pid\"\n").arg(m_dir);
        // Runtime files, like the pid file and the log, stay in the fixture's folder, so the
        // system's own Apache is not disturbed.
        conf += S("DefaultRuntimeDir \"%1\"\n").arg(m_dir);
        conf += S("ErrorLog \"%1/error.log\"\nLogLevel warn\n").arg(m_dir);
        // Only a server started as root can change its user, and Apache does not accept root for
        // its children.
        if (::geteuid() == 0)
            conf += S("User www-data\nGroup www-data\n");
        // Both markers take the same name: "ssl" gives ssl_module and mod_ssl.so. dav has to come
        // before dav_svn, which builds on it.
        for (const char *mod : {"mpm_event", "authn_core", "authn_file", "auth_basic", "authz_core", "authz_user",
                                "ssl", "socache_shmcb", "dav", "dav_svn"})
            conf += S("LoadModule %1_module %2mod_%1.so\n").arg(QString::fromLatin1(mod), modules);
        conf += S("SSLEngine on\nSSLCertificateFile \"%1/server.crt\"\nSSLCertificateKeyFile \"%1/server.key\"\n")
                    .arg(m_dir);
        // The three values go in with one arg() call, so a percent sign followed by a digit in a
        // path is not taken for a marker.
        conf += S("<Location /svn>\n  DAV svn\n  SVNPath \"%1\"\n  AuthType Basic\n  AuthName \"%2\"\n"
                  "  AuthBasicProvider file\n  AuthUserFile \"%3/htpasswd\"\n  Require valid-user\n</Location>\n")
                    .arg(repo.repoPath(), QString::fromLatin1(realm_name), m_dir);
        writeFile(m_dir + S("/httpd.conf"), conf.toUtf8());
        // -DFOREGROUND keeps Apache from detaching, so that stop() can end it.
        if (start(S("/usr/sbin/apache2"), {S("-DFOREGROUND"), S("-f"), m_dir + S("/httpd.conf")}, m_dir)) {
            m_url = QStringLiteral("https://%1:%2/svn").arg(url_host).arg(m_port);
            return;
        }
        stop();
    }
    // The log usually names the reason, such as a module that could not be loaded.
    ADD_FAILURE() << "apache2 did not start: " << errorLog().toStdString();
}

SvnApacheFixture::~SvnApacheFixture() { stop(); }

// Empty when there is no log yet, for example when the server ended before opening it.
QString SvnApacheFixture::errorLog() const {
    QFile f(m_dir + S("/error.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace ks_test
