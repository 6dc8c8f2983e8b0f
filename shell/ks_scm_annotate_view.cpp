/*
 * Converts a backend's annotate records into the types the text view's annotate window reads, and
 * forwards that window's set-up calls to the backend's components object. A KsScmAnnotateView
 * passes its components to the base window, and showAnnotationForFile() converts lines and commits
 * before handing both on. The adapter for main window components is compiled only when their
 * header exists.
 */
#include "shell/ks_scm_annotate_view.h"

#include "shell/ks_scm_app.h"

#include <QMenuBar>

// Keeps the order of the nodes; each line carries its log id, the key under which
// ksAnnotateCommitLogs() files the commit.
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
    // Each wrapper holds the node's pointer and reads from it on demand, so a null node must not
    // get in: the wrapper's getters dereference it unchecked.
    for (auto it = all_commit_log_nodes.cbegin(); it != all_commit_log_nodes.cend(); ++it)
        if (it.value())
            logs.insert(it.key(), std::make_shared<KsScmAnnotateCommitLog>(it.value()));
    return logs;
}

#if defined(KS_HAVE_ANNOTATE_COMPONENTS)
KsScmAnnotateComponents::KsScmAnnotateComponents(KsScmApp *app, std::unique_ptr<KsMainWindowComponents> components)
    : m_app(app), m_components(std::move(components)) {}

KsScmAnnotateComponents::~KsScmAnnotateComponents() = default;

void KsScmAnnotateComponents::bindWindow(KsAnnotateView &window) {
    // Stored before the early return, and before the components learn of their host: the host
    // overrides in the header dereference m_window.
    m_window = &window;
    if (!m_components)
        return;
    // The cast gives null when the application has no top window or one of another kind.
    m_components->setTopWindow(dynamic_cast<KsScmTopWindow *>(m_app->top_window.data()));
    m_components->setMainWindow(this, nullptr);
}

void KsScmAnnotateComponents::setupMenuBar(KsAnnotateView &window, QMenuBar *menu_bar) {
    if (m_components)
        m_components->setupMenuBar(menu_bar, KsAddMenu(&window));
}

void KsScmAnnotateComponents::setupToolBarAtRight(KsAnnotateView &window) {
    if (m_components)
        m_components->setupToolBarAtRight(KsAddToolBar(&window), KsAddTool(&window));
}

void KsScmAnnotateComponents::setupTableContextMenu(KsAnnotateView &window, QMenu *menu) {
    if (m_components)
        m_components->setupTableContextMenu(menu, KsAddMenu(&window));
}

// Wraps the components in the adapter and delegates to the constructor below, so both ways end in
// the same set-up.
KsScmAnnotateView::KsScmAnnotateView(KsScmApp *app, std::unique_ptr<KsMainWindowComponents> ui_component,
                                     const QString &title)
    : KsScmAnnotateView(app, std::make_unique<KsScmAnnotateComponents>(app, std::move(ui_component)), title) {}
#endif

// The date formatter keeps the raw app pointer, so the application must outlive the window.
KsScmAnnotateView::KsScmAnnotateView(KsScmApp *app, std::unique_ptr<KsAnnotateComponents> ui_component,
                                     const QString &title)
    : KsAnnotateView(app, std::move(ui_component), title,
                     [app](const QDateTime &datetime) { return app->formatDatetime(datetime); }) {}

void KsScmAnnotateView::showAnnotationForFile(const std::vector<AnnotateNode> &all_annotation_nodes,
                                              const ScmCommitLogMap &all_commit_log_nodes) {
    KsAnnotateView::showAnnotationForFile(ksAnnotateLines(all_annotation_nodes),
                                          ksAnnotateCommitLogs(all_commit_log_nodes));
}
