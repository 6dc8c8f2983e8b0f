/*
 * Tests the project tree from its model through the sorting proxy to the view, together with the
 * file table that a selected folder fills. A selection made in the view reaches the fake host,
 * whose callback starts the model's selection coroutine; that may rescan the project on the worker
 * and then gives the table its folder. Because this ends later, the fixture counts coroutines
 * started and finished, and results are read after the two counts agree. The tests cover row
 * order, when a project is scanned again, how a new scan is merged into the rows, and where the
 * selection goes when its folder disappears.
 */
#include "shell/ks_scm_project_placeholder.h"
#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_tree_model.h"
#include "shell/ks_scm_tree_view.h"

#include "foundation/ks_preferences.h"
#include "tests/support/ks_fake_backend.h"
#include "tests/support/ks_test_util.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

namespace {

KsFakeFile file(const QString &path) {
    KsFakeFile f;
    f.path = path;
    return f;
}

// Folders need no entry of their own: "src/a.c" is enough to make the scan show src.
std::vector<KsFakeFile> files(std::initializer_list<const char *> paths) {
    std::vector<KsFakeFile> out;
    for (const char *p : paths)
        out.push_back(file(QString::fromUtf8(p)));
    return out;
}

QString S(const char *text) { return QString::fromUtf8(text); }

// A tree model, its proxy and view over fake projects, wired as the main
// window wires them; the host hands selections back to the model.
class TreeFixture : public ::testing::Test {
protected:
    // The table comes first because the tree model keeps a pointer to it, and the host callbacks
    // are set last, before a test can add a project or select a row.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Called for its effect, with the result dropped, before a coroutine can be started.
        ksTestBackgroundWork();
        table = std::make_unique<KsScmTableModel>(nullptr);
        model = std::make_unique<KsScmTreeModel>(nullptr, &host, table.get());
        proxy = std::make_unique<KsScmTreeSortFilter>(nullptr, &host);
        proxy->setSourceModel(model.get());
        // The proxy then reorders rows only on a call to sort(), which is why a test sorts again
        // after a refresh before it checks the order.
        proxy->setDynamicSortFilter(false);
        view = std::make_unique<KsScmTreeView>(nullptr, &host);
        view->setModel(proxy.get());
        model_tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        proxy_tester = std::make_unique<QAbstractItemModelTester>(
            proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The selections are taken by value so that they live in the coroutine's frame. The
        // closure is used again after the co_await, so it has to outlive the coroutine; it stays
        // in the host for the whole test.
        host.on_tree_selection = [this](QItemSelection selected, QItemSelection deselected) -> KsTask<void> {
            ++selections_started;
            co_await model->selectionChanged_Bg(std::move(selected), std::move(deselected));
            ++selections_done;
        };
        // Projects are found by the record's name. A name that was not registered gives null, as
        // for a folder or backend that is missing, and the model then shows a placeholder.
        host.create_project = [this](const std::shared_ptr<Project> &record) -> ScmProjectPtr {
            auto found = next_projects.find(record->name);
            if (found == next_projects.end())
                return nullptr;
            return found->second;
        };
    }

    // A fake project named `name` whose first scan shows `paths`; added to
    // the tree and scanned once so its row has its folders.
    std::shared_ptr<KsFakeProject> addProject(const char *name, std::vector<KsFakeFile> paths,
                                              QStringList folders = {}) {
        // Only the project's folder is made on disk. The files exist just in the script, so a test
        // that needs them on disk must create them.
        const QString path = dir.filePath(S(name));
        QDir().mkpath(path);
        auto record = std::make_shared<Project>(S(name), S("git"), path);
        auto project = KsFakeProject::create(S(name), path, S("git"), record);
        project->setScript(std::move(paths), std::move(folders));
        project->updateState(S("."));
        // The scan above is preparation; from here on the counter shows only what the model itself
        // asks for.
        project->update_count = 0;
        // Must come before the model's addProject, which gets the project from the host through
        // this map.
        next_projects[S(name)] = project;
        model->addProject(record);
        records[S(name)] = record;
        return project;
    }

