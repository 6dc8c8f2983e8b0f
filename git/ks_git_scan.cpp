/*
 * Turns what git prints or stores into paths and records, without starting git. Status output
 * becomes records, and each record is then read twice, as a staged and as an unstaged change. The
 * index file can also be read directly, giving the same NUL-separated form as ls-files -z, so
 * either result can be split into a list or made a sorted set. The path table gives each path a
 * number, keeps the text in one buffer, and finds paths through hash slots that are filled after
 * the text. The index reader gives a whole list or none: one failed check refuses the file.
 */
#include "git/ks_git_scan.h"

#include "foundation/ks_file_name.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_tree_walk.h"

#include <QFile>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A field of a status record: the text up to the next blank.
QByteArray takeField(const char *&p, const char *end) {
    // p is left after the blank, so successive calls walk the record. From "M. N..." the first
    // call returns "M." and leaves p on the N; at the end of the record the field is empty.
    const char *start = p;
    while (p < end && *p != ' ')
        ++p;
    QByteArray field(start, p - start);
    if (p < end)
        ++p;
    return field;
}

// The blank after the last skipped field is passed too, so p stands on the first byte of the next
// one.
void skipFields(const char *&p, const char *end, int count) {
    for (int i = 0; i < count; ++i) {
        while (p < end && *p != ' ')
            ++p;
        if (p < end)
            ++p;
    }
}

// git prints an id made only of zeros where a side has no blob. It becomes an empty array, so
// callers test isEmpty() for a missing side.
QByteArray objectId(const QByteArray &field) {
    for (char c : field)
        if (c != '0')
            return field;
    return {};
}

// Lossless: two names that print alike stay two paths.
QString pathText(const char *start, const char *end) { return ksDecodeFileName(QByteArrayView(start, end - start)); }

}  // namespace

// A record that fails a check is left out and reading goes on after its NUL. Header lines and
// unknown kinds are dropped the same way.
std::vector<KsGitStatusRecord> ksGitParseStatusV2(const QByteArray &output) {
    std::vector<KsGitStatusRecord> records;
    const char *p = output.constData();
    const char *const end = p + output.size();
    while (p < end) {
        // The last record may lack its NUL; it then runs to the end of the output.
        const char *rec_end = static_cast<const char *>(std::memchr(p, 0, end - p));
        if (!rec_end)
            rec_end = end;
        const char *q = p;
        KsGitStatusRecord rec;
        rec.kind = *q;
        bool good = rec_end - q >= 2 && q[1] == ' ';
        q += 2;
        if (good && (rec.kind == '1' || rec.kind == '2' || rec.kind == 'u')) {
            // Two letters: x compares the index with HEAD, y the working tree with the index, and
            // '.' means no change.
            QByteArray xy = takeField(q, rec_end);
            good = xy.size() == 2;
            if (good) {
                rec.x = xy[0];
                rec.y = xy[1];
            }
            if (rec.kind == 'u') {
                skipFields(q, rec_end, 5);  // sub m1 m2 m3 mW
                skipFields(q, rec_end, 1);  // h1
                // For a conflict these are stages 2 and 3: ours goes into h_head and theirs into
                // h_index. The staged and unstaged readers below depend on this.
                rec.h_head = objectId(takeField(q, rec_end));
                rec.h_index = objectId(takeField(q, rec_end));
            } else {
                skipFields(q, rec_end, 4);  // sub mH mI mW
                rec.h_head = objectId(takeField(q, rec_end));
                rec.h_index = objectId(takeField(q, rec_end));
                if (rec.kind == '2')
                    skipFields(q, rec_end, 1);  // score
            }
            // The path is the rest of the record, not a field, so blanks in a name survive. An
            // empty rest refuses the record.
            good = good && q < rec_end;
            rec.path = pathText(q, rec_end);
        } else if (good && (rec.kind == '?' || rec.kind == '!')) {
            // A folder git does not enter (a nested repository) ends in "/".
            const char *e = rec_end;
            // "sub/" becomes "sub". A name of slashes alone becomes empty and is refused.
            while (e > q && e[-1] == '/')
                --e;
            rec.path = pathText(q, e);
            good = !rec.path.isEmpty();
        } else {
            good = false;
        }
        p = rec_end < end ? rec_end + 1 : end;
        // This is done even for a record already refused; otherwise its original path would be
        // read as the next record.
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

// The entry compares the index (side a) with HEAD (side b), so an added file is missing on b and a
// deleted one on a. The entry is cleared first and stays empty when the answer is false.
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
        entry.type_changed = rec.x == 'T';
        entry.blob_a = rec.h_index;
        entry.blob_b = rec.h_head;
        return true;
    case '2':
        entry.path_a = rec.path;
        entry.path_b = rec.orig_path;
        // For a rename, path_a is the new name and path_b the name in HEAD.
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
        // When both sides deleted the file, both ids are empty and only missing_a is set, so an
        // entry never lacks both sides.
        entry.missing_b = !entry.missing_a && rec.h_head.isEmpty();
        entry.conflict = rec.x;
        return true;
    default:
        return false;
    }
}

