/*
 * Walks a folder tree and reports the entries it finds to a callback, with paths relative to the
 * root and a flag for folders. One version serves POSIX systems, the other Windows. Both keep a
 * stack of folders still to list, so one folder's entries are all reported before a subfolder is
 * opened, and the subfolder stacked last is listed first. Reporting comes before the checks on
 * descent, so a folder that is not entered, such as a link back to an ancestor, is still reported.
 */
#include "foundation/ks_tree_walk.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>
#endif

#ifndef Q_OS_WIN

namespace {

// The folders on the way down to the one being listed, so that a link back
// up is noticed.
struct FolderChain {
    dev_t dev;
    ino_t ino;
    // Siblings share their parent's chain, so each pending folder adds just one node.
    std::shared_ptr<const FolderChain> parent;
    // Both numbers are compared, since an inode number is unique only within its device. Only
    // ancestors are checked: a folder reached by two links in different places is walked twice.
    bool contains(dev_t d, ino_t i) const {
        for (const FolderChain *c = this; c; c = c->parent.get())
            if (c->dev == d && c->ino == i)
                return true;
        return false;
    }
};

struct PendingFolder {
    QByteArray abs;  // absolute path in the file system's encoding
    QByteArray rel;  // relative to the root, empty for the root
    std::shared_ptr<const FolderChain> chain;
};

QByteArray realPath(const QByteArray &path) {
    // realpath() allocates its result with malloc(), so free() must release it. A path that cannot
    // be resolved gives an empty array.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr), &std::free);
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}

bool isInside(const QByteArray &path, const QByteArray &root) {
    // The byte after the root must be a slash: for /a/b, /a/b/c is inside and /a/bc is not. A root
    // of "/" already ends in one.
    return path == root || (path.startsWith(root) && (root.endsWith('/') || path.at(root.size()) == '/'));
}

}  // namespace

