#include "svn/ks_svn_kept_files.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Our own folder in the working copy's administrative one; svn leaves
// what it does not know there alone, a cleanup too.
QString keptRoot(const QString &wc_root) { return wc_root + QStringLiteral("/.svn/ks-kept"); }

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The root of the working copy that folder is in: the nearest folder, from
// this one up, that has an administrative folder. Empty for none.
QString wcRootOf(const QString &folder) {
    QString here = QDir::cleanPath(folder);
    while (!QFileInfo(here + QStringLiteral("/.svn")).isDir()) {
        const QString above = QFileInfo(here).path();
        if (above == here)
            return {};
        here = above;
    }
    return here;
}

// The folders this run keeps files in now: none of them is an earlier run's.
std::mutex &inUseMutex() {
    static std::mutex mutex;
    return mutex;
}
QSet<QString> &inUse() {
    static QSet<QString> folders;
    return folders;
}

QString keepTemplate(const QString &path, const QString &wc_root) {
    if (wc_root.isEmpty())
        throw KsError(ksFormat(T_("no folder to keep the files of %s in: %s"), path, T_("it is in no working copy")));
    const QString root = keptRoot(wc_root);
    // For the user alone, as the files are.
    if (!QFileInfo(root).isDir() && ::mkdir(QFile::encodeName(root).constData(), 0700) != 0 && errno != EEXIST)
        throw KsError(ksFormat(T_("no folder to keep the files of %s in: %s"), path, systemError(errno)));
    return root + QStringLiteral("/XXXXXX");
}

// A file read and written a chunk at a time: a big one is never held whole.
constexpr qint64 chunk_size = 64 * 1024;

// Copies from into to, made or emptied first; the system's reason when it
// fails. sync: on the disk before it returns, not only in the system.
std::optional<QString> copyFile(const QString &from, const QString &to, bool sync) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return in.errorString();
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return out.errorString();
    QByteArray buffer(chunk_size, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), chunk_size);
        if (n < 0)
            return in.errorString();
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return out.errorString();
    }
    if (sync && ::fsync(out.handle()) != 0)
        return systemError(errno);
    return std::nullopt;
}

// Whether two files hold the same bytes; a file that cannot be read holds
// none.
bool sameBytes(const QString &a, const QString &b) {
    QFile one(a), two(b);
    if (!one.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !two.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || one.size() != two.size())
        return false;
    QByteArray x(chunk_size, Qt::Uninitialized), y(chunk_size, Qt::Uninitialized);
    for (;;) {
        const qint64 n = one.read(x.data(), chunk_size);
        if (n < 0 || two.read(y.data(), n) != n)
            return false;
        if (n == 0)
            return true;
        if (std::memcmp(x.constData(), y.constData(), size_t(n)) != 0)
            return false;
    }
}

bool holdsAFile(const QString &folder) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    return it.hasNext();
}

}  // namespace

KsSvnKeptFiles::InUse::~InUse() {
    const std::lock_guard lock(inUseMutex());
    inUse().remove(path);
}

KsSvnKeptFiles::KsSvnKeptFiles(const QString &path)
    : m_wc_root(wcRootOf(QFileInfo(path).path())), m_dir(keepTemplate(path, m_wc_root)), m_in_use{m_dir.path()} {
    if (!m_dir.isValid())
        throw KsError(ksFormat(T_("no folder to keep the files of %s in: %s"), path, m_dir.errorString()));
    {
        const std::lock_guard lock(inUseMutex());
        inUse().insert(m_dir.path());
    }
    const QFileInfo top(path);
    if (top.isFile() && !top.isSymLink()) {
        keep(path);
        return;
    }
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink() && !file.contains(QStringLiteral("/.svn/")))
            keep(file);
    }
}

KsSvnKeptFiles::~KsSvnKeptFiles() {
    if (!m_dir.autoRemove())
        return;
    m_dir.remove();
    // Our folder goes with the last of its keeps.
    QDir().rmdir(keptRoot(m_wc_root));
}

QString KsSvnKeptFiles::savedPath(const QString &file) const {
    return m_dir.filePath(QDir(m_wc_root).relativeFilePath(file));
}

void KsSvnKeptFiles::keep(const QString &file) {
    const QString saved = savedPath(file);
    if (!QDir::cleanPath(saved).startsWith(m_dir.path() + u'/'))
        throw KsError(ksFormat("keep: %r is not inside the working copy %r", file, m_wc_root));
    errno = 0;
    if (!QDir().mkpath(QFileInfo(saved).absolutePath()))
        throw KsError(ksFormat(T_("%s could not be kept aside in %s: %s"), file, m_dir.path(), systemError(errno)));
    if (const std::optional<QString> why = copyFile(file, saved, true))
        throw KsError(ksFormat(T_("%s could not be kept aside in %s: %s"), file, m_dir.path(), *why));
    QFile::setPermissions(saved, QFile::permissions(file));
    m_files.push_back(file);
}

void KsSvnKeptFiles::writeBack() {
    bool all = true;
    for (const QString &file : m_files) {
        const QString saved = savedPath(file);
        if (!QFileInfo(saved).isFile()) {
            all = false;
            continue;
        }
        if (!sameBytes(saved, file)) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (copyFile(saved, file, false)) {
                all = false;
                ksLog().warning(ksFormat(T_("%s could not be written back: its bytes are kept in %s"), file, saved));
                continue;
            }
        }
        // The mode it had, also where the bytes are svn's again: what the
        // update wrote has svn's mode.
        if (const QFile::Permissions mode = QFile::permissions(saved); QFile::permissions(file) != mode)
            QFile::setPermissions(file, mode);
    }
    // What could not go back stays where the line says it is.
    m_dir.setAutoRemove(all);
}

void ksSvnTellKeptLeftovers(const QString &path) {
    const QString wc_root = wcRootOf(path);
    if (wc_root.isEmpty())
        return;
    const QString root = keptRoot(wc_root);
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString folder = root + u'/' + name;
        {
            const std::lock_guard lock(inUseMutex());
            if (inUse().contains(folder))
                continue;
        }
        // Cut before a file was kept: nothing of the user's is there.
        if (!holdsAFile(folder)) {
            QDir(folder).removeRecursively();
            continue;
        }
        ksLog().warning(ksFormat(T_("%s holds your files of the working copy %s as they were before a check-in: "
                                    "they were kept aside while the working copy was brought to the revision, "
                                    "and the program ended before it wrote them back. Each is there at its path "
                                    "in the working copy; copy back the ones you want, then delete %s"),
                                 folder, wc_root, folder));
    }
    QDir().rmdir(root);
}
