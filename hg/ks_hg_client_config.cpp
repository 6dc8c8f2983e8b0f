// What the command server reads its configuration from, and when the
// client looks at it again.
#include "hg/ks_hg_client.h"

#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>

#include <chrono>

#include <sys/stat.h>

// Answers for the server's environment, not just this program's: extra_environ wins over the fixed
// HGPLAIN and HGENCODING values, and those win over what the program inherited. No value means
// unset, which callers must keep apart from set but empty.
std::optional<QByteArray> KsHgClient::serverVariable(const QByteArray &name) const {
    const QString key = QString::fromUtf8(name);
    if (const auto it = m_options.extra_environ.constFind(key); it != m_options.extra_environ.constEnd())
        return QFile::encodeName(*it);
    if (name == "HGPLAIN")
        return QByteArrayLiteral("1");
    if (name == "HGENCODING")
        return m_options.encoding.toUtf8();
    // qgetenv gives an empty array for an unset name, so the test comes first: an HGRCPATH taken
    // as set but empty would make ksHgConfigStamps leave out the system's and the user's files.
    if (name == "HGPLAINEXCEPT" || !qEnvironmentVariableIsSet(name.constData()))
        return std::nullopt;
    return qgetenv(name.constData());
}

std::vector<KsHgConfigStamp> KsHgClient::configStamps() const {
    KsHgConfigPlace place;
    place.environment = [this](const QByteArray &name) { return serverVariable(name); };
    place.program = QFile::encodeName(m_program_path);
    if (m_options.repository)
        place.repository = QFile::encodeName(*m_options.repository);
    // Without a repository, relative paths start at the root: an HGRCPATH entry "a/b.rc" is looked
    // for at "/a/b.rc".
    place.work_dir = QFile::encodeName(m_options.repository ? *m_options.repository : QDir::rootPath());
    return ksHgConfigStamps(place);
}

void KsHgClient::takeConfigStamps() {
    // The watch is made before the look it vouches for; a change while it
    // was made is looked at again by the next command.
    m_config_stamps = configStamps();
    m_config_watch = std::make_unique<KsHgConfigWatch>(m_config_stamps);
    m_config_looked = std::chrono::steady_clock::now();
    if (std::vector<KsHgConfigStamp> again = configStamps(); again != m_config_stamps) {
        m_config_stamps = std::move(again);
        m_config_watch = std::make_unique<KsHgConfigWatch>(m_config_stamps);
        m_config_looked = {};
    }
}

// On a difference this only calls close(); m_config_stamps keeps the old values until
// takeConfigStamps runs again.
void KsHgClient::lookAtConfig() {
    switch (ksHgConfigLook()) {
    case KsHgConfigLook::never:
        return;
    case KsHgConfigLook::every_command:
        if (configStamps() != m_config_stamps)
            close();
        return;
    case KsHgConfigLook::on_change:
        break;
    }
    using Clock = std::chrono::steady_clock;
    constexpr auto kOldestLook = std::chrono::seconds(10);
    const Clock::time_point now = Clock::now();
    // A silent watch is trusted for under ten seconds: after 9 the look is skipped, after 10 it is
    // made anyway. This bounds how long a change that inotify does not report, such as one made
    // remotely on a network mount, stays unnoticed.
    if (m_config_watch && !m_config_watch->mayHaveChanged() && now - m_config_looked < kOldestLook)
        return;
    // Watched anew before the look, so that nothing changes unseen between.
    auto watch = std::make_unique<KsHgConfigWatch>(m_config_stamps);
    if (configStamps() != m_config_stamps) {
        close();
        return;
    }
    // The old watch's flag never goes back to false, so keeping that watch would force a full look
    // on every later command.
    m_config_watch = std::move(watch);
    m_config_looked = now;
}

std::optional<QString> KsHgClient::heldStartText() const {
    struct stat null_device {};
    const bool has_null = ::stat("/dev/null", &null_device) == 0;
    for (const KsHgConfigStamp &file : m_config_stamps) {
        // The stamp holds no file type, so the path is asked again. stat does not open it and so
        // cannot hang on the pipe it is looking for.
        struct stat st {};
        if (!file.exists || ::stat(file.path.constData(), &st) != 0)
            continue;
        const QString path = QFile::decodeName(file.path);
        const int seconds = held_start_limit_ms / 1000;
        if (S_ISFIFO(st.st_mode))
            return ksFormat(T_("hg was stopped after %d seconds: its configuration includes the named pipe %s, "
                               "which hg waits on until something writes to it; give the pipe a writer or "
                               "remove the line that includes it, then select the project again"),
                            seconds, path);
        // Compared by device number, so /dev/null is recognised under any path; reading it ends at
        // once and cannot hold hg.
        const bool null = has_null && S_ISCHR(st.st_mode) && st.st_rdev == null_device.st_rdev;
        if ((S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && !null)
            return ksFormat(T_("hg was stopped after %d seconds: its configuration includes the device %s, "
                               "which hg may read without end; remove the line that includes it, then select "
                               "the project again"),
                            seconds, path);
    }
    return std::nullopt;
}