void ksWalkTree(const QString &root, const KsTreeWalkOptions &options, const KsTreeWalkCallback &on_entry) {
    const QByteArray root_abs = QFile::encodeName(root);
    struct stat st {};
    if (::stat(root_abs.constData(), &st) != 0)
        throw KsError(ksFormat("cannot list %s - %s", root, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(st.st_mode))
        throw KsError(ksFormat("cannot list %s - %s", root, QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    const QByteArray root_real = options.stay_inside ? realPath(root_abs) : QByteArray();
    std::vector<PendingFolder> todo;
    todo.push_back({root_abs, QByteArray(), std::make_shared<FolderChain>(FolderChain{st.st_dev, st.st_ino, nullptr})});
    while (!todo.empty()) {
        // Moved out before the pop, because the push_back below may reallocate the vector.
        PendingFolder folder = std::move(todo.back());
        todo.pop_back();
        const bool top = folder.rel.isEmpty();
        DIR *dir = ::opendir(folder.abs.constData());
        if (!dir) {
            if (!top && options.skip_unlistable)
                continue;
            throw KsError(ksFormat("cannot list %s - %s", top ? root : QFile::decodeName(folder.abs),
                                   QString::fromLocal8Bit(std::strerror(errno))));
        }
        // Closes the folder on each way out, including an exception from a callback. The
        // descriptor in dfd belongs to dir and must not be closed itself.
        std::unique_ptr<DIR, int (*)(DIR *)> closer(dir, ::closedir);
        const int dfd = ::dirfd(dir);
        // The entry's path in one buffer kept for the folder's entries.
        std::string rel(folder.rel.constData(), size_t(folder.rel.size()));
        if (!top)
            rel.push_back('/');
        const size_t prefix = rel.size();
        while (dirent *d = ::readdir(dir)) {
            const char *n = d->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            bool is_folder = d->d_type == DT_DIR;
            bool is_link = d->d_type == DT_LNK;
            struct stat est {};
            bool have_stat = false;
            // Some file systems do not fill in d_type. The entry is then examined without
            // following a link, and the result is kept only for a non-link, since est must
            // describe a link's target.
            if (d->d_type == DT_UNKNOWN) {
                struct stat lst {};
                if (::fstatat(dfd, n, &lst, AT_SYMLINK_NOFOLLOW) == 0) {
                    is_link = S_ISLNK(lst.st_mode);
                    is_folder = S_ISDIR(lst.st_mode);
                    if (!is_link) {
                        est = lst;
                        have_stat = true;
                    }
                }
            }
            // A link whose target cannot be read keeps is_folder false and is reported as a file.
            if (is_link && options.links_as_files) {
                is_folder = false;
            } else if (is_link && ::fstatat(dfd, n, &est, 0) == 0) {
                have_stat = true;
                is_folder = S_ISDIR(est.st_mode);
            }
            if (top && !options.skip_top_name.isEmpty() && options.skip_top_name == n &&
                (!options.skip_top_only_as_folder || (is_folder && !is_link)))
                continue;
            const size_t len = std::strlen(n);
            // Cutting back to the prefix reuses the buffer: in src, "src/a.c" becomes "src/" and
            // then "src/b.c". The view given to on_entry is valid only during the call, so a
            // callback must copy what it keeps.
            rel.resize(prefix);
            rel.append(n, len);
            if (is_link && is_folder && options.link_as_file &&
                options.link_as_file(QByteArrayView(rel.data(), qsizetype(rel.size()))))
                is_folder = false;
            on_entry(QByteArrayView(folder.rel), QByteArrayView(rel.data(), qsizetype(rel.size())), is_folder);
            if (!is_folder)
                continue;
            // readdir() gives no device number, so a plain folder whose type was already known
            // needs a stat before the chain check.
            if (!have_stat && ::fstatat(dfd, n, &est, 0) != 0)
                continue;  // vanished since it was listed
            QByteArray abs;
            abs.reserve(folder.abs.size() + 1 + qsizetype(len));
            abs.append(folder.abs).append('/').append(n, qsizetype(len));
            // If the root itself could not be resolved, no link is followed.
            if (is_link && options.stay_inside && (root_real.isEmpty() || !isInside(realPath(abs), root_real)))
                continue;  // never out of the working copy
            if (folder.chain->contains(est.st_dev, est.st_ino))
                continue;
            todo.push_back({std::move(abs), QByteArray(rel.data(), qsizetype(rel.size())),
                            std::make_shared<FolderChain>(FolderChain{est.st_dev, est.st_ino, folder.chain})});
        }
    }
}

#else

void ksWalkTree(const QString &root, const KsTreeWalkOptions &options, const KsTreeWalkCallback &on_entry) {
    struct PendingFolder {
        QString abs;
        QByteArray rel;
        // Canonical paths from the root down to this folder, used here in place of device and
        // inode numbers.
        QStringList chain;
    };
    QFileInfo root_info(root);
    if (!root_info.isDir())
        throw KsError(ksFormat("cannot list %s", root));
    const QString root_real = root_info.canonicalFilePath();
    const QString skip = QString::fromUtf8(options.skip_top_name);
    std::vector<PendingFolder> todo{{root, QByteArray(), {root_real}}};
    while (!todo.empty()) {
        PendingFolder folder = std::move(todo.back());
        todo.pop_back();
        // QDirIterator reports no errors, so without this check an unreadable subfolder would pass
        // for an empty one.
        if (!folder.rel.isEmpty() && !QFileInfo(folder.abs).isReadable()) {
            if (options.skip_unlistable)
                continue;
            throw KsError(ksFormat("cannot list %s", folder.abs));
        }
        QDirIterator it(folder.abs, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            QFileInfo info = it.fileInfo();
            QString name = info.fileName();
            if (folder.rel.isEmpty() && !skip.isEmpty() && name == skip &&
                (!options.skip_top_only_as_folder || (info.isDir() && !info.isSymLink())))
                continue;
            QByteArray rel = folder.rel.isEmpty() ? name.toUtf8() : folder.rel + '/' + name.toUtf8();
            bool is_folder = info.isDir() && !(options.links_as_files && info.isSymLink());
            if (is_folder && info.isSymLink() && options.link_as_file && options.link_as_file(QByteArrayView(rel)))
                is_folder = false;
            on_entry(QByteArrayView(folder.rel), QByteArrayView(rel), is_folder);
            if (!is_folder)
                continue;
            QString canonical = info.canonicalFilePath();
            if (info.isSymLink() && options.stay_inside &&
                !(canonical == root_real || canonical.startsWith(root_real + u'/')))
                continue;
            // A canonical path already in the chain means a link led back up; entering it would
            // loop.
            if (folder.chain.contains(canonical))
                continue;
            todo.push_back({info.absoluteFilePath(), rel, folder.chain + QStringList{canonical}});
        }
    }
}

#endif
