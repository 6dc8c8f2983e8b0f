#include "hg/ks_hg_config_watch.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<sys/inotify.h>)
#include <sys/inotify.h>
#define KS_HG_INOTIFY 1
#endif

namespace {

std::atomic<KsHgConfigLook> g_look{KsHgConfigLook::on_change};

QByteArray folderOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

bool isFolder(const QByteArray &path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A FIFO or a device has no content the look reads: what its folder says
// of its name is enough.
bool watchedForItself(const QByteArray &path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

#ifdef KS_HG_INOTIFY

// A folder tells of its entries coming, going and moving, and of its own
// going; a file (through a link too) of its writes and its going, a folder
// watched for itself also of its entries' writes. Never of reads: a busy
// folder (the repository's .hg) sends little, and all of it is cut by name.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kSelfEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// One notification for the whole program, read by whichever thread asks.
class Notifier {
public:
    static Notifier &instance() {
        // Never destroyed: a connection may ask while the program ends.
        static Notifier *notifier = new Notifier;
        return *notifier;
    }

    // What is watched at path: the file or folder itself (an empty name),
    // or the entry of that name in the folder path. False when no watch
    // can be had.
    bool add(const QByteArray &path, const QByteArray &name, const std::shared_ptr<std::atomic<bool>> &changed,
             std::vector<quint64> &ids) {
        std::lock_guard lock(m_mutex);
        if (m_fd < 0)
            m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return false;
        // What was freed before this watch is taken, not after.
        drainLocked();
        // Added to what another interest watches at the same file.
        const uint32_t events = name.isEmpty() ? kSelfEvents | kFolderEvents : kFolderEvents;
        const int wd = ::inotify_add_watch(m_fd, path.constData(), events | IN_MASK_ADD);
        if (wd < 0)
            return false;
        const quint64 id = m_next++;
        m_interests.emplace(id, Interest{wd, name, changed});
        m_by_watch.emplace(wd, id);
        ids.push_back(id);
        return true;
    }

    void remove(const std::vector<quint64> &ids) {
        std::lock_guard lock(m_mutex);
        for (quint64 id : ids) {
            const auto it = m_interests.find(id);
            if (it == m_interests.end())
                continue;
            const int wd = it->second.wd;
            m_interests.erase(it);
            auto [from, to] = m_by_watch.equal_range(wd);
            for (auto at = from; at != to; ++at)
                if (at->second == id) {
                    m_by_watch.erase(at);
                    break;
                }
            if (m_by_watch.count(wd) == 0)
                ::inotify_rm_watch(m_fd, wd);
        }
    }

    void drain() {
        std::lock_guard lock(m_mutex);
        drainLocked();
    }

private:
    struct Interest {
        int wd;
        QByteArray name;
        std::shared_ptr<std::atomic<bool>> changed;
    };

    void drainLocked() {
        if (m_fd < 0)
            return;
        alignas(inotify_event) char buffer[16384];
        while (true) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return;
            }
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                noted(*event);
                at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
            }
        }
    }

    void noted(const inotify_event &event) {
        if (event.mask & IN_Q_OVERFLOW) {
            for (auto &[id, interest] : m_interests)
                interest.changed->store(true);
            return;
        }
        const QByteArray name = event.len ? QByteArray(event.name) : QByteArray();
        auto [from, to] = m_by_watch.equal_range(event.wd);
        for (auto at = from; at != to; ++at) {
            const Interest &interest = m_interests.at(at->second);
            if (interest.name.isEmpty() || interest.name == name || (event.mask & IN_IGNORED))
                interest.changed->store(true);
        }
        // The watch is gone (its file or folder went): so are its interests.
        if (event.mask & IN_IGNORED) {
            for (auto at = from; at != to; ++at)
                m_interests.erase(at->second);
            m_by_watch.erase(event.wd);
        }
    }

    std::mutex m_mutex;
    int m_fd = -1;
    quint64 m_next = 1;
    std::unordered_map<quint64, Interest> m_interests;
    std::multimap<int, quint64> m_by_watch;
};

#endif

}  // namespace

#ifdef KS_HG_INOTIFY

// The file, or the entry of the nearest folder there is on its way; and
// where a symbolic link on that way leads, the same for its target: a
// dangling link's target made later is a change too, in another folder.
static bool watchPath(Notifier &notifier, const QByteArray &path, const std::shared_ptr<std::atomic<bool>> &changed,
                      std::vector<quint64> &ids, int links_left) {
    bool watched = true;
    if (watchedForItself(path))
        watched = notifier.add(path, {}, changed, ids);
    QByteArray entry = path;
    QByteArray folder = folderOf(entry);
    while (folder != entry && !isFolder(folder)) {
        entry = folder;
        folder = folderOf(folder);
    }
    if (folder != entry)
        watched = notifier.add(folder, nameOf(entry), changed, ids) && watched;
    // The first link on the way: any further one is found from its target.
    for (QByteArray at = path;; at = folderOf(at)) {
        struct stat st {};
        if (::lstat(at.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (links_left == 0)
                return false;
            QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, Qt::Uninitialized);
            const ssize_t n = ::readlink(at.constData(), target.data(), size_t(target.size()));
            if (n < 0 || n >= target.size())
                return false;
            target.truncate(qsizetype(n));
            if (!target.startsWith('/'))
                target = folderOf(at) + '/' + target;
            return watchPath(notifier, target + path.mid(at.size()), changed, ids, links_left - 1) && watched;
        }
        if (at == folderOf(at) || !at.contains('/'))
            return watched;
    }
}

#endif

KsHgConfigWatch::KsHgConfigWatch(const std::vector<KsHgConfigStamp> &files)
    : m_changed(std::make_shared<std::atomic<bool>>(false)) {
#ifdef KS_HG_INOTIFY
    Notifier &notifier = Notifier::instance();
    // As many links on one way as the system follows.
    constexpr int kLinks = 40;
    bool watched = true;
    for (const KsHgConfigStamp &file : files)
        watched = watchPath(notifier, file.path, m_changed, m_interests, kLinks) && watched;
    if (!watched)
        m_changed->store(true);
#else
    (void)files;
    m_changed->store(true);
#endif
}

KsHgConfigWatch::~KsHgConfigWatch() {
#ifdef KS_HG_INOTIFY
    if (!m_interests.empty())
        Notifier::instance().remove(m_interests);
#endif
}

bool KsHgConfigWatch::mayHaveChanged() const {
    if (m_changed->load())
        return true;
#ifdef KS_HG_INOTIFY
    Notifier::instance().drain();
#endif
    return m_changed->load();
}

void ksHgSetConfigLook(KsHgConfigLook look) { g_look.store(look); }

KsHgConfigLook ksHgConfigLook() { return g_look.load(); }
