/*
 * Checks the table model that lists files with their states, together with the proxy that sorts
 * and filters it. A test scripts the fake project's next scan, gives the resulting tree node to
 * the model and compares rows, cells and signals with what the script implies. A scan alone leaves
 * the rows as they are; they follow when the model gets the node, through setScmProjectTreeNode or
 * through refreshTable, which merges. In a folder view, rows come from the scripted scan, from the
 * temporary folder on disk, or from both. The ordering tests take a fresh model and proxy, or a
 * plain comparison sort, as their reference.
 */
#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_table_sortfilter.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_colour_contrast.h"

#include "tests/support/ks_fake_backend.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>

namespace {

using Col = KsScmTableModel::Column;

using ks_test::L;

// Empty texts in both columns mean an unchanged file. can_commit follows from the texts: set when
// either one is filled, which later decides whether the file starts out as included.
KsFakeFile controlled(const char *path, const char *unstaged = "", const char *staged = "") {
    KsFakeFile f;
    f.path = QString::fromUtf8(path);
    f.unstaged = QString::fromUtf8(unstaged);
    f.staged = QString::fromUtf8(staged);
    f.can_commit = !f.unstaged.isEmpty() || !f.staged.isEmpty();
    return f;
}

// For names built at run time. The path is passed on empty and set afterwards, so can_commit still
// follows from the state as in the other overload.
KsFakeFile controlled(const QString &path, const char *unstaged = "") {
    KsFakeFile f = controlled("", unstaged);
    f.path = path;
    return f;
}

// Clears the controlled flag as well as setting its opposite, since the two are separate fields,
// and gives the question mark the status column shows for such a file.
KsFakeFile uncontrolled(const char *path) {
    KsFakeFile f;
    f.path = QString::fromUtf8(path);
    f.controlled = false;
    f.uncontrolled = true;
    f.unstaged = QStringLiteral("?");
    return f;
}

// Carries no state text in either column; the flag alone tells it from an unchanged file, and the
// proxy hides it until setShowIgnoredFiles is turned on.
KsFakeFile ignored(const char *path) {
    KsFakeFile f;
    f.path = QString::fromUtf8(path);
    f.controlled = false;
    f.ignored = true;
    return f;
}

// Makes missing parent folders first, so a nested path such as old/f works. A failed open ends
// this helper and marks the test failed, but the caller runs on.
void touch(const QString &path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x\n");
}

// A project in a temporary folder, a table model and its proxy, both under
// the model tester, and a record of what the model announced, read at the
// moment of the announcement.
class TableFixture : public ::testing::Test {
protected:
    // The proxy is connected and sorted before any row exists, so the first fill already passes
    // through it. The recorders are connected last and read the model inside the signal, which
    // catches a signal sent at a moment when the rows do not match it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        project = KsFakeProject::create(QStringLiteral("proj"), dir.path());
        // A file whose state did not change keeps its state object over a rescan. The model tells
        // changed rows by their objects, so with this off every row that has a state counts as
        // changed.
        project->keep_unchanged_states = true;
        model = std::make_unique<KsScmTableModel>(nullptr);
        proxy = std::make_unique<KsScmTableSortFilter>(nullptr);
        proxy->setSourceModel(model.get());
        proxy->setDynamicSortFilter(true);
        proxy->sort(Col::col_name);
        // The testers check the rules of the item model interface whenever a model signals, and in
        // fatal mode a breach ends the run at that point instead of adding a failure.
        model_tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        proxy_tester = std::make_unique<QAbstractItemModelTester>(
            proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QObject::connect(model.get(), &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex &, int first, int last) {
                             for (int r = first; r <= last; ++r)
                                 announced_inserts.append(model->entryAt(r).name);
                             ++insert_signals;
                         });
        // Listens to the signal sent before the removal, because afterwards the rows from first to
        // last are gone or belong to other files and entryAt could not name them.
        QObject::connect(model.get(), &QAbstractItemModel::rowsAboutToBeRemoved,
                         [this](const QModelIndex &, int first, int last) {
                             for (int r = first; r <= last; ++r)
                                 announced_removals.append(model->entryAt(r).name);
                             ++remove_signals;
                         });
        // Notes name and status together, as in b=M. A signal sent before the new state is in
        // place would show the old status here.
        QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex &top, const QModelIndex &bottom) {
                             for (int r = top.row(); r <= bottom.row(); ++r)
                                 announced_changes.append(model->entryAt(r).name + u'=' +
                                                          model->index(r, Col::col_status).data().toString());
                             ++change_signals;
                         });
        QObject::connect(model.get(), &QAbstractItemModel::modelReset, [this] { ++resets; });
    }

    // Updates the project only. The model is left alone, so a test can set up the new state first
    // and then watch a single refresh.
    void scan(std::vector<KsFakeFile> files, QStringList folders = {}) {
        project->setScript(std::move(files), std::move(folders));
        project->updateState(QStringLiteral("."));
    }
    // Asks the project for its tree on each call, so after a scan it gives the nodes of that scan
    // and not ones held from before. A path such as a/b is followed one folder at a time; a dot is
    // the root.
    ScmProjectTreeNodePtr node(const QString &relative = QStringLiteral(".")) const {
        ScmProjectTreeNodePtr n = project->tree();
        if (relative == u".")
            return n;
        for (const QString &part : relative.split(u'/'))
            n = n->getFolder(part);
        return n;
    }
    // Called after the first fill, so that the reset and the insertions of setting up do not count
    // towards the step being checked.
    void clearRecords() {
        announced_inserts.clear();
        announced_removals.clear();
        announced_changes.clear();
        insert_signals = remove_signals = change_signals = resets = 0;
    }
    // Entry names in source row order, including rows the proxy hides. These are the plain names:
    // a folder reads sub here, without the separator its name cell shows.
    QStringList modelNames() const {
        QStringList names;
        for (int r = 0; r < model->rowCount(); ++r)
            names.append(model->entryAt(r).name);
        return names;
    }
    // Display texts in the proxy's order, so a link appears as link@ and hidden rows are missing.
    QStringList shownNames() const {
        QStringList names;
        for (int r = 0; r < proxy->rowCount(); ++r)
            names.append(proxy->index(r, Col::col_name).data().toString());
        return names;
    }
    // Looks the row up by its plain entry name, so a link is found as link and not as link@. The
    // call is not neutral: showing a date makes the model read the file's time, and some tests
    // call it for that effect. A missing row gives a text of its own, since an empty result is a
    // valid cell.
    QString cell(const char *name_text, int column) const {
        const QString name = QString::fromUtf8(name_text);
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->entryAt(r).name == name)
                return model->index(r, column).data().toString();
        return QStringLiteral("<no row>");
    }

    // Members are destroyed from the bottom up: the testers go before the proxy and the model they
    // watch, the proxy before its source model, and the folder last. Keep that order when adding
    // members.
    QTemporaryDir dir;
    std::shared_ptr<KsFakeProject> project;
    std::unique_ptr<KsScmTableModel> model;
    std::unique_ptr<KsScmTableSortFilter> proxy;
    std::unique_ptr<QAbstractItemModelTester> model_tester;
    std::unique_ptr<QAbstractItemModelTester> proxy_tester;
    QStringList announced_inserts, announced_removals, announced_changes;
    int insert_signals = 0, remove_signals = 0, change_signals = 0, resets = 0;
};