    // Goes down one level for each part of the path: for "p/src" it finds p among the top rows and
    // then src among p's children. A missing part gives an invalid index. The result belongs to
    // the source model and must be mapped through the proxy before the view can use it.
    QModelIndex rowOf(const QString &path) const {
        const QStringList parts = path.split(u'/');
        QModelIndex at;
        for (const QString &part : parts) {
            QModelIndex next;
            for (int r = 0; r < model->rowCount(at); ++r)
                if (model->index(r, 0, at).data().toString() == part)
                    next = model->index(r, 0, at);
            if (!next.isValid())
                return {};
            at = next;
        }
        return at;
    }

    // Makes the row current, as a click does, and waits for the handling.
    void selectRow(const QString &path) {
        const QModelIndex index = rowOf(path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        view->setCurrentIndex(proxy->mapFromSource(index));
        // The handling may hop to the worker, so the table is not up to date until it has settled.
        settle();
    }

    // Reads through the proxy and so gives the order the user sees; an invalid parent stands for
    // the top level.
    QStringList shownChildren(const QModelIndex &proxy_parent = {}) const {
        QStringList names;
        for (int r = 0; r < proxy->rowCount(proxy_parent); ++r)
            names.append(proxy->index(r, 0, proxy_parent).data().toString());
        return names;
    }

    // Reads the table model's own rows, without a sorting proxy in between.
    QStringList tableNames() const {
        QStringList names;
        for (int r = 0; r < table->rowCount(); ++r)
            names.append(table->entryAt(r).name);
        return names;
    }

    // The members are declared so that each comes after what it points to: on destruction the
    // testers go first, then the view, the proxy, the models, the host and last the folder.
    QTemporaryDir dir;
    KsFakeHost host;
    std::unique_ptr<KsScmTableModel> table;
    std::unique_ptr<KsScmTreeModel> model;
    std::unique_ptr<KsScmTreeSortFilter> proxy;
    std::unique_ptr<KsScmTreeView> view;
    std::unique_ptr<QAbstractItemModelTester> model_tester;
    std::unique_ptr<QAbstractItemModelTester> proxy_tester;
    // What the host will hand out for each name. Replacing an entry makes the next addProject with
    // that name yield another project object.
    std::map<QString, std::shared_ptr<KsFakeProject>> next_projects;
    // Kept so that a test can add the same record again or look up its row.
    std::map<QString, std::shared_ptr<Project>> records;
    // Raised when a handler begins, while selections_done is raised after its co_await. Equal
    // counts mean that no handling is pending.
    int selections_started = 0;
    int selections_done = 0;
    // Waits until every selection change started so far has been handled.
    void settle() {
        // Returns at once when nothing is pending, so it can be called after a step that may or
        // may not have changed the selection.
        ASSERT_TRUE(ksTestWaitFor([&] { return selections_done == selections_started; }));
    }
};

// The sort direction is the reverse of what its name suggests: descending puts Alpha on top, and
// ascending, after a click on the header, puts gamma there.
TEST_F(TreeFixture, ProjectsAndFoldersShowInCaseBlindOrder) {
    addProject("beta", files({"b/f", "A/f", "c/f"}));
    addProject("Alpha", {});
    addProject("gamma", {});
    EXPECT_EQ(model->getFirstProjectName(), S("beta"));  // the first added
    proxy->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(shownChildren(), (QStringList{S("Alpha"), S("beta"), S("gamma")}));
    EXPECT_EQ(shownChildren(proxy->index(1, 0)), (QStringList{S("A"), S("b"), S("c")}));
    proxy->sort(0, Qt::AscendingOrder);  // a click on the header
    EXPECT_EQ(shownChildren(), (QStringList{S("gamma"), S("beta"), S("Alpha")}));
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), S("Project"));
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(TreeFixture, OnlyAnotherProjectIsRescanned) {
    auto p = addProject("p", files({"src/a.c", "doc/x"}));
    auto q = addProject("q", files({"q.txt"}));

    selectRow(S("p"));  // first selection: the start-up refresh scans
    EXPECT_EQ(p->update_count, 0);
    EXPECT_EQ(table->selectedScmProjectTreeNode(), p->tree());

    // A folder of the project already selected only changes what the table shows; no scan is made.
    selectRow(S("p/src"));
    EXPECT_EQ(p->update_count, 0);
    EXPECT_EQ(tableNames(), QStringList{S("a.c")});

    selectRow(S("q"));
    EXPECT_EQ(q->update_count, 1);
    EXPECT_EQ(table->selectedScmProjectTreeNode(), q->tree());  // the new scan's root
    EXPECT_EQ(tableNames(), QStringList{S("q.txt")});
    ASSERT_FALSE(host.status_actions.empty());
    // The first action in the list is about q, so the two selections in p reported none. The last
    // one is empty, which takes the message away when the scan is over.
    EXPECT_EQ(host.status_actions.front(), S("Update status of q"));
    EXPECT_EQ(host.status_actions.back(), std::nullopt);

    selectRow(S("p/doc"));
    // Going back to p counts as a change of project, although p was selected and scanned before.
    EXPECT_EQ(p->update_count, 1);
    EXPECT_EQ(table->selectedScmProjectTreeNode()->relativePath(), S("doc"));

    // An empty selection keeps the table; nothing is selected any more.
    view->clearSelection();
    EXPECT_EQ(model->selectedScmProjectTreeNode(), nullptr);
    EXPECT_EQ(table->selectedScmProjectTreeNode()->relativePath(), S("doc"));
}

TEST_F(TreeFixture, RefreshMergesTheNewScanIntoTheRows) {
    auto p = addProject("p", files({"src/a.c", "src/deep/b.c", "doc/x"}));
    proxy->sort(0, Qt::DescendingOrder);
    selectRow(S("p/src"));
    // The item's address is kept to show later that the row was reused and not removed and added
    // again.
    QStandardItem *src_row = model->itemFromIndex(rowOf(S("p/src")));
    view->expand(proxy->mapFromSource(rowOf(S("p/src"))));

    // Compared with the first scan, doc goes, Aaa and new arrive, and src stays with one more file
    // below it.
    p->setScript(files({"src/a.c", "src/deep/b.c", "src/deep/c.c", "new/y", "Aaa/z"}));
    KsScmTreeModel *m = model.get();
    ASSERT_TRUE(ksTestRunRoutine([m] { return m->refreshTree_Bg(); }));
    EXPECT_EQ(p->update_count, 1);
    // The refresh passes on the selected folder, not the project's root.
    EXPECT_EQ(p->update_folders.last(), S("src"));

    EXPECT_EQ(model->itemFromIndex(rowOf(S("p/src"))), src_row);  // kept, with its state
    EXPECT_TRUE(view->isExpanded(proxy->mapFromSource(rowOf(S("p/src")))));
    EXPECT_FALSE(rowOf(S("p/doc")).isValid());
    proxy->sort(0, Qt::DescendingOrder);  // the main window sorts again after a refresh
    EXPECT_EQ(shownChildren(proxy->mapFromSource(rowOf(S("p")))), (QStringList{S("Aaa"), S("new"), S("src")}));
    // The table must hold the node of the new tree; the old src node belongs to the scan that was
    // replaced.
    EXPECT_EQ(table->selectedScmProjectTreeNode(), p->tree()->getFolder(S("src")));
    EXPECT_EQ(tableNames(), QStringList{S("a.c")});
}

// A folder of many files is listed, sorted and joined on the worker, for a
// click and for a refresh alike; the table still shows what is on disk.
TEST_F(TreeFixture, TheTableRowsOfAFolderAreBuiltOnTheWorker) {
    auto p = addProject("p", files({"src/a.c", "doc/x"}));
    // addProject made only the folder of p, so src needs to exist before a file can be put into
    // it.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(S("p/src"))));
    QFile extra(dir.filePath(S("p/src/extra.txt")));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    QStringList listed_on_gui, listed_elsewhere;
    // Notes the thread that asks for a listing and then does the real listing. The lists are
    // filled from the worker and read only after each run has ended.
    table->setFolderLister([&](const QString &folder) {
        (QThread::currentThread() == QCoreApplication::instance()->thread() ? listed_on_gui : listed_elsewhere)
            .append(folder);
        return KsScmTableModel::listFolder(folder);
    });
    selectRow(S("p"));
    selectRow(S("p/src"));
    // The file a.c comes from the scan alone and extra.txt from the disk alone, so seeing both
    // proves that the two sources were joined.
    EXPECT_EQ(tableNames(), (QStringList{S("a.c"), S("extra.txt")}));
    KsScmTreeModel *m = model.get();
    ASSERT_TRUE(ksTestRunRoutine([m] { return m->refreshTree_Bg(); }));
    EXPECT_EQ(p->update_count, 1);
    EXPECT_EQ(tableNames(), (QStringList{S("a.c"), S("extra.txt")}));
    EXPECT_EQ(listed_on_gui, QStringList{});
    EXPECT_TRUE(listed_elsewhere.contains(dir.filePath(S("p/src")))) << listed_elsewhere.join(u' ').toStdString();
}

// Clicks made while a rescan holds the worker run their worker steps after
// it: the table ends on the last click's folder as the rescan found it, or
// on the nearest folder above it that the rescan still has.
TEST_F(TreeFixture, ClicksDuringAHeldRescanShowTheRescansScan) {
    struct Case {
        const char *name;
        QStringList clicks;
        const char *shown;
        QStringList names;
    } cases[] = {
        {"a click shows the new states and files", {S("p/src")}, "src", {S("a.c"), S("b.c")}},
        {"two clicks end on the second", {S("p/src"), S("p/doc")}, "doc", {S("x"), S("y")}},
        {"a folder the rescan removed", {S("p/old/deep")}, "old", {S("o")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the first round there is no p yet; deleting an unknown name changes nothing.
        model->delProject(S("p"));
        // Removing the row can change the selection and start a handler, which must end before the
        // next project is added.
        settle();
        auto p = addProject("p", files({"src/a.c", "doc/x", "old/o", "old/deep/z"}));
        selectRow(S("p"));
        // The project is selected before the rescan, so the later clicks stay within it and start
        // no scans of their own.
        selectRow(S("p/doc"));
        p->update_count = 0;
        // The state M exists only in the new scan, so finding it in the table shows that the table
        // does not use the old one.
        KsFakeFile changed = file(S("src/a.c"));
        changed.unstaged = S("M");
        p->setScript({changed, file(S("src/b.c")), file(S("doc/x")), file(S("doc/y")), file(S("old/o"))});
        auto gate = std::make_shared<ks_test::Gate>();
        // Atomic because the worker sets it while the GUI thread waits for it.
        auto held = std::make_shared<std::atomic<bool>>(false);
        // Reports that the scan has begun and then blocks the worker until the gate opens, so the
        // clicks surely fall in the middle of the rescan.
        p->on_update = [gate, held](const QString &) {
            *held = true;
            gate->wait();
        };
        KsScmTreeModel *m = model.get();
        // Comes back without waiting for the end. The value behind the pointer is 0 while the
        // routine runs and 1 once it has succeeded.
        const auto refreshed = ksTestStartRoutine([m] { return m->refreshTree_Bg(); });
        // Without this wait a click could queue its worker step ahead of the rescan and the case
        // would test something else.
        ASSERT_TRUE(ksTestWaitFor([&] { return held->load(); }));
        for (const QString &click : c.clicks) {
            const int started = selections_started;
            view->setCurrentIndex(proxy->mapFromSource(rowOf(click)));
            // Its first step has queued its worker step behind the rescan.
            ASSERT_TRUE(ksTestWaitFor([&] { return selections_started > started; }));
        }
        gate->open();
        ASSERT_TRUE(ksTestWaitFor([&] { return *refreshed != 0; }));
        EXPECT_EQ(*refreshed, 1);
        settle();
        // Takes the hook away so that no later scan of this project runs it.
        p->on_update = nullptr;

        EXPECT_EQ(p->update_count, 1);
        ASSERT_TRUE(table->selectedScmProjectTreeNode());
        EXPECT_EQ(table->selectedScmProjectTreeNode()->relativePath(), S(c.shown));
        // Compares the node itself: a node of the old scan with the same path would not pass.
        EXPECT_EQ(table->selectedScmProjectTreeNode(), p->tree()->getFolder(S(c.shown)));  // the rescan's node
        EXPECT_EQ(tableNames(), c.names);
        if (S(c.shown) == S("src")) {
            EXPECT_EQ(table->entryAt(0).statusAsString(), S("M"));
        }
    }
}

// A rescan without the selected folder leaves the nearest folder above it
// selected, as the new scan has it: never a sibling the user did not choose,
// and not nothing when a folder further up went.
TEST_F(TreeFixture, AFolderThatGoesLeavesTheFolderAboveItSelected) {
    // In the second case both deep and its parent b are gone, so the search goes up two levels to
    // lib. In the third lib itself is gone and the project's own row is left, where the table
    // lists just "top", the one file directly in the project.
    struct Case {
        const char *name;
        const char *selected;
        std::vector<KsFakeFile> after;
        const char *folder;  // the folder selected afterwards, "" for the project
        QStringList names;
    } cases[] = {
        {"a folder between two others", "p/lib/b", files({"lib/a/x", "lib/c/x", "lib/l"}), "lib", {S("l")}},
        {"below the folder that went", "p/lib/b/deep", files({"lib/a/x", "lib/c/x", "lib/l"}), "lib", {S("l")}},
        {"a top folder", "p/lib", files({"doc/x", "src/x", "top"}), "", {S("top")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->delProject(S("p"));
        settle();
        auto p = addProject("p", files({"lib/a/x", "lib/b/x", "lib/b/deep/y", "lib/c/x", "lib/l", "doc/x", "src/x",
                                        "top"}));
        selectRow(S("p"));
        selectRow(S(c.selected));
        p->setScript(c.after);
        KsScmTreeModel *m = model.get();
        ASSERT_TRUE(ksTestRunRoutine([m] { return m->refreshTree_Bg(); }));
        // Removing the selected row makes the view choose a row itself, which starts handlers; the
        // result is read only after they have ended.
        settle();

        const QString folder = S(c.folder);
        const QModelIndex row = rowOf(folder.isEmpty() ? S("p") : S("p/") + folder);
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(proxy->mapToSource(view->currentIndex()), row);
        // Checks the selection as well as the current row, because the two can differ: exactly one
        // row may be selected.
        EXPECT_EQ(view->selectionModel()->selectedIndexes(), QModelIndexList{proxy->mapFromSource(row)});
        const ScmProjectTreeNodePtr scanned = folder.isEmpty() ? p->tree() : p->tree()->getFolder(folder);
        EXPECT_EQ(model->selectedScmProjectTreeNode(), scanned);
        EXPECT_EQ(table->selectedScmProjectTreeNode(), scanned);
        EXPECT_EQ(tableNames(), c.names);
    }
}

// The settings and the delete commands remove the selected row first; with
// no neighbour to take the selection it becomes empty. The project shown
// afterwards must still be scanned.
TEST_F(TreeFixture, ProjectShownAfterSettingsIsRescanned) {
    auto p = addProject("p", files({"src/a.c"}));
    selectRow(S("p"));

    // Settings accepted: the row goes, the record comes back as a new object.
    auto p2 = KsFakeProject::create(S("p"), p->projectPath(), S("git"), records[S("p")]);
    p2->setScript(files({"src/a.c", "lib/l.c"}));
    // Replaced before the row is added again, since that is when the host is asked for the
    // project.
    next_projects[S("p")] = p2;
    model->delProject(S("p"));
    settle();
    EXPECT_EQ(model->selectedScmProjectTreeNode(), nullptr);
    model->addProject(records[S("p")]);
    EXPECT_FALSE(rowOf(S("p/lib")).isValid());  // not scanned yet
    selectRow(S("p"));
    // The name is the same as before, yet p2 must be scanned: the emptied selection has made the
    // model forget that p was the last project.
    EXPECT_EQ(p2->update_count, 1);
    EXPECT_TRUE(rowOf(S("p/lib")).isValid());
    EXPECT_EQ(table->selectedScmProjectTreeNode(), p2->tree());
    EXPECT_EQ(p->update_count, 0);
}

TEST_F(TreeFixture, ProjectShownAfterDeleteIsRescanned) {
    addProject("p", files({"src/a.c"}));
    auto q = addProject("q", files({"q.txt"}));
    selectRow(S("p"));
    model->delProject(S("p"));
    settle();
    ASSERT_EQ(model->getFirstProjectName(), S("q"));
    view->setCurrentIndex(proxy->mapFromSource(model->getFirstProjectIndex()));
    settle();
    // Exactly one scan, whether the view had already moved to q when p's row went or moved there
    // only with the call above.
    EXPECT_EQ(q->update_count, 1);
    EXPECT_EQ(tableNames(), QStringList{S("q.txt")});
}

TEST_F(TreeFixture, PlaceholdersForAGoneFolderAndAMissingBackend) {
    // Folder gone: the host gives no project.
    auto gone = std::make_shared<Project>(S("gone"), S("git"), dir.filePath(S("no-such-folder")));
    model->addProject(gone);
    // Backend missing: the folder exists, no backend makes the project.
    QDir().mkpath(dir.filePath(S("hgproj")));
    // The temporary file object creates an empty readme and closes it at the end of the statement.
    QFile(dir.filePath(S("hgproj/readme"))).open(QIODevice::WriteOnly);
    auto missing = std::make_shared<Project>(S("hgproj"), S("hg"), dir.filePath(S("hgproj")));
    // The host gives null for both records, as neither name is registered. What differs is only
    // whether the folder is on disk.
    model->addProject(missing);

    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->item(0)->rowCount(), 0);
    auto placeholder =
        std::dynamic_pointer_cast<ScmProjectPlaceholder>(model->all_scm_projects.at(S("hgproj")).project);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->scmType(), S("hg"));
    EXPECT_EQ(placeholder->getAllBranchNames(), QStringList{S("-unknown-")});
    // The placeholder knows no file states, not even for a file that is in its folder.
    EXPECT_FALSE(placeholder->hasFileState(S("readme")));

    selectRow(S("gone"));
    EXPECT_EQ(table->rowCount(), 0);
    selectRow(S("hgproj"));  // another project: its rescan does nothing
    // The row comes from listing the folder on disk, so the user still sees the files, though
    // without a status and not as controlled ones.
    EXPECT_EQ(tableNames(), QStringList{S("readme")});
    EXPECT_EQ(table->entryAt(0).statusAsString(), QString());
    EXPECT_FALSE(table->entryAt(0).isControlled());
    EXPECT_EQ(model->item(1)->rowCount(), 0);
}

TEST_F(TreeFixture, FindingRows) {
    auto p = addProject("p", files({"src/a.c"}));
    const QString path = p->projectPath();
    EXPECT_EQ(model->indexFromFavorite(path, S(".")), rowOf(S("p")));
    EXPECT_EQ(model->indexFromFavorite(path, S("src")), rowOf(S("p/src")));
    // A folder that is not in the tree gives an invalid index, not the nearest folder above it.
    EXPECT_FALSE(model->indexFromFavorite(path, S("gone/deeper")).isValid());
    // The project is looked up by its path, so a path that no project has finds nothing, even with
    // ".".
    EXPECT_FALSE(model->indexFromFavorite(dir.filePath(S("other")), S(".")).isValid());
    EXPECT_EQ(model->indexFromFavorite(LastPosition(path, S("src"))), rowOf(S("p/src")));
    EXPECT_EQ(model->indexFromProject(*records[S("p")]), rowOf(S("p")));

    // An unknown name is ignored and leaves the rows alone.
    model->delProject(S("nope"));
    EXPECT_EQ(model->rowCount(), 1);
    model->delProject(S("p"));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(model->getFirstProjectIndex().isValid());
    // With no projects left the name is absent, not an empty text, and the index is invalid.
    EXPECT_EQ(model->getFirstProjectName(), std::nullopt);
}

}  // namespace
