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

#if __has_include("shell/ks_main_window_components.h")
#include "shell/ks_main_window_components.h"
#define KS_HAVE_ANNOTATE_COMPONENTS 1
#endif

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

#if defined(KS_HAVE_ANNOTATE_COMPONENTS)
// A backend's components object in an annotate window: the window is its
// host, without a file table; the application's top window gets its status
// texts and progress.
class KsScmAnnotateComponents : public KsAnnotateComponents, public KsScmHostWindow {
public:
    KsScmAnnotateComponents(KsScmApp *app, std::unique_ptr<KsMainWindowComponents> components);
    ~KsScmAnnotateComponents() override;

    void bindWindow(KsAnnotateView &window) override;
    void setupMenuBar(KsAnnotateView &window, QMenuBar *menu_bar) override;
    void setupToolBarAtRight(KsAnnotateView &window) override;
    void setupTableContextMenu(KsAnnotateView &window, QMenu *menu) override;

    KsMainWindow *hostMainWindow() override { return m_window; }
    KsScmApp *hostApp() const override { return m_app; }
    bool isScmTypeActive(const QString &scm_type) const override { return m_window->isScmTypeActive(scm_type); }
    QString focusIsIn() const override { return m_window->focusIsIn(); }
    void updateActionEnabledStates() override { m_window->updateActionEnabledStates(); }

    KsMainWindowComponents *components() const { return m_components.get(); }

private:
    KsScmApp *m_app;
    std::unique_ptr<KsMainWindowComponents> m_components;
    // The window owns this object.
    KsAnnotateView *m_window = nullptr;
};
#endif

// The base of each backend's annotate window.
class KsScmAnnotateView : public KsAnnotateView {
    Q_OBJECT
public:
#if defined(KS_HAVE_ANNOTATE_COMPONENTS)
    // The backend's components object of its annotate window's kind.
    KsScmAnnotateView(KsScmApp *app, std::unique_ptr<KsMainWindowComponents> ui_component, const QString &title);
#endif
    KsScmAnnotateView(KsScmApp *app, std::unique_ptr<KsAnnotateComponents> ui_component, const QString &title);

    using KsAnnotateView::showAnnotationForFile;
    void showAnnotationForFile(const std::vector<AnnotateNode> &all_annotation_nodes,
                               const ScmCommitLogMap &all_commit_log_nodes);
};