struct MergeCase {
    const char *label;
    std::vector<KsFakeFile> before;
    std::vector<KsFakeFile> after;
    bool new_state_objects;  // the rescan makes a new object for every state
    // The three lists hold names in the order of announcement, taken from the source model. Rows
    // hidden by the proxy are therefore included here and missing from shown_after.
    QStringList inserts;
    QStringList removals;
    QStringList changes;  // name=status as read when announced
    QStringList shown_after;
};

// GoogleTest finds this by the argument's type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.label; }

class TableMerge : public TableFixture, public ::testing::WithParamInterface<MergeCase> {};

// The first scan fills the model by a reset, which clearRecords wipes from the counts. The second
// is handed over by refreshTable with a node of the same project and path, so it has to arrive as
// a merge with no reset at all.
TEST_P(TableMerge, AnnouncesExactlyTheDifference) {
    const MergeCase &c = GetParam();
    scan(c.before);
    model->setScmProjectTreeNode(node());
    clearRecords();

    // Switched between the two scans, because it acts on the scan that follows: the first scan has
    // no earlier states to keep.
    project->keep_unchanged_states = !c.new_state_objects;
    scan(c.after);
    model->refreshTable(node());

    EXPECT_EQ(resets, 0) << c.label;
    EXPECT_EQ(announced_inserts, c.inserts) << c.label;
    EXPECT_EQ(announced_removals, c.removals) << c.label;
    EXPECT_EQ(announced_changes, c.changes) << c.label;
    // The source rows must be the new files sorted by name, whatever order the script gave them
    // in. The temporary folder is empty in these cases, so the listing adds nothing.
    QStringList expected;
    for (const auto &f : c.after)
        expected.append(f.path);
    expected.sort();
    EXPECT_EQ(modelNames(), expected) << c.label;
    EXPECT_EQ(shownNames(), c.shown_after) << c.label;
}

// An example is the case with both ends: from b, c, d to a, c, e, f only c stays, so a, e and f
// are announced as inserted and b and d as removed. With new state objects a and c are announced
// too, with their empty status, because the model goes by the object and not by its text. The
// ignored b.o enters the model and is announced there, while the proxy leaves it out.
INSTANTIATE_TEST_SUITE_P(Cases, TableMerge,
                         ::testing::Values(MergeCase{"new file",
                                                     {controlled("a"), controlled("c")},
                                                     {controlled("a"), controlled("b", "M"), controlled("c")},
                                                     false,
                                                     L({"b"}),
                                                     L({}),
                                                     L({}),
                                                     L({"a", "b", "c"})},
                                           MergeCase{"removed file",
                                                     {controlled("a"), controlled("b"), controlled("c")},
                                                     {controlled("a"), controlled("c")},
                                                     false,
                                                     L({}),
                                                     L({"b"}),
                                                     L({}),
                                                     L({"a", "c"})},
                                           MergeCase{"changed state, new state object",
                                                     {controlled("a"), controlled("b"), controlled("c")},
                                                     {controlled("a"), controlled("b", "M"), controlled("c")},
                                                     false,
                                                     L({}),
                                                     L({}),
                                                     L({"b=M"}),
                                                     L({"a", "b", "c"})},
                                           MergeCase{"unchanged, same state objects",
                                                     {controlled("a"), controlled("b", "M")},
                                                     {controlled("a"), controlled("b", "M")},
                                                     false,
                                                     L({}),
                                                     L({}),
                                                     L({}),
                                                     L({"a", "b"})},
                                           MergeCase{"rescan gives every row a new state object",
                                                     {controlled("a"), controlled("b", "M"), controlled("c")},
                                                     {controlled("a"), controlled("b", "A"), controlled("c")},
                                                     true,
                                                     L({}),
                                                     L({}),
                                                     L({"a=", "b=A", "c="}),
                                                     L({"a", "b", "c"})},
                                           MergeCase{
                                               "insert and remove at both ends",
                                               {controlled("b"), controlled("c"), controlled("d")},
                                               {controlled("a"), controlled("c"), controlled("e"), controlled("f")},
                                               false,
                                               L({"a", "e", "f"}),
                                               L({"b", "d"}),
                                               L({}),
                                               L({"a", "c", "e", "f"})},
                                           MergeCase{"ignored file hidden by the filter",
                                                     {controlled("a")},
                                                     {controlled("a"), ignored("b.o")},
                                                     false,
                                                     L({"b.o"}),
                                                     L({}),
                                                     L({}),
                                                     L({"a"})},
                                           MergeCase{"everything replaced",
                                                     {controlled("a"), controlled("b")},
                                                     {uncontrolled("x"), controlled("y", "", "A")},
                                                     false,
                                                     L({"x", "y"}),
                                                     L({"a", "b"}),
                                                     L({}),
                                                     L({"x", "y"})}),
                         [](const auto &info) { return ks_test::caseName(info.param.label); });

