#pragma once
// The git annotate window: the shared annotate window with a git components
// object of its own, which adds no entries.

#include "git/ks_git_commit_log_node.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_annotate_view.h"

#include <QHash>
#include <QString>

#include <vector>

class KsScmApp;

class GitAnnotateWindowComponents : public KsMainWindowComponents {
public:
    explicit GitAnnotateWindowComponents(KsScmFactoryABC *factory)
        : KsMainWindowComponents(QStringLiteral("git"), factory) {}
};

class KsGitAnnotateView : public KsScmAnnotateView {
    Q_OBJECT
public:
    // With the application's git factory.
    KsGitAnnotateView(KsScmApp *app, const QString &title);
    KsGitAnnotateView(KsScmApp *app, const QString &title, KsScmFactoryABC *factory);

    using KsScmAnnotateView::showAnnotationForFile;
    void showAnnotationForFile(const std::vector<AnnotateNode> &all_annotation_nodes,
                               const QHash<QString, GitCommitLogNodePtr> &all_commit_log_nodes);
};
