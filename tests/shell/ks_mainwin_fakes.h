#pragma once
// Fakes for the window tests: a backend whose components add one menu, two
// tool bars and context entries and make fake projects, and shell commands
// that record instead of starting programs.

#include "shell/ks_main_window_components.h"
#include "shell/ks_project_settings_dialog.h"
#include "shell/ks_scm_app.h"
#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_wizard_add.h"
#include "tests/support/ks_fake_backend.h"
#include "tests/support/ks_test_util.h"

#include "foundation/ks_preferences.h"
#include "foundation/ks_shell_commands.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenuBar>
#include <QThread>

#include <functional>

#include <map>
#include <memory>
#include <vector>

inline KsScmApp *scmTestApp() { return qobject_cast<KsScmApp *>(ksApp()); }

class KsRecordingShellCommands : public KsShellCommands {
public:
    bool meld = false;
    QStringList calls;
    QStringList getTerminalProgramList(KsShellContext &) override { return {}; }
    QStringList getFileBrowserProgramList() override { return {}; }
    void editFile(KsShellContext &, const QString &wd, const QStringList &files) override {
        calls << QStringLiteral("edit %1 %2").arg(wd, files.join(u' '));
    }
    void shellOpen(KsShellContext &, const QString &wd, const QStringList &files) override {
        calls << QStringLiteral("open %1 %2").arg(wd, files.join(u' '));
    }
    void commandShell(KsShellContext &, const QString &wd) override { calls << QStringLiteral("shell ") + wd; }
    void fileBrowser(KsShellContext &, const QString &wd) override { calls << QStringLiteral("browse ") + wd; }
    bool hasMeld(KsShellContext &) override { return meld; }
    void diffMeldFolder(KsShellContext &, const QString &wd, const QString &folder) override {
        calls << QStringLiteral("meld-folder %1 %2").arg(wd, folder);
    }
    void diffMeldTwoFiles(KsShellContext &, const QString &wd, const KsDiffSide &, const QString &h1,
                          const KsDiffSide &, const QString &h2) override {
        calls << QStringLiteral("meld %1 %2 %3").arg(wd, h1, h2);
    }
};

inline KsRecordingShellCommands &recordingShell() {
    static KsRecordingShellCommands commands;
    return commands;
}

class KsFakeUiActions : public KsMainWindowActions {
public:
    using KsMainWindowActions::KsMainWindowActions;
};

// Menu "&<name>", tool bars "<name> left" and "<name> right", one entry in
// each context menu; every entry enabled while this backend is active.
class KsFakeUiComponents : public KsMainWindowComponents {
public:
    KsFakeUiComponents(const QString &name, KsScmFactoryABC *factory, std::set<int> columns)
        : KsMainWindowComponents(name, factory) {
        all_visible_table_columns = std::move(columns);
        shell_commands = &recordingShell();
        if (ui_actions)
            ui_actions->shell_commands = &recordingShell();
    }

    KsStateHandler enablerActive() {
        return KsStateHandler(QStringLiteral("enablerActive_") + scm_type,
                              [this] { return main_window->isScmTypeActive(scm_type); });
    }
    void setupMenuBar(QMenuBar *menu_bar, const KsAddMenu &addMenu) override {
        QMenu *menu = menu_bar->addMenu(QStringLiteral("&") + scm_type);
        addMenu(menu, scm_type + QStringLiteral(" action"), KsHandler<>([this] { ++triggered; }), enablerActive());
        all_menus.emplace_back(menu);
    }
    void setupToolBarAtLeft(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override {
        QToolBar *bar = addToolBar(scm_type + QStringLiteral(" left"));
        addTool(bar, scm_type + QStringLiteral(" tool"), KsHandler<>([this] { ++triggered; }), enablerActive());
        all_toolbars.emplace_back(bar);
    }
    void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &) override {
        all_toolbars.emplace_back(addToolBar(scm_type + QStringLiteral(" right")));
    }
    void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) override {
        KsMainWindowComponents::setupTableContextMenu(menu, addMenu);
        menu->addSection(scm_type + QStringLiteral(" files"));
    }
    void setupTreeContextMenu(QMenu *menu, const KsAddMenu &addMenu) override {
        KsMainWindowComponents::setupTreeContextMenu(menu, addMenu);
        menu->addSection(scm_type + QStringLiteral(" folders"));
    }
    ScmProjectPtr createProject(const std::shared_ptr<Project> &record) override;
    QStringList about() const override { return {scm_type + QStringLiteral(" about")}; }

    int triggered = 0;
};

