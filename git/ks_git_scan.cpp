#include "git/ks_git_scan.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A field of a status record: the text up to the next blank.
QByteArray takeField(const char *&p, const char *end) {
    const char *start = p;
    while (p < end && *p != ' ')
        ++p;
    QByteArray field(start, p - start);
    if (p < end)
        ++p;
    return field;
}

void skipFields(const char *&p, const char *end, int count) {
    for (int i = 0; i < count; ++i) {
        while (p < end && *p != ' ')
            ++p;
        if (p < end)
            ++p;
    }
}

QByteArray objectId(const QByteArray &field) {
    for (char c : field)
        if (c != '0')
            return field;
    return {};
}

QString pathText(const char *start, const char *end) { return QString::fromUtf8(start, end - start); }

}  // namespace

std::vector<KsGitStatusRecord> ksGitParseStatusV2(const QByteArray &output) {
    std::vector<KsGitStatusRecord> records;
    const char *p = output.constData();
    const char *const end = p + output.size();
    while (p < end) {
        const char *rec_end = static_cast<const char *>(std::memchr(p, 0, end - p));
        if (!rec_end)
            rec_end = end;
        const char *q = p;
        KsGitStatusRecord rec;
        rec.kind = *q;
        bool good = rec_end - q >= 2 && q[1] == ' ';
        q += 2;
        if (good && (rec.kind == '1' || rec.kind == '2' || rec.kind == 'u')) {
            QByteArray xy = takeField(q, rec_end);
            good = xy.size() == 2;
            if (good) {
                rec.x = xy[0];
                rec.y = xy[1];
            }
            if (rec.kind == 'u') {
                skipFields(q, rec_end, 5);  // sub m1 m2 m3 mW
                skipFields(q, rec_end, 1);  // h1
                rec.h_head = objectId(takeField(q, rec_end));
                rec.h_index = objectId(takeField(q, rec_end));
            } else {
                skipFields(q, rec_end, 4);  // sub mH mI mW
                rec.h_head = objectId(takeField(q, rec_end));
                rec.h_index = objectId(takeField(q, rec_end));
                if (rec.kind == '2')
                    skipFields(q, rec_end, 1);  // score
            }
            good = good && q < rec_end;
            rec.path = pathText(q, rec_end);
        } else if (good && (rec.kind == '?' || rec.kind == '!')) {
            // A folder git does not enter (a nested repository) ends in "/".
            const char *e = rec_end;
            while (e > q && e[-1] == '/')
                --e;
            rec.path = pathText(q, e);
            good = !rec.path.isEmpty();
        } else {
            good = false;
        }
        p = rec_end < end ? rec_end + 1 : end;
        if (rec.kind == '2') {
            // The original path is a record of its own.
            const char *orig_end = static_cast<const char *>(std::memchr(p, 0, end - p));
            if (!orig_end)
                orig_end = end;
            rec.orig_path = pathText(p, orig_end);
            p = orig_end < end ? orig_end + 1 : end;
            good = good && !rec.orig_path.isEmpty();
        }
        if (good)
            records.push_back(std::move(rec));
    }
    return records;
}

QStringList ksGitParseNulList(const QByteArray &output) {
    QStringList out;
    const char *p = output.constData();
    const char *const end = p + output.size();
    while (p < end) {
        const char *e = static_cast<const char *>(std::memchr(p, 0, end - p));
        if (!e)
            e = end;
        if (e > p)
            out.append(pathText(p, e));
        p = e + 1;
    }
    return out;
}

