#pragma once
// The parts of a Mercurial status scan that need no connection: the walk of
// the working copy, the reading of hg's status answer, and the states and
// trees built from both.

#include "hg/ks_hg_file_state.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class KsDebugOption;

// One entry the walk found.
struct KsHgWalkEntry {
    QString path;
    bool is_folder = false;
};

// A name as hg gives it, decoded without loss: a name that is not UTF-8
// stays distinct from its look-alikes, and ksHgEncodePath gives back its
// exact bytes.
QString ksHgDecodePath(QByteArrayView bytes);
QByteArray ksHgEncodePath(const QString &path);
// The path for a log line: each byte that is not UTF-8 as \xNN.
QString ksHgShownPath(const QString &path);

// Every entry below root, hidden ones included, except the root's own
// ".hg", with its path relative to root decoded by ksHgDecodePath. A symbolic link is listed as a file and never walked, whatever it
// leads to: Mercurial tracks the link itself. Throws KsError when the root
// cannot be listed; a folder below it that vanishes or cannot be read is
// skipped.
std::vector<KsHgWalkEntry> ksHgListWorkingCopy(const QString &root);

// Whether hg keeps a merge state in the working copy at root (a merge, or
// an update, left conflicts): only then has its resolve list anything to
// say. Looks at the files only.
bool ksHgMergeStateExists(const QString &root);

// One row of a status answer; the path points into the answer's bytes.
struct KsHgStatusRow {
    char letter = 0;
    QByteArrayView path;
};

// The rows of `status -T pickle` (one write for the whole answer, where the
// plain form costs the server one frame per field). False when the bytes
// are not such an answer; rows then holds nothing. The rows point into the
// answer, which must outlive them: a temporary does not compile.
bool ksHgReadStatusPickle(const QByteArray &answer, std::vector<KsHgStatusRow> &rows);
bool ksHgReadStatusPickle(QByteArray &&answer, std::vector<KsHgStatusRow> &rows) = delete;

// The rows of `status --print0`; the copy sources that --all adds after an
// added file are skipped. As above, never of a temporary.
void ksHgReadStatusPrint0(const QByteArray &answer, std::vector<KsHgStatusRow> &rows);
void ksHgReadStatusPrint0(QByteArray &&answer, std::vector<KsHgStatusRow> &rows) = delete;

// The states and the two trees of one scan, filled from the walk and then
// from hg's rows. Not for two threads at once.
class KsHgScanBuilder {
public:
    // tree_debug: where the tree's debug lines go, or null.
    KsHgScanBuilder(KsHgScanContextPtr context, KsDebugOption *tree_debug);

    // A state for each entry, put in both trees.
    void addWalked(std::vector<KsHgWalkEntry> entries);
    // The state of a path hg named, made and put in the trees when it has
    // none yet (a file missing from disk).
    KsHgFileState &stateFor(QByteArrayView path);

    const std::shared_ptr<KsHgStates> &states() const { return m_states; }
    const std::shared_ptr<HgProjectTreeNode> &tree() const { return m_tree; }
    const std::shared_ptr<HgProjectTreeNode> &flatTree() const { return m_flat; }

private:
    KsHgFileState &add(const QString &path);
    HgProjectTreeNode *folderNode(const QString &folder);

    KsHgScanContextPtr m_context;
    KsDebugOption *m_tree_debug;
    std::shared_ptr<KsHgStates> m_states;
    std::shared_ptr<HgProjectTreeNode> m_tree;
    std::shared_ptr<HgProjectTreeNode> m_flat;
    QHash<QString, HgProjectTreeNode *> m_folders;
    // The folder of the path added last, which the next one mostly shares.
    QString m_last_folder;
    HgProjectTreeNode *m_last_node = nullptr;
    QString m_scratch;
};
