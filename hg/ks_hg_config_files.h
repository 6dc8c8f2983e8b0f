#pragma once
// The files a Mercurial command server reads its configuration from, found
// as hg finds them: the files HGRCPATH names (a folder for the ".rc" files
// in it), else the system's and the user's; the repository's; and every
// file one of them includes. An include is read as hg reads it: any blanks
// after "%include", environment variables, "~" and "~user", and a relative
// path taken from the including file's folder.
//
// Each file comes with a stamp that changes when the file does. A file or
// folder whose stamp has not changed since it was last read is not read
// again: what it includes is kept, keyed by the stamp. Only a regular file
// of at most ksHgLargestConfigFile bytes is read, never a FIFO or a device,
// so the look never waits; of anything else the stamp alone is kept.

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>
#include <vector>

constexpr qsizetype ksHgLargestConfigFile = qsizetype(1) << 20;

struct KsHgConfigStamp {
    QByteArray path;
    bool exists = false;
    qint64 size = 0;
    qint64 modified_ns = 0;
    qint64 changed_ns = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const KsHgConfigStamp &) const = default;
};

// A variable of the server's environment, or none.
using KsHgEnvironment = std::function<std::optional<QByteArray>(const QByteArray &name)>;

struct KsHgConfigPlace {
    KsHgEnvironment environment;
    // The hg program as the server is started with it: hg also reads the
    // files of the installation it belongs to.
    QByteArray program;
    std::optional<QByteArray> repository;
    // The server's working folder: a relative path is taken from it.
    QByteArray work_dir = QByteArrayLiteral("/");
};

// Every file and folder that place's server reads, in the order found.
std::vector<KsHgConfigStamp> ksHgConfigStamps(const KsHgConfigPlace &place);

// A path as hg expands it: environment variables ($NAME, ${NAME}; unknown
// ones stay as written), then a leading "~" or "~user".
QByteArray ksHgExpandPath(const QByteArray &path, const KsHgEnvironment &environment);

// The file an "%include" line names, or none for any other line.
std::optional<QByteArray> ksHgIncludeOf(const QByteArray &line);

// How many configuration files and folders were read so far (for tests).
quint64 ksHgConfigReads();