TEST_F(TableFixture, RenamedFolderOnDiskMergesAndAnotherFolderResets) {
    QDir(dir.path()).mkpath(QStringLiteral("old"));
    touch(dir.filePath(QStringLiteral("old/f")));
    scan({controlled("old/f"), controlled("top")});
    model->setScmProjectTreeNode(node());
    EXPECT_EQ(resets, 1);
    // old is a row because the folder view shows direct children only: the file old/f is
    // represented by its folder, and top stands beside it although it is not on disk.
    EXPECT_EQ(modelNames(), L({"old", "top"}));
    EXPECT_EQ(shownNames(), L({"top"}));  // folders never show

    // The folder shown in a second table: renaming it gives a node of
    // another path, so that table starts afresh.
    KsScmTableModel folder_model(nullptr);
    QAbstractItemModelTester folder_tester(&folder_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    folder_model.setScmProjectTreeNode(node(QStringLiteral("old")));
    // Attached after the first node was set, so the count further down covers the later change of
    // node and nothing else.
    QSignalSpy folder_resets(&folder_model, &QAbstractItemModel::modelReset);

    // The disk is renamed before the rescan, so the listing and the scan agree. Otherwise the
    // listing would still bring a row for old.
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("old"), QStringLiteral("new")));
    clearRecords();
    scan({controlled("new/f"), controlled("top")});
    // The root node is new but has the same project and path, so the folder's new name comes in as
    // one insertion and one removal.
    model->refreshTable(node());
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(announced_inserts, L({"new"}));
    EXPECT_EQ(announced_removals, L({"old"}));
    EXPECT_EQ(shownNames(), L({"top"}));

    folder_model.setScmProjectTreeNode(node(QStringLiteral("new")));
    EXPECT_EQ(folder_resets.count(), 1);
    EXPECT_EQ(folder_model.rowCount(), 1);
    EXPECT_EQ(folder_model.entryAt(0).name, QStringLiteral("f"));
}

TEST_F(TableFixture, AnotherProjectResetsAndClearsSelectionRows) {
    scan({controlled("a")});
    model->setScmProjectTreeNode(node());
    // Both projects sit on the same folder, so the path cannot tell their nodes apart. The model
    // has to notice the other project and reset instead of merging z against a.
    auto other = KsFakeProject::create(QStringLiteral("other"), dir.path());
    other->setScript({controlled("z")});
    other->updateState(QStringLiteral("."));
    clearRecords();
    model->setScmProjectTreeNode(other->tree());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(modelNames(), L({"z"}));
    EXPECT_EQ(model->selectedScmProjectTreeNode(), other->tree());
}

TEST_F(TableFixture, RefreshOfTwentyThousandRowsIsOneRangePerRun) {
    std::vector<KsFakeFile> files;
    // The numbers are padded to five digits, from f00000 to f19999, so that the order by text is
    // also the order by number and the runs below can be counted.
    for (int i = 0; i < 20000; ++i)
        files.push_back(controlled(QStringLiteral("f%1").arg(i, 5, 10, QChar(u'0'))));
    scan(files);
    model->setScmProjectTreeNode(node());
    clearRecords();

    // A rescan: new state objects everywhere, one file added in the middle
    // and one removed near the end.
    files.insert(files.begin() + 10000, controlled(QStringLiteral("f10000a"), "A"));
    // The insertion has moved everything behind it up by one, so index 15001 holds f15000. One
    // file more and one fewer leave 20000 rows.
    files.erase(files.begin() + 15001);
    project->keep_unchanged_states = false;
    scan(files);
    model->refreshTable(node());

    EXPECT_EQ(insert_signals, 1);
    EXPECT_EQ(remove_signals, 1);
    // The three runs are f00000 to f10000, f10001 to f14999 and f15001 to f19999. The inserted row
    // and the removed one divide them, and neither belongs to a changed run. A signal for each row
    // would give thousands here.
    EXPECT_EQ(change_signals, 3);  // before the insertion, between, after the removal
    EXPECT_EQ(model->rowCount(), 20000);
    EXPECT_EQ(proxy->rowCount(), 20000);
}

