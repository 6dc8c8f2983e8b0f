/*
 * Tests the form classes from a single edit up to a whole dialog. An edit normalises its text, has
 * a validator judge it and keeps the verdict as its "valid" property and a message. A dialog's
 * isValid goes over its rows, marks each one and puts the uppermost message into the feedback
 * area. FieldsDialog joins that result with hasChanged to steer the OK button. The last tests
 * cover the order of construction: completeInit runs once inside the modal loop, and tabs are
 * added by a call at the end of the derived constructor.
 */
#include "foundation/ks_dialog.h"

#include "foundation/ks_app.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::string s(const QString &text) { return text.toStdString(); }

// The order of the schemes matters: the rejection message lists them as given here.
std::unique_ptr<KsValidateUrl> urlValidator() {
    return std::make_unique<KsValidateUrl>(QStringList{u"ssh"_s, u"git"_s, u"https"_s, u"http"_s}, u"Enter a URL"_s);
}

// value() strips but keeps the case, while initialValue() is also lowered when the edit is
// case-blind. The change is judged on the compare forms: "MixedCase " replaced by "MIXEDCASE" is
// no change for a case-blind edit, since both become "mixedcase", but it is one otherwise.
TEST(KsLineEdit, NormalisationAndChange) {
    struct Case {
        QString initial;
        bool case_blind;
        bool strip;
        QString typed;
        QString initial_value;
        QString value;
        bool changed;
    };
    const Case cases[] = {
        {u"MixedCase "_s, true, true, u"MIXEDCASE"_s, u"mixedcase"_s, u"MIXEDCASE"_s, false},
        {u"MixedCase "_s, false, true, u"MIXEDCASE"_s, u"MixedCase"_s, u"MIXEDCASE"_s, true},
        {u"  word  "_s, false, true, u"word"_s, u"word"_s, u"word"_s, false},
        {u" word"_s, false, false, u"word"_s, u" word"_s, u"word"_s, true},
        {u"word"_s, false, false, u"word "_s, u"word"_s, u"word "_s, true},
    };
    for (const Case &c : cases) {
        KsLineEdit edit(c.initial, c.case_blind, c.strip);
        // Normalising does not touch what the user sees: the edit still shows the initial text
        // with its blanks and case.
        EXPECT_EQ(edit.text(), c.initial);
        EXPECT_EQ(edit.initialValue(), c.initial_value) << s(c.initial);
        EXPECT_FALSE(edit.hasChanged());
        edit.setText(c.typed);
        EXPECT_EQ(edit.value(), c.value) << s(c.typed);
        EXPECT_EQ(edit.hasChanged(), c.changed) << s(c.initial) << " -> " << s(c.typed);
    }
}

struct ValidatorCase {
    QString text;
    bool valid;
    // nullopt stands for no message. Validity cannot be read from it, since a valid new folder has
    // a message as well.
    std::optional<QString> message;
};

// One edit takes all the cases in turn, so a verdict or message left over from the case before
// fails the next one. The property is compared with the same verdict as isValid.
void expectCases(KsLineEdit &edit, const std::vector<ValidatorCase> &cases) {
    for (const auto &c : cases) {
        edit.setText(c.text);
        EXPECT_EQ(edit.isValid(), c.valid) << s(c.text);
        EXPECT_EQ(edit.property("valid").toBool(), c.valid) << s(c.text);
        EXPECT_EQ(edit.getFeedback(), c.message) << s(c.text) << " gave " << s(edit.getFeedback().value_or(u"None"_s));
    }
}

