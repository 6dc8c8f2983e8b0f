#pragma once
// The raw material of a status scan: our own walk of the working tree and
// the parsed output of git's index listing and porcelain status.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class KsGitRunner;

// One entry of a difference. Side a is the index; side b is HEAD (staged
// difference) or the working tree (unstaged difference).
struct KsGitDiffEntry {
    QString path_a;
    QString path_b;
    bool renamed = false;
    bool missing_a = false;  // new on side b
    bool missing_b = false;  // deleted on side b
    QByteArray blob_a;       // object ids in hex; empty when the side has none
    QByteArray blob_b;
    // A file on one side, a link on the other: git's 'T'.
    bool type_changed = false;
    // Of an unmerged path: git's letter for this side ('U', 'A' or 'D'), which
    // is what the path shows; 0 for an ordinary change.
    char conflict = 0;
    // The rename's names in the difference's own terms: from side a to side b.
    const QString &renameFrom() const { return path_a; }
    const QString &renameTo() const { return path_b; }
};

// One record of `git status --porcelain=v2 -z`.
struct KsGitStatusRecord {
    char kind = 0;  // '1' changed, '2' renamed or copied, 'u' unmerged, '?' untracked, '!' ignored
    char x = '.';   // index against HEAD
    char y = '.';   // working tree against the index
    QString path;
    QString orig_path;   // the HEAD path of a rename or copy
    QByteArray h_head;   // '1', '2': HEAD object; 'u': stage 2 (ours)
    QByteArray h_index;  // '1', '2': index object; 'u': stage 3 (theirs)
};

// Parses porcelain v2 output made with -z; malformed records are skipped.
std::vector<KsGitStatusRecord> ksGitParseStatusV2(const QByteArray &output);
// NUL-separated paths (ls-files -z and friends).
QStringList ksGitParseNulList(const QByteArray &output);

// The staged and unstaged difference entries of one status record, when
// the record has them.
bool ksGitStagedEntry(const KsGitStatusRecord &record, KsGitDiffEntry &entry);
bool ksGitUnstagedEntry(const KsGitStatusRecord &record, KsGitDiffEntry &entry);

// Walks the working tree below root. Symbolic links to folders are followed,
// except those git tracks (tracked says so of the link's path): git keeps
// such a link as a file of its own, so it is listed as a file and not
// walked. A link back to a folder already on the way down is listed but not
// walked again. The folder ".git" of the root is skipped. on_entry gets the
// path of the entry's folder (empty for the root; the same text for every
// entry of one folder) and the entry's path, both relative to root in UTF-8
// and valid during the call only, and whether the entry is a folder. Throws
// KsError when a folder cannot be listed, and whatever tracked throws.
using KsGitWalkCallback = std::function<void(QByteArrayView folder, QByteArrayView path, bool is_folder)>;
using KsGitTrackedLink = std::function<bool(QByteArrayView path)>;
void ksGitWalkWorkingTree(const QString &root, const KsGitTrackedLink &tracked, const KsGitWalkCallback &on_entry);

// Whether path is one of the NUL-separated paths of an index listing
// (ksGitReadIndexPaths, ls-files -z), found in its sorted order.
class KsGitIndexPathSet {
public:
    explicit KsGitIndexPathSet(const QByteArray &index_paths);
    bool contains(QByteArrayView path) const;

private:
    std::vector<QByteArrayView> m_sorted;  // into the caller's listing
};

// Paths by their UTF-8 form, numbered in the order they were added. Kept
// apart from QHash because a scan adds and looks up every path of the
// working copy: the texts stand one after another in one buffer, and each
// slot keeps its key's hash beside the number, so a probe reads a key's
// text only when the hashes agree.
class KsGitPathTable {
public:
    void reserve(size_t count, size_t text_bytes = 0);
    size_t size() const { return m_ends.size(); }
    size_t textBytes() const { return m_text.size(); }
    // The number of key; added when absent.
    quint32 insert(QByteArrayView key, bool *inserted = nullptr);
    std::optional<quint32> find(QByteArrayView key) const;
    bool contains(QByteArrayView key) const { return find(key).has_value(); }
    // Adds a key known to be absent without indexing it yet, for a batch
    // of new keys (a folder walk); index() makes them findable. Lookups
    // and insertions wait for index().
    quint32 append(QByteArrayView key);
    void index();
    // A lookup in two steps, so that a caller going through many keys can
    // fetch the slots of the next ones while it compares this one.
    static quint32 hashOf(QByteArrayView key);
    void prefetch(quint32 hash) const {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
    }
    std::optional<quint32> find(QByteArrayView key, quint32 hash) const;
    // Valid until the next insertion.
    QByteArrayView key(quint32 number) const {
        const size_t begin = number ? m_ends[number - 1] : 0;
        return QByteArrayView(m_text.data() + begin, qsizetype(m_ends[number] - begin));
    }

private:
    struct Slot {
        quint32 number_plus_one;  // 0: empty
        quint32 hash;
    };
    void rehash(size_t slot_count);
    void place(quint32 number, quint32 hash);
    std::vector<char> m_text;
    std::vector<quint32> m_ends;  // where each key's text ends in m_text
    std::vector<Slot> m_slots;
    size_t m_indexed = 0;  // keys below this number are in m_slots
};

// The paths of a git index file, each followed by a NUL, in the index's
// order: what `git ls-files -z --cached` prints, read without starting git.
// Empty when the file is of a form this reader does not take (a split or
// sparse index, an object format other than SHA-1, an unknown version or a
// damaged file): the caller then asks git.
std::optional<QByteArray> ksGitReadIndexPaths(QByteArrayView index_file);
std::optional<QByteArray> ksGitReadIndexPathsFile(const QString &path);

// How many paths, and how many bytes of path text, the first scan of a
// working copy makes room for: from the entry count in the header of its
// index file once the header reads as one ("DIRC", a version this reader
// knows, a count the file's size can hold), within a cap. Only the
// header is read: the file is anybody's, and the tables grow as needed.
struct KsGitScanSize {
    size_t paths = 0;
    size_t text_bytes = 0;
};
KsGitScanSize ksGitFirstScanSize(const QString &index_path);

// The git command lines of a scan, for the benchmark's comparison.
QStringList ksGitStatusArgs();
QStringList ksGitIndexListArgs();
