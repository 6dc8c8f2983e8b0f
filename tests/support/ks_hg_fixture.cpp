/*
 * Creates throwaway Mercurial repositories below one temporary folder, runs the real hg program on
 * them and can serve one of them over HTTP. Commands, projects and the server all get
 * environment(), which points them at the fixture's own configuration. hg() throws on a failing
 * command unless the caller takes the exit code. The free functions at the end build a history
 * with fixed dates and give the midnights to compare such dates with.
 */
#include "tests/support/ks_hg_fixture.h"

#include "hg/ks_hg_client.h"
#include "tests/support/ks_test_run.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>

KsHgFixture::KsHgFixture() : m_dir(QDir::tempPath() + QStringLiteral("/ks-hg-XXXXXX")) {
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    m_home = m_root + QStringLiteral("/home");
    QDir().mkpath(m_home);
    QFile config(m_home + QStringLiteral("/hgrc"));
    if (!config.open(QIODevice::WriteOnly))
        throw KsError(QStringLiteral("cannot write the fixture's hg configuration"));
    config.write("[ui]\nusername = Test User <test@example.com>\n");
}

// The server is stopped first, as it works inside the folder that is removed next. The temporary
// folder's own clean-up runs only after this body.
KsHgFixture::~KsHgFixture() {
    stopServing();
    // The tests' names that are no UTF-8 go too.
    ks_test::removeTree(m_dir.path());
}

// HGRCPATH replaces Mercurial's whole search for system and user configuration, so only the file
// written by the constructor and a repository's own hgrc are read.
QMap<QString, QString> KsHgFixture::environment() const {
    return {{QStringLiteral("HOME"), m_home}, {QStringLiteral("HGRCPATH"), m_home + QStringLiteral("/hgrc")}};
}

KsHgProjectSetup KsHgFixture::setup() const {
    KsHgProjectSetup s;
    s.extra_environ = environment();
    return s;
}

QByteArray KsHgFixture::hg(const QString &dir, const QStringList &args, int *exit_code) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Plain mode turns off settings and translations that would change the output, and the fixed
    // encoding fits the UTF-8 decoding in hgText() whatever the locale is.
    env.insert(QStringLiteral("HGPLAIN"), QStringLiteral("1"));
    env.insert(QStringLiteral("HGENCODING"), QStringLiteral("UTF-8"));
    const auto extra = environment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(ksHgProgram(), args);
    if (!p.waitForStarted(-1))
        throw KsError(QStringLiteral("cannot start hg"));
    // A command that asks a question meets the end of its input instead of waiting for an answer.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    QByteArray out = p.readAllStandardOutput();
    // A crash counts as -1, so it throws like any other failure unless the caller asked for the
    // code.
    int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (exit_code)
        *exit_code = code;
    else if (code != 0)
        throw KsError(
            ksFormat("hg %s failed in %s: %s", args.join(u' '), dir, QString::fromUtf8(p.readAllStandardError())));
    return out;
}

QString KsHgFixture::hgText(const QString &dir, const QStringList &args) const {
    return QString::fromUtf8(hg(dir, args)).trimmed();
}

QString KsHgFixture::newRepo(const QString &name) {
    QString path = m_root + u'/' + name;
    QDir().mkpath(path);
    hg(path, {QStringLiteral("init")});
    return path;
}

void KsHgFixture::write(const QString &repo, const QString &path, const QByteArray &content) const {
    QString full = repo + u'/' + path;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw KsError(ksFormat("cannot write %s", full));
}

// addremove also records missing files as removed, so the commit matches the folder as it stands.
// An empty date leaves the current time to hg; otherwise it is passed on as given, such as the
// "seconds offset" form made by at(). A commit without changes exits with 1 and throws.
void KsHgFixture::commitAll(const QString &repo, const QString &message, const QString &date) const {
    hg(repo, {QStringLiteral("addremove"), QStringLiteral("-q")});
    QStringList args{QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message};
    if (!date.isEmpty())
        args << QStringLiteral("-d") << date;
    hg(repo, args);
}

std::shared_ptr<HgProject> KsHgFixture::project(const QString &repo, const QString &name) const {
    return ksMakeScmProject<HgProject>(nullptr, name, repo, setup());
}

std::shared_ptr<HgProject> KsHgFixture::scanned(const QString &repo) const {
    auto p = project(repo);
    p->updateState(QStringLiteral("."));
    return p;
}