bool ksGitStagedEntry(const KsGitStatusRecord &rec, KsGitDiffEntry &entry) {
    entry = {};
    switch (rec.kind) {
    case '1':
        if (rec.x == '.')
            return false;
        entry.path_a = rec.path;
        entry.path_b = rec.path;
        entry.missing_b = rec.x == 'A';
        entry.missing_a = rec.x == 'D';
        entry.blob_a = rec.h_index;
        entry.blob_b = rec.h_head;
        return true;
    case '2':
        entry.path_a = rec.path;
        entry.path_b = rec.orig_path;
        entry.renamed = rec.x == 'R';
        // A copy is a new path as far as HEAD is concerned.
        if (!entry.renamed) {
            entry.path_b = rec.path;
            entry.missing_b = true;
        }
        entry.blob_a = rec.h_index;
        entry.blob_b = rec.h_head;
        return true;
    case 'u':
        // A conflict: ours stands for HEAD's side, theirs for the index's.
        entry.path_a = rec.path;
        entry.path_b = rec.path;
        entry.blob_a = rec.h_index;
        entry.blob_b = rec.h_head;
        entry.missing_a = rec.h_index.isEmpty();
        entry.missing_b = !entry.missing_a && rec.h_head.isEmpty();
        return true;
    default:
        return false;
    }
}

bool ksGitUnstagedEntry(const KsGitStatusRecord &rec, KsGitDiffEntry &entry) {
    entry = {};
    if (rec.kind != '1' && rec.kind != '2' && rec.kind != 'u')
        return false;
    if (rec.y == '.')
        return false;
    entry.path_a = rec.path;
    entry.path_b = rec.path;
    if (rec.kind == 'u') {
        entry.blob_a = rec.h_head;
        return true;
    }
    entry.missing_b = rec.y == 'D';
    entry.missing_a = rec.y == 'A';
    entry.blob_a = rec.h_index;
    return true;
}

