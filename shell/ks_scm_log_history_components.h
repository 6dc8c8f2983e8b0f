#pragma once
// The components of a backend's log-history window. Its Diff entry, on the
// tool bar and in the context menus, is the backend actions' own: Actions is
// the actions class, and a window made without its backend has no Diff.

#include "shell/ks_main_window_components.h"

#include "foundation/ks_main_window.h"
#include "foundation/ks_task.h"
#include "foundation/ks_translate.h"

#include <QMenu>
#include <QString>
#include <QToolBar>

#include <utility>

// The Diff of a history window's components from the actions' methods, known
// by their own names.
#define KS_LOG_HISTORY_DIFF(Actions, action, enabler) \
    { &Actions::action, &Actions::enabler, QStringLiteral(#action), QStringLiteral(#enabler) }

template <typename Actions>
class KsScmLogHistoryComponents : public KsMainWindowComponents {
public:
    // The actions' diff and its enabler, with the names the handler and its
    // state are known by.
    struct Diff {
        void (Actions::*action)();
        bool (Actions::*enabler)() const;
        QString action_name;
        QString enabler_name;
    };

    KsScmLogHistoryComponents(QString scm_type, KsScmFactoryABC *factory, Diff diff)
        : KsMainWindowComponents(std::move(scm_type), factory), m_diff(std::move(diff)) {}

    // Null while the window has no actions of this backend.
    Actions *scmActions() const { return dynamic_cast<Actions *>(ui_actions.get()); }
    KsHandler<> diffHandler() const {
        Actions *actions = scmActions();
        if (!actions)
            return {};
        return KsHandler<>([actions, action = m_diff.action] { (actions->*action)(); }, m_diff.action_name);
    }
    KsStateHandler diffEnabler() const {
        Actions *actions = scmActions();
        if (!actions)
            return {};
        return KsStateHandler(m_diff.enabler_name,
                              [actions, enabler = m_diff.enabler] { return (actions->*enabler)(); });
    }

protected:
    // The Diff tool on the bar, when there is a Diff.
    void addDiffTool(QToolBar *bar, const KsAddTool &addTool) const {
        if (KsHandler<> diff = diffHandler())
            addTool(bar, T_("Diff"), diff, diffEnabler(), QStringLiteral("toolbar_images/diff.png"));
    }
    // A tool bar of that title with the Diff tool, when there is a Diff.
    void addDiffToolBar(const QString &title, const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
        if (!diffHandler())
            return;
        QToolBar *bar = addToolBar(title);
        all_toolbars.emplace_back(bar);
        addDiffTool(bar, addTool);
    }
    // The menu's "Diff" section, with the Diff entry when there is a Diff.
    void addDiffSection(QMenu *menu, const KsAddMenu &addMenu) const {
        menu->addSection(T_("Diff"));
        if (KsHandler<> diff = diffHandler())
            addMenu(menu, T_("Diff"), diff, diffEnabler(), QStringLiteral("toolbar_images/diff.png"));
    }

private:
    Diff m_diff;
};