// Every refresh lists the folder anew: a listed file marks its row changed
// only when its kind changed, or a time that was shown or sorted by.
TEST_F(TableFixture, NewListingMarksRowsByWhatWasRead) {
    for (const char *name : {"shown", "unread", "same"})
        touch(dir.filePath(QString::fromUtf8(name)));
    project->keep_unchanged_states = true;
    scan({controlled("shown"), controlled("unread"), controlled("same")});
    model->setScmProjectTreeNode(node());
    // Showing the date makes the model read the time of these two files. The third, unread, is
    // left out on purpose, so its row holds no time that could become outdated.
    cell("shown", Col::col_date);
    cell("same", Col::col_date);
    // Three days back is a difference that shows in the date text, which goes down to whole
    // seconds.
    const QDateTime earlier = QDateTime::currentDateTime().addDays(-3);
    for (const char *name : {"shown", "unread"}) {
        // Setting a file time needs an open file, and opening it for reading and writing leaves
        // the contents as they are.
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(earlier, QFileDevice::FileModificationTime));
    }
    clearRecords();
    // There is no scan before this refresh, so the state objects are the same and the folder
    // listing is the one thing that can differ.
    model->refreshTable(node());
    // same had its time read, but the time did not change; unread has a new time that nobody had
    // seen. Only shown meets both conditions, and its status text is empty.
    EXPECT_EQ(announced_changes, L({"shown="}));
    EXPECT_EQ(cell("shown", Col::col_date), earlier.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

TEST_F(TableFixture, DiskAndBackendRowsEdgeCases) {
    touch(dir.filePath(QStringLiteral("listed-only")));
    touch(dir.filePath(QStringLiteral("tracked")));
    QDir(dir.path()).mkpath(QStringLiteral("sub"));
    // The link points to a file that exists and is not part of the scan, so its row comes from the
    // listing alone.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("tracked")), dir.filePath(QStringLiteral("link"))));
    scan({controlled("tracked", "M"), controlled("deleted-on-disk", "D")});
    model->setScmProjectTreeNode(node());

    // The rows are the union of disk and scan: tracked is in both and appears once,
    // deleted-on-disk is in the scan only, and the other three are on the disk only.
    EXPECT_EQ(modelNames(), L({"deleted-on-disk", "link", "listed-only", "sub", "tracked"}));
    // Backend-only file: no date, a file, coloured by its state.
    EXPECT_EQ(cell("deleted-on-disk", Col::col_date), QStringLiteral("-"));
    EXPECT_EQ(cell("deleted-on-disk", Col::col_type), QStringLiteral("File"));
    // Listed file without a state: empty status columns, green.
    EXPECT_EQ(cell("listed-only", Col::col_status), QString());
    EXPECT_EQ(cell("listed-only", Col::col_staged), QString());
    EXPECT_NE(cell("listed-only", Col::col_date), QStringLiteral("-"));
    EXPECT_EQ(cell("link", Col::col_name), QStringLiteral("link@"));
    EXPECT_EQ(cell("sub", Col::col_name), QStringLiteral("sub") + QDir::separator());
    EXPECT_EQ(cell("sub", Col::col_type), QStringLiteral("Dir"));

    // No switch hides a row without a state; folders never show.
    proxy->setShowUncontrolledFiles(false);
    proxy->setShowControlledAndNotChangedFiles(false);
    proxy->setShowControlledAndChangedFiles(false);
    // The third switch takes out tracked and deleted-on-disk, which are both changed files. What
    // is left came from the listing without a state.
    EXPECT_EQ(shownNames(), L({"link@", "listed-only"}));

    // A file that vanishes between the listing and the showing of its date.
    touch(dir.filePath(QStringLiteral("late")));
    // Without an argument the model lists the folder of its present node again. The row for late
    // then exists with its time still unread, so the date cell has to look at a file that is
    // already gone.
    model->refreshTable();
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("late"))));
    EXPECT_EQ(cell("late", Col::col_date), QStringLiteral("-"));

    // A folder that no longer exists still shows what the backend names.
    QDir(dir.path()).removeRecursively();
    model->refreshTable();
    // The rows that came from the listing alone go away with the folder; the two named by the scan
    // stay, and tracked now lacks a date like deleted-on-disk.
    EXPECT_EQ(modelNames(), L({"deleted-on-disk", "tracked"}));
    EXPECT_EQ(cell("tracked", Col::col_date), QStringLiteral("-"));
}

TEST_F(TableFixture, ForegroundByState) {
    KsFakeFile blank = uncontrolled("blank");
    // Leaves a file that is flagged as uncontrolled but has no status text. It gets the green of a
    // file without a state, not the blue of new.
    blank.unstaged.clear();
    scan({controlled("staged", "", "A"), controlled("changed", "M"), uncontrolled("new"), blank, controlled("clean")});
    // Created on disk but left out of the scan, so this row has no state at all.
    touch(dir.filePath(QStringLiteral("unknown")));
    model->setScmProjectTreeNode(node());
    // The light colours where they read on both row shades; magenta does
    // not on white and is darkened just enough, keeping its hue.
    struct Expect {
        const char *name;
        std::optional<QColor> colour;
    };
    // Empty on purpose: the exact shade depends on the palette, so for staged the hue and the
    // contrast are checked instead of one colour. clean also has no colour but is told apart by
    // name below.
    const std::optional<QColor> magenta;
    const Expect cases[] = {
        {"staged", magenta},          {"changed", QColor(0, 0, 255)}, {"new", QColor(0, 0, 255)},
        {"blank", QColor(0, 128, 0)}, {"unknown", QColor(0, 128, 0)}, {"clean", std::nullopt},
    };
    const QPalette palette = QGuiApplication::palette();
    for (const auto &c : cases) {
        int row = int(modelNames().indexOf(QString::fromUtf8(c.name)));
        ASSERT_GE(row, 0) << c.name;
        QVariant v = model->index(row, Col::col_name).data(Qt::ForegroundRole);
        // An unchanged file gives no brush, which leaves the text colour to the view, so there is
        // no colour to measure.
        if (std::string_view(c.name) == "clean") {
            EXPECT_FALSE(v.isValid()) << c.name;
            continue;
        }
        const QColor colour = v.value<QBrush>().color();
        if (c.colour) {
            EXPECT_EQ(colour, *c.colour) << c.name;
        } else {
            // Equal red and blue with no green is the magenta hue at any brightness, so this holds
            // however far the colour was darkened.
            EXPECT_EQ(colour.red(), colour.blue()) << c.name;
            EXPECT_EQ(colour.green(), 0) << c.name;
        }
        // Checked against both shades because a view with alternating rows paints the same text on
        // either of them.
        for (QPalette::ColorRole shade : {QPalette::Base, QPalette::AlternateBase})
            EXPECT_GE(ksContrastRatio(colour, palette.color(shade)), 4.5) << c.name;
    }
}