// Here side a is the index and side b the working tree. blob_b stays empty, because the status
// record carries no id for the file on disk.
bool ksGitUnstagedEntry(const KsGitStatusRecord &rec, KsGitDiffEntry &entry) {
    entry = {};
    if (rec.kind != '1' && rec.kind != '2' && rec.kind != 'u')
        return false;
    if (rec.y == '.')
        return false;
    entry.path_a = rec.path;
    entry.path_b = rec.path;
    if (rec.kind == 'u') {
        // In a conflict h_head holds our stage, and that is what the file on disk is compared
        // with.
        entry.blob_a = rec.h_head;
        entry.conflict = rec.y;
        return true;
    }
    entry.missing_b = rec.y == 'D';
    entry.missing_a = rec.y == 'A';
    entry.type_changed = rec.y == 'T';
    entry.blob_a = rec.h_index;
    return true;
}

quint32 KsGitPathTable::hashOf(QByteArrayView key) {
    // Eight bytes a step, then a final mix so that the low bits, which
    // pick the slot, depend on every byte. No seed: the keys are our own
    // working copy's paths.
    const char *p = key.data();
    size_t n = size_t(key.size());
    // The length is mixed in because the tail below is filled up with zeros: "a" and "a" followed
    // by a NUL byte have the same tail and differ only here.
    quint64 h = 0x9e3779b97f4a7c15ull ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 word;
        // memcpy reads eight bytes at any alignment, in the machine's byte order. The hash is thus
        // good only within the running program, not for storing.
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    quint64 tail = 0;
    // At most seven bytes are left. "ab" gives 0x6261.
    for (size_t i = 0; i < n; ++i)
        tail |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
    h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return quint32(h);
}

void KsGitPathTable::reserve(size_t count, size_t text_bytes) {
    m_ends.reserve(count);
    m_text.reserve(text_bytes);
    // The slot count is a power of two, since the slot is picked with a mask, and at least twice
    // the paths: 20 paths ask for 40 and get 64.
    size_t slot_count = 16;
    while (slot_count < count * 2)
        slot_count *= 2;
    if (slot_count > m_slots.size())
        rehash(slot_count);
}

// slot_count must be a power of two with room to spare for the slots in use. The stored hashes are
// used again, so no path text is read.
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

std::optional<quint32> KsGitPathTable::find(QByteArrayView key) const { return find(key, hashOf(key)); }

// Finds only paths that already have a slot; one that was appended needs index() first. h must be
// hashOf(key). The search ends at the first free slot, so the table must never be full.
std::optional<quint32> KsGitPathTable::find(QByteArrayView key, quint32 h) const {
    if (m_slots.empty())
        return std::nullopt;
    const size_t mask = m_slots.size() - 1;
    for (size_t s = h & mask; m_slots[s].number_plus_one; s = (s + 1) & mask) {
        // Comparing the stored hashes first avoids most reads of the path text.
        if (m_slots[s].hash != h)
            continue;
        const quint32 n = m_slots[s].number_plus_one - 1;
        if (this->key(n) == key)
            return n;
    }
    return std::nullopt;
}

