/*
 * Joins a command-server connection to the caller's callbacks for as long as the handler object
 * lives. Two buffers, for output and errors, cut the bytes into lines, pass them on masked, and
 * pick up the URL, the realm and a failed login on the way. At a prompt, the unfinished rest of a
 * buffer is the question; the callback is asked on the main thread and its reply goes back to the
 * server. After a cancelled login both channels are dropped.
 */
#include "hg/ks_hg_io_handler.h"

#include "hg/ks_hg_client.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_url_mask.h"

KsHgOutBuffer::KsHgOutBuffer(std::function<void(const QString &)> line_callback)
    : m_line_callback(std::move(line_callback)) {}

void KsHgOutBuffer::handleOutput(const QByteArray &data) {
    m_buffer += data;
    qsizetype nl;
    // Only whole lines are decoded, so a character split between two chunks is not broken. After
    // "a\nb", "a" is passed on and "b" waits for its line end or for getPrompt.
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        QString line = ksHgText(m_buffer.left(nl));
        m_buffer.remove(0, nl + 1);
        // Cut at the first colon only: "realm: My: Site" gives "My: Site". The line is kept from
        // the callback.
        if (line.startsWith(QLatin1String("realm:"))) {
            m_realm = line.mid(line.indexOf(u':') + 1).trimmed();
            continue;
        }
        static const QLatin1String required("http authorization required for ");
        if (line.startsWith(required))
            m_url = line.mid(required.size()).trimmed();
        else if (line == QLatin1String("abort: authorization failed"))
            m_auth_failed = true;
        // The line goes to a log: a URL in it keeps no login, and no
        // password of the command shows in any form.
        if (m_line_callback)
            m_line_callback(m_masker ? m_masker(line) : ksMaskUrls(line));
    }
}

// A prompt ends without a line end, so what is left in the buffer is the question. It is cleared,
// or it would be put before the next line.
QString KsHgOutBuffer::getPrompt() {
    QString tail = ksHgText(m_buffer);
    m_buffer.clear();
    return tail;
}

// Reading resets the flag, so one failure is reported once.
bool KsHgOutBuffer::getAuthFailed() { return std::exchange(m_auth_failed, false); }

KsHgIoHandler::KsHgIoHandler(const HgProject &project, const KsHgCallbacks &callbacks)
    : m_connection(project.repo()),
      m_project(project),
      m_callbacks(callbacks),
      m_out(callbacks.out_handler),
      m_err(callbacks.err_handler) {
    const auto masker = [this](const QString &line) { return m_connection.masked(line); };
    m_out.setMasker(masker);
    m_err.setMasker(masker);
    // The trace handler is set only if the option is on now. traceHgProtocol asks again on each
    // call, so switching it off takes effect at once, while switching it on needs a new handler
    // object.
    KsDebugOption *trace_switch = project.setup().debug_trace;
    if (trace_switch && trace_switch->isEnabled())
        m_connection.handlers.trace = [this](const QString &direction, char channel, const QByteArray &data) {
            traceHgProtocol(direction, channel, data);
        };
    m_connection.handlers.prompt = [this](int max_size, const QByteArray &output) {
        return hgPromptHandler(max_size, output);
    };
    m_connection.handlers.output = [this](const QByteArray &data) { hgOutputHandler(data); };
    m_connection.handlers.error = [this](const QByteArray &data) { hgErrorHandler(data); };
}

// The handlers capture `this`; they are cleared so that none is called once the object is gone.
KsHgIoHandler::~KsHgIoHandler() { m_connection.handlers = {}; }

void KsHgIoHandler::traceHgProtocol(const QString &direction, char channel, const QByteArray &data) const {
    KsDebugOption *trace_switch = m_project.setup().debug_trace;
    if (!trace_switch || !trace_switch->isEnabled())
        return;
    const QString ch(QChar::fromLatin1(channel));
    // What goes to the server on an input channel is a prompt's reply.
    if (direction == u'>' && (channel == 'L' || channel == 'I')) {
        (*trace_switch)(ksFormat("dir: %r ch: %r, data: %r", direction, ch, maskedReply()));
        return;
    }
    // Long data is cut: of a 200-byte chunk the first 80 bytes are shown, with dots after them.
    if (data.size() > 80)
        (*trace_switch)(ksFormat("dir: %r ch: %r, data: %r...", direction, ch, data.left(80)));
    else
        (*trace_switch)(ksFormat("dir: %r ch: %r, data: %r", direction, ch, data));
}

QByteArray KsHgIoHandler::hgPromptHandler(int max_response_size, const QByteArray &output) {
    m_project.debug(ksFormat("promptHandler( %r, %r )", max_response_size, QString::fromUtf8(output)));
    // The error channel is asked first; pending output text is taken only when that is blank, and
    // otherwise stays in its buffer.
    QString prompt = m_err.getPrompt().trimmed();
    if (prompt.isEmpty())
        prompt = m_out.getPrompt().trimmed();
    m_project.debug(ksFormat("promptHandler prompt: %r", prompt));
    // Starts as an empty answer, not as none: without a callback or a BackgroundWork the server
    // gets a bare line end. Only a callback that itself returns no value counts as a cancelled
    // login.
    std::optional<QString> reply = QString();
    BackgroundWork *work = BackgroundWork::instance();
    if (m_callbacks.prompt_handler && work) {
        GetReturnFromCallingFunctionOnMainThread<std::optional<QString>, QString, QString, QString> call(
            work, m_callbacks.prompt_handler, QStringLiteral("hgPromptHandler"));
        // A callback that failed answers nothing; the command goes on.
        reply = call(m_out.getUrl(), m_out.getRealm(), prompt).value_or(QString());
    }
    // The reply may be a password, so it is not handed to the log.
    m_project.debug(ksFormat("promptHandler result: %r", maskedReply()));
    if (!reply) {
        // No input at all: Mercurial ends the command at once instead of
        // asking for the next part of the login.
        m_login_cancelled = true;
        return {};
    }
    // The line end completes the answer: "bob" is sent as the four bytes "bob\n".
    return (*reply + u'\n').toUtf8();
}

void KsHgIoHandler::hgOutputHandler(const QByteArray &data) {
    // After a cancelled login, what Mercurial says about the missing answer
    // is no news to the user.
    if (!m_login_cancelled)
        m_out.handleOutput(data);
}

void KsHgIoHandler::hgErrorHandler(const QByteArray &data) {
    if (m_login_cancelled)
        return;
    // The lines must be read first, as that sets the flag tested next. The URL comes from the
    // output buffer, the same one the prompt uses.
    m_err.handleOutput(data);
    if (m_err.getAuthFailed() && m_callbacks.auth_failed_handler)
        m_callbacks.auth_failed_handler(m_out.getUrl());
}
