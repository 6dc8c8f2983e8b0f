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

void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(content);
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A child that outlives the test program by accident is still ended.
void dieWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

}  // namespace

QByteArray runOrFail(const QString &program, const QStringList &args, const QString &cwd, const QByteArray &input) {
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(S("LC_ALL"), S("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(30000))
        throw std::runtime_error("cannot start " + program.toStdString());
    if (!input.isEmpty())
        p.write(input);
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
    writeFile(config_dir + S("/config"), "[auth]\npassword-stores =\n[miscellany]\nenable-auto-props = no\n");
    // The library's own default (ask) stays, so the program's refusal is what is tested.
    writeFile(config_dir + S("/servers"), "[global]\n");
}

SvnRepoFixture::SvnRepoFixture() {
    writeSvnConfig(configDir());
    runOrFail(S("svnadmin"), {S("create"), repoPath()});
    svn({S("checkout"), repoUrl(), wcPath()}, root());
}

SvnRepoFixture::~SvnRepoFixture() = default;

QString SvnRepoFixture::repoUrl() const { return QUrl::fromLocalFile(repoPath()).toString(QUrl::FullyEncoded); }

QByteArray SvnRepoFixture::svn(const QStringList &args, const QString &cwd) const {
    QStringList all{S("--config-dir"), configDir(), S("--non-interactive")};
    all += args;
    return runOrFail(S("svn"), all, cwd.isEmpty() ? wcPath() : cwd);
}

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

QByteArray SvnRepoFixture::read(const QString &relpath) const {
    QFile f(wcPath() + u'/' + relpath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void SvnRepoFixture::commitFile(const QString &relpath, const QByteArray &content, const QString &message) {
    const bool is_new = !QFileInfo::exists(wcPath() + u'/' + relpath);
    write(relpath, content);
    if (is_new)
        svn({S("add"), S("--parents"), relpath});
    // New parent folders go with the file.
    svn({S("commit"), S("-m"), message, relpath.section(u'/', 0, 0)});
    svn({S("update")});
}

QString SvnRepoFixture::checkoutAnother(const QString &name) const {
    const QString path = root() + u'/' + name;
    svn({S("checkout"), repoUrl(), path}, root());
    return path;
}

// Servers.

LoopbackServer::~LoopbackServer() { stop(); }

int LoopbackServer::freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool LoopbackServer::start(const QString &program, const QStringList &args, const QString &cwd) {
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(cwd);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setChildProcessModifier(dieWithParent);
    m_process->start(program, args);
    if (!m_process->waitForStarted(30000))
        return false;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            return false;
        if (accepts(m_port))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void LoopbackServer::stop() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

SvnServeFixture::SvnServeFixture(const SvnRepoFixture &repo, Access access) {
    writeFile(repo.repoPath() + S("/conf/svnserve.conf"),
              QByteArray("[general]\nanon-access = ") + (access == Access::anonymous ? "write" : "none") +
                  "\nauth-access = write\npassword-db = passwd\nrealm = " + realm + "\n");
    writeFile(repo.repoPath() + S("/conf/passwd"), "[users]\nalice = right-password\n");
    // A port taken between the probe and the start is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        if (start(S("svnserve"),
                  {S("-d"), S("--foreground"), S("--listen-host"), S("127.0.0.1"), S("--listen-port"),
                   QString::number(m_port), S("-r"), repo.root()},
                  repo.root())) {
            m_url = QStringLiteral("svn://127.0.0.1:%1/repo").arg(m_port);
            return;
        }
        stop();
    }
    ADD_FAILURE() << "svnserve did not start";
}

SvnServeFixture::~SvnServeFixture() { stop(); }

SvnApacheFixture::SvnApacheFixture(const SvnRepoFixture &repo) {
    m_dir = repo.root() + S("/apache");
    QDir().mkpath(m_dir);
    // The server's children run as www-data when the tests run as root.
    ::chmod(QFile::encodeName(repo.root()).constData(), 0755);
    runOrFail(S("chmod"), {S("-R"), S("a+rwX"), repo.repoPath(), m_dir});
    runOrFail(S("openssl"), {S("req"), S("-x509"), S("-newkey"), S("rsa:2048"), S("-nodes"), S("-days"), S("2"),
                             S("-subj"), S("/CN=127.0.0.1"), S("-addext"), S("subjectAltName=IP:127.0.0.1"),
                             S("-keyout"), m_dir + S("/server.key"), S("-out"), m_dir + S("/server.crt")});
    const QByteArray hash = runOrFail(S("openssl"), {S("passwd"), S("-apr1"), S("right-password")}).trimmed();
    writeFile(m_dir + S("/htpasswd"), "alice:" + hash + "\n");
    const QString modules = S("/usr/lib/apache2/modules/");
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        QString conf;
        conf += S("ServerRoot \"%1\"\n").arg(m_dir);
        conf += S("ServerName 127.0.0.1\n");
        conf += S("Listen 127.0.0.1:%1\n").arg(m_port);
        conf += S("PidFile \"%1/httpd.pid\"\n").arg(m_dir);
        conf += S("DefaultRuntimeDir \"%1\"\n").arg(m_dir);
        conf += S("ErrorLog \"%1/error.log\"\nLogLevel warn\n").arg(m_dir);
        if (::geteuid() == 0)
            conf += S("User www-data\nGroup www-data\n");
        for (const char *mod : {"mpm_event", "authn_core", "authn_file", "auth_basic", "authz_core", "authz_user",
                                "ssl", "socache_shmcb", "dav", "dav_svn"})
            conf += S("LoadModule %1_module %2mod_%1.so\n").arg(QString::fromLatin1(mod), modules);
        conf += S("SSLEngine on\nSSLCertificateFile \"%1/server.crt\"\nSSLCertificateKeyFile \"%1/server.key\"\n")
                    .arg(m_dir);
        conf += S("<Location /svn>\n  DAV svn\n  SVNPath \"%1\"\n  AuthType Basic\n  AuthName \"%2\"\n"
                  "  AuthBasicProvider file\n  AuthUserFile \"%3/htpasswd\"\n  Require valid-user\n</Location>\n")
                    .arg(repo.repoPath(), QString::fromLatin1(realm_name), m_dir);
        writeFile(m_dir + S("/httpd.conf"), conf.toUtf8());
        if (start(S("/usr/sbin/apache2"), {S("-DFOREGROUND"), S("-f"), m_dir + S("/httpd.conf")}, m_dir)) {
            m_url = QStringLiteral("https://127.0.0.1:%1/svn").arg(m_port);
            return;
        }
        stop();
    }
    ADD_FAILURE() << "apache2 did not start: " << errorLog().toStdString();
}

SvnApacheFixture::~SvnApacheFixture() { stop(); }

QString SvnApacheFixture::errorLog() const {
    QFile f(m_dir + S("/error.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace ks_test
