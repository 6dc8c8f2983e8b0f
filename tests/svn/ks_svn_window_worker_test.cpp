// The Subversion handlers that change files and properties, in the main
// window on a real working copy: each has its effect, and none takes the
// library's client on the GUI thread (a hook-free request may still wait
// on a working-copy lock another program holds).
#include "tests/svn/ks_svn_window_support.h"

#include "foundation/ks_common_dialogs.h"

#include <QFile>

namespace {

using namespace ks_svn_window_test;

// Prepares one file for each kind of handler: clean.txt is unchanged, mod.txt is modified and
// new.txt is not versioned. The questions a handler would put to the user are answered by the
// functions installed here, so it runs from start to end unattended.
class SvnWindowOnTheWorker : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        repo.commitFile(S("clean.txt"), "c\n");
        repo.commitFile(S("mod.txt"), "m\n");
        repo.write(S("mod.txt"), "m2\n");
        repo.write(S("new.txt"), "n\n");
        auto &w = ksSvnWindows();
        // Replaces the properties dialog with a fixed answer and notes the path it was asked
        // about. A folder gets svn:ignore set to *.o, a file gets svn:keywords set to Id.
        w.properties_dialog = [this](KsScmApp *, QWidget *, const QString &path, const QMap<QString, QByteArray> &,
                                     bool folder) {
            asked_properties << path;
            return std::optional<std::vector<KsSvnPropertyChange>>(
                {folder ? KsSvnPropertyChange{true, S("svn:ignore"), "*.o"}
                        : KsSvnPropertyChange{true, S("svn:keywords"), "Id"}});
        };
        openOn();
        actions().are_you_sure_revert = [](const QStringList &) { return true; };
        actions().are_you_sure_delete = [](const QStringList &) { return true; };
        // Rename is the one dialog expected here. Another type fails the test and is rejected, so
        // that the handler does not wait for an answer.
        answer = [](QDialog &dialog) {
            auto *rename = dynamic_cast<KsRenameFilenameDialog *>(&dialog);
            EXPECT_TRUE(rename) << dialog.metaObject()->className();
            if (!rename)
                return int(QDialog::Rejected);
            rename->name->setText(S("renamed.txt"));
            return int(QDialog::Accepted);
        };
    }
    // svn ends the printed value with a newline; trimming turns "Id\n" into "Id".
    QString propget(const QString &name, const QString &path) {
        return QString::fromUtf8(repo.svn({S("propget"), name, path})).trimmed();
    }
    // Paths in the order they were asked for, so comparing with a one-element list also shows that
    // the dialog came up once.
    QStringList asked_properties;
};

// The parameter is an index into cases(), which both the test body and the name generator use to
// find their entry.
class SvnWindowOnTheWorkerCase : public SvnWindowOnTheWorker, public ::testing::WithParamInterface<size_t> {
public:
    struct Case {
        const char *name;
        QStringList rows;  // none: the project's root folder in the tree
        std::function<KsTask<void>(SvnMainWindowActions &)> start;
        // Evaluated after the handler's task has ended, against the working copy or the log.
        std::function<bool(SvnWindowOnTheWorkerCase &)> effect;
    };
    static const std::vector<Case> &cases() {
        // Built on first use, because the name generator can ask for it before a test has run.
        static const std::vector<Case> all = {
            {"Add",
             {S("new.txt")},
             [](SvnMainWindowActions &a) { return a.tableActionSvnAdd_Bg(); },
             [](SvnWindowOnTheWorkerCase &t) { return t.svnStatus(S("new.txt")) == u"A"; }},
            {"Revert",
             {S("mod.txt")},
             [](SvnMainWindowActions &a) { return a.tableActionSvnRevert_Bg(); },
             [](SvnWindowOnTheWorkerCase &t) { return t.repo.read(S("mod.txt")) == "m\n"; }},
            // A versioned file through the library, an unversioned one from
            // the disk.
            {"Delete",
             {S("clean.txt"), S("new.txt")},
             [](SvnMainWindowActions &a) { return a.tableActionSvnDelete_Bg(); },
             [](SvnWindowOnTheWorkerCase &t) {
                 return t.svnStatus(S("clean.txt")) == u"D" && !QFile::exists(t.repo.wcPath() + S("/new.txt"));
             }},
            {"Rename",
             {S("clean.txt")},
             [](SvnMainWindowActions &a) { return a.tableActionSvnRename_Bg(); },
             [](SvnWindowOnTheWorkerCase &t) { return t.svnStatus(S("renamed.txt")) == u"A  +"; }},
            {"FileProperties",
             {S("clean.txt")},
             [](SvnMainWindowActions &a) { return a.tableActionSvnProperties_Bg(); },
             [](SvnWindowOnTheWorkerCase &t) {
                 return t.asked_properties == QStringList{S("clean.txt")} &&
                        t.propget(S("svn:keywords"), S("clean.txt")) == u"Id";
             }},
            {"FolderProperties",
             {},
             [](SvnMainWindowActions &a) { return a.treeActionSvnProperties_Bg(); },
             [](SvnWindowOnTheWorkerCase &t) {
                 return t.asked_properties == QStringList{S(".")} && t.propget(S("svn:ignore"), S(".")) == u"*.o";
             }},
            {"Cleanup",
             {},
             [](SvnMainWindowActions &a) { return a.treeActionSvnCleanup(); },
             [](SvnWindowOnTheWorkerCase &t) { return t.logged->has(S("Cleanup finished for svnp")); }},
        };
        return all;
    }
};

TEST_P(SvnWindowOnTheWorkerCase, HasItsEffectWithNoRequestOnTheGuiThread) {
    const Case &c = cases()[GetParam()];
    select(S("svnp"));
    // With the focus on the tree the handler acts on the project's root folder; otherwise
    // selecting the rows directs it to those files.
    if (c.rows.isEmpty())
        window->setFocusIsIn(S("tree"));
    else
        selectRows(c.rows);
    SvnMainWindowActions &a = actions();
    // Preparation may already have raised the counter, so it is read right before the handler
    // starts and compared for equality afterwards.
    const int before = ksSvnClientCallsOnGuiThread();
    EXPECT_TRUE(run([&a, &c] { return c.start(a); }));
    EXPECT_EQ(ksSvnClientCallsOnGuiThread(), before) << "a request ran on the GUI thread";
    EXPECT_TRUE(c.effect(*this));
    // A handler can have its effect and still report a problem, so the errors are checked as well.
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

// The upper bound is exclusive: 0 to 6 covers the seven entries. It must follow the size of
// cases(), as a new entry would not run without it and a larger bound would index past the end.
INSTANTIATE_TEST_SUITE_P(Handlers, SvnWindowOnTheWorkerCase, ::testing::Range(size_t(0), size_t(7)),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and needs each to be unique, which limits what a case may be
                             // called.
                             return std::string(SvnWindowOnTheWorkerCase::cases()[info.param].name);
                         });

}  // namespace
