/*
 * Builds the Mercurial windows for commit, history, status and annotation. The status and
 * annotation views are filled and shown here, whereas the commit and history windows are returned
 * without being shown, which leaves that to the caller.
 */
#include "hg/ks_hg_window_makers.h"

#include "hg/ks_hg_commit_dialog.h"
#include "hg/ks_hg_log_history_view.h"
#include "hg/ks_hg_status_view.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_annotate_view.h"
#include "shell/ks_scm_app.h"

KsHgCommitWindow *ksHgMakeCommitDialog(KsScmApp *app, std::shared_ptr<HgProject> project, KsHgCommitWindowHooks hooks) {
    auto *window = new KsHgCommitDialog(app, std::move(project));
    // Connected before the window is returned, so the caller cannot show it or act on it while the
    // hooks are still missing.
    ksScmConnectCommitHooks(window, hooks);
    return window;
}

KsMainWindow *ksHgMakeLogHistoryView(KsScmApp *app, const QString &title) {
    // The app pointer is used without a check, so it must not be null.
    return new KsHgLogHistoryView(app, title, app->getScmFactory(QStringLiteral("hg")));
}

QWidget *ksHgShowStatusView(KsScmApp *app, const QString &title, std::vector<KsHgLogBasic> &outgoing,
                            std::vector<KsHgLogBasic> &incoming, const KsHgReportFiles &modified,
                            const KsHgReportFiles &untracked) {
    auto *view = new KsHgStatusView(app, title);
    view->setStatus(outgoing, incoming, modified, untracked);
    view->show();
    return view;
}

void ksHgShowAnnotation(KsScmApp *app, const QString &title, const std::vector<AnnotateNode> &nodes,
                        const std::map<QString, std::shared_ptr<const KsHgLogBasic>> &logs) {
    // The annotate window gets no Mercurial menus or tools.
    auto components =
        std::make_unique<KsMainWindowComponents>(QStringLiteral("hg"), app->getScmFactory(QStringLiteral("hg")));
    // The view takes over the components through the move; the local pointer is null afterwards
    // and must not be used again.
    auto *view = new KsScmAnnotateView(app, std::move(components), title);
    ScmCommitLogMap map;
    for (const auto &[id, log] : logs)
        map.insert(id, log);
    view->showAnnotationForFile(nodes, map);
    view->show();
}
