// The project settings base: its rows, the OK rule over the name and a
// backend's own row, and the rename in the preferences.
#include "shell/ks_project_settings_dialog.h"
#include "shell/ks_scm_app.h"

#include "foundation/ks_preferences.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The cast gives null when the running application is not a KsScmApp, which is why SetUp asserts
// the pointer before using it.
KsScmApp *scmApp() { return qobject_cast<KsScmApp *>(ksApp()); }

// A backend reduced to its names: the tests need "hg" to match the record's scm_type and the long
// name to fill the SCM Type row. Members that would build windows throw, so a test that reaches
// one by mistake fails loudly instead of carrying on with a null object.
class NamesFactory : public KsScmFactoryABC {
public:
    QString scmName() const override { return u"hg"_s; }
    QString scmPresentationShortName() const override { return u"Hg"_s; }
    QString scmPresentationLongName() const override { return u"Mercurial (HG)"_s; }
    std::unique_ptr<KsMainWindowComponents> uiComponents() override { throw KsError(u"none"_s); }
    std::unique_ptr<KsMainWindowActions> uiActions() override { throw KsError(u"none"_s); }
    std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *, QWidget *, std::shared_ptr<Project>,
                                                                 std::shared_ptr<ScmProject>) override {
        throw KsError(u"none"_s);
    }
    std::vector<PageAddProjectScmCloneBase *> projectDialogClonePages(KsScmAddProjectWizard *) override { return {}; }
    std::vector<PageAddProjectScmInitBase *> projectDialogInitPages(KsScmAddProjectWizard *) override { return {}; }
    KsScmFolderDetection folderDetection() const override { return {}; }
    KsMainWindow *logHistoryView(KsScmApp *, const QString &) override { return nullptr; }
};

// A backend dialog with one row of its own, kept in the record's tags_url;
// its row is made while the base's construction adds the rows.
class TagsDialog : public ProjectSettingsDialog {
public:
    TagsDialog(KsScmApp *app, std::shared_ptr<Project> prefs_project)
        : ProjectSettingsDialog(app, nullptr, std::move(prefs_project), nullptr) {
        // Called from this body, not from the base constructor, because virtual calls made while
        // the base is being built do not reach the overrides here. By now the tags initializer has
        // run too, so it cannot overwrite the pointer that scmSpecificAddRows stores.
        completeConstruction();
    }
    KsLineEdit *tags = nullptr;

protected:
    void scmSpecificAddRows() override {
        // Assigned before the OK rule is evaluated, since scmSpecificHasChanged dereferences tags.
        // A record without a tags_url starts with an empty row.
        tags = scmSpecificLineEdit(prefs_project->tags_url.value_or(QString()));
        addRow(u"Tags"_s, tags);
        // Evaluating the rule here must not leave OK enabled.
        enableOkButton();
        // Forces the button on, so the check that OK is disabled after opening proves that the
        // base resets it once the backend's rows are in.
        ok_button->setEnabled(true);
    }
    bool scmSpecificHasChanged() const override { return tags->hasChanged(); }
    void scmSpecificUpdateProject() override { prefs_project->tags_url = tags->value(); }
};

class ProjectSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = scmApp();
        ASSERT_TRUE(app && app->prefs);
        saved_factories = app->all_factories;
        app->all_factories = {std::make_shared<NamesFactory>()};
        // The names are taken before any test project is added, so TearDown can tell the two
        // groups apart.
        for (const auto &p : app->prefs->getAllProjects())
            saved_names.insert(p->name);
        project = std::make_shared<Project>(u"Alpha"_s, u"hg"_s, u"/work/alpha"_s, u"svn://h/tags"_s);
        app->prefs->addProject(project);
        app->prefs->addProject(std::make_shared<Project>(u"Beta"_s, u"git"_s, u"/work/beta"_s));
        // The favorite refers to its project by path, not by name, so it should survive a rename.
        app->prefs->addFavorite(std::make_shared<Favorite>(u"fav"_s, u"/work/alpha"_s, u"src"_s));
    }
    void TearDown() override {
        // Guarded because a test may have lost the favorite along with its project.
        if (app->prefs->hasFavoriteByProjectAndPath(u"/work/alpha"_s, u"src"_s))
            app->prefs->delFavorite(u"fav"_s);
        // Comparing with the saved names also catches a renamed record: Alpha that became Gamma is
        // still removed.
        for (const auto &p : app->prefs->getAllProjects())
            if (!saved_names.contains(p->name))
                app->prefs->delProject(p->name);
        app->all_factories = saved_factories;
    }

    static QString feedback(ProjectSettingsDialog &d) { return d.grid_layout->feedback->toPlainText(); }

    KsScmApp *app = nullptr;
    KsScmFactories saved_factories;
    QSet<QString> saved_names;
    std::shared_ptr<Project> project;
};

