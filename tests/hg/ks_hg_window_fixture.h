#pragma once
// The program's main window over the real Mercurial backend, offscreen,
// with the repositories of a KsHgFixture; helpers to select, trigger
// entries and find the windows they open.

#include "tests/shell/ks_mainwin_fixture.h"
#include "tests/support/ks_hg_fixture.h"

#include "hg/ks_hg_factory.h"
#include "hg/ks_hg_ui_actions.h"

#include "foundation/ks_tracked_modeless.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QToolBar>

class HgWindowBase : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        auto factory = std::make_shared<KsHgFactory>();
        factory->project_environment = hgfx.environment();
        hg_factory = factory;
        factories.reset();
        factories = std::make_unique<KsScopedFactories>(KsScmFactories{factory});
    }
    void TearDown() override {
        // The windows the entries opened, before the main window goes.
        if (app->hasSingleton(HgMainWindowActions::commit_key))
            app->popSingleton(HgMainWindowActions::commit_key);
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second && entry.second.data() != window)
                delete entry.second.data();
        MainWindowFixture::TearDown();
    }

    void addHg(const QString &name, const QString &path) {
        auto record = std::make_shared<Project>(name);
        record->scm_type = QStringLiteral("hg");
        record->path = path;
        app->prefs->addProject(record);
    }

    HgMainWindowActions *actions() const {
        KsMainWindowComponents *c = window->uiComponents(QStringLiteral("hg"));
        return c ? static_cast<HgMainWindowActions *>(c->ui_actions.get()) : nullptr;
    }

    // Selects the table rows of these names, the focus in the table.
    // Rows that are gone are simply not selected.
    void selectRows(const QStringList &names) {
        selectTableRows(window->table_view, names);
        window->setFocusIsIn(QStringLiteral("table"));
    }

    // Triggers an enabled menu entry of the main window and lets its work run.
    void trigger(const QString &menu, const QString &text) {
        QAction *entry = menuEntry(menu, text);
        ASSERT_TRUE(entry) << text.toStdString();
        ASSERT_TRUE(entry->isEnabled()) << text.toStdString();
        entry->trigger();
        idle();
    }

    // The newest tracked window of that kind that is shown, waiting for it.
    template <typename W>
    W *shownWindow(int timeout_ms = ks_test::wait_limit_ms) {
        W *found = nullptr;
        ksWaitFor(
            [&] {
                for (const auto &entry : KsTrackedModeless::allWindows())
                    if (auto *w = qobject_cast<W *>(entry.second.data()); w && w->isVisible())
                        found = w;
                return found != nullptr;
            },
            timeout_ms);
        return found;
    }

    static QAction *toolOf(QWidget *window, const QString &bar_title, const QString &text) {
        for (QToolBar *bar : window->findChildren<QToolBar *>())
            if (bar->windowTitle() == bar_title)
                for (QAction *action : bar->actions())
                    if (action->text() == text)
                        return action;
        return nullptr;
    }

    // A repository "source" to pull from: a.txt and c.txt, then a.txt
    // changed (revisions 0 and 1).
    QString newPullSource() {
        const QString source = hgfx.newRepo(QStringLiteral("source"));
        hgfx.write(source, QStringLiteral("a.txt"), "one\n");
        hgfx.write(source, QStringLiteral("c.txt"), "c\n");
        hgfx.commitAll(source, QStringLiteral("first"));
        hgfx.write(source, QStringLiteral("a.txt"), "one\ntwo\n");
        hgfx.commitAll(source, QStringLiteral("second"));
        return source;
    }

    // The log so far, for failure messages.
    std::string logText() const {
        QStringList lines;
        for (const auto &[level, message] : logged->records)
            lines << QString::number(level) + u' ' + message;
        return lines.join(u'\n').toStdString();
    }

    KsHgFixture hgfx;
    std::shared_ptr<KsHgFactory> hg_factory;
};
