#pragma once
// The annotate window over the shell's records: the backends hand it their
// AnnotateNode lines and ScmCommitLogNode commits, and it shows dates in the
// application's format.

#include "shell/ks_scm_project.h"
#include "textviews/ks_annotate_view.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class KsScmApp;

// By log id.
using ScmCommitLogMap = QHash<QString, ScmCommitLogNodePtr>;

// A backend's commit as the annotate window reads it.
class KsScmAnnotateCommitLog : public KsAnnotateCommitLog {
public:
    explicit KsScmAnnotateCommitLog(ScmCommitLogNodePtr node) : node(std::move(node)) {}
    QString commitIdString() const override { return node->commitIdString(); }
    QString commitAuthor() const override { return node->commitAuthor(); }
    QDateTime commitDate() const override { return node->commitDate(); }
    QString commitMessage() const override { return node->commitMessage(); }
    const ScmCommitLogNodePtr node;
};

std::vector<KsAnnotateLine> ksAnnotateLines(const std::vector<AnnotateNode> &all_annotation_nodes);
// Null entries are left out: their lines show no commit.
KsAnnotateCommitLogMap ksAnnotateCommitLogs(const ScmCommitLogMap &all_commit_log_nodes);

// The base of each backend's annotate window.
class KsScmAnnotateView : public KsAnnotateView {
    Q_OBJECT
public:
    KsScmAnnotateView(KsScmApp *app, std::unique_ptr<KsAnnotateComponents> ui_component, const QString &title);

    using KsAnnotateView::showAnnotationForFile;
    void showAnnotationForFile(const std::vector<AnnotateNode> &all_annotation_nodes,
                               const ScmCommitLogMap &all_commit_log_nodes);
};