// Stores the text without looking for an equal path or filling a slot, so a path appended twice
// has two numbers. The ends are 32-bit, so all text together must stay below 4 GiB.
quint32 KsGitPathTable::append(QByteArrayView key) {
    const quint32 n = quint32(m_ends.size());
    m_text.insert(m_text.end(), key.data(), key.data() + key.size());
    m_ends.push_back(quint32(m_text.size()));
    return n;
}

// The caller has made sure that a slot is free; without one the loop would not end.
void KsGitPathTable::place(quint32 number, quint32 hash) {
    const size_t mask = m_slots.size() - 1;
    size_t s = hash & mask;
    while (m_slots[s].number_plus_one)
        s = (s + 1) & mask;
    m_slots[s] = Slot{number + 1, hash};
}

// Gives slots to the paths from m_indexed on, those appended since the last call. With nothing new
// it returns at once.
void KsGitPathTable::index() {
    const size_t count = m_ends.size();
    if (m_indexed == count)
        return;
    size_t slot_count = std::max<size_t>(16, m_slots.size());
    while (slot_count < (count + 1) * 2)
        slot_count *= 2;
    if (slot_count > m_slots.size())
        rehash(slot_count);
    // The hashes first, in one sequential pass; then the slots, each
    // fetched a few keys ahead so that the misses overlap.
    std::vector<quint32> hashes(count - m_indexed);
    for (size_t n = m_indexed; n < count; ++n)
        hashes[n - m_indexed] = hashOf(key(quint32(n)));
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < hashes.size(); ++i) {
        if (i + kAhead < hashes.size())
            prefetch(hashes[i + kAhead]);
        place(quint32(m_indexed + i), hashes[i]);
    }
    m_indexed = count;
}

quint32 KsGitPathTable::insert(QByteArrayView key, bool *inserted) {
    // Paths that were only appended need their slots first, or an equal one would be missed and
    // stored again.
    index();
    // At most half the slots are used: with 16 slots the ninth path doubles them. This comes
    // before the mask and slot are worked out, because a rehash moves everything.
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
    const quint32 n = append(key);
    // The search stopped at this free slot, and append does not touch the slots, so s still holds.
    m_slots[s] = Slot{n + 1, h};
    // index() ran above, so the new path was the only one without a slot.
    m_indexed = m_ends.size();
    if (inserted)
        *inserted = true;
    return n;
}

