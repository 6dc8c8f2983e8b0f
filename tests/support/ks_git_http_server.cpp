/*
 * Starts a Python server as a child process, learns its port from the first line it prints and
 * stops it again in the destructor. A failed start does not throw: it leaves the port at 0 and a
 * reason in the error text, so a caller checks isRunning() before it uses url(). Requests are read
 * back from the log file whose path the server was given.
 */
#include "tests/support/ks_git_http_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

KsGitHttpServer::KsGitHttpServer(const QString &root, QString user, const QString &password, const QString &log_file,
                                 const QMap<QString, QString> &env)
    : m_process(std::make_unique<QProcess>()), m_user(std::move(user)), m_log_file(log_file) {
    const QString python = QStringLiteral(KS_SYSTEM_PYTHON);
    if (python.isEmpty()) {
        m_error = QStringLiteral("python3 is not installed");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    // Set after the caller's variables, so it wins over one of the same name, and kept out of the
    // argument list.
    environment.insert(QStringLiteral("KS_TEST_HTTP_PASSWORD"), password);
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(
        python, {QStringLiteral(KS_SOURCE_DIR "/tests/support/ks_git_http_server.py"), QStringLiteral("--root"), root,
                 QStringLiteral("--user"), m_user, QStringLiteral("--log"), m_log_file});
    // Its standard input stays open: the server ends when it closes.
    if (!m_process->waitForStarted(30000)) {
        m_error = m_process->errorString();
        return;
    }
    QByteArray out;
    QDeadlineTimer deadline(30000);
    // Reads in short slices, since the line may come in pieces; a server that exits early ends the
    // loop without the full wait.
    while (!out.contains('\n') && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(100);
        out += m_process->readAllStandardOutput();
    }
    // "PORT 8123" gives 8123. Text that is no number gives 0, which the next test reports as a
    // failed start.
    if (out.startsWith("PORT "))
        m_port = out.mid(5).trimmed().toInt();
    if (m_port <= 0)
        m_error =
            QStringLiteral("the server did not start: ") + QString::fromUtf8(out + m_process->readAllStandardError());
}

KsGitHttpServer::~KsGitHttpServer() {
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->closeWriteChannel();
    // A server that ignores the end of its input is killed, so the destructor waits about six
    // seconds at most.
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QString KsGitHttpServer::url(const QString &repository, bool with_user) const {
    return QStringLiteral("http://") + (with_user ? m_user + u'@' : QString()) + QStringLiteral("127.0.0.1:") +
           QString::number(m_port) + u'/' + repository;
}

QStringList KsGitHttpServer::requests() const {
    QFile file(m_log_file);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