TEST(KsValidators, Url) {
    KsLineEdit edit(QString(), false, true, urlValidator());
    const QString scheme_message = u"Scheme %1 is not supported. Use one of ssh, git, https, http"_s;
    expectCases(edit, {
                          {QString(), false, u"Enter a URL"_s},
                          {u"https://example.com"_s, false, u"Enter a URL"_s},
                          {u"https://example.com/"_s, true, std::nullopt},
                          {u"HTTPS://example.com/repo.git"_s, true, std::nullopt},
                          {u"ssh://git@example.com:2222/srv/repo?x#y"_s, true, std::nullopt},
                          {u"user@example.com:path/repo.git"_s, false, scheme_message.arg(QString())},
                          {u"ftp://example.com/repo"_s, false, scheme_message.arg(u"ftp"_s)},
                          {u"https:example.com/repo"_s, false, u"Enter a URL"_s},
                          {u"https:///repo"_s, false, u"Enter a URL"_s},
                          {u"https://host?x=/a"_s, false, u"Enter a URL"_s},
                      });
}

TEST(KsValidators, EmailNameAndUnique) {
    KsLineEdit email(QString(), false, true, std::make_unique<KsValidateUserEmail>(u"Enter an email"_s));
    const QString bad = u"Enter an email"_s;
    // There must be exactly one @ with text on both sides. The blanks around the second address
    // are gone before the validator sees it, because the edit strips.
    expectCases(email, {
                           {u"a@b"_s, true, std::nullopt},
                           {u"  me@example.com "_s, true, std::nullopt},
                           {QString(), false, bad},
                           {u"a@b@c"_s, false, bad},
                           {u"@b"_s, false, bad},
                           {u"a@"_s, false, bad},
                           {u"ab"_s, false, bad},
                       });

    KsLineEdit name(QString(), false, true, std::make_unique<KsValidateUserName>(u"Enter a name"_s));
    // Two blanks are stripped to nothing, so this is the case of the empty name.
    expectCases(name, {{u"  "_s, false, u"Enter a name"_s}, {u"Jo"_s, true, std::nullopt}});

    // The owner gives the existing values in the edit's compare form.
    KsLineEdit unique(QString(), true, true,
                      std::make_unique<KsValidateUnique>(QSet<QString>{u"alpha"_s, u"Beta"_s}, u"Pick a new name"_s));
    // "ALPHA " is compared as "alpha" and found. An entry that holds capitals, such as "Beta", is
    // never met by a case-blind edit, which is why the owner has to lower the names first.
    expectCases(unique, {
                            {u"ALPHA "_s, false, u"Pick a new name"_s},
                            {u"Beta"_s, true, std::nullopt},  // compared as "beta"
                            {QString(), false, u"Pick a new name"_s},
                            {u"gamma"_s, true, std::nullopt},
                        });
}

TEST(KsValidators, NewFolder) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkdir(u"taken"_s));
    QFile file(root + u"/file.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The link's target does not exist, so a test that follows links would call the name free,
    // although no folder can be made there.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(root + u"/dangling"_s).constData()), 0);

    KsLineEdit edit(QString(), false, true, std::make_unique<KsValidateNewFolder>(u"Enter a folder"_s));
    // The name must be free and its parent must be an existing folder; a file as parent counts as
    // not existing. The path is cleaned before it is judged, and the message shows the cleaned
    // form: "missing/../taken/" is reported as "taken", without the last slash.
    expectCases(edit,
                {
                    {QString(), false, u"Enter a folder"_s},
                    {root + u"/taken"_s, false, root + u"/taken already exists pick another folder name"_s},
                    {root + u"/dangling"_s, false, root + u"/dangling already exists pick another folder name"_s},
                    {root + u"/fresh"_s, true, root + u"/fresh will be created"_s},
                    {root + u"/missing/fresh"_s, false, root + u"/missing cannot be used as it does not exist"_s},
                    {root + u"/file.txt/fresh"_s, false, root + u"/file.txt cannot be used as it does not exist"_s},
                    // ".." is taken as the folder it names, not looked up
                    // through a folder that is not there.
                    {root + u"/missing/.."_s, false, root + u" already exists pick another folder name"_s},
                    {root + u"/missing/../taken/"_s, false, root + u"/taken already exists pick another folder name"_s},
                    {root + u"/missing/../fresh"_s, true, root + u"/fresh will be created"_s},
                });

    // A path the file system will not answer for (a link loop: also for root).
    ASSERT_EQ(::symlink("loop", QFile::encodeName(root + u"/loop"_s).constData()), 0);
    // The link names itself, so the look-up ends in an error other than "not found", and the
    // message differs from that for a missing parent.
    expectCases(edit,
                {{root + u"/loop/fresh"_s, false, root + u"/loop/fresh cannot be used as it is not accessible"_s}});
}

