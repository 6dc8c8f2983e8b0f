#pragma once
// The state of one path of a git working copy after a scan.

#include "git/ks_git_scan.h"

#include "shell/ks_scm_tree_node.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class GitProject;
struct KsGitStateStore;

// What every state and node of one project shares.
using KsGitScanContext = KsScmScanContext<GitProject>;
using KsGitScanContextPtr = std::shared_ptr<const KsGitScanContext>;

// A blob of the repository, read when its content is asked for.
struct KsGitBlob {
    QByteArray id;
    KsGitScanContextPtr context;
    QByteArray data() const;
};

class KsGitFileState : public KsScmFileState {
public:
    // The state of the store's path number; the store owns it.
    KsGitFileState(const KsGitStateStore *store, quint32 number) : m_store(store), m_number(number) {}
    KsGitFileState(const KsGitFileState &) = delete;
    KsGitFileState &operator=(const KsGitFileState &) = delete;
    // A scan keeps its states side by side; they move only while it runs.
    KsGitFileState(KsGitFileState &&) noexcept;
    KsGitFileState &operator=(KsGitFileState &&) noexcept;
    ~KsGitFileState() override;

    // Worked out from the store's one copy of the path.
    QString relativePath() const;
    QByteArrayView relativePathUtf8() const;
    // The store's number of the path.
    quint32 number() const { return m_number; }
    QString absolutePath() const;

    // Filled by the scan, before the state is published.
    void setIndexEntry() { m_index = true; }
    void addStaged(const KsGitDiffEntry &entry);
    void addUnstaged(const KsGitDiffEntry &entry);
    void setUntracked() { m_untracked = true; }

    QString getStagedAbbreviatedStatus() const override;
    QString getUnstagedAbbreviatedStatus() const override;
    // States are values: a rescan's new object for an unchanged path shows
    // the same, so the file table marks only the rows that changed.
    bool sameAs(const KsScmFileState &other) const override;

    bool isControlled() const override { return m_index || hasStaged(); }
    bool isInIndex() const { return m_index; }
    bool isUncontrolled() const override { return m_untracked; }
    bool isIgnored() const override { return !m_index && !hasStaged() && !m_untracked; }

    bool isStagedNew() const { return stagedChange() == 'A'; }
    // A type change (git's 'T': a link became a file, or the reverse) is
    // a modification of the path's content.
    bool isStagedModified() const { return stagedChange() == 'M' || stagedChange() == 'T'; }
    bool isStagedDeleted() const { return stagedChange() == 'D'; }
    bool isStagedRenamed() const { return stagedChange() == 'R'; }
    bool isUnstagedModified() const { return unstagedChange() == 'M' || unstagedChange() == 'T'; }
    bool isUnstagedDeleted() const { return unstagedChange() == 'D'; }
    // Unmerged: a merge, rebase or stash that stopped on it. Its letters are
    // git's pair for the two sides (UU, AA, DD, AU, UA, DU, UD).
    bool isConflicted() const { return m_detail && m_detail->conflict; }

    // git commits nothing while a path is unmerged; staging it is how git
    // marks it resolved, and a reset takes its index entry back to HEAD.
    bool canCommit() const override { return stagedChange() != 0; }
    bool canStage() const { return unstaged() != 0 || m_untracked; }
    bool canUnstage() const { return staged() != 0; }
    bool canRevert() const;
    bool canDiffHeadVsStaged() const { return isStagedModified(); }
    bool canDiffStagedVsWorking() const { return isUnstagedModified() && isStagedModified(); }
    // A conflict's working file, markers and all, against HEAD's side.
    bool canDiffHeadVsWorking() const {
        return isUnstagedModified() || (isConflicted() && !m_detail->head_blob.isEmpty());
    }

    // For a staged rename only: the HEAD path and the index path.
    QString renamedFromFilename() const;
    QString renamedToFilename() const;

    std::optional<KsGitBlob> getHeadBlob() const;
    std::optional<KsGitBlob> getStagedBlob() const;
    // The staged difference entry, when there is one.
    const KsGitDiffEntry *stagedEntry() const;

    QStringList getTextLinesWorking() const;
    QStringList getTextLinesHead() const;
    QStringList getTextLinesStaged() const;
    QStringList getTextLinesForCommit(const QString &commit_id) const;

    QString describe() const;

private:
    struct Detail {
        std::optional<KsGitDiffEntry> staged;
        std::optional<KsGitDiffEntry> unstaged;
        char staged_letter = 0;
        char unstaged_letter = 0;
        bool conflict = false;
        QByteArray head_blob;
        QByteArray staged_blob;
    };
    bool hasStaged() const { return m_detail && m_detail->staged; }
    char staged() const { return m_detail ? m_detail->staged_letter : 0; }
    char unstaged() const { return m_detail ? m_detail->unstaged_letter : 0; }
    // The letters of an ordinary change; none for a conflict.
    char stagedChange() const { return isConflicted() ? 0 : staged(); }
    char unstagedChange() const { return isConflicted() ? 0 : unstaged(); }
    Detail &detail();
    void workOut();

    const KsGitScanContextPtr &context() const;

    const KsGitStateStore *m_store;
    quint32 m_number;
    bool m_index : 1 = false;
    bool m_untracked : 1 = false;
    // Only the few paths that differ carry differences.
    std::unique_ptr<Detail> m_detail;
};

// Lines of a text, without line ends, a last empty element dropped; the
// text is decoded as every text file is (a byte-order mark, else the
// locale's encoding). Throws KsNotTextError for bytes that are no text.
QStringList ksGitSplitLinesLf(const QByteArray &bytes);
QStringList ksGitSplitLinesAny(const QByteArray &bytes);
