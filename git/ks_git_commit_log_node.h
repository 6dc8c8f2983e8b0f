#pragma once
// One commit of a git history, with the paths it changed against its first
// parent: the raw entries git printed for it and the change list made from
// them.

#include "shell/ks_scm_project.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

// An object id kept as bytes (SHA-1 or SHA-256), so that many entries stay
// small.
struct KsGitObjectId {
    std::array<unsigned char, 32> bytes{};
    unsigned char size = 0;

    // From hexadecimal text; an id of another length or with other letters
    // gives the null id.
    static KsGitObjectId fromHex(QByteArrayView hex);
    // All zero, as git writes the missing side of an entry, or empty.
    bool isNull() const;
    QString toString() const;
    bool operator==(const KsGitObjectId &other) const {
        return size == other.size && std::equal(bytes.begin(), bytes.begin() + size, other.bytes.begin());
    }
};

// One raw entry of a commit against its first parent: modes and ids of the
// two sides and git's status letter. A side that does not exist has mode 0.
struct KsGitRawChange {
    unsigned old_mode = 0;
    unsigned new_mode = 0;
    KsGitObjectId old_id;
    KsGitObjectId new_id;
    char status = 0;
    QString path;
};

// One entry of a change list: action "A", "D", "R" or "M", the path, and the
// path renamed from for "R" (empty otherwise).
struct KsGitFileChange {
    QString action;
    QString path;
    QString old_path;
    bool operator==(const KsGitFileChange &) const = default;
};
QString ksRepr(const KsGitFileChange &change);

class GitCommitLogNode : public ScmCommitLogNode {
public:
    GitCommitLogNode() = default;

    QString commitIdString() const override { return m_id; }
    QString commitAuthor() const override { return m_author; }
    QString commitAuthorEmail() const { return m_author_email; }
    // Committer date and time with its offset from UTC.
    QDateTime commitDate() const override;
    QString commitMessage() const override { return m_message; }
    // Up to the first LF.
    QString commitMessageHeadline() const;
    const std::vector<KsGitFileChange> &commitFileChanges() const { return m_changes; }
    // The raw entries against the first parent (all added for a root commit).
    const std::vector<KsGitRawChange> &commitStats() const { return m_stats; }
    QString commitTree() const { return m_tree.toString(); }
    QStringList commitParents() const;

    // Appends in the change list's order: added, deleted, renamed, modified.
    void addChanges(const QStringList &added, const QStringList &deleted,
                    const std::vector<std::pair<QString, QString>> &renamed, const QStringList &modified);
    // Makes the change list from the raw entries.
    void addChangeInformation();

private:
    friend class KsGitLogParser;
    QString m_id;
    QString m_author;
    QString m_author_email;
    qint64 m_commit_time = 0;  // seconds since the epoch
    int m_commit_offset = 0;   // seconds east of UTC
    QString m_message;
    KsGitObjectId m_tree;
    std::vector<KsGitObjectId> m_parents;
    std::vector<KsGitRawChange> m_stats;
    std::vector<KsGitFileChange> m_changes;
};
using GitCommitLogNodePtr = std::shared_ptr<const GitCommitLogNode>;