namespace {

// The index file stores its numbers with the high byte first: 00 00 01 02 is 258. Reading single
// bytes works at any alignment.
quint32 bigEndian32(const uchar *p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

}  // namespace

// The paths come out in index order, each ended by a NUL. An unmerged path appears once for each
// of its stages.
std::optional<QByteArray> ksGitReadIndexPaths(QByteArrayView index_file) {
    constexpr qsizetype kStatBytes = 40, kIdBytes = 20, kFlagsBytes = 2;
    const auto *const begin = reinterpret_cast<const uchar *>(index_file.data());
    const auto *const end = begin + index_file.size();
    if (index_file.size() < 12 + kIdBytes || std::memcmp(begin, "DIRC", 4) != 0)
        return std::nullopt;
    const quint32 version = bigEndian32(begin + 4);
    if (version < 2 || version > 4)
        return std::nullopt;
    const quint32 count = bigEndian32(begin + 8);
    const uchar *const limit = end - kIdBytes;  // the file's own checksum
    // An entry takes at least 63 bytes, so a count that cannot fit in the file is refused before
    // it sizes the buffer.
    if (qsizetype(count) > (limit - begin) / (kStatBytes + kIdBytes + kFlagsBytes + 1))
        return std::nullopt;
    // Written through a pointer: one call per byte range, no checks per
    // entry. Versions 2 and 3 store every name whole, so the file's size
    // bounds the text; version 4 drops shared prefixes and may need more.
    QByteArray out(version == 4 ? qsizetype(count) * 32 + 64 : limit - begin, Qt::Uninitialized);
    char *w = out.data();
    // Growing may move the buffer, so w is set again. Earlier paths are therefore remembered as
    // offsets, not pointers.
    auto room = [&](qsizetype needed) {
        const qsizetype used = w - out.constData();
        if (out.size() - used < needed) {
            out.resize(std::max(out.size() * 2, used + needed));
            w = out.data() + used;
        }
    };
    // The last path, for the sort check and for the prefix of version 4.
    qsizetype last_begin = 0;
    // -1 means that no path has been read yet.
    qsizetype last_size = -1;
    const uchar *p = begin + 12;
    for (quint32 i = 0; i < count; ++i) {
        const uchar *const entry = p;
        if (limit - p < kStatBytes + kIdBytes + kFlagsBytes)
            return std::nullopt;
        // The mode follows two 8-byte times, the device and the inode, hence offset 24.
        const quint32 mode = bigEndian32(p + 24);
        // A folder entry is a sparse index's; gitlinks (submodules) are paths.
        if ((mode & 0170000) == 0040000)
            return std::nullopt;
        p += kStatBytes + kIdBytes;
        const quint32 flags = quint32(p[0]) << 8 | p[1];
        p += kFlagsBytes;
        // This bit announces two more bytes of flags, which exist only from version 3 on.
        if (flags & 0x4000) {
            if (version < 3 || limit - p < 2)
                return std::nullopt;
            p += 2;
        }
        quint64 drop = 0;
        if (version == 4) {
            // How much of the last path to drop, then the rest of this one.
            if (p >= limit)
                return std::nullopt;
            drop = *p & 127;
            while (*p++ & 128) {
                if (p >= limit || drop > (quint64(1) << 32))
                    return std::nullopt;
                // Seven bits a byte, high bit set while more follow, with one added at each step:
                // the bytes 80 00 give 128, and 81 05 give 261.
                drop = ((drop + 1) << 7) | (*p & 127);
            }
            if (last_size < 0 ? drop != 0 : drop > quint64(last_size))
                return std::nullopt;
        }
        const auto *nul = static_cast<const uchar *>(std::memchr(p, 0, size_t(limit - p)));
        if (!nul)
            return std::nullopt;
        // After "src/main.cpp" (12 bytes), a drop of 8 keeps "src/", and the stored rest
        // "util.cpp" makes "src/util.cpp".
        const qsizetype keep = version == 4 && last_size > 0 ? last_size - qsizetype(drop) : 0;
        const qsizetype name_size = keep + (nul - p);
        // The low 12 bits of the flags hold the name's length; 0xfff stands for 4095 or more. A
        // length that disagrees with the NUL refuses the file.
        if ((flags & 0xfff) != 0xfff ? qsizetype(flags & 0xfff) != name_size : name_size < 0xfff)
            return std::nullopt;
        if (name_size == 0)
            return std::nullopt;
        room(name_size + 1);
        const qsizetype this_begin = w - out.constData();
        if (keep)
            std::memmove(w, out.constData() + last_begin, size_t(keep));
        std::memcpy(w + keep, p, size_t(nul - p));
        w[name_size] = 0;
        p = nul + 1;
        if (version != 4) {
            // Entries are padded with NULs to a multiple of eight bytes.
            const qsizetype used = p - entry;
            // Counted from the start of the entry, not of the file: a name of 10 bytes uses 62 +
            // 10 + 1 = 73 and is padded to 80.
            const qsizetype padded = (used + 7) & ~qsizetype(7);
            if (limit - entry < padded)
                return std::nullopt;
            for (; p < entry + padded; ++p)
                if (*p)
                    return std::nullopt;
        }
        // Sorted by path, the stages of one path side by side.
        if (last_size >= 0 && QByteArrayView(w, name_size) < QByteArrayView(out.constData() + last_begin, last_size))
            return std::nullopt;
        w += name_size + 1;
        last_begin = this_begin;
        last_size = name_size;
    }
    // The buffer was sized by a bound and not initialized, so its unused end is cut off.
    out.truncate(w - out.constData());
    // Extensions up to the checksum; a split index keeps its paths elsewhere.
    while (p < limit) {
        if (limit - p < 8)
            return std::nullopt;
        if (std::memcmp(p, "link", 4) == 0 || std::memcmp(p, "sdir", 4) == 0)
            return std::nullopt;
        // An extension is a four-byte name, a four-byte size and that many bytes. The size is
        // checked against what is left before p moves.
        const quint32 size = bigEndian32(p + 4);
        if (quint64(size) > quint64(limit - p - 8))
            return std::nullopt;
        p += 8 + size;
    }
    return out;
}

std::optional<QByteArray> ksGitReadIndexPathsFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size <= 0)
        return std::nullopt;
    if (const uchar *mapped = file.map(0, size)) {
        // The result has a buffer of its own, so it outlives the mapping.
        auto paths = ksGitReadIndexPaths(QByteArrayView(reinterpret_cast<const char *>(mapped), qsizetype(size)));
        file.unmap(const_cast<uchar *>(mapped));
        return paths;
    }
    return ksGitReadIndexPaths(file.readAll());
}