// The projects the fake backends made, by project name; a test scripts them
// before or after the window made them.
struct KsFakeProjects {
    std::map<QString, std::shared_ptr<KsFakeProject>> made;
    // Scripts for projects not yet made: files by project name.
    std::map<QString, std::vector<KsFakeFile>> scripts;
    std::map<QString, QStringList> folders;
    // Names of projects the backend refuses to open.
    QStringList refuse;
};
inline KsFakeProjects &fakeProjects() {
    static KsFakeProjects projects;
    return projects;
}

inline ScmProjectPtr KsFakeUiComponents::createProject(const std::shared_ptr<Project> &record) {
    auto &all = fakeProjects();
    if (all.refuse.contains(record->name))
        return nullptr;
    auto project = KsFakeProject::create(record->name, record->path.value_or(QString()), scm_type, record);
    project->setScript(all.scripts[record->name], all.folders[record->name]);
    all.made[record->name] = project;
    return project;
}

class KsFakeUiFactory : public KsFakeFactory {
public:
    KsFakeUiFactory(const QString &name, std::set<int> columns) : KsFakeFactory(name), m_columns(std::move(columns)) {}
    std::unique_ptr<KsMainWindowComponents> uiComponents() override {
        ++components_made;
        return std::make_unique<KsFakeUiComponents>(scmName(), this, m_columns);
    }
    std::unique_ptr<KsMainWindowActions> uiActions() override {
        return std::make_unique<KsFakeUiActions>(scmName(), this);
    }
    std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *app, QWidget *parent,
                                                                 std::shared_ptr<Project> prefs_project,
                                                                 std::shared_ptr<ScmProject> scm_project) override {
        return std::make_unique<ProjectSettingsDialog>(app, parent, std::move(prefs_project), std::move(scm_project));
    }
    int components_made = 0;

private:
    std::set<int> m_columns;
};

// Puts factories into the test application for one scope.
class KsScopedFactories {
public:
    explicit KsScopedFactories(KsScmFactories factories) : m_saved(scmTestApp()->all_factories) {
        scmTestApp()->all_factories = std::move(factories);
    }
    ~KsScopedFactories() { scmTestApp()->all_factories = m_saved; }

private:
    KsScmFactories m_saved;
};

using ks_test::ksWaitFor;

inline KsTask<void> ksRunAndMark(std::function<KsTask<void>()> make, std::shared_ptr<bool> done) {
    co_await make();
    *done = true;
}

// The shell's add-project routine after a wizard that chose to clone;
// added says whether the project was added.
inline KsTask<void> cloneProject(KsScmApp *app, KsScmAddProjectHost *host, KsScmAddProjectRequest request,
                                 bool *added) {
    *added = co_await ksAddProject_Bg(app, host, std::move(request));
}

// Runs a routine through the thread switcher to its end; false when it did
// not end (it failed, or timed out).
inline bool ksRunRoutine(std::function<KsTask<void>()> make, int timeout_ms = ks_test::wait_limit_ms) {
    auto done = std::make_shared<bool>(false);
    KsHandler<> handler([make, done] { return ksRunAndMark(make, done); });
    scmTestApp()->wrapWithThreadSwitcher(std::move(handler), QStringLiteral("test"))();
    return ksWaitFor([&] { return *done; }, timeout_ms);
}
