/*
 * Turns a walk of the working copy and hg's status answer into one state per path, kept in a hash,
 * and two trees over those states: one nested by folder, one flat. The answer readers give rows
 * whose paths are views into the answer, so no path is copied until it is looked up. The builder
 * takes the walked entries first and then the paths hg names; both go through add(), which keeps
 * the hash and the trees in step.
 */
#include "hg/ks_hg_scan.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_file_name.h"
#include "foundation/ks_format.h"
#include "foundation/ks_tree_walk.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>

QString ksHgDecodePath(QByteArrayView bytes) { return ksDecodeFileName(bytes); }

QByteArray ksHgEncodePath(const QString &path) { return ksEncodeFileName(path); }

QString ksHgShownPath(const QString &path) { return ksShownFileName(path); }

std::vector<KsHgWalkEntry> ksHgListWorkingCopy(const QString &root) {
    KsTreeWalkOptions options;
    options.skip_top_name = QByteArrayLiteral(".hg");
    options.stay_inside = true;
    options.links_as_files = true;
    options.skip_unlistable = true;
    std::vector<KsHgWalkEntry> entries;
    // The entries stay in the order of the walk; addWalked() sorts them before it builds the
    // trees.
    ksWalkTree(root, options, [&](QByteArrayView, QByteArrayView path, bool is_folder) {
        entries.push_back({ksHgDecodePath(path), is_folder});
    });
    return entries;
}

bool ksHgMergeStateExists(const QString &root) {
    const QString merge = root + QStringLiteral("/.hg/merge/");
    // Either file is enough, and a root that does not exist gives false.
    return QFileInfo::exists(merge + QStringLiteral("state2")) || QFileInfo::exists(merge + QStringLiteral("state"));
}

namespace {

// The opcodes Python's pickle writes a list of dicts of bytes with, in the
// protocols 3 (the first with bytes) to 5.
enum Opcode : unsigned char {
    kProto = 0x80,
    kFrame = 0x95,
    kEmptyList = ']',
    kEmptyDict = '}',
    kMark = '(',
    kMemoize = 0x94,
    kBinPut = 'q',
    kLongBinPut = 'r',
    kBinGet = 'h',
    kLongBinGet = 'j',
    kShortBinBytes = 'C',
    kBinBytes = 'B',
    kBinBytes8 = 0x8e,
    kShortBinUnicode = 0x8c,
    kBinUnicode = 'X',
    kBinUnicode8 = 0x8d,
    kSetItem = 's',
    kSetItems = 'u',
    kAppend = 'a',
    kAppends = 'e',
    kStop = '.',
};

// A value the reader has made. Objects name each other by index into m_objects, and a dict keeps
// just the two values a row needs instead of a map.
struct Object {
    enum Kind { Bytes, Dict, List } kind = Bytes;
    QByteArrayView bytes;  // Bytes: the value; Dict: the status letter
    QByteArrayView path;   // Dict
    bool has_status = false, has_path = false;
    std::vector<int> items;  // List: the objects appended
};

// A small stack machine that runs the pickle's opcodes once from front to back. For the opcodes ]
// ( } ( and two key and value pairs, the stack grows to list, mark, dict, mark, key, value, key,
// value; u folds the pairs into the dict, e folds the dict into the list, and the stop opcode
// finds the list alone.
class PickleReader {
public:
    explicit PickleReader(const QByteArray &data)
        : m_p(reinterpret_cast<const unsigned char *>(data.constData())), m_end(m_p + data.size()) {
        // hg's items take some 50 bytes each, in four objects.
        m_objects.reserve(size_t(data.size() / 12));
        // An answer of 1200 bytes reserves 100 places; a wrong guess costs only memory or a
        // reallocation.
        m_memo.reserve(size_t(data.size() / 12));
    }

