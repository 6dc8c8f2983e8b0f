#include "shell/ks_scm_annotate_view.h"

#include "shell/ks_scm_app.h"

std::vector<KsAnnotateLine> ksAnnotateLines(const std::vector<AnnotateNode> &all_annotation_nodes) {
    std::vector<KsAnnotateLine> lines;
    lines.reserve(all_annotation_nodes.size());
    for (const AnnotateNode &node : all_annotation_nodes)
        lines.emplace_back(node.line_num, node.line_text, node.log_id);
    return lines;
}

KsAnnotateCommitLogMap ksAnnotateCommitLogs(const ScmCommitLogMap &all_commit_log_nodes) {
    KsAnnotateCommitLogMap logs;
    logs.reserve(all_commit_log_nodes.size());
    for (auto it = all_commit_log_nodes.cbegin(); it != all_commit_log_nodes.cend(); ++it)
        if (it.value())
            logs.insert(it.key(), std::make_shared<KsScmAnnotateCommitLog>(it.value()));
    return logs;
}

KsScmAnnotateView::KsScmAnnotateView(KsScmApp *app, std::unique_ptr<KsAnnotateComponents> ui_component,
                                     const QString &title)
    : KsAnnotateView(app, std::move(ui_component), title,
                     [app](const QDateTime &datetime) { return app->formatDatetime(datetime); }) {}

void KsScmAnnotateView::showAnnotationForFile(const std::vector<AnnotateNode> &all_annotation_nodes,
                                              const ScmCommitLogMap &all_commit_log_nodes) {
    KsAnnotateView::showAnnotationForFile(ksAnnotateLines(all_annotation_nodes),
                                          ksAnnotateCommitLogs(all_commit_log_nodes));
}
