#pragma once
// The project tree's sorting proxy and view. The proxy also hands every
// selection change to the main window, in the tree model's terms.

#include <QSortFilterProxyModel>
#include <QTreeView>

class KsApp;
class KsDebugOption;
class KsScmTreeHost;

class KsScmTreeSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    KsScmTreeSortFilter(KsApp *app, KsScmTreeHost *main_window, QObject *parent = nullptr);

    KsApp *app;
    KsScmTreeHost *main_window;

    // Maps both selections to the tree model and starts the main window's
    // treeSelectionChanged_Bg through the thread switcher.
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

protected:
    // Inverted on purpose: the main window sorts descending, which shows
    // every level in ascending order of names compared without case.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

class KsScmTreeView : public QTreeView {
    Q_OBJECT
public:
    KsScmTreeView(KsApp *app, KsScmTreeHost *main_window, QWidget *parent = nullptr);

    KsApp *app;
    KsScmTreeHost *main_window;
    KsDebugOption *debugLog = nullptr;

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    // A folder row that goes with the current row in it leaves the folder
    // above it current, not a sibling the user never chose.
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void focusInEvent(QFocusEvent *event) override;
};