    // True only when the stop opcode is the last byte and finish() accepts the result. On false,
    // rows is left as it was passed in.
    bool read(std::vector<KsHgStatusRow> &rows) {
        while (m_p < m_end) {
            const unsigned char op = *m_p++;
            switch (op) {
            case kProto: {
                uint64_t protocol = 0;
                if (!number(1, protocol) || protocol < kFirstProtocol || protocol > kLastProtocol)
                    return false;
                break;
            }
            case kFrame: {
                // A frame holds the opcodes that follow: it must fit in what
                // is left.
                uint64_t length = 0;
                if (!number(8, length) || length > uint64_t(m_end - m_p))
                    return false;
                // Nothing is skipped: the framed opcodes are run by this same loop.
                break;
            }
            case kEmptyList:
                push(Object::List);
                break;
            case kEmptyDict:
                push(Object::Dict);
                break;
            case kMark:
                // The mark is -1, which is no object's index, so isA() and the sign checks refuse
                // it wherever a value is expected.
                m_stack.push_back(kMarkIndex);
                break;
            case kMemoize:
                // This opcode carries no index: the object goes to the slot after the last one.
                if (!memoize(m_memo.size()))
                    return false;
                break;
            case kBinPut:
            case kLongBinPut: {
                uint64_t index = 0;
                if (!number(op == kBinPut ? 1 : 4, index) || index > kMaxMemo || !memoize(size_t(index)))
                    return false;
                break;
            }
            case kBinGet:
            case kLongBinGet: {
                uint64_t index = 0;
                // A slot must exist and be filled; gaps left by memoize() hold -1.
                if (!number(op == kBinGet ? 1 : 4, index) || index >= m_memo.size() || m_memo[index] < 0)
                    return false;
                // The same object is pushed again, not a copy, so a key written once can serve
                // every later dict.
                m_stack.push_back(m_memo[index]);
                break;
            }
            case kShortBinBytes:
            case kShortBinUnicode:
            case kBinBytes:
            case kBinUnicode:
            case kBinBytes8:
            case kBinUnicode8: {
                const int width = op == kShortBinBytes || op == kShortBinUnicode ? 1
                                  : op == kBinBytes || op == kBinUnicode         ? 4
                                                                                 : 8;
                uint64_t length = 0;
                // Checked before the pointer moves and before the cast to a signed size, so a view
                // cannot reach past the answer.
                if (!number(width, length) || length > uint64_t(m_end - m_p))
                    return false;
                const int index = push(Object::Bytes);
                // Text opcodes make Bytes objects too, so a key matches in setItem() whichever way
                // it was written.
                m_objects[size_t(index)].bytes = QByteArrayView(reinterpret_cast<const char *>(m_p), qsizetype(length));
                m_p += length;
                break;
            }
            case kSetItem:
                if (m_stack.size() < 3 ||
                    !setItem(m_stack[m_stack.size() - 3], m_stack[m_stack.size() - 2], m_stack.back()))
                    return false;
                // Key and value go; the dict stays on top for the next item.
                m_stack.resize(m_stack.size() - 2);
                break;
            case kSetItems: {
                const size_t mark = findMark();
                // A container must lie below the mark, and keys and values must pair up: with the
                // mark at 3 and a stack of 8, four entries follow it, which are two pairs.
                if (mark == kNoMark || mark == 0 || (m_stack.size() - mark - 1) % 2 != 0)
                    return false;
                for (size_t i = mark + 1; i < m_stack.size(); i += 2)
                    if (!setItem(m_stack[mark - 1], m_stack[i], m_stack[i + 1]))
                        return false;
                // Drops the mark and all above it, leaving the dict on top.
                m_stack.resize(mark);
                break;
            }
            case kAppend:
                if (m_stack.size() < 2 || !append(m_stack[m_stack.size() - 2], m_stack.back()))
                    return false;
                m_stack.pop_back();
                break;
            case kAppends: {
                const size_t mark = findMark();
                // Any number of items may follow the mark, even none.
                if (mark == kNoMark || mark == 0)
                    return false;
                for (size_t i = mark + 1; i < m_stack.size(); ++i)
                    if (!append(m_stack[mark - 1], m_stack[i]))
                        return false;
                m_stack.resize(mark);
                break;
            }
            case kStop:
                // Bytes after the stop opcode make the whole answer invalid.
                return m_p == m_end && finish(rows);
            default:
                return false;
            }
        }
        // The bytes ran out before a stop opcode, as they do at once for an empty answer.
        return false;
    }

private:
    static constexpr int kMarkIndex = -1;
    static constexpr size_t kNoMark = size_t(-1);
    // Bounds the explicit index, which may be four bytes wide: without it a single opcode could
    // make the memo grow to billions of slots.
    static constexpr uint64_t kMaxMemo = 1u << 24;
    // The protocols whose opcodes the reader knows.
    static constexpr uint64_t kFirstProtocol = 3;
    static constexpr uint64_t kLastProtocol = 5;