// ---- layouts and the validation pass

TEST(KsGridLayout, RowPlacement) {
    QWidget page;
    auto *grid = new KsGridLayout(&page);
    auto *label = new QLabel(u"Label"_s);
    auto *value = new QLineEdit();
    auto *button = new QPushButton(u"Browse"_s);
    grid->addNamedDivider(u"Section"_s);
    grid->addRow(label, value);
    grid->addRow(u"Text label"_s, u"shown text"_s);
    grid->addRow(nullptr, new QLineEdit());
    // 120 is the minimum width of the value, not of the button, as checked below.
    grid->addRow(nullptr, new QLineEdit(), button, 120);
    grid->addRow(new QCheckBox(u"box as label"_s), new QLineEdit(), new QPushButton());

    struct Placement {
        int row, column, row_span, column_span;
    };
    // Finds the item that covers a cell and returns where that item starts. For cell (3, 1) this
    // gives column 0 and span 2, because a value without label or button also fills the label's
    // column.
    auto placement = [&](int row, int column) {
        Placement p{};
        grid->getItemPosition(grid->indexOf(grid->itemAtPosition(row, column)), &p.row, &p.column, &p.row_span,
                              &p.column_span);
        return p;
    };
    // The first pair is the cell asked for, the second the column and span of the item found
    // there.
    const struct {
        int row, column;
        int expect_column, expect_span;
    } cases[] = {
        {0, 1, 0, 2},                                            // divider spans label and value
        {1, 0, 0, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 0, 2},  // value alone spans
        {4, 1, 1, 1}, {4, 2, 2, 1},                              // with a button the value keeps its column
        {5, 0, 0, 1}, {5, 2, 2, 1},
    };
    for (const auto &c : cases) {
        const Placement p = placement(c.row, c.column);
        EXPECT_EQ(p.column, c.expect_column) << c.row << "," << c.column;
        EXPECT_EQ(p.column_span, c.expect_span) << c.row << "," << c.column;
    }
    // With a button in the row the value does not spread to the left, so the label's cell stays
    // empty.
    EXPECT_EQ(grid->itemAtPosition(4, 0), nullptr);
    EXPECT_EQ(qobject_cast<QLabel *>(grid->itemAtPosition(0, 0)->widget())->text(), u"<b>Section</b>"_s);
    auto *shown = qobject_cast<QLineEdit *>(grid->itemAtPosition(2, 1)->widget());
    ASSERT_NE(shown, nullptr);
    // A value given as text becomes an edit that can be read but not changed.
    EXPECT_TRUE(shown->isReadOnly());
    EXPECT_EQ(shown->text(), u"shown text"_s);
    EXPECT_EQ(qobject_cast<QLabel *>(grid->itemAtPosition(2, 0)->widget())->text(), u"Text label"_s);
    EXPECT_EQ(grid->itemAtPosition(4, 1)->widget()->minimumWidth(), 120);
    EXPECT_EQ(grid->itemAtPosition(4, 2)->widget(), button);
    // Only the value column is given stretch here, so extra width goes to it and not to the
    // labels.
    EXPECT_EQ(grid->columnStretch(1), 2);
    EXPECT_EQ(grid->columnStretch(0), 0);
}