TEST_F(TableFixture, DefaultStatusOrder) {
    // Sorted before there are rows, so the expected order has to come from the fill itself and not
    // from a later call to sort.
    proxy->sort(Col::col_status, Qt::AscendingOrder);
    scan({controlled("c-clean"), controlled("b-mod", "M"), controlled("a-add", "", "A"), controlled("d-del", "D"),
          uncontrolled("e-new"), ignored("f-ign"), controlled("a-clean"), controlled("z-staged-mod", "M", "M")});
    proxy->setShowIgnoredFiles(true);
    model->setScmProjectTreeNode(node());
    // The state outranks the name: z-staged-mod leads because it is changed in both columns, then
    // come the staged file, the unstaged changes, the new file, the unchanged ones and the ignored
    // one. Within a group the name decides, as with b-mod before d-del and a-clean before c-clean.
    EXPECT_EQ(shownNames(), L({"z-staged-mod", "a-add", "b-mod", "d-del", "e-new", "a-clean", "c-clean", "f-ign"}));
    proxy->sort(Col::col_name, Qt::DescendingOrder);
    // By name downwards the state no longer matters; z is simply the last letter present.
    EXPECT_EQ(shownNames().first(), QStringLiteral("z-staged-mod"));
}

TEST_F(TableFixture, NameFilterIgnoresCaseAndMatchesPathsInFlatTree) {
    scan({controlled("src/Main.cpp"), controlled("src/util.cpp"), controlled("docs/readme"), controlled("srcmap")});
    // The flat tree gives one row for each file, named by its path, where the folder view would
    // show src and docs as single rows.
    model->setScmProjectTreeNode(project->flat_tree());
    proxy->setFilterText(QStringLiteral("SRC"));
    // The text is looked for in the whole path, so both files below src match by their folder and
    // srcmap by its own name.
    EXPECT_EQ(shownNames(), L({"src/Main.cpp", "src/util.cpp", "srcmap"}));
    proxy->setFilterText(QStringLiteral("main"));
    EXPECT_EQ(shownNames(), L({"src/Main.cpp"}));
    // An empty text switches the filter off and all four rows return.
    proxy->setFilterText({});
    EXPECT_EQ(proxy->rowCount(), 4);
    // By-path rows have no listing entry.
    EXPECT_EQ(cell("docs/readme", Col::col_date), QStringLiteral("-"));
    EXPECT_EQ(cell("docs/readme", Col::col_type), QStringLiteral("File"));
}

TEST_F(TableFixture, IncludedFilesFilledOnFirstRefreshOnly) {
    auto included = std::make_shared<QSet<QString>>();
    // The set is shared with the model and handed over before the first node, so that the first
    // fill can put names into it.
    model->setIncludedFilesSet(included);
    scan({controlled("a", "M"), controlled("b"), controlled("c", "", "A")});
    model->setScmProjectTreeNode(project->flat_tree());
    // a is changed and c is staged, so both can be committed and start out as included; b is
    // unchanged and is left out.
    EXPECT_EQ(*included, (QSet<QString>{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(cell("a", Col::col_include), QStringLiteral("X"));
    EXPECT_EQ(cell("b", Col::col_include), QString());

    // Plays the part of a user who unticks a. The next scan also makes b a changed file, so the
    // refresh has two chances to add a name and must take neither: a stays out and b is not added.
    included->remove(QStringLiteral("a"));
    scan({controlled("a", "M"), controlled("b", "M"), controlled("c", "", "A")});
    model->refreshTable(project->flat_tree());
    EXPECT_EQ(*included, QSet<QString>{QStringLiteral("c")});
    EXPECT_EQ(cell("a", Col::col_include), QString());
}

// A rescan that changes states, with the model told the sort column: the
// proxy keeps the order a fresh sort gives, and sorts nothing again when
// the sort column's values stayed as they were.
TEST_F(TableFixture, ChangesOutsideTheSortColumnAreNotSortedAgain) {
    struct Case {
        Col column;
        Qt::SortOrder order;
        // Whether the rescan is expected to change the shown order. By name and by type it cannot,
        // since the names stay and each row here is a file, so type ties fall back to the name.
        bool rows_move;
    };
    const Case cases[] = {
        {Col::col_name, Qt::AscendingOrder, false},   {Col::col_name, Qt::DescendingOrder, false},
        {Col::col_type, Qt::AscendingOrder, false},   {Col::col_status, Qt::AscendingOrder, true},
        {Col::col_staged, Qt::DescendingOrder, true},
    };
    touch(dir.filePath(QStringLiteral("on-disk")));
    // Between the two scans each column gets changes in both directions: a becomes changed while b
    // becomes unchanged, and d moves from the unstaged column to the staged one. c and e keep
    // their values.
    const std::vector<KsFakeFile> before{controlled("a"), controlled("b", "M"), controlled("c"), controlled("d", "A"),
                                         controlled("e"), uncontrolled("f"),    controlled("g")};
    const std::vector<KsFakeFile> after{controlled("a", "M"),     controlled("b"), controlled("c"),
                                        controlled("d", "", "A"), controlled("e"), controlled("f", "A"),
                                        controlled("g", "D")};
    // Asked anew whenever the model wants the column, so the sort calls inside the loop need no
    // further notice to the model.
    model->setSortColumnSource([this] { return proxy->sortColumn(); });
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.column));
        // Gives each scanned row a new state object, so unchanged files are announced as well. The
        // proxy must judge by the values in the sort column and not by the signal alone.
        project->keep_unchanged_states = false;
        scan(before);
        model->setScmProjectTreeNode(node());
        proxy->sort(c.column, c.order);
        const QStringList order_before = shownNames();
        // Set up after the sort, which changes the layout itself; from here on the spies see the
        // refresh and nothing else.
        QSignalSpy layouts(proxy.get(), &QAbstractItemModel::layoutChanged);
        QSignalSpy changes(proxy.get(), &QAbstractItemModel::dataChanged);
        scan(after);
        model->refreshTable(node());

        // The reference is a new pair that never saw the earlier states. It sorts the final rows
        // from nothing, so no mistake of the merge can carry over into it.
        KsScmTableModel fresh(nullptr);
        KsScmTableSortFilter fresh_proxy(nullptr);
        fresh_proxy.setSourceModel(&fresh);
        fresh_proxy.sort(c.column, c.order);
        fresh.setScmProjectTreeNode(node());
        QStringList expected;
        for (int r = 0; r < fresh_proxy.rowCount(); ++r)
            expected.append(fresh_proxy.index(r, Col::col_name).data().toString());
        EXPECT_EQ(shownNames(), expected);
        // Also checked when a move is expected: a status case whose order stayed the same would
        // prove nothing about sorting again.
        EXPECT_EQ(shownNames() != order_before, c.rows_move);
        if (!c.rows_move) {
            EXPECT_EQ(layouts.count(), 0);
        }
        // Leaving out the sort must not swallow the change itself, since a view repaints its cells
        // on this signal.
        EXPECT_GT(changes.count(), 0);
        // What the proxy shows of each row is the new state.
        for (int r = 0; r < proxy->rowCount(); ++r) {
            const QString name = proxy->index(r, Col::col_name).data().toString();
            for (int col : {int(Col::col_staged), int(Col::col_status)})
                EXPECT_EQ(proxy->index(r, col).data().toString(), cell(name.toUtf8().constData(), col))
                    << name.toStdString();
        }
        // A node of another project resets the model. Without it the first node of the next case
        // would be merged into the rows of this one.
        model->setScmProjectTreeNode(KsFakeProject::create(QStringLiteral("other"), dir.path())->tree());
    }
}