    // A little-endian unsigned number of the given width.
    bool number(int width, uint64_t &value) {
        if (m_end - m_p < width)
            return false;
        value = 0;
        // From the highest byte down: the four bytes 2C 01 00 00 give 0, 0, 1 and then 1 * 256 +
        // 44 = 300.
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | m_p[i];
        m_p += width;
        return true;
    }
    // Adding an object may move the others in memory, so callers get an index and not a reference.
    int push(Object::Kind kind) {
        m_objects.emplace_back();
        m_objects.back().kind = kind;
        const int index = int(m_objects.size() - 1);
        m_stack.push_back(index);
        return index;
    }
    // Stores the object on top without popping it; an empty stack or a mark there has nothing to
    // store.
    bool memoize(size_t index) {
        if (m_stack.empty() || m_stack.back() == kMarkIndex)
            return false;
        // Slots jumped over are filled with -1, which the get opcodes refuse.
        if (index >= m_memo.size())
            m_memo.resize(index + 1, -1);
        m_memo[index] = m_stack.back();
        return true;
    }
    // Searches from the top, so nested batches are closed from the innermost outwards.
    size_t findMark() const {
        for (size_t i = m_stack.size(); i-- > 0;)
            if (m_stack[i] == kMarkIndex)
                return i;
        return kNoMark;
    }
    bool isA(int index, Object::Kind kind) const { return index >= 0 && m_objects[size_t(index)].kind == kind; }
    // Keys other than the two known ones are accepted with any object as value and ignored, so a
    // row with more fields still reads. When a key comes twice, the last value counts.
    bool setItem(int dict, int key, int value) {
        if (!isA(dict, Object::Dict) || !isA(key, Object::Bytes) || value < 0)
            return false;
        Object &d = m_objects[size_t(dict)];
        const QByteArrayView name = m_objects[size_t(key)].bytes;
        if (name == "status" || name == "path") {
            if (!isA(value, Object::Bytes))
                return false;
            if (name == "status") {
                d.bytes = m_objects[size_t(value)].bytes;
                d.has_status = true;
            } else {
                d.path = m_objects[size_t(value)].bytes;
                d.has_path = true;
            }
        }
        return true;
    }
    bool append(int list, int item) {
        if (!isA(list, Object::List) || item < 0)
            return false;
        m_objects[size_t(list)].items.push_back(item);
        return true;
    }
    // Checks every row before giving any: the rows are collected apart and moved out at the end,
    // so one bad row leaves the caller's vector alone.
    bool finish(std::vector<KsHgStatusRow> &rows) const {
        if (m_stack.size() != 1 || !isA(m_stack.back(), Object::List))
            return false;
        const Object &list = m_objects[size_t(m_stack.back())];
        std::vector<KsHgStatusRow> out;
        out.reserve(list.items.size());
        for (int item : list.items) {
            if (!isA(item, Object::Dict))
                return false;
            const Object &d = m_objects[size_t(item)];
            // Both keys must have been set, the status must be exactly one byte, and the path may
            // not be empty.
            if (!d.has_status || !d.has_path || d.bytes.size() != 1 || d.path.isEmpty())
                return false;
            out.push_back({d.bytes.front(), d.path});
        }
        rows = std::move(out);
        return true;
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
    std::vector<Object> m_objects;
    // Indexes into m_objects, or kMarkIndex for a mark.
    std::vector<int> m_stack;
    // The object index for each memo slot, or -1 for an empty one.
    std::vector<int> m_memo;
};

}  // namespace

bool ksHgReadStatusPickle(const QByteArray &answer, std::vector<KsHgStatusRow> &rows) {
    rows.clear();
    return PickleReader(answer).read(rows);
}

// For the bytes "M a.txt" and a NUL, the row is the letter M and the path "a.txt". Rows of another
// shape are passed over, not reported.
void ksHgReadStatusPrint0(const QByteArray &answer, std::vector<KsHgStatusRow> &rows) {
    rows.clear();
    const char *p = answer.constData();
    const char *end = p + answer.size();
    while (p < end) {
        const char *nul = static_cast<const char *>(std::memchr(p, '\0', size_t(end - p)));
        // A last row without its NUL is still read.
        const char *row_end = nul ? nul : end;
        // "X path"; a copy's source follows its row indented by two blanks.
        if (row_end - p >= 3 && p[0] != ' ' && p[1] == ' ')
            rows.push_back({p[0], QByteArrayView(p + 2, row_end - p - 2)});
        p = row_end + 1;
    }
}

// States and trees.

KsHgScanBuilder::KsHgScanBuilder(KsHgScanContextPtr context, KsDebugOption *tree_debug)
    : m_context(std::move(context)), m_tree_debug(tree_debug), m_states(std::make_shared<KsHgStates>()) {
    m_tree = std::make_shared<HgProjectTreeNode>(m_context, m_states, m_context->project_name, QStringLiteral("."));
    m_flat = std::make_shared<HgProjectTreeNode>(m_context, m_states, m_context->project_name, QStringLiteral("."));
    // The root is filed under the empty path, which is where the recursion of folderNode() ends.
    m_folders.insert(QString(), m_tree.get());
    // Matches the empty m_last_folder, so a first path without a folder goes straight to the root.
    m_last_node = m_tree.get();
}

void KsHgScanBuilder::addWalked(std::vector<KsHgWalkEntry> entries) {
    // In order, so that each name goes to the end of its folder's map and
    // the names of one folder come one after the other.
    std::sort(entries.begin(), entries.end(),
              [](const KsHgWalkEntry &a, const KsHgWalkEntry &b) { return a.path < b.path; });
    // The spare places leave room for paths that only hg names, added later by stateFor().
    m_states->reserve(m_states->size() + qsizetype(entries.size()) + 64);
    for (const KsHgWalkEntry &entry : entries)
        if (!m_states->contains(entry.path)) {
            // A folder gets a state of its own and is put in the trees like a file; only the flag
            // tells them apart.
            KsHgFileState &state = add(entry.path);
            if (entry.is_folder)
                state.setIsFolder();
        }
}

KsHgFileState &KsHgScanBuilder::stateFor(QByteArrayView path) {
    // Most paths are known and ASCII: looked up without a new text.
    const bool ascii = std::all_of(path.begin(), path.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii) {
        // Assigning to the kept text can reuse its buffer, so a lookup that succeeds need not
        // allocate.
        m_scratch = QLatin1StringView(path);
        if (auto it = m_states->constFind(m_scratch); it != m_states->constEnd())
            return **it;
        // Copies the characters: a shared copy would make the next assignment to m_scratch
        // allocate a new buffer.
        return add(QString(m_scratch.constData(), m_scratch.size()));
    }
    QString text = ksHgDecodePath(path);
    if (auto it = m_states->constFind(text); it != m_states->constEnd())
        return **it;
    return add(text);
}

// The path must have no state yet, as both callers check; otherwise its state would be replaced
// and the path put in the trees again.
KsHgFileState &KsHgScanBuilder::add(const QString &path) {
    auto state = std::make_shared<KsHgFileState>(m_context, path);
    // Taken before the pointer is moved away. It stays valid when the hash grows, since only the
    // pointer is moved then.
    KsHgFileState &ref = *state;
    m_states->insert(path, std::move(state));
    const qsizetype slash = path.lastIndexOf(u'/');
    if (m_tree_debug) {
        const QStringList parts = path.split(u'/');
        (*m_tree_debug)(ksFormat("updateTree path %r", path));
        (*m_tree_debug)(ksFormat("updateTree parts %r", parts));
        HgProjectTreeNode *node = m_tree.get();
        // Stops before the file name: "src/a/b.c" asks for "src" and then "src/a". Missing nodes
        // are made here, and the code below finds the same ones.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            (*m_tree_debug)(ksFormat("updateTree part %r node %r", parts[i], node->relativePath()));
            node = folderNode(parts.mid(0, i + 1).join(u'/'));
        }
        (*m_tree_debug)(ksFormat("updateTree addFile %r to %r", path, node->relativePath()));
    }
    // "src/a.c" gives "src"; a path without a slash gives the empty path, the root.
    const QStringView folder = slash < 0 ? QStringView() : QStringView(path).left(slash);
    if (folder != m_last_folder) {
        m_last_folder = folder.toString();
        m_last_node = folderNode(m_last_folder);
    }
    m_last_node->addFileByName(path);
    m_flat->addFileByPath(path);
    return ref;
}

// Makes missing parents first: for "a/b/c" with only the root known, it makes "a", then "a/b",
// then "a/b/c", each filed under its full path.
HgProjectTreeNode *KsHgScanBuilder::folderNode(const QString &folder) {
    if (HgProjectTreeNode *node = m_folders.value(folder))
        return node;
    const qsizetype slash = folder.lastIndexOf(u'/');
    HgProjectTreeNode *parent = folderNode(slash < 0 ? QString() : folder.left(slash));
    const QString name = slash < 0 ? folder : folder.mid(slash + 1);
    auto child = std::make_shared<HgProjectTreeNode>(m_context, m_states, name, folder);
    parent->addFolder(name, child);
    // A plain pointer that owns nothing: the node must be kept alive by the tree.
    m_folders.insert(folder, child.get());
    return child.get();
}