TEST_F(ProjectSettingsTest, OpensWithTheGeneralRowsAndOkDisabled) {
    TagsDialog dialog(app, project);
    EXPECT_EQ(dialog.windowTitle(), u"Project settings for Alpha"_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    EXPECT_EQ(feedback(dialog), QString());
    // The set holds lower-case names, "beta" for Beta, and leaves out the dialog's own project, so
    // keeping the current name does not count as a duplicate.
    EXPECT_EQ(dialog.all_other_existing_project_names.contains(u"beta"_s), true);
    EXPECT_EQ(dialog.all_other_existing_project_names.contains(u"alpha"_s), false);

    // Row order: divider, Name, SCM Type, Path, the backend's row, feedback, buttons.
    QStringList values;
    // Row 0 is the divider, so the edits start at row 1: three general rows, then the backend's
    // row at 4, which puts the feedback at 5.
    for (int row = 1; row <= 4; ++row) {
        auto *edit = qobject_cast<QLineEdit *>(dialog.grid_layout->itemAtPosition(row, 1)->widget());
        ASSERT_TRUE(edit) << row;
        values << edit->text() + (edit->isReadOnly() ? u" (read-only)"_s : QString());
    }
    EXPECT_EQ(values, (QStringList{u"Alpha"_s, u"Mercurial (HG) (read-only)"_s, u"/work/alpha (read-only)"_s,
                                   u"svn://h/tags"_s}));
    EXPECT_EQ(dialog.grid_layout->itemAtPosition(5, 1)->widget(), dialog.grid_layout->feedback);
}

// OK needs both a valid name and a change. " ALPHA " with the old tags is valid but unchanged, so
// OK is off without a message; "bETA" collides with Beta, so even changed tags cannot enable it.
TEST_F(ProjectSettingsTest, OkFollowsValidityAndChange) {
    const QString message = u"Enter a new project name that has not been used for another project"_s;
    const struct {
        QString name;
        QString tags;
        bool ok;
        QString feedback;
    } cases[] = {
        {u"Gamma"_s, u"svn://h/tags"_s, true, {}},
        {u"bETA"_s, u"svn://h/tags"_s, false, message},
        {u""_s, u"svn://h/tags"_s, false, message},
        // Only the letter case or blanks of the current name: no change.
        {u" ALPHA "_s, u"svn://h/tags"_s, false, {}},
        {u"ALPHA"_s, u"svn://h/other"_s, true, {}},
        // A backend row changed and restored.
        {u"Alpha"_s, u"svn://h/other"_s, true, {}},
        {u"Alpha"_s, u"svn://h/tags"_s, false, {}},
        {u"bETA"_s, u"svn://h/other"_s, false, message},
    };
    // One dialog serves all cases, so each case sets both fields and does not depend on what the
    // previous one left.
    TagsDialog dialog(app, project);
    for (const auto &c : cases) {
        dialog.name->setText(c.name);
        dialog.tags->setText(c.tags);
        EXPECT_EQ(dialog.ok_button->isEnabled(), c.ok) << c.name.toStdString() << " " << c.tags.toStdString();
        EXPECT_EQ(feedback(dialog), c.feedback) << c.name.toStdString();
    }
}

TEST_F(ProjectSettingsTest, UpdateRenamesTheRecordAndKeepsWhatBelongsToIt) {
    {
        // The scope ends the first dialog before the second is built, which then starts from the
        // renamed record.
        TagsDialog dialog(app, project);
        dialog.name->setText(u" Gamma "_s);
        dialog.updateProject();
    }
    // Compares pointers: the rename must change the existing record in place, found under the
    // trimmed name, not replace it with a new one.
    EXPECT_EQ(app->prefs->getProject(u"Gamma"_s), project);
    EXPECT_EQ(project->name, u"Gamma"_s);
    EXPECT_EQ(project->path, u"/work/alpha"_s);
    EXPECT_EQ(project->scm_type, u"hg"_s);
    EXPECT_EQ(project->tags_url, u"svn://h/tags"_s);
    EXPECT_TRUE(app->prefs->hasFavoriteByProjectAndPath(u"/work/alpha"_s, u"src"_s));

    // Letter case only, with a backend change: the name keeps its case.
    TagsDialog dialog(app, project);
    // Differs from the current name only in case, so the tags edit alone is what enables OK.
    dialog.name->setText(u"GAMMA"_s);
    dialog.tags->setText(u"svn://h/new"_s);
    ASSERT_TRUE(dialog.ok_button->isEnabled());
    dialog.updateProject();
    EXPECT_EQ(project->name, u"Gamma"_s);
    EXPECT_EQ(project->tags_url, u"svn://h/new"_s);
}

}  // namespace
