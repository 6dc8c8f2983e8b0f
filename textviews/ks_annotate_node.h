#pragma once
// What the annotate window shows: annotated lines, and the commit that each
// line's log id names. The backends' own records reach the window through
// these (the shell adapts its AnnotateNode and ScmCommitLogNode).

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QString>

#include <memory>
#include <utility>

// One line of the file and the id of the commit that last changed it.
struct KsAnnotateLine {
    KsAnnotateLine() = default;
    KsAnnotateLine(int line_num, QString line_text, QString log_id)
        : line_num(line_num), line_text(std::move(line_text)), log_id(std::move(log_id)) {}
    int line_num = 0;  // from 1
    QString line_text;
    QString log_id;
};
Q_DECLARE_METATYPE(KsAnnotateLine)

// One commit as the annotate window reads it.
class KsAnnotateCommitLog {
public:
    virtual ~KsAnnotateCommitLog() = default;
    virtual QString commitIdString() const = 0;
    virtual QString commitAuthor() const = 0;
    virtual QDateTime commitDate() const = 0;
    virtual QString commitMessage() const = 0;
};
using KsAnnotateCommitLogPtr = std::shared_ptr<const KsAnnotateCommitLog>;
// By log id.
using KsAnnotateCommitLogMap = QHash<QString, KsAnnotateCommitLogPtr>;
