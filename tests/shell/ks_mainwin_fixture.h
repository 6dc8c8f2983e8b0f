#pragma once
// A main window over two fake backends ("git" and "hg") and projects in a
// temporary folder, with the log recorded.

#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_table_view.h"
#include "shell/ks_scm_tree_model.h"
#include "shell/ks_scm_tree_view.h"
#include "tests/shell/ks_mainwin_fakes.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_log_core.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"

#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

class KsRecordingLogHandler : public KsLogHandler {
public:
    std::vector<std::pair<int, QString>> records;
    bool has(const QString &message) const {
        for (const auto &r : records)
            if (r.second == message)
                return true;
        return false;
    }

protected:
    void emitRecord(const KsLogRecord &record) override { records.emplace_back(record.level, record.message); }
};

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        app = scmTestApp();
        Preferences &prefs = *app->prefs;
        prefs.all_projects->clear();
        prefs.all_favorites->clear();
        prefs.all_favorites_by_path.clear();
        prefs.last_position = nullptr;
        prefs.main_window->geometry = std::nullopt;
        saved_style = prefs.view->diff_style;
        prefs.view->diff_style = QStringLiteral("unified");
        fakeProjects() = KsFakeProjects{};
        recordingShell().calls.clear();
        recordingShell().meld = false;
        git = std::make_shared<KsFakeUiFactory>(QStringLiteral("git"),
                                                std::set<int>{KsScmTableModel::col_staged, KsScmTableModel::col_status,
                                                              KsScmTableModel::col_name, KsScmTableModel::col_date});
        hg = std::make_shared<KsFakeUiFactory>(
            QStringLiteral("hg"),
            std::set<int>{KsScmTableModel::col_status, KsScmTableModel::col_name, KsScmTableModel::col_date});
        factories = std::make_unique<KsScopedFactories>(KsScmFactories{git, hg});
        logged = std::make_shared<KsRecordingLogHandler>();
        app->log->addHandler(logged);
    }
    void TearDown() override {
        closeWindow();
        app->log->removeHandler(logged.get());
        factories.reset();
        app->prefs->view->diff_style = saved_style;
        fakeProjects() = KsFakeProjects{};
    }

    // A working copy on disk with the files named (folders made as needed).
    QString folder(const QString &name, const QStringList &files = {}) {
        const QString path = dir.path() + u'/' + name;
        QDir().mkpath(path);
        for (const QString &file : files) {
            const QString file_path = path + u'/' + file;
            QDir().mkpath(QFileInfo(file_path).path());
            QFile f(file_path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("text\n");
        }
        return path;
    }
    // A project record; its backend's project gets the files as its script.
    std::shared_ptr<Project> project(const QString &name, const QString &scm_type, const QStringList &files = {},
                                     std::optional<QString> path = std::nullopt) {
        auto record = std::make_shared<Project>(name);
        record->scm_type = scm_type;
        record->path = path ? *path : folder(name + QStringLiteral("-wc"), files);
        std::vector<KsFakeFile> script;
        for (const QString &file : files)
            script.push_back(KsFakeFile{file, {}, QStringLiteral("M"), true, false, false, true});
        fakeProjects().scripts[name] = script;
        app->prefs->addProject(record);
        return record;
    }
    std::shared_ptr<KsFakeProject> made(const QString &name) { return fakeProjects().made[name]; }

    KsScmMainWindow *open() {
        window = new KsScmMainWindow(app, &recordingShell());
        window->resize(900, 600);
        window->show();
        EXPECT_TRUE(ksWaitFor([this] { return window->init_state == KsScmMainWindow::INIT_STATE_COMPLETE; }));
        idle();
        return window;
    }
    void closeWindow() {
        if (!window)
            return;
        idle();
        window->close();
        delete window;
        window = nullptr;
        idle();
    }
    // Until no switch, refresh or routine is pending or running, and the
    // entries have followed: it must hold over a few turns of the event loop,
    // as a zero timer can start the next piece of work.
    bool settledNow() const {
        if (window)
            return window->workSettled();
        return BackgroundWork::callsInFlight() == 0 && !KsScmMainWindow::singleton_update_table_running;
    }
    void idle() {
        int turns = 0;
        EXPECT_TRUE(ksWaitFor([&] {
            turns = settledNow() ? turns + 1 : 0;
            return turns >= 3;
        }));
    }

    QModelIndex rowOf(const QString &name, const QString &relative = QStringLiteral(".")) {
        return window->tree_model->indexFromFavorite(app->prefs->getProject(name)->path, relative);
    }
    void select(const QString &name, const QString &relative = QStringLiteral(".")) {
        const QModelIndex index = rowOf(name, relative);
        ASSERT_TRUE(index.isValid()) << name.toStdString() << " " << relative.toStdString();
        window->tree_view->setCurrentIndex(window->tree_sortfilter->mapFromSource(index));
        idle();
        // The table shows the row just chosen.
        const QString wanted = name + u':' + relative;
        ASSERT_TRUE(ksWaitFor([&] { return tableShows() == wanted; }))
            << "the table shows " << tableShows().toStdString() << ", not " << wanted.toStdString();
    }
    // The table's node as "project:relative path", or "" for none.
    QString tableShows() const {
        const ScmProjectTreeNodePtr node = window->table_view->table_model->selectedScmProjectTreeNode();
        if (!node || !node->project())
            return {};
        return node->project()->projectName() + u':' + node->relativePath();
    }
    // The names of the rows a file table's model holds, sorted.
    static QStringList heldRowNames(const KsScmTableModel &model) {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.entryAt(row).name;
        names.sort();
        return names;
    }
    // Selects the rows of these names in a file table.
    static void selectTableRows(KsScmTableView *table, const QStringList &names) {
        QItemSelectionModel *selection = table->selectionModel();
        selection->clearSelection();
        QAbstractItemModel *model = table->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString name = model->index(row, KsScmTableModel::col_name).data().toString();
            if (names.contains(name))
                selection->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Selects the main table's rows of these names, the focus in the table.
    void selectFiles(const QStringList &names) {
        // As a click does: the focus first, then the selection, whose change
        // runs the enabler pass.
        window->setFocusIsIn(QStringLiteral("table"));
        selectTableRows(window->table_view, names);
        EXPECT_EQ(window->table_view->tableSelectedFiles().size(), names.size()) << names.join(u' ').toStdString();
    }
    // The selected node as "project:relative path", or "" for none.
    QString selected() const {
        const ScmProjectTreeNodePtr node = window->selectedScmProjectTreeNode();
        if (!node || !node->project())
            return {};
        return node->project()->projectName() + u':' + node->relativePath();
    }

    // The tree's current and only selected row, the table and the Path
    // field all are this folder of the project.
    void expectShows(const QString &name, const QString &relative) {
        const QModelIndex row = rowOf(name, relative);
        ASSERT_TRUE(row.isValid()) << name.toStdString() << " " << relative.toStdString();
        const QModelIndex current = window->tree_sortfilter->mapFromSource(row);
        EXPECT_EQ(window->tree_view->currentIndex(), current);
        EXPECT_EQ(window->tree_view->selectionModel()->selectedIndexes(), QModelIndexList{current});
        const QString wanted = name + u':' + relative;
        EXPECT_EQ(selected(), wanted);
        EXPECT_EQ(tableShows(), wanted);
        const QString project_path = *app->prefs->getProject(name)->path;
        const QString folder = relative == u"." ? project_path : project_path + u'/' + relative;
        EXPECT_EQ(window->folder_text->text(), KsScmMainWindow::displayFolder(folder, ks_platform::getHomeFolder()));
    }

    // Every action of the menu bar whose menu is titled `menu`, by text.
    QAction *menuEntry(const QString &menu, const QString &text) const {
        for (QAction *top : window->menuBar()->actions())
            if (top->menu() && top->text() == menu)
                for (QAction *entry : top->menu()->actions())
                    if (entry->text() == text)
                        return entry;
        return nullptr;
    }
    QMenu *menuOf(const QString &title) const {
        for (QAction *top : window->menuBar()->actions())
            if (top->menu() && top->text() == title)
                return top->menu();
        return nullptr;
    }
    QToolBar *toolBar(const QString &title) const {
        for (QToolBar *bar : window->findChildren<QToolBar *>())
            if (bar->windowTitle() == title)
                return bar;
        return nullptr;
    }

    QTemporaryDir dir;
    KsScmApp *app = nullptr;
    KsScmMainWindow *window = nullptr;
    std::shared_ptr<KsFakeUiFactory> git;
    std::shared_ptr<KsFakeUiFactory> hg;
    std::unique_ptr<KsScopedFactories> factories;
    std::shared_ptr<KsRecordingLogHandler> logged;
    QString saved_style;
};