// The order of the rows is part of the tests: Name, Server, Folder, Email from the top. Where
// several rows have a message the upper one shows, and Folder has one even when it is valid.
class FieldsDialog : public KsDialog {
public:
    explicit FieldsDialog(const QString &folder_value) {
        addRow(u"Plain"_s, new QLineEdit());
        addRow(u"Name"_s,
               name = new KsLineEdit(u"Jo"_s, false, true, std::make_unique<KsValidateUserName>(u"Enter a name"_s)));
        addRow(u"Server"_s, server = new KsCheckBoxLineEdit(false, QString(), false, true, urlValidator()));
        addRow(u"Folder"_s, folder = new KsLineEdit(folder_value, false, true,
                                                    std::make_unique<KsValidateNewFolder>(u"Enter a folder"_s)));
        addRow(u"Email"_s, email = new KsLineEdit(u"jo@example.com"_s, false, true,
                                                  std::make_unique<KsValidateUserEmail>(u"Enter an email"_s)));
        addRow(nullptr, flag = new KsCheckBox(u"Flag"_s, false));
        addFeedbackWidget();
        addButtons();
        // A dialog that edits settings: OK while valid and changed.
        ok_button->setEnabled(false);
        for (KsLineEdit *edit : {name, email, folder})
            connect(edit, &QLineEdit::textChanged, this, &FieldsDialog::fieldChanged);
        connect(flag, &QCheckBox::stateChanged, this, &FieldsDialog::fieldChanged);
        // One callback serves both the box and its edit, so ticking and typing each lead to a new
        // pass.
        server->changedConnect([this] { fieldChanged(); });
    }
    void fieldChanged() {
        const bool changed = name->hasChanged() || email->hasChanged() || folder->hasChanged() ||
                             server->hasChanged() || flag->hasChanged();
        // isValid() has to stand first. Its pass also marks the rows and refreshes the feedback
        // area, and behind "changed" it would be skipped whenever the form is back at its initial
        // values.
        ok_button->setEnabled(isValid() && changed);
    }
    QString feedbackText() const { return grid_layout->feedback->toPlainText(); }

    KsLineEdit *name, *email, *folder;
    KsCheckBoxLineEdit *server;
    KsCheckBox *flag;
};