// Serves one repository at a time: an earlier server is stopped first. The settings are appended
// to the repository's own hgrc, so what it held before stays, and they let any user push over
// plain HTTP.
QString KsHgFixture::serve(const QString &repo, const QString &user, const QString &password) {
    stopServing();
    QFile web_config(repo + QStringLiteral("/.hg/hgrc"));
    if (!web_config.open(QIODevice::WriteOnly | QIODevice::Append))
        throw KsError(QStringLiteral("cannot write the served repository's configuration"));
    web_config.write("[web]\nallow-push = *\npush_ssl = False\n");
    web_config.close();

    const QString port_file = m_root + QStringLiteral("/server.port");
    // The file's appearance is the sign that the server is up, so one left by an earlier server
    // must go before the start, or its old port would be returned.
    QFile::remove(port_file);
    m_server = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto extra = environment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    m_server->setProcessEnvironment(env);
    m_server->setWorkingDirectory(m_root);
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The system's Python, where the set-up installs Mercurial's modules.
    m_server->start(
        QStringLiteral(KS_SYSTEM_PYTHON),
        {QStringLiteral(KS_SOURCE_DIR "/tests/support/ks_hg_web_server.py"), repo, user, password, port_file});
    if (!m_server->waitForStarted(30000))
        throw KsError(QStringLiteral("cannot start the web server"));
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(port_file)) {
        // An early exit is noticed at once rather than after the full 30 seconds. The process
        // object stays set after the throw, so the destructor or the next serve() still ends it.
        if (deadline.hasExpired() || m_server->state() == QProcess::NotRunning)
            throw KsError(QStringLiteral("the web server did not start"));
        QThread::msleep(20);
    }
    QFile port(port_file);
    port.open(QIODevice::ReadOnly);
    return QStringLiteral("http://127.0.0.1:%1/").arg(QString::fromLatin1(port.readAll().trimmed()));
}

// Closes the server's input and kills it if it has not ended within three seconds. The reset makes
// a second call do nothing.
void KsHgFixture::stopServing() {
    if (!m_server)
        return;
    m_server->closeWriteChannel();
    if (!m_server->waitForFinished(3000)) {
        m_server->kill();
        m_server->waitForFinished(3000);
    }
    m_server.reset();
}

// Seconds since the epoch at 00:00 UTC, whatever the machine's time zone: 2024-01-10 gives
// 1704844800.
double ksHgMidnight(int year, int month, int day) {
    return double(QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

// Builds Mercurial's own date form, seconds and zone offset, with 0 for UTC: 2024-01-10 12:00
// gives "1704888000 0".
static QString at(int year, int month, int day, int hour, int minute, int second = 0) {
    qint64 s = QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()).toSecsSinceEpoch();
    return QStringLiteral("%1 0").arg(s);
}

// The commands name revisions by number, so the order of the commits matters: 0 base, 1 main
// change, 2 feature work, 3 the merge, 4 late change, 5 and 6 the tag commits. An extra commit in
// between would shift the numbers used after it.
QString ksHgMakeHistoryRepo(KsHgFixture &fx) {
    const QString repo = fx.newRepo(QStringLiteral("history"));
    auto L = [](std::initializer_list<const char *> words) {
        QStringList out;
        for (const char *w : words)
            out.append(QString::fromUtf8(w));
        return out;
    };
    fx.write(repo, QStringLiteral("a.txt"), "a1\n");
    fx.write(repo, QStringLiteral("b.txt"), "b1\n");
    fx.commitAll(repo, QStringLiteral("base"), at(2024, 1, 10, 12, 0));
    fx.write(repo, QStringLiteral("a.txt"), "a1\na2\n");
    fx.commitAll(repo, QStringLiteral("main change"), at(2024, 1, 11, 9, 0));
    // Going back to the base makes the next commit a second child of it, beside revision 1. The
    // branch name takes effect with that commit.
    fx.hg(repo, L({"update", "-q", "0"}));
    fx.hg(repo, L({"branch", "-q", "feature"}));
    fx.write(repo, QStringLiteral("b.txt"), "b1\nb2\n");
    fx.write(repo, QStringLiteral("f.txt"), "f\n");
    fx.commitAll(repo, QStringLiteral("feature work"), at(2024, 1, 12, 15, 0));
    // Back on revision 1 and its default branch, so the merge belongs there with 1 and 2 as
    // parents. The sides changed different files, so nothing conflicts.
    fx.hg(repo, L({"update", "-q", "1"}));
    fx.hg(repo, L({"merge", "-q", "2"}));
    fx.commitAll(repo, QStringLiteral("merge feature"), at(2024, 1, 13, 10, 0));
    fx.write(repo, QStringLiteral("a.txt"), "a1\na2\na3\n");
    // Thirty seconds before midnight UTC, so it still falls on the 15th: 1705363170 against
    // 1705363200 for ksHgMidnight(2024, 1, 16).
    fx.commitAll(repo, QStringLiteral("late change"), at(2024, 1, 15, 23, 59, 30));
    // Tagging makes a commit of its own that changes .hgtags, so it gets a fixed date too.
    fx.hg(repo, QStringList{QStringLiteral("tag"), QStringLiteral("-r"), QStringLiteral("1"), QStringLiteral("-d"),
                            at(2024, 1, 20, 8, 0), QStringLiteral("v1.0")});
    fx.hg(repo, QStringList{QStringLiteral("tag"), QStringLiteral("-r"), QStringLiteral("3"), QStringLiteral("-d"),
                            at(2024, 1, 20, 9, 0), QStringLiteral("release")});
    return repo;
}