// Rescans in which states change, files come and go and rows are hidden or
// shown: after every merge the proxy shows the order a fresh sort gives, and
// an index kept across the merge still names its row.
TEST_F(TableFixture, RandomRescansShowTheOrderOfAFreshSort) {
    struct Case {
        Col column;
        Qt::SortOrder order;
        bool hide_unchanged;
        const char *filter;
    };
    const Case cases[] = {
        {Col::col_status, Qt::AscendingOrder, false, ""}, {Col::col_status, Qt::DescendingOrder, false, ""},
        {Col::col_staged, Qt::AscendingOrder, true, ""},  {Col::col_name, Qt::AscendingOrder, false, ""},
        {Col::col_name, Qt::DescendingOrder, true, ""},   {Col::col_type, Qt::AscendingOrder, false, "1"},
        {Col::col_status, Qt::AscendingOrder, true, "2"},
    };
    // Puts six files on the disk, f000, f007 and so on up to f035. When the scan does not name one
    // of them, its row stays and merely loses its state.
    for (int i = 0; i < 40; i += 7)
        touch(dir.filePath(QStringLiteral("f%1").arg(i, 3, 10, QChar(u'0'))));
    model->setSortColumnSource([this] { return proxy->sortColumn(); });
    // Two of the six draws fall to the default, so unchanged files are the most common kind and
    // many rows tie on the state columns.
    const auto randomFile = [](std::mt19937 &rng, const QString &name) {
        switch (rng() % 6) {
        case 0:
            return controlled(name, "M");
        case 1: {
            KsFakeFile f = controlled(name);
            f.staged = QStringLiteral("A");
            return f;
        }
        case 2: {
            // The helper takes a plain character text, so the name is filled in afterwards; its
            // flags do not depend on the path.
            KsFakeFile f = uncontrolled("");
            f.path = name;
            return f;
        }
        case 3: {
            KsFakeFile f = ignored("");
            f.path = name;
            return f;
        }
        default:
            return controlled(name);
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << int(c.column) << " order " << int(c.order) << " filter "
                                        << c.filter);
        // The seed comes from the case alone, so a failing round repeats with the same files.
        // Adding or moving a draw changes everything that follows it.
        std::mt19937 rng(unsigned(c.column) * 31u + unsigned(c.order) * 7u + unsigned(c.hide_unchanged));
        proxy->setShowControlledAndNotChangedFiles(!c.hide_unchanged);
        proxy->setFilterText(QString::fromUtf8(c.filter));
        proxy->sort(c.column, c.order);
        // The position is the file's number, and an empty entry is a file the scan does not name
        // at present. It can come back in a later round.
        std::vector<std::optional<KsFakeFile>> pool;
        for (int i = 0; i < 200; ++i) {
            const QString name = QStringLiteral("f%1").arg(i, 3, 10, QChar(u'0'));
            // About one file in ten is missing at the start. The random file is drawn only for the
            // others, so a missing one uses up a single number.
            pool.push_back(rng() % 10 == 0 ? std::nullopt : std::optional(randomFile(rng, name)));
        }
        const auto poolFiles = [&] {
            std::vector<KsFakeFile> files;
            for (const auto &f : pool)
                if (f)
                    files.push_back(*f);
            return files;
        };
        project->keep_unchanged_states = true;
        scan(poolFiles());
        model->setScmProjectTreeNode(node());
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            // One shown row is held the way a view holds its current row.
            ASSERT_GT(proxy->rowCount(), 0);
            // A persistent index is kept up to date by the model it belongs to, here the proxy,
            // which has to move it along with each insertion, removal and sort. The row count was
            // checked first because the remainder by zero is undefined.
            const QPersistentModelIndex held(proxy->index(int(rng() % unsigned(proxy->rowCount())), Col::col_name));
            // Taken now, since after the merge a row that was lost or mixed up could no longer
            // tell which file it stood for.
            const QString held_name = held.data().toString();
            // Few changes keep the changed runs apart; many make the model
            // announce one range over all of them.
            const unsigned per_mille = round % 2 ? 40 : 400;
            // Of 200 entries an odd round redraws about 8 and an even one about 80. A redraw can
            // give the same kind again, so the number that really change is lower.
            for (int i = 0; i < int(pool.size()); ++i) {
                if (rng() % 1000 >= per_mille)
                    continue;
                const QString name = QStringLiteral("f%1").arg(i, 3, 10, QChar(u'0'));
                pool[size_t(i)] = rng() % 8 == 0 ? std::nullopt : std::optional(randomFile(rng, name));
            }
            // Lets a round announce just the real changes or each row with a state, so both ways
            // of merging are met within one case.
            project->keep_unchanged_states = rng() % 2 == 0;
            scan(poolFiles());
            model->refreshTable(node());

            // The reference needs the same switch, filter text and sort as the proxy under test; a
            // setting added to one has to be added to the other.
            KsScmTableModel fresh(nullptr);
            KsScmTableSortFilter fresh_proxy(nullptr);
            fresh_proxy.setSourceModel(&fresh);
            fresh_proxy.setShowControlledAndNotChangedFiles(!c.hide_unchanged);
            fresh_proxy.setFilterText(QString::fromUtf8(c.filter));
            fresh_proxy.sort(c.column, c.order);
            fresh.setScmProjectTreeNode(node());
            QStringList expected;
            for (int r = 0; r < fresh_proxy.rowCount(); ++r)
                expected.append(fresh_proxy.index(r, Col::col_name).data().toString());
            // Joined into one text so that a failure prints both orders in full. It stops the
            // test, because later rounds build on this one.
            ASSERT_EQ(shownNames().join(u' ').toStdString(), expected.join(u' ').toStdString());
            // If the file is still shown, the held index must be valid and name the same file,
            // wherever its row went. If it was removed, or its new state or the filter hides it,
            // the index must have become invalid and must not point to a neighbour.
            if (expected.contains(held_name)) {
                ASSERT_TRUE(held.isValid()) << held_name.toStdString();
                EXPECT_EQ(held.data().toString(), held_name);
                EXPECT_EQ(held.column(), int(Col::col_name));
            } else {
                EXPECT_FALSE(held.isValid()) << held_name.toStdString();
            }
        }
        model->setScmProjectTreeNode(KsFakeProject::create(QStringLiteral("other"), dir.path())->tree());
    }
}

