#include "git/ks_git_scan.h"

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

void ksGitWalkWorkingTree(const QString &root, const KsGitWalkCallback &on_entry) {
    KsTreeWalkOptions options;
    options.skip_top_name = QByteArrayLiteral(".git");
    options.skip_top_only_as_folder = true;
    ksWalkTree(root, options, on_entry);
}
