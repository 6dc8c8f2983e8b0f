#pragma once
// The state of one path of a Mercurial working copy, and the folder nodes
// of the project's two trees. Both are built by a scan and never changed
// once the scan is published.

#include "shell/ks_scm_tree_node.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class HgProject;
class KsDebugOption;

// What every state and node of one project shares.
using KsHgScanContext = KsScmScanContext<HgProject>;
using KsHgScanContextPtr = std::shared_ptr<const KsHgScanContext>;

class KsHgFileState : public KsScmFileState {
public:
    // Without a path: the blank state of a name the project does not know.
    KsHgFileState(KsHgScanContextPtr context, std::optional<QString> path);

    // Filled by the scan, before the state is published.
    // The path is in the manifest of the working copy's parent.
    void setInManifest() { m_in_manifest = true; }
    void setState(const QString &letter) { m_letter = letter; }
    void setIsFolder() { m_folder = true; }
    // hg's resolve list names the path unresolved: a merge's conflict,
    // which hg commits nothing with.
    void setUnresolved() { m_unresolved = true; }

    const std::optional<QString> &relativePath() const { return m_path; }
    const QString &letter() const { return m_letter; }
    QString absolutePath() const;

    QString getAbbreviatedStatus() const;
    QString getStagedAbbreviatedStatus() const override { return {}; }
    QString getUnstagedAbbreviatedStatus() const override { return getAbbreviatedStatus(); }

    bool isControlled() const override { return m_in_manifest; }
    bool isUncontrolled() const override { return m_letter == u'?'; }
    bool isIgnored() const override { return m_letter == u'I'; }
    bool isAdded() const { return m_letter == u'A'; }
    bool isModified() const { return m_letter == u'M'; }
    bool isDeleted() const { return m_letter == u'R'; }
    bool canCommit() const override { return !m_unresolved && canRevert(); }
    bool canAdd() const { return !isControlled(); }
    bool canRevert() const { return isAdded() || isModified() || isDeleted(); }
    bool canDiffHeadVsWorking() const { return isModified(); }
    bool isFolder() const override { return m_folder; }

    QStringList getTextLinesWorking() const;
    // The working copy's parent, the revision the working file is based on.
    QStringList getTextLinesHead() const;
    QStringList getTextLinesForRevision(const QString &rev) const;

private:
    KsHgScanContextPtr m_context;
    std::optional<QString> m_path;
    QString m_letter;
    bool m_in_manifest = false;
    bool m_folder = false;
    bool m_unresolved = false;
};
using KsHgFileStatePtr = std::shared_ptr<const KsHgFileState>;
using KsHgStates = QHash<QString, std::shared_ptr<KsHgFileState>>;
using KsHgStatesPtr = std::shared_ptr<const KsHgStates>;

class HgProjectTreeNode : public KsScmTreeNode<HgProject, HgProjectTreeNode, QMap> {
public:
    HgProjectTreeNode(KsHgScanContextPtr context, KsHgStatesPtr states, QString name, QString relative_path);

    // Mercurial tracks a link as a file, whatever it leads to.
    bool listsLinkAsFile(const QString &) const override { return true; }

    // Filled by the scan, before the node is published.
    void addFileByName(const QString &path);
    void addFileByPath(const QString &path);

    QStringList getAllFileNames() const override { return m_files.keys(); }
    std::shared_ptr<const HgProjectTreeNode> getHgFolder(const QString &name) const { return typedFolder(name); }
    // The path a file key stands for, or none.
    std::optional<QString> filePath(const QString &key) const;
    // The scan's state of the key's path; a blank state for a key the scan
    // did not find (the table also asks for names it read from disk).
    KsScmFileStatePtr getStatusEntry(const QString &key) const override;
    KsHgFileStatePtr getHgStatusEntry(const QString &key) const;

private:
    KsHgStatesPtr m_states;
    QMap<QString, QString> m_files;
};

// Lines of a text, decoded as every text file is (a byte-order mark, else
// the locale's encoding): split at LF, one final empty element dropped.
// Throws KsNotTextError for bytes that are no text.
QStringList ksHgSplitLines(const QByteArray &bytes);