quint32 KsGitPathTable::hashOf(QByteArrayView key) {
    // FNV-1a: short paths, and no seed needed for data we read ourselves.
    quint32 h = 2166136261u;
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

void KsGitPathTable::reserve(size_t count, size_t text_bytes) {
    m_ends.reserve(count);
    m_text.reserve(text_bytes);
    size_t slot_count = 16;
    while (slot_count < count * 2)
        slot_count *= 2;
    if (slot_count > m_slots.size())
        rehash(slot_count);
}

void KsGitPathTable::rehash(size_t slot_count) {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(slot_count, Slot{0, 0});
    const size_t mask = slot_count - 1;
    for (const Slot &slot : old) {
        if (!slot.number_plus_one)
            continue;
        size_t s = slot.hash & mask;
        while (m_slots[s].number_plus_one)
            s = (s + 1) & mask;
        m_slots[s] = slot;
    }
}

std::optional<quint32> KsGitPathTable::find(QByteArrayView key) const {
    if (m_slots.empty())
        return std::nullopt;
    const quint32 h = hashOf(key);
    const size_t mask = m_slots.size() - 1;
    for (size_t s = h & mask; m_slots[s].number_plus_one; s = (s + 1) & mask) {
        if (m_slots[s].hash != h)
            continue;
        const quint32 n = m_slots[s].number_plus_one - 1;
        if (this->key(n) == key)
            return n;
    }
    return std::nullopt;
}

quint32 KsGitPathTable::insert(QByteArrayView key, bool *inserted) {
    if ((m_ends.size() + 1) * 2 > m_slots.size())
        rehash(std::max<size_t>(16, m_slots.size() * 2));
    const quint32 h = hashOf(key);
    const size_t mask = m_slots.size() - 1;
    size_t s = h & mask;
    for (; m_slots[s].number_plus_one; s = (s + 1) & mask) {
        if (m_slots[s].hash != h)
            continue;
        const quint32 n = m_slots[s].number_plus_one - 1;
        if (this->key(n) == key) {
            if (inserted)
                *inserted = false;
            return n;
        }
    }
    const quint32 n = quint32(m_ends.size());
    m_text.insert(m_text.end(), key.data(), key.data() + key.size());
    m_ends.push_back(m_text.size());
    m_slots[s] = Slot{n + 1, h};
    if (inserted)
        *inserted = true;
    return n;
}

QStringList ksGitStatusArgs() {
    return {QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z"), QStringLiteral("-uall"),
            QStringLiteral("--renames")};
}

QStringList ksGitIndexListArgs() { return {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--cached")}; }

#ifndef Q_OS_WIN

namespace {

// The folders on the way down to the one being listed, so that a link back
// up is noticed.
struct FolderChain {
    dev_t dev;
    ino_t ino;
    std::shared_ptr<const FolderChain> parent;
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

}  // namespace

void ksGitWalkWorkingTree(const QString &root, const KsGitWalkCallback &on_entry) {
    QByteArray root_abs = QFile::encodeName(root);
    struct stat st {};
    if (::stat(root_abs.constData(), &st) != 0)
        throw KsError(ksFormat("cannot list %s - %s", root, QString::fromLocal8Bit(std::strerror(errno))));
    std::vector<PendingFolder> todo;
    todo.push_back({root_abs, QByteArray(), std::make_shared<FolderChain>(FolderChain{st.st_dev, st.st_ino, nullptr})});
    while (!todo.empty()) {
        PendingFolder folder = std::move(todo.back());
        todo.pop_back();
        DIR *dir = ::opendir(folder.abs.constData());
        if (!dir)
            throw KsError(ksFormat("cannot list %s - %s", QFile::decodeName(folder.abs),
                                   QString::fromLocal8Bit(std::strerror(errno))));
        std::unique_ptr<DIR, int (*)(DIR *)> closer(dir, ::closedir);
        const int dfd = ::dirfd(dir);
        const bool top = folder.rel.isEmpty();
        QByteArray rel = folder.rel;
        if (!top)
            rel.append('/');
        const qsizetype prefix = rel.size();
        while (dirent *d = ::readdir(dir)) {
            const char *n = d->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            if (top && std::strcmp(n, ".git") == 0 && (d->d_type == DT_DIR || d->d_type == DT_UNKNOWN)) {
                struct stat gst {};
                if (::fstatat(dfd, n, &gst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(gst.st_mode))
                    continue;
            }
            bool is_folder = false;
            struct stat est {};
            bool have_stat = false;
            if (d->d_type == DT_DIR) {
                is_folder = true;
            } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
                // A link counts as what it points to; a broken one is a file.
                if (::fstatat(dfd, n, &est, 0) == 0) {
                    have_stat = true;
                    is_folder = S_ISDIR(est.st_mode);
                }
            }
            const size_t len = std::strlen(n);
            // The entry's path in one buffer kept for the folder's entries.
            rel.resize(prefix);
            rel.append(n, qsizetype(len));
            on_entry(QByteArrayView(folder.rel), QByteArrayView(rel), is_folder);
            if (!is_folder)
                continue;
            if (!have_stat && ::fstatat(dfd, n, &est, 0) != 0)
                continue;  // vanished since it was listed
            if (folder.chain->contains(est.st_dev, est.st_ino))
                continue;
            QByteArray abs;
            abs.reserve(folder.abs.size() + 1 + qsizetype(len));
            abs.append(folder.abs).append('/').append(n, qsizetype(len));
            todo.push_back({std::move(abs), QByteArray(rel.constData(), rel.size()),
                            std::make_shared<FolderChain>(FolderChain{est.st_dev, est.st_ino, folder.chain})});
        }
    }
}

#else

void ksGitWalkWorkingTree(const QString &root, const KsGitWalkCallback &on_entry) {
    struct PendingFolder {
        QString abs;
        QByteArray rel;
        QStringList chain;
    };
    QFileInfo root_info(root);
    if (!root_info.isDir())
        throw KsError(ksFormat("cannot list %s", root));
    std::vector<PendingFolder> todo{{root, QByteArray(), {root_info.canonicalFilePath()}}};
    while (!todo.empty()) {
        PendingFolder folder = std::move(todo.back());
        todo.pop_back();
        QDirIterator it(folder.abs, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            QFileInfo info = it.fileInfo();
            QString name = info.fileName();
            if (folder.rel.isEmpty() && name == QLatin1String(".git") && info.isDir() && !info.isSymLink())
                continue;
            QByteArray rel = folder.rel.isEmpty() ? name.toUtf8() : folder.rel + '/' + name.toUtf8();
            bool is_folder = info.isDir();
            on_entry(QByteArrayView(folder.rel), QByteArrayView(rel), is_folder);
            if (!is_folder)
                continue;
            QString canonical = info.canonicalFilePath();
            if (folder.chain.contains(canonical))
                continue;
            todo.push_back({info.absoluteFilePath(), rel, folder.chain + QStringList{canonical}});
        }
    }
}

#endif
