#pragma once
// One changeset as Mercurial's log, incoming and outgoing report it.

#include "shell/ks_scm_project.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The template every changeset query uses: the fields between \x01 and
// \x02, each ended by NUL, so that status lines around them are skipped.
QByteArray ksHgLogTemplate();

class KsHgLogBasic : public ScmCommitLogNode {
public:
    int rev = 0;
    QString node;
    QStringList all_tags;  // a changeset without tags has one empty name
    QString branch;
    QString author;
    QString message;
    QDateTime date;  // the changeset's moment, in UTC

    QString commitIdString() const override;
    QString commitAuthor() const override { return author; }
    QDateTime commitDate() const override { return date; }
    QString commitMessage() const override { return message; }
    QString messageFirstLine() const;
};

class KsHgLogFull : public KsHgLogBasic {
public:
    explicit KsHgLogFull(KsHgLogBasic basic) : KsHgLogBasic(std::move(basic)) {}
    // (letter, path) of each file the changeset changed against its parent.
    std::vector<std::pair<QString, QString>> all_changed_files;
};

// The records of output made with ksHgLogTemplate(), in the order given;
// throws KsError on text that is not UTF-8 or a malformed record.
std::vector<KsHgLogBasic> ksHgParseLog(const QByteArray &output);

// ksHgLogTemplate() followed by the files each changeset changed against its
// first parent, as "hg status --change" lists them (M, then A, then R, each
// by path), so that a history is one command. A merge's record lists only
// the files its merge touched: the index of each merge's record is added to
// merges, for its changes to be asked apart.
QByteArray ksHgLogWithFilesTemplate();
std::vector<KsHgLogFull> ksHgParseLogWithFiles(const QByteArray &output, std::vector<int> *merges);