// An estimate for reserving memory ahead of a scan, taken from the 12-byte header alone. A file
// that cannot be read or does not look like an index gives the default value.
KsGitScanSize ksGitFirstScanSize(const QString &index_path) {
    constexpr quint32 kLargestGuess = 1u << 22;
    constexpr size_t kTextPerPath = 48;
    QFile file(index_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(12);
    if (header.size() < 12 || !header.startsWith("DIRC"))
        return {};
    const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
    const quint32 version = bigEndian32(bytes + 4);
    const quint32 count = bigEndian32(bytes + 8);
    // An entry takes at least 63 bytes; the header and the checksum 32.
    if (version < 2 || version > 4 || quint64(count) * 63 > quint64(std::max<qint64>(file.size() - 32, 0)))
        return {};
    // An index of 1000 entries gives 1000 paths and 48000 bytes of text. The cap keeps a huge
    // count from reserving too much.
    const size_t paths = std::min(count, kLargestGuess);
    return {paths, paths * kTextPerPath};
}

QStringList ksGitStatusArgs() {
    // The parser above needs exactly v2 with -z, which also leaves names unquoted. -uall lists the
    // files inside an untracked folder, not just the folder, and --renames overrides the user's
    // configuration.
    return {QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z"), QStringLiteral("-uall"),
            QStringLiteral("--renames")};
}

QStringList ksGitIndexListArgs() {
    return {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--cached")};
}

void ksGitWalkWorkingTree(const QString &root, const KsGitTrackedLink &tracked, const KsGitWalkCallback &on_entry) {
    KsTreeWalkOptions options;
    options.skip_top_name = QByteArrayLiteral(".git");
    options.skip_top_only_as_folder = true;
    // The caller's callback decides which links the walk reports as files.
    options.link_as_file = tracked;
    ksWalkTree(root, options, on_entry);
}

// Takes the result of ksGitReadIndexPaths or the output of ls-files -z. Repeated paths may stay,
// as they do not disturb a binary search.
KsGitIndexPathSet::KsGitIndexPathSet(const QByteArray &index_paths) {
    const char *p = index_paths.constData();
    const char *const end = p + index_paths.size();
    while (p < end) {
        const char *e = static_cast<const char *>(std::memchr(p, 0, size_t(end - p)));
        if (!e)
            e = end;
        if (e > p)
            m_sorted.emplace_back(p, e - p);
        p = e + 1;
    }
    // git keeps its index in byte order; a listing made otherwise is sorted.
    if (!std::is_sorted(m_sorted.begin(), m_sorted.end()))
        std::sort(m_sorted.begin(), m_sorted.end());
}

// Compares whole paths byte by byte, so the path must be written as git writes it, relative to the
// top folder with "/" between names. "src" is not found when only "src/a.cpp" is listed.
bool KsGitIndexPathSet::contains(QByteArrayView path) const {
    return std::binary_search(m_sorted.begin(), m_sorted.end(), path);
}