TEST(KsDialog, OkFollowsValidityAndChangeAndTheFirstMessageShows) {
    QTemporaryDir tmp;
    const QString fresh = tmp.path() + u"/new"_s;
    FieldsDialog dialog(fresh);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    EXPECT_EQ(dialog.grid_layout->feedback->objectName(), u"feedback"_s);

    // The form is valid from the start, so this change alone is what enables OK.
    dialog.flag->setChecked(true);
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // A valid row's message stands in the area too.
    EXPECT_EQ(dialog.feedbackText(), fresh + u" will be created"_s);
    dialog.flag->setChecked(false);
    EXPECT_FALSE(dialog.ok_button->isEnabled());

    // Two invalid rows: both marked, the upper one's message shows.
    dialog.email->setText(u"jo@"_s);
    // Name fails after Email but stands above it, so its message shows: the row's place decides,
    // not the order of typing.
    dialog.name->setText(u" "_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    EXPECT_EQ(dialog.feedbackText(), u"Enter a name"_s);
    EXPECT_FALSE(dialog.name->property("valid").toBool());
    EXPECT_FALSE(dialog.email->property("valid").toBool());

    // "Will be created" above an invalid row: that message shows, the pass fails.
    dialog.name->setText(u"Jo"_s);
    // Name has no message any more, and Folder comes before Email. The text in the area therefore
    // does not tell whether the form is valid.
    EXPECT_EQ(dialog.feedbackText(), fresh + u" will be created"_s);
    EXPECT_FALSE(dialog.email->property("valid").toBool());
    EXPECT_TRUE(dialog.name->property("valid").toBool());
    EXPECT_FALSE(dialog.ok_button->isEnabled());

    // Valid again but back at the initial values: nothing changed.
    dialog.email->setText(u" jo@example.com"_s);
    // The leading blank is stripped, so the value equals the initial one again.
    EXPECT_TRUE(dialog.isValid());
    EXPECT_FALSE(dialog.ok_button->isEnabled());

    dialog.folder->setText(QString());
    EXPECT_EQ(dialog.feedbackText(), u"Enter a folder"_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    // Another free path is both valid and different from the initial one.
    dialog.folder->setText(tmp.path() + u"/other"_s);
    EXPECT_TRUE(dialog.ok_button->isEnabled());
}

// While the box is unticked, the edit is disabled and its text is neither judged nor counted as a
// change. Ticking brings in both, and unticking takes both away without clearing the text.
TEST(KsDialog, CheckBoxLineEditTicksAndUnticks) {
    QTemporaryDir tmp;
    const QString fresh = tmp.path() + u"/new"_s;
    FieldsDialog dialog(fresh);
    KsCheckBoxLineEdit *server = dialog.server;
    EXPECT_FALSE(server->line_edit_ctrl->isEnabled());
    // Typing into the disabled edit does nothing.
    QTest::keyClicks(server->line_edit_ctrl, u"abc"_s);
    EXPECT_TRUE(server->line_edit_ctrl->text().isEmpty());
    EXPECT_FALSE(server->hasChanged());

    // Ticking is a change; the empty URL is now judged.
    server->checkbox_ctrl->setChecked(true);
    EXPECT_TRUE(server->hasChanged());
    EXPECT_TRUE(server->line_edit_ctrl->isEnabled());
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    // The empty text was there before, but it fails only now that the box is ticked.
    EXPECT_FALSE(server->line_edit_ctrl->property("valid").toBool());
    EXPECT_EQ(dialog.feedbackText(), u"Enter a URL"_s);

    server->line_edit_ctrl->setText(u"https://example.com/repo"_s);
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // A valid URL has no message, so the area falls back to the next row that has one, the folder.
    EXPECT_EQ(dialog.feedbackText(), fresh + u" will be created"_s);
    server->line_edit_ctrl->setText(u"ftp://x/y"_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    EXPECT_EQ(dialog.feedbackText(), u"Scheme ftp is not supported. Use one of ssh, git, https, http"_s);

    // Unticking removes the border at once and its message goes.
    server->checkbox_ctrl->setChecked(false);
    // The text is still the ftp address; the mark is reset because the edit no longer counts.
    EXPECT_TRUE(server->line_edit_ctrl->property("valid").toBool());
    EXPECT_FALSE(server->line_edit_ctrl->isEnabled());
    EXPECT_EQ(dialog.feedbackText(), fresh + u" will be created"_s);
    EXPECT_TRUE(dialog.isValid());
    // Text left in the unticked edit is no change.
    EXPECT_FALSE(server->hasChanged());
    EXPECT_FALSE(dialog.ok_button->isEnabled());
}

TEST(KsDialog, LayoutWithoutValidatingWidgetsPasses) {
    KsDialog dialog;
    dialog.addRow(u"Name"_s, new QLineEdit());
    dialog.addRow(u"Value"_s, u"text"_s);
    dialog.addFeedbackWidget();
    dialog.addButtons();
    // Old text is planted so that the pass can be seen to clear the area, even with no validating
    // widget in the layout.
    dialog.grid_layout->feedback->setPlainText(u"old"_s);
    EXPECT_TRUE(dialog.isValid());
    EXPECT_TRUE(dialog.grid_layout->feedback->toPlainText().isEmpty());
    const int line = dialog.grid_layout->feedback->fontMetrics().lineSpacing();
    // Equal minimum and maximum fix the area at four lines of text, so a longer message does not
    // change its height.
    EXPECT_EQ(dialog.grid_layout->feedback->minimumHeight(), 4 * line);
    EXPECT_EQ(dialog.grid_layout->feedback->maximumHeight(), 4 * line);
    EXPECT_TRUE(dialog.grid_layout->feedback->isReadOnly());
    EXPECT_NE(dialog.buttons->button(QDialogButtonBox::Cancel), nullptr);
}

class InitDialog : public KsDialog {
public:
    // The second argument leaves out the Cancel button. built is set in the constructor's body, so
    // it is true only once the base and the members are ready.
    InitDialog() : KsDialog(nullptr, false) { built = true; }
    void completeInit() override {
        ++completions;
        // Notes whether the constructor had finished when the completion ran, which a call made
        // from the base constructor could not show.
        seen_built = built;
    }
    bool built = false;
    bool seen_built = false;
    int completions = 0;
};

TEST(KsDialog, CompletionRunsOnceInTheModalLoop) {
    std::vector<int> completions_when_run;
    // Takes the place of the plain modal run for as long as the runner lives. The timer is set
    // before exec(), fires within its loop and closes the dialog, as the test would otherwise wait
    // for a user.
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &exec) {
        QTimer::singleShot(0, &dialog, [&] {
            // The cast holds because InitDialog is the one kind of dialog run here. The count is
            // taken inside the loop and must already be 1.
            completions_when_run.push_back(static_cast<InitDialog &>(dialog).completions);
            dialog.accept();
        });
        return exec();
    });
    InitDialog dialog;
    EXPECT_EQ(dialog.buttons->button(QDialogButtonBox::Cancel), nullptr);
    // Building the dialog does not complete it; that waits for exec().
    EXPECT_EQ(dialog.completions, 0);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(completions_when_run, std::vector<int>{1});
    EXPECT_TRUE(dialog.seen_built);
    // Gives events still queued after the dialog closed a chance to run, so a second completion
    // would be counted.
    QTest::qWait(10);
    EXPECT_EQ(dialog.completions, 1);
}

class NamedTab : public KsTabBase {
public:
    // The name serves both as the title of the tab and as the key it is sorted by.
    explicit NamedTab(const QString &name) : KsTabBase(ksApp(), name) { addRow(u"Row"_s, new QLineEdit()); }
};

class PrefsLikeDialog : public KsTabbedDialog {
public:
    // completeConstruction() leads to the virtual completeTabsInit(), so it is called here and not
    // from the base constructor, where the override could not be reached yet.
    PrefsLikeDialog() : KsTabbedDialog(nullptr, std::pair{75, 20}) { completeConstruction(); }

protected:
    void completeTabsInit() override {
        std::vector<NamedTab *> pages{new NamedTab(u"Svn"_s), new NamedTab(u"Git"_s), new NamedTab(u"Hg"_s)};
        // Compares the pages themselves; without this function the pointers would be sorted by
        // address. The pages are made out of order on purpose, so the sorting shows.
        std::sort(pages.begin(), pages.end(), [](const NamedTab *a, const NamedTab *b) { return *a < *b; });
        for (NamedTab *page : pages)
            addTab(page);
    }
};

TEST(KsTabbedDialog, TabsSortByNameAndExistWhenBuilt) {
    PrefsLikeDialog dialog;
    // The tabs are there before any exec(), unlike what completeInit() does. The checks on single
    // tabs need the count to be right first.
    ASSERT_EQ(dialog.tabs->count(), 3);
    EXPECT_EQ(dialog.tabs->tabText(0), u"Git"_s);
    EXPECT_EQ(dialog.tabs->tabText(1), u"Hg"_s);
    EXPECT_EQ(dialog.tabs->tabText(2), u"Svn"_s);
    ASSERT_NE(dialog.layout, nullptr);
    EXPECT_EQ(dialog.layout->indexOf(dialog.tabs), 0);
    EXPECT_EQ(dialog.layout->indexOf(dialog.buttons), 1);
    const auto [em, ex] = ksApp()->defaultFontEmEx(u'm');
    // The pair given to the constructor is a size in font units: with an em of 10 and an ex of 20
    // pixels, 75 by 20 gives 750 by 400.
    EXPECT_EQ(dialog.size(), QSize(75 * em, 20 * ex));
}

}  // namespace
