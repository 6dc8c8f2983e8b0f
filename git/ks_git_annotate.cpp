/*
 * Builds the git annotate window on the shared annotate view, supplying git's window components
 * and handing over git's commit logs in the map type that view takes.
 */
#include "git/ks_git_annotate.h"

#include "shell/ks_scm_app.h"

KsGitAnnotateView::KsGitAnnotateView(KsScmApp *app, const QString &title)
    : KsGitAnnotateView(app, title, app->getScmFactory(QStringLiteral("git"))) {}

// The view takes ownership of the new components object, while the factory is passed on as a raw
// pointer.
KsGitAnnotateView::KsGitAnnotateView(KsScmApp *app, const QString &title, KsScmFactoryABC *factory)
    : KsScmAnnotateView(
          app, std::unique_ptr<KsMainWindowComponents>(std::make_unique<GitAnnotateWindowComponents>(factory)), title) {
}

void KsGitAnnotateView::showAnnotationForFile(const std::vector<AnnotateNode> &all_annotation_nodes,
                                              const QHash<QString, GitCommitLogNodePtr> &all_commit_log_nodes) {
    // A hash of git node pointers does not convert as a whole, so each entry is converted on
    // insertion under its unchanged key.
    ScmCommitLogMap logs;
    logs.reserve(all_commit_log_nodes.size());
    for (auto it = all_commit_log_nodes.cbegin(); it != all_commit_log_nodes.cend(); ++it)
        logs.insert(it.key(), it.value());
    KsScmAnnotateView::showAnnotationForFile(all_annotation_nodes, logs);
}
