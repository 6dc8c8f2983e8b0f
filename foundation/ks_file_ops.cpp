/*
 * Renames a file without replacing another and tells why a proposed name will not do. An empty
 * result means success or no objection; otherwise it holds the text for the user. The two name
 * checks work on the text alone and do not look at the disk.
 */
#include "foundation/ks_file_ops.h"

#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#endif

namespace {
bool anythingAt(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
QString existsText(const QString &path) { return ksFormat(T_("%s already exists"), path); }
}  // namespace

std::optional<QString> ksRenameNoReplace(const QString &from, const QString &to) {
    // Gives the plain message early. On Linux the flag below makes the kernel test again as it
    // renames, so an entry that appears in between is not overwritten.
    if (anythingAt(to))
        return existsText(to);
    const QByteArray from_native = QFile::encodeName(from);
    const QByteArray to_native = QFile::encodeName(to);
#if defined(Q_OS_LINUX)
    if (::renameat2(AT_FDCWD, from_native.constData(), AT_FDCWD, to_native.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    // Saved at once, as later calls may change errno.
    const int error = errno;
    if (error == EEXIST)
        return existsText(to);
    // A file system without the flag: the test above is all there is.
    if (error != EINVAL && error != ENOSYS)
        return QString::fromLocal8Bit(std::strerror(error));
#endif
    if (std::rename(from_native.constData(), to_native.constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

std::optional<QString> ksWhyNotANewName(const QString &name) {
    if (name.isEmpty())
        return T_("The new name is empty");
    bool separator = name.contains(u'/');
#if defined(Q_OS_WIN)
    separator = separator || name.contains(u'\\');
#endif
    if (separator || name == u"." || name == u"..")
        return ksFormat(T_("%s is not a name in the same folder"), name);
    return std::nullopt;
}

std::optional<QString> ksWhyNotARenameInPlace(const QString &path, const QString &new_path) {
    // For "a/b" this is "a/", so "a/c/d" leaves "c/d", refused for its slash. Without a slash, -1
    // + 1 gives an empty folder.
    const QString folder = path.left(path.lastIndexOf(u'/') + 1);
    if (!new_path.startsWith(folder))
        return ksFormat(T_("%s is not a name in the same folder"), new_path);
    return ksWhyNotANewName(new_path.mid(folder.size()));
}
