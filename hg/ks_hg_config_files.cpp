#include "hg/ks_hg_config_files.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// hg's reading: a blank is any of these, as its patterns' "\s".
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

QByteArray stripBlanks(const QByteArray &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// As hg splits a file: at "\n", "\r\n" and "\r".
QList<QByteArray> splitLines(const QByteArray &data) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] != '\n' && data[i] != '\r')
            continue;
        lines.append(data.mid(start, i - start));
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < data.size())
        lines.append(data.mid(start));
    return lines;
}

// A path without "." and ".." steps and doubled slashes.
QByteArray normalPath(const QByteArray &path) {
    if (path.isEmpty())
        return QByteArrayLiteral(".");
    const bool absolute = path.startsWith('/');
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == ".." && !parts.isEmpty() && parts.last() != "..")
            parts.removeLast();
        else if (part == ".." && absolute)
            continue;
        else
            parts.append(part);
    }
    QByteArray out = (absolute ? QByteArrayLiteral("/") : QByteArray()) + parts.join('/');
    return out.isEmpty() ? QByteArrayLiteral(".") : out;
}

QByteArray joinPath(const QByteArray &folder, const QByteArray &path) {
    if (path.startsWith('/') || folder.isEmpty())
        return path;
    return folder.endsWith('/') ? folder + path : folder + '/' + path;
}

QByteArray folderOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {};
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

std::optional<QByteArray> homeOfUser(const QByteArray &name) {
    // A home folder does not move while the program runs.
    static std::mutex mutex;
    static QHash<QByteArray, std::optional<QByteArray>> homes;
    std::lock_guard lock(mutex);
    if (const auto it = homes.constFind(name); it != homes.constEnd())
        return *it;
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    std::optional<QByteArray> home;
    const int rc = name.isNull() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                                 : ::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == 0 && found && found->pw_dir)
        home = QByteArray(found->pw_dir);
    homes.insert(name, home);
    return home;
}

enum class Kind { missing, folder, regular, other };

KsHgConfigStamp stampOf(const QByteArray &path, Kind *kind) {
    KsHgConfigStamp stamp;
    stamp.path = path;
    *kind = Kind::missing;
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = qint64(st.st_size);
    stamp.modified_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed_ns = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp.inode = quint64(st.st_ino);
    stamp.device = quint64(st.st_dev);
    *kind = S_ISDIR(st.st_mode) ? Kind::folder : S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
    return stamp;
}

std::atomic<quint64> g_reads{0};

// A regular file's bytes, or none: a FIFO would hold the open until a
// writer comes, a device may never end, and a file past the bound is no
// configuration we need to read (hg reads it as it will; its stamp is kept).
std::optional<QByteArray> readRegular(const QByteArray &path) {
    // Not the stat of the look: the path may have been replaced since.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= ksHgLargestConfigFile) {
        data.emplace();
        char buffer[16384];
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                data->append(buffer, n);
                // It grew since fstat.
                if (data->size() > ksHgLargestConfigFile) {
                    data.reset();
                    break;
                }
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    ::close(fd);
    return data;
}