// The proxy's comparison, to sort by it alone.
class OrderOracle : public KsScmTableSortFilter {
public:
    using KsScmTableSortFilter::compareRows;
    using KsScmTableSortFilter::KsScmTableSortFilter;
};

// Whatever way the proxy finds the order (most rows of a folder tie on the
// sort column), it is the order of one comparison sort: the column, then the
// name, ties by source row.
TEST_F(TableFixture, EverySortShowsTheOrderOfAComparisonSort) {
    struct Case {
        const char *label;
        bool flat;
        // The first so many files get a text of their own, X0, X1 and so on. With 80 of them the
        // column holds far more different values than the list of states below can give.
        int distinct_statuses;  // beyond the usual few
    };
    const Case cases[] = {
        {"a folder", false, 0},
        {"the flat tree, names with separators", true, 0},
        {"more distinct states than the fast way keeps", false, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<KsFakeFile> files;
        std::mt19937 rng(7);
        // Three of the eight entries are empty, so unchanged files are frequent and tie on both
        // state columns. The last two entries are not passed on as text but choose the kind of
        // file.
        const char *states[] = {"", "", "", "M", "A", "D", "?", "!"};
        for (int i = 0; i < 300; ++i) {
            // The draw can repeat a number, so 300 files need not give 300 rows; the check further
            // down asks only for more than 100.
            QString name = QStringLiteral("f%1").arg(rng() % 1000, 3, 10, QChar(u'0'));
            // The folder names are chosen so that a dot and a separator follow the same letter,
            // where comparing whole paths as text differs from comparing them part by part.
            if (c.flat)
                name = QStringList{QStringLiteral("a"), QStringLiteral("a.c"), QStringLiteral("a/b"),
                                   QStringLiteral("B")}[int(rng() % 4)] +
                       u'/' + name;
            const char *state = states[rng() % 8];
            KsFakeFile f = state[0] == '?' ? uncontrolled("") : state[0] == '!' ? ignored("") : controlled("", state);
            f.path = name;
            if (i < c.distinct_statuses)
                f.unstaged = QStringLiteral("X%1").arg(i);
            files.push_back(f);
        }
        // Steps of 37 spread 20 files from f000 to f703 over the names. Rows found on the disk
        // have a date to sort by, while the rest show a dash.
        for (int i = 0; i < 20; ++i)
            touch(dir.filePath(QStringLiteral("f%1").arg(i * 37, 3, 10, QChar(u'0'))));
        scan(files);
        KsScmTableModel fresh(nullptr);
        OrderOracle shown(nullptr);
        shown.setSourceModel(&fresh);
        shown.setShowIgnoredFiles(true);
        fresh.setScmProjectTreeNode(c.flat ? project->flat_tree() : node());
        ASSERT_GT(fresh.rowCount(), 100);
        for (Col column :
             {Col::col_include, Col::col_staged, Col::col_status, Col::col_name, Col::col_date, Col::col_type})
            for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                SCOPED_TRACE(testing::Message() << "column " << int(column) << " order " << int(order));
                shown.sort(column, order);
                std::vector<int> expected;
                // The expected list starts from the rows the proxy shows, so this test is about
                // their order and not about which rows are hidden.
                for (int r = 0; r < shown.rowCount(); ++r)
                    expected.push_back(shown.mapToSource(shown.index(r, 0)).row());
                std::sort(expected.begin(), expected.end(), [&](int a, int b) {
                    const int cmp = shown.compareRows(a, b);
                    // For descending order the sign of the comparison is turned round and the
                    // operands stay in place, which keeps ties out of the reversal.
                    if (cmp != 0)
                        return order == Qt::AscendingOrder ? cmp < 0 : cmp > 0;
                    // Ties go by source row in both directions: rows 3 and 7 that compare equal
                    // come as 3, 7 in ascending and in descending order. Turning the ascending
                    // result round would therefore give a different list.
                    return a < b;
                });
                std::vector<int> got;
                for (int r = 0; r < shown.rowCount(); ++r)
                    got.push_back(shown.mapToSource(shown.index(r, 0)).row());
                ASSERT_EQ(got, expected);
                // A reset of the model sorts the same way.
                fresh.setScmProjectTreeNode(KsFakeProject::create(QStringLiteral("other"), dir.path())->tree());
                // The detour through another project makes this a reset and not a merge of equal
                // rows. The same node gives the same source rows, so the expected list still
                // applies.
                fresh.setScmProjectTreeNode(c.flat ? project->flat_tree() : node());
                got.clear();
                for (int r = 0; r < shown.rowCount(); ++r)
                    got.push_back(shown.mapToSource(shown.index(r, 0)).row());
                ASSERT_EQ(got, expected);
            }
    }
}

