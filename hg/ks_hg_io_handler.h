#pragma once
// The bridge between a running Mercurial command and the program: channel
// text cut into lines, the realm, URL and failed-authorization lines picked
// out, prompts answered through a blocking call into the GUI thread, and a
// protocol trace in which no reply is ever shown.

#include "hg/ks_hg_project.h"

#include <QByteArray>
#include <QString>

#include <functional>

class KsHgClient;

// One channel of one command.
class KsHgOutBuffer {
public:
    explicit KsHgOutBuffer(std::function<void(const QString &line)> line_callback = {});
    // Adds a chunk of channel bytes; lines are cut on bytes, so a chunk may
    // end anywhere, also inside a character.
    void handleOutput(const QByteArray &data);
    // The unfinished tail (a prompt waiting for input); empties it.
    QString getPrompt();
    const QString &getUrl() const { return m_url; }
    const QString &getRealm() const { return m_realm; }
    // The flag, cleared.
    bool getAuthFailed();
    // What masks a line before the callback has it (default: the URLs'
    // logins).
    void setMasker(std::function<QString(const QString &)> masker) { m_masker = std::move(masker); }

private:
    std::function<void(const QString &)> m_line_callback;
    std::function<QString(const QString &)> m_masker;
    QByteArray m_buffer;
    QString m_realm;
    QString m_url;
    bool m_auth_failed = false;
};

// Installs its handlers on the calling thread's connection of the project
// for its own lifetime, and removes them when it ends, also by a failure.
class KsHgIoHandler {
public:
    KsHgIoHandler(const HgProject &project, const KsHgCallbacks &callbacks);
    ~KsHgIoHandler();
    KsHgIoHandler(const KsHgIoHandler &) = delete;
    KsHgIoHandler &operator=(const KsHgIoHandler &) = delete;

    // What a reply looks like in every debug and trace line.
    static QString maskedReply() { return QStringLiteral("********"); }

    void traceHgProtocol(const QString &direction, char channel, const QByteArray &data) const;
    QByteArray hgPromptHandler(int max_response_size, const QByteArray &output);
    void hgOutputHandler(const QByteArray &data);
    void hgErrorHandler(const QByteArray &data);
    // Whether the user cancelled a login of the command.
    bool loginCancelled() const { return m_login_cancelled; }

private:
    KsHgClient &m_connection;
    const HgProject &m_project;
    KsHgCallbacks m_callbacks;
    KsHgOutBuffer m_out;
    KsHgOutBuffer m_err;
    bool m_login_cancelled = false;
};