// What a file includes as written, or the ".rc" names in a folder, sorted.
QList<QByteArray> readNames(const QByteArray &path, Kind kind) {
    QList<QByteArray> names;
    if (kind == Kind::folder) {
        ++g_reads;
        if (DIR *dir = ::opendir(path.constData())) {
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name.endsWith(".rc"))
                    names.append(name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    if (kind != Kind::regular)
        return names;
    ++g_reads;
    std::optional<QByteArray> data = readRegular(path);
    if (!data)
        return names;
    if (data->startsWith("\xef\xbb\xbf"))
        data->remove(0, 3);
    for (const QByteArray &line : splitLines(*data))
        if (std::optional<QByteArray> included = ksHgIncludeOf(line))
            names.append(*included);
    return names;
}

struct Known {
    KsHgConfigStamp stamp;
    bool folder = false;
    QList<QByteArray> names;
};

std::mutex g_known_mutex;
QHash<QByteArray, Known> g_known;

// The file's or folder's stamp and names, read only when its stamp changed.
Known look(const QByteArray &path) {
    Kind kind = Kind::missing;
    KsHgConfigStamp stamp = stampOf(path, &kind);
    {
        std::lock_guard lock(g_known_mutex);
        if (const auto it = g_known.constFind(path); it != g_known.constEnd() && it->stamp == stamp)
            return *it;
    }
    Known known{stamp, kind == Kind::folder, readNames(path, kind)};
    std::lock_guard lock(g_known_mutex);
    g_known.insert(path, known);
    return known;
}

std::optional<QByteArray> variable(const KsHgEnvironment &environment, const QByteArray &name) {
    return environment ? environment(name) : std::nullopt;
}

}  // namespace

std::optional<QByteArray> ksHgIncludeOf(const QByteArray &line) {
    static const QByteArray keyword = QByteArrayLiteral("%include");
    if (!line.startsWith(keyword) || line.size() == keyword.size() || !isBlank(line[keyword.size()]))
        return std::nullopt;
    QByteArray path = stripBlanks(line.mid(keyword.size()));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QByteArray ksHgExpandPath(const QByteArray &path, const KsHgEnvironment &environment) {
    QByteArray out = path;
    // $NAME and ${NAME}; a value is not expanded again.
    qsizetype i = 0;
    while ((i = out.indexOf('$', i)) >= 0) {
        qsizetype end = i + 1;
        QByteArray name;
        if (end < out.size() && out[end] == '{') {
            const qsizetype close = out.indexOf('}', end + 1);
            if (close < 0) {
                ++i;
                continue;
            }
            name = out.mid(end + 1, close - end - 1);
            end = close + 1;
        } else {
            while (end < out.size() && isWordChar(out[end]))
                ++end;
            name = out.mid(i + 1, end - i - 1);
            if (name.isEmpty()) {
                ++i;
                continue;
            }
        }
        const std::optional<QByteArray> value = name.isEmpty() ? std::nullopt : variable(environment, name);
        if (!value) {
            i = end;
            continue;
        }
        out = out.left(i) + *value + out.mid(end);
        i += value->size();
    }
    if (!out.startsWith('~'))
        return out;
    qsizetype slash = out.indexOf('/', 1);
    if (slash < 0)
        slash = out.size();
    std::optional<QByteArray> home;
    if (slash == 1) {
        home = variable(environment, QByteArrayLiteral("HOME"));
        if (!home)
            home = homeOfUser(QByteArray());
    } else {
        const QByteArray name = out.mid(1, slash - 1);
        if (std::any_of(name.begin(), name.end(), [](char c) { return uchar(c) >= 0x80; }))
            return out;
        home = homeOfUser(name);
    }
    if (!home)
        return out;
    QByteArray folder = *home;
    while (folder.endsWith('/'))
        folder.chop(1);
    const QByteArray expanded = folder + out.mid(slash);
    return expanded.isEmpty() ? QByteArrayLiteral("/") : expanded;
}

quint64 ksHgConfigReads() { return g_reads.load(); }

std::vector<KsHgConfigStamp> ksHgConfigStamps(const KsHgConfigPlace &place) {
    const auto absolute = [&](const QByteArray &path) { return normalPath(joinPath(place.work_dir, path)); };
    // The files and folders to look at, in hg's order; what a folder lists
    // and a file includes is looked at after it.
    QList<QByteArray> roots;
    // Where a folder stands for the ".rc" files in it (HGRCPATH's, hgrc.d).
    QSet<QByteArray> rc_folders;
    const auto addRcPlace = [&](const QByteArray &folder) {
        roots.append(folder);
        rc_folders.insert(folder);
    };
    const auto addSystem = [&](const QByteArray &root) {
        roots.append(absolute(root + "/hgrc"));
        addRcPlace(absolute(root + "/hgrc.d"));
    };
    if (const std::optional<QByteArray> rc_path = variable(place.environment, QByteArrayLiteral("HGRCPATH"))) {
        // Each a file, or a folder that stands for its ".rc" files.
        for (const QByteArray &entry : rc_path->split(':'))
            if (!entry.isEmpty())
                addRcPlace(absolute(ksHgExpandPath(entry, place.environment)));
    } else {
        // Beside the installation, unless it is at the root; then the
        // machine's; then the user's.
        const QByteArray prefix = folderOf(folderOf(place.program));
        if (prefix != "/")
            addSystem(joinPath(prefix, QByteArrayLiteral("etc/mercurial")));
        addSystem(QByteArrayLiteral("/etc/mercurial"));
        roots.append(absolute(ksHgExpandPath(QByteArrayLiteral("~/.hgrc"), place.environment)));
        std::optional<QByteArray> config_home = variable(place.environment, QByteArrayLiteral("XDG_CONFIG_HOME"));
        if (!config_home || !config_home->startsWith('/'))
            config_home = ksHgExpandPath(QByteArrayLiteral("~/.config"), place.environment);
        roots.append(absolute(*config_home + "/hg/hgrc"));
    }
    if (place.repository && !variable(place.environment, QByteArrayLiteral("HGRCSKIPREPO"))) {
        roots.append(absolute(*place.repository + "/.hg/hgrc"));
        roots.append(absolute(*place.repository + "/.hg/hgrc-not-shared"));
    }

    std::vector<KsHgConfigStamp> stamps;
    QSet<QByteArray> seen;
    QList<QByteArray> queue = roots;
    // A file that includes itself, in any way, is looked at once.
    constexpr qsizetype kMostFiles = 256;
    for (qsizetype i = 0; i < queue.size() && qsizetype(stamps.size()) < kMostFiles; ++i) {
        const QByteArray path = queue[i];
        if (seen.contains(path))
            continue;
        seen.insert(path);
        const Known known = look(path);
        stamps.push_back(known.stamp);
        // hg reads an included file where the include stands: before the
        // files that follow.
        qsizetype next = i + 1;
        if (known.folder) {
            if (rc_folders.contains(path))
                for (const QByteArray &name : known.names)
                    queue.insert(next++, path + '/' + name);
            continue;
        }
        const QByteArray folder = folderOf(path);
        for (const QByteArray &name : known.names)
            queue.insert(next++, normalPath(joinPath(folder, ksHgExpandPath(name, place.environment))));
    }
    return stamps;
}