TEST_F(TableFixture, UnlistableFolderLeavesRowsAlone) {
    scan({controlled("a")});
    model->setScmProjectTreeNode(node());
    clearRecords();
    // Replaces the reading of the disk with a failure. The refresh must have its listing before it
    // touches a row, because an exception in the middle would leave rows and signals out of step.
    model->setFolderLister([](const QString &folder) -> std::vector<KsScmDirEntryPtr> {
        throw KsScmFolderListError(QStringLiteral("Cannot list folder ") + folder);
    });
    scan({controlled("a"), controlled("b")});
    EXPECT_THROW(model->refreshTable(node()), KsScmFolderListError);
    // b is already in the scan and in the node that was passed, yet the model keeps its earlier
    // row and announces nothing, so the proxy still matches it.
    EXPECT_EQ(modelNames(), L({"a"}));
    EXPECT_EQ(insert_signals + remove_signals + change_signals + resets, 0);
}

// A table dropped with the last references to a scan the project has
// replaced (a closing commit window's): its rows, their file states and its
// node are freed on the worker, after the work queued there, not on the GUI
// thread.
TEST_F(TableFixture, ADroppedTablesRowsAreFreedOnTheWorker) {
    BackgroundWork &work = ksTestBackgroundWork();
    scan({controlled("a", "M"), uncontrolled("u")});
    model->setScmProjectTreeNode(node());
    // Watches the state without keeping it alive, so it expires exactly when the last owner lets
    // go.
    std::weak_ptr<const KsScmFileState> state;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->entryAt(r).name == u"a")
            state = model->entryAt(r).status();
    ASSERT_FALSE(state.expired());
    // a goes from M to unchanged, so the project takes a new state for it even though unchanged
    // ones are kept. From then on the old state lives only through what the table holds.
    scan({controlled("a")});
    // The gate keeps the worker busy, so anything queued after it has to wait. It is shared with
    // the queued function, which then holds its own reference to it.
    auto gate = std::make_shared<ks_test::Gate>();
    work.runInBackground([gate] { gate->wait(); }, QStringLiteral("hold"));
    // The testers and the proxy refer to the model, so they are let go or detached before it is
    // destroyed.
    proxy_tester.reset();
    model_tester.reset();
    proxy->setSourceModel(nullptr);
    model.reset();
    // The table is gone but its state is still there: the references were handed on to the queue,
    // where they wait behind the gate.
    EXPECT_FALSE(state.expired()) << "the GUI thread freed the rows";
    gate->open();
    EXPECT_TRUE(ks_test::ksWaitFor([&] { return state.expired(); }));
}

// The same with the worker idle, the common case: the worker may run the
// freeing before the destructor returns, and the rows must still not be
// the GUI thread's to free. The node's last reference records its thread.
TEST_F(TableFixture, TablesDroppedWithTheWorkerIdleAreFreedOnTheWorker) {
    BackgroundWork &work = ksTestBackgroundWork();
    scan({controlled("a", "M"), controlled("b"), uncontrolled("u")});
    // Which thread lets go last depends on timing, so one table would prove little. The many
    // rounds give the two threads many chances to meet in an unlucky order.
    constexpr int kTables = 200;
    // Both counters are shared with the deleters, which run on another thread and may still be
    // pending when this function ends early.
    auto on_gui = std::make_shared<std::atomic<int>>(0);
    auto freed = std::make_shared<std::atomic<int>>(0);
    for (int n = 0; n < kTables; ++n) {
        const ScmProjectTreeNodePtr real = node();
        // A second owner of the same node with a count of its own. Its deleter frees nothing; it
        // notes which thread dropped the last reference, and holds real so that the node outlives
        // the table's use of it.
        ScmProjectTreeNodePtr watched(real.get(), [real, on_gui, freed, &work](const ScmProjectTreeNode *) {
            if (work.isForegroundThread())
                ++*on_gui;
            ++*freed;
        });
        auto table = std::make_unique<KsScmTableModel>(nullptr);
        // Moved in, so the test keeps no reference of its own. A copy left here would be dropped
        // on the GUI thread and could be counted against the table.
        table->setScmProjectTreeNode(std::move(watched));
        ASSERT_GT(table->rowCount(), 0);
        table.reset();
    }
    // Waits until every deleter has run before on_gui is read; earlier the count could still grow
    // and a zero would mean nothing.
    EXPECT_TRUE(ks_test::ksWaitFor([&] { return freed->load() == kTables; })) << freed->load();
    EXPECT_EQ(on_gui->load(), 0);
}

TEST(TableEntryOrder, PathsCompareByComponent) {
    // Sorted by the first part, B comes before a by character code, and a before a.c because it is
    // shorter. Below a, the bare folder comes first, then a/a/z before a/b by the second part.
    // Comparing whole texts would put a.c ahead of a/a/z, as the dot has a lower code than the
    // slash.
    std::vector<KsScmTableEntry> rows{KsScmTableEntry(QStringLiteral("a.c")), KsScmTableEntry(QStringLiteral("a/b")),
                                      KsScmTableEntry(QStringLiteral("a")), KsScmTableEntry(QStringLiteral("B")),
                                      KsScmTableEntry(QStringLiteral("a/a/z"))};
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const auto &r : rows)
        names.append(r.name);
    EXPECT_EQ(names, L({"B", "a", "a/a/z", "a/b", "a.c"}));
}

}  // namespace
