/*
 * Creates throwaway git repositories below one temporary folder and runs the real git program on
 * them. The constructor writes a home folder with its own configuration, and environment() points
 * git at it. Both git() and the projects made through setup() get that environment, so commands
 * and scans work under the same settings. The repository helpers go through git(), which throws on
 * failure, so a broken step stops a test early.
 */
#include "tests/support/ks_git_fixture.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

KsGitFixture::KsGitFixture() : m_dir(QDir::tempPath() + QStringLiteral("/ks-git-XXXXXX")) {
    // Symbolic links are resolved here, so paths built from the root match the resolved ones git
    // prints even where the temporary folder is a link.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    m_home = m_root + QStringLiteral("/home");
    QDir().mkpath(m_home);
    QFile config(m_home + QStringLiteral("/.gitconfig"));
    if (!config.open(QIODevice::WriteOnly))
        throw KsError(QStringLiteral("cannot write the fixture's git configuration"));
    config.write(
        "[user]\n\tname = Test User\n\temail = test@example.com\n"
        "[init]\n\tdefaultBranch = main\n"
        "[commit]\n\tgpgsign = false\n"
        "[core]\n\tautocrlf = false\n"
        "[advice]\n\tdetachedHead = false\n");
}

// GIT_CONFIG_GLOBAL takes the place of both per-user files, including the one under
// XDG_CONFIG_HOME that a changed HOME alone would leave in use. The ceiling stops git from
// searching above the root for a repository.
QMap<QString, QString> KsGitFixture::environment() const {
    return {{QStringLiteral("HOME"), m_home},
            {QStringLiteral("GIT_CONFIG_GLOBAL"), m_home + QStringLiteral("/.gitconfig")},
            {QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
            {QStringLiteral("GIT_CEILING_DIRECTORIES"), m_root}};
}

KsGitProjectSetup KsGitFixture::setup() const {
    KsGitProjectSetup s;
    s.extra_environ = environment();
    return s;
}

QByteArray KsGitFixture::git(const QString &dir, const QStringList &args, int *exit_code,
                             const QByteArray &input) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto extra = environment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("git"), args);
    if (!p.waitForStarted(-1))
        throw KsError(QStringLiteral("cannot start git"));
    if (!input.isEmpty())
        p.write(input);
    // Closing the channel gives git its end of input; without it a command that reads standard
    // input would wait forever, as the wait below has no limit.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    QByteArray out = p.readAllStandardOutput();
    // A git ended by a signal has no exit code of its own and counts as -1, so it fails too.
    int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (exit_code) {
        *exit_code = code;
    } else if (code != 0) {
        throw KsError(
            ksFormat("git %s failed in %s: %s", args.join(u' '), dir, QString::fromUtf8(p.readAllStandardError())));
    }
    return out;
}

// Trims both ends, so leading blanks go too: " M a.txt" from a short status comes back as "M
// a.txt".
QString KsGitFixture::gitText(const QString &dir, const QStringList &args) const {
    return QString::fromUtf8(git(dir, args)).trimmed();
}

QString KsGitFixture::newRepo(const QString &name) {
    QString path = m_root + u'/' + name;
    QDir().mkpath(path);
    git(path, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    return path;
}

QString KsGitFixture::newBareRemote(const QString &name) {
    QString path = m_root + u'/' + name;
    QDir().mkpath(path);
    git(path, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
               QStringLiteral("main")});
    return path;
}

QString KsGitFixture::cloneOf(const QString &url, const QString &name) {
    QString path = m_root + u'/' + name;
    git(m_root, {QStringLiteral("clone"), QStringLiteral("-q"), url, path});
    return path;
}

void KsGitFixture::write(const QString &repo, const QString &path, const QByteArray &content) const {
    QString full = repo + u'/' + path;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw KsError(ksFormat("cannot write %s", full));
}

QByteArray KsGitFixture::read(const QString &repo, const QString &path) const {
    QFile f(repo + u'/' + path);
    if (!f.open(QIODevice::ReadOnly))
        throw KsError(ksFormat("cannot read %s", f.fileName()));
    return f.readAll();
}

// exists() follows links, so the second test is what finds a link whose target is missing.
bool KsGitFixture::exists(const QString &repo, const QString &path) const {
    QFileInfo info(repo + u'/' + path);
    return info.exists() || info.isSymLink();
}

// Takes in new, changed and deleted files. With nothing to commit git exits with 1, so this
// throws.
void KsGitFixture::commitAll(const QString &repo, const QString &message) const {
    git(repo, {QStringLiteral("add"), QStringLiteral("-A")});
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}

std::shared_ptr<GitProject> KsGitFixture::project(const QString &repo, const QString &name) const {
    return ksMakeScmProject<GitProject>(nullptr, name, repo, setup());
}

std::shared_ptr<GitProject> KsGitFixture::scanned(const QString &repo) const {
    auto p = project(repo);
    p->updateState(QStringLiteral("."));
    return p;
}
