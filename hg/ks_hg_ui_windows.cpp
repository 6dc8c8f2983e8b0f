/*
 * Provides the four functions that open Mercurial windows, two of them as placeholders: commit and
 * commit history log a message and return null, while status and annotation build and show real
 * views. hg/ks_hg_window_makers.cpp defines the same functions, so a program can link only one of
 * the two.
 */
#include "hg/ks_hg_ui_windows.h"

#include "hg/ks_hg_status_view.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_annotate_view.h"
#include "shell/ks_scm_app.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

namespace {

// Until the window is built its entry says so instead of doing nothing.
void missingWindow(KsScmApp *app, const char *window) {
    if (app && app->log)
        app->log->info(ksFormat(T_("The %s window is not part of this build"), QString::fromUtf8(window)));
}

}  // namespace

// Callers must check for null. The hooks are never connected, and the project reference is dropped
// on return.
KsHgCommitWindow *ksHgMakeCommitDialog(KsScmApp *app, std::shared_ptr<HgProject>, KsHgCommitWindowHooks) {
    missingWindow(app, "commit");
    return nullptr;
}

KsMainWindow *ksHgMakeLogHistoryView(KsScmApp *app, const QString &) {
    missingWindow(app, "commit history");
    return nullptr;
}

QWidget *ksHgShowStatusView(KsScmApp *app, const QString &title, std::vector<KsHgLogBasic> &outgoing,
                            std::vector<KsHgLogBasic> &incoming, const KsHgReportFiles &modified,
                            const KsHgReportFiles &untracked) {
    auto *view = new KsHgStatusView(app, title);
    // Filled before it is shown, so the window does not first appear empty.
    view->setStatus(outgoing, incoming, modified, untracked);
    view->show();
    return view;
}

void ksHgShowAnnotation(KsScmApp *app, const QString &title, const std::vector<AnnotateNode> &nodes,
                        const std::map<QString, std::shared_ptr<const KsHgLogBasic>> &logs) {
    // The annotate window gets no Mercurial menus or tools.
    auto components = std::make_unique<KsMainWindowComponents>(QStringLiteral("hg"),
                                                               app->getScmFactory(QStringLiteral("hg")));
    auto *view = new KsScmAnnotateView(app, std::move(components), title);
    ScmCommitLogMap map;
    // Copies shared pointers and not the log entries, so the view's map refers to the same objects
    // as the caller's.
    for (const auto &[id, log] : logs)
        map.insert(id, log);
    view->showAnnotationForFile(nodes, map);
    view->show();
}
