#include "hg/ks_hg_scan.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Chain {
    dev_t dev;
    ino_t ino;
    std::shared_ptr<const Chain> parent;
    bool contains(dev_t d, ino_t i) const {
        for (const Chain *c = this; c; c = c->parent.get())
            if (c->dev == d && c->ino == i)
                return true;
        return false;
    }
};

struct Pending {
    QByteArray abs;
    QByteArray rel;
    std::shared_ptr<const Chain> chain;
};

QByteArray realPath(const QByteArray &path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr), &std::free);
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}

bool isInside(const QByteArray &path, const QByteArray &root) {
    return path == root || (path.startsWith(root) && (root.endsWith('/') || path.at(root.size()) == '/'));
}

}  // namespace

void ksHgWalkWorkingCopy(const QString &root, const std::function<void(const QByteArray &path)> &on_entry) {
    const QByteArray root_abs = QFile::encodeName(root);
    struct stat st {};
    if (::stat(root_abs.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw KsError(ksFormat("cannot list %s - %s", root, QString::fromLocal8Bit(std::strerror(errno ? errno : ENOTDIR))));
    const QByteArray root_real = realPath(root_abs);
    std::vector<Pending> todo{{root_abs, QByteArray(), std::make_shared<Chain>(Chain{st.st_dev, st.st_ino, nullptr})}};
    while (!todo.empty()) {
        Pending folder = std::move(todo.back());
        todo.pop_back();
        DIR *dir = ::opendir(folder.abs.constData());
        if (!dir) {
            if (folder.rel.isEmpty())
                throw KsError(ksFormat("cannot list %s - %s", root, QString::fromLocal8Bit(std::strerror(errno))));
            continue;
        }
        std::unique_ptr<DIR, int (*)(DIR *)> closer(dir, ::closedir);
        const int dfd = ::dirfd(dir);
        const bool top = folder.rel.isEmpty();
        while (dirent *d = ::readdir(dir)) {
            const char *n = d->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            if (top && std::strcmp(n, ".hg") == 0)
                continue;
            const QByteArray rel = top ? QByteArray(n) : folder.rel + '/' + n;
            on_entry(rel);
            struct stat lst {};
            if (::fstatat(dfd, n, &lst, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QByteArray abs = folder.abs + '/' + n;
            struct stat est = lst;
            if (S_ISLNK(lst.st_mode)) {
                if (::fstatat(dfd, n, &est, 0) != 0 || !S_ISDIR(est.st_mode))
                    continue;  // a broken link, or a link to a file
                if (root_real.isEmpty() || !isInside(realPath(abs), root_real))
                    continue;  // never out of the working copy
            } else if (!S_ISDIR(lst.st_mode)) {
                continue;
            }
            if (folder.chain->contains(est.st_dev, est.st_ino))
                continue;
            todo.push_back({abs, rel, std::make_shared<Chain>(Chain{est.st_dev, est.st_ino, folder.chain})});
        }
    }
}
