/*
 * Sorts the project tree for display and passes selection changes on to the host. The view lets
 * QTreeView handle a change first and then gives it to the proxy, which maps it to the tree model
 * and starts the host's coroutine.
 */
#include "shell/ks_scm_tree_view.h"

#include "shell/ks_scm_host.h"

#include "foundation/ks_app.h"
#include "foundation/ks_background_thread.h"

KsScmTreeSortFilter::KsScmTreeSortFilter(KsApp *app, KsScmTreeHost *main_window, QObject *parent)
    : QSortFilterProxyModel(parent), app(app), main_window(main_window) {
    Q_ASSERT(main_window);
}

bool KsScmTreeSortFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    if (!left.isValid() || !right.isValid())
        return true;
    const QString l = sourceModel()->data(left).toString().toLower();
    const QString r = sourceModel()->data(right).toString().toLower();
    return l > r;
}

void KsScmTreeSortFilter::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    KsScmTreeHost *host = main_window;
    // The handler captures only the host and takes both selections by value, so it depends on
    // neither the proxy nor the caller's references.
    KsHandler<QItemSelection, QItemSelection> handler(
        [host](QItemSelection s, QItemSelection d) {
            return host->treeSelectionChanged_Bg(std::move(s), std::move(d));
        },
        QStringLiteral("treeSelectionChanged_Bg"));
    const QString reason = QStringLiteral("sort filter SelectionChanged");
    BackgroundWork *work = app ? app->backgroundWork() : BackgroundWork::instance();
    Q_ASSERT(work);
    // The selections are mapped here, before the handler is started, while the proxy's indexes
    // still match its rows.
    work->wrapWithThreadSwitcher(handler, reason)(mapSelectionToSource(selected), mapSelectionToSource(deselected));
}

KsScmTreeView::KsScmTreeView(KsApp *app, KsScmTreeHost *main_window, QWidget *parent)
    : QTreeView(parent), app(app), main_window(main_window) {
    Q_ASSERT(main_window);
    debugLog = main_window->hostDebugLog();
}

void KsScmTreeView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    QTreeView::selectionChanged(selected, deselected);
    // With another kind of model the change stays within the view.
    if (auto *proxy = qobject_cast<KsScmTreeSortFilter *>(model()))
        proxy->selectionChanged(selected, deselected);
}

void KsScmTreeView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
    // Project rows (no parent) keep the view's own choice of a neighbour.
    if (parent.isValid()) {
        // Climbs from the current row to its ancestor directly below parent. If rows 2 to 3 go and
        // the current row lies somewhere inside row 3, the climb ends at row 3 and parent becomes
        // current. This has to happen before the base class picks a neighbour.
        QModelIndex at = currentIndex();
        while (at.isValid() && at.parent() != parent)
            at = at.parent();
        if (at.isValid() && at.row() >= start && at.row() <= end)
            setCurrentIndex(parent);
    }
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void KsScmTreeView::focusInEvent(QFocusEvent *event) {
    QTreeView::focusInEvent(event);
    main_window->setFocusIsIn(QStringLiteral("tree"));
}
