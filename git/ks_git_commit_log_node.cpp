/*
 * Turns the raw data of one commit into forms the history view can use: ids as text, the commit
 * date, the headline and a list of changed paths. Object ids are read from hexadecimal into bytes
 * and printed back on demand. addChangeInformation sorts the raw entries into added, deleted and
 * modified, pairs equal contents into renames, and passes the four groups to addChanges, which
 * appends them to the change list.
 */
#include "git/ks_git_commit_log_node.h"

#include "foundation/ks_format.h"

#include <QTimeZone>

#include <array>
#include <cstring>
#include <unordered_map>

namespace {

// The value of each hexadecimal digit, -1 for any other byte: a history has
// millions of ids to read.
constexpr std::array<signed char, 256> kHexValues = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        values[size_t(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        values[size_t(c)] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        values[size_t(c)] = static_cast<signed char>(c - 'A' + 10);
    return values;
}();

// The cast matters where char is signed: a byte above 127 would otherwise become a negative index.
int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// An object id is itself a hash, so its leading bytes are spread well enough to serve as the
// table's hash. An empty id copies no bytes and hashes to 0.
struct ObjectIdHash {
    size_t operator()(const KsGitObjectId &id) const {
        size_t h = 0;
        std::memcpy(&h, id.bytes.data(), std::min<size_t>(sizeof h, id.size));
        return h;
    }
};

// Copies of these strings share their text, so a long change list does not allocate one for each
// action.
const QString kAdded = QStringLiteral("A");
const QString kDeleted = QStringLiteral("D");
const QString kRenamed = QStringLiteral("R");
const QString kModified = QStringLiteral("M");

}  // namespace

KsGitObjectId KsGitObjectId::fromHex(QByteArrayView hex) {
    KsGitObjectId id;
    if ((hex.size() != 40 && hex.size() != 64))
        return id;
    // Collects errors without branching in the loop. Valid digits are 0 to 15 and keep this at
    // zero or more, while a single -1 makes it negative for good. For the pair "a3", hi is 10 and
    // lo is 3, giving the byte 163.
    int bad = 0;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        bad |= hi | lo;
        id.bytes[size_t(i / 2)] = static_cast<unsigned char>(hi << 4 | lo);
    }
    if (bad < 0)
        return KsGitObjectId();
    // The size is set only once the text has proved valid, so a rejected id keeps size 0.
    id.size = static_cast<unsigned char>(hex.size() / 2);
    return id;
}

bool KsGitObjectId::isNull() const {
    for (unsigned i = 0; i < size; ++i)
        if (bytes[i])
            return false;
    return true;
}

// Two lower-case digits for each byte, so a 20-byte id gives 40 characters and an empty id gives
// an empty string.
QString KsGitObjectId::toString() const {
    static const char digits[] = "0123456789abcdef";
    QString out(size * 2, Qt::Uninitialized);
    QChar *p = out.data();
    for (unsigned i = 0; i < size; ++i) {
        *p++ = QLatin1Char(digits[bytes[i] >> 4]);
        *p++ = QLatin1Char(digits[bytes[i] & 15]);
    }
    return out;
}

QString ksRepr(const KsGitFileChange &change) {
    return ksFormat("(%r, %r, %r)", change.action, change.path, change.old_path);
}

// The offset changes only how the moment is shown, not the moment itself: time 0 with offset 7200
// reads as 02:00 on 1 January 1970.
QDateTime GitCommitLogNode::commitDate() const {
    return QDateTime::fromSecsSinceEpoch(m_commit_time, QTimeZone(m_commit_offset));
}

QString GitCommitLogNode::commitMessageHeadline() const {
    qsizetype nl = m_message.indexOf(u'\n');
    return nl < 0 ? m_message : m_message.left(nl);
}

QStringList GitCommitLogNode::commitParents() const {
    QStringList out;
    for (const KsGitObjectId &id : m_parents)
        out.append(id.toString());
    return out;
}

void GitCommitLogNode::addChanges(const QStringList &added, const QStringList &deleted,
                                  const std::vector<std::pair<QString, QString>> &renamed,
                                  const QStringList &modified) {
    m_changes.reserve(m_changes.size() + size_t(added.size() + deleted.size() + modified.size()) + renamed.size());
    for (const QString &path : added)
        m_changes.push_back({kAdded, path, QString()});
    for (const QString &path : deleted)
        m_changes.push_back({kDeleted, path, QString()});
    // Each pair holds the new path first and the old one second.
    for (const auto &[path, old_path] : renamed)
        m_changes.push_back({kRenamed, path, old_path});
    for (const QString &path : modified)
        m_changes.push_back({kModified, path, QString()});
}

// Appends to the change list without clearing it, so a second call on the same commit would list
// each change twice. Renames are found by identical content only: a file both moved and edited
// appears as one deletion and one addition.
void GitCommitLogNode::addChangeInformation() {
    // Indexes into m_stats.
    std::vector<size_t> added, deleted;
    QStringList modified;
    for (size_t i = 0; i < m_stats.size(); ++i) {
        const KsGitRawChange &e = m_stats[i];
        const bool in_new = e.new_mode != 0;
        // A root commit has no old side at all.
        const bool in_old = e.old_mode != 0 && !m_parents.empty();
        // Presence on the two sides decides the group. An entry with old mode 0 and a new mode is
        // an addition; the reverse is a deletion, provided that the commit has a parent.
        if (in_new && !in_old)
            added.push_back(i);
        else if (in_old && !in_new)
            deleted.push_back(i);
        // A change of mode alone is a change of the file too.
        else if (in_new && in_old && (!(e.old_id == e.new_id) || e.old_mode != e.new_mode))
            modified.append(e.path);
    }

    std::vector<std::pair<QString, QString>> renamed;
    std::vector<bool> added_paired(added.size()), deleted_paired(deleted.size());
    if (!added.empty() && !deleted.empty()) {
        // Content id to deleted entry; of several deleted paths with one
        // content, the last met wins.
        std::unordered_map<KsGitObjectId, size_t, ObjectIdHash> by_id;
        by_id.reserve(deleted.size());
        for (size_t d = 0; d < deleted.size(); ++d)
            by_id[m_stats[deleted[d]].old_id] = d;
        for (size_t a = 0; a < added.size(); ++a) {
            auto it = by_id.find(m_stats[added[a]].new_id);
            // Each deleted path is used for one rename at most. If x is deleted and y and z are
            // added with its content, y becomes a rename from x and z stays an addition.
            if (it == by_id.end() || deleted_paired[it->second])
                continue;
            added_paired[a] = true;
            deleted_paired[it->second] = true;
            renamed.emplace_back(m_stats[added[a]].path, m_stats[deleted[it->second]].path);
        }
    }
    // What found no partner keeps its plain meaning, in the order of the raw entries.
    QStringList added_paths, deleted_paths;
    for (size_t a = 0; a < added.size(); ++a)
        if (!added_paired[a])
            added_paths.append(m_stats[added[a]].path);
    for (size_t d = 0; d < deleted.size(); ++d)
        if (!deleted_paired[d])
            deleted_paths.append(m_stats[deleted[d]].path);
    addChanges(added_paths, deleted_paths, renamed, modified);
}
