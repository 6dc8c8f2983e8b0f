/*
 * Checks that the preferences dialog shows the stored records, adjusts its widgets, and writes
 * records and file on OK but not on Cancel. The fixture swaps fresh records into the application's
 * shared preferences, a test edits those records, then opens the dialog and compares widgets,
 * records and the file's text. Dialogs that would block are answered by a scoped modal runner,
 * built from one callback for each kind of dialog. Some tests build the dialog directly and call
 * its savePreferences; others go through ksRunPreferencesDialog, which also covers the buttons and
 * the writing of the file. Records, the list of tab makers and the cached code font outlive a
 * test, so each has to be put back or reset after it.
 */
#include "shell/ks_scm_preferences_dialog.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_platform.h"
#include "shell/ks_scm_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace ks_scm_preferences_dialog;
using ks_scm_preferences::General;
using ks_scm_preferences::LogHistory;

namespace {

// Gives null when the running application is not a KsScmApp. The fixture reads through the result
// while its fields are initialised, so the test program has to have created a KsScmApp before any
// of these tests is constructed.
KsScmApp *scmApp() { return qobject_cast<KsScmApp *>(ksApp()); }

// A missing or unreadable file gives an empty array, so a check that the text contains something
// fails in that case instead of passing unnoticed.
QByteArray prefsFileText() {
    QFile file(ks_platform::getPreferencesFilename());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool prefsFileExists() { return QFile::exists(ks_platform::getPreferencesFilename()); }

// A backend's tab: notes its saves, in order, in a shared list.
class FakeBackendTab : public KsTabBase, public KsScmPreferencesTab {
public:
    // The list is borrowed, not owned: it has to live until the last save of the tab. Tests
    // therefore declare it before the dialog that holds the tabs, or before the call that runs the
    // dialog.
    FakeBackendTab(KsApp *app, const QString &name, QStringList *saved) : KsTabBase(app, name), m_saved(saved) {}
    KsTabBase *tabPage() override { return this; }
    void savePreferences() override { *m_saved << name(); }

private:
    QStringList *m_saved;
};

// What each kind of modal dialog gets as its answer; a missing answer fails
// the test and rejects the dialog.
struct Answers {
    // Each callback drives its dialog the way a user would and returns the dialog's result code.
    // An empty std::function marks a kind of dialog the test does not expect.
    std::function<int(KsScmPreferencesDialog &)> preferences;
    std::function<int(QMessageBox &)> message_box;
    std::function<int(QFontDialog &)> font_dialog;
    std::function<int(QFileDialog &)> file_dialog;
};

// Builds the runner that takes the place of a modal loop: it finds the dialog's kind by
// dynamic_cast and hands it to the matching callback. The second parameter, a function returning a
// result code, is left uncalled. The answers are captured by value, so a temporary may be passed
// in. The runner can be entered again while a callback is still active: pressing OK in the
// preferences callback may open the theme warning, which arrives here as a message box.
KsModalRunner answer(const Answers &answers) {
    return [answers](QDialog &dialog, const std::function<int()> &) -> int {
        // ADD_FAILURE marks the test as failed without leaving the function, so the dialog is
        // still rejected and the calling code gets a normal Rejected result. The window title in
        // the message tells which dialog came up unasked.
        auto reject = [&dialog](const char *what) {
            ADD_FAILURE() << "unexpected " << what << " " << dialog.windowTitle().toStdString();
            dialog.reject();
            return int(QDialog::Rejected);
        };
        if (auto *d = dynamic_cast<KsScmPreferencesDialog *>(&dialog))
            return answers.preferences ? answers.preferences(*d) : reject("preferences dialog");
        if (auto *d = dynamic_cast<QMessageBox *>(&dialog))
            return answers.message_box ? answers.message_box(*d) : reject("message box");
        if (auto *d = dynamic_cast<QFontDialog *>(&dialog))
            return answers.font_dialog ? answers.font_dialog(*d) : reject("font dialog");
        if (auto *d = dynamic_cast<QFileDialog *>(&dialog))
            return answers.file_dialog ? answers.file_dialog(*d) : reject("file dialog");
        return reject("dialog");
    };
}

Answers onPreferences(std::function<int(KsScmPreferencesDialog &)> f) {
    Answers a;
    a.preferences = std::move(f);
    return a;
}
Answers onFontDialog(std::function<int(QFontDialog &)> f) {
    Answers a;
    a.font_dialog = std::move(f);
    return a;
}
Answers onFileDialog(std::function<int(QFileDialog &)> f) {
    Answers a;
    a.file_dialog = std::move(f);
    return a;
}

// Clicks the real OK button, so the dialog's own accept path runs, including the saving of the
// tabs and any dialog opened by it. The result is read only after the click has returned. If the
// cast fails, the expectation reports it and the dialog's unchanged result is returned.
int pressOk(QDialog &dialog) {
    auto *d = dynamic_cast<KsScmPreferencesDialog *>(&dialog);
    EXPECT_TRUE(d && d->ok_button->isEnabled());
    if (d)
        d->ok_button->click();
    return dialog.result();
}

// Fetches a tab by position and checks its type. The shell's own tabs hold fixed places: 0
// general, 1 editor, 2 shell, 3 log history, 4 fonts; backend tabs follow from 5. A wrong type or
// an index out of range gives null with a non-fatal failure, because an ASSERT cannot be used in a
// function that returns a value; tests that keep the pointer assert on it themselves.
template <class Tab>
Tab *tabAt(KsScmPreferencesDialog &dialog, int index) {
    auto *tab = dynamic_cast<Tab *>(dialog.tabs->widget(index));
    EXPECT_NE(tab, nullptr) << "tab " << index;
    return tab;
}

// The application's records are shared by every test of the program: each
// test starts from default records and no preferences file, and gets the
// previous records back afterwards.
class PreferencesDialog : public ::testing::Test {
protected:
    // These initialisers depend on one another: prefs and manager are read from app, so app has to
    // stay declared first. The manager's cast may give null, which SetUp checks before using it.
    KsScmApp *app = scmApp();
    Preferences *prefs = app->prefs;
    ks_scm_preferences::PreferencesManager *manager =
        dynamic_cast<ks_scm_preferences::PreferencesManager *>(app->prefs_manager);
    std::vector<std::pair<QString, PreferencesNodePtr>> saved_records;
    std::vector<ks_scm_preferences::GetAllPreferenceTabs> saved_tab_makers;

    void SetUp() override {
        ASSERT_NE(manager, nullptr);
        // The list is only copied here, not emptied. Makers a test adds go behind those already
        // registered, and the expected tab names hold only if the registered ones contribute no
        // pages of their own.
        saved_tab_makers = manager->all_get_all_preference_tabs;
        const std::vector<std::pair<QString, PreferencesNodePtr>> fresh{
            {u"font_ui"_s, std::make_shared<Font>()},
            {u"font_code"_s, std::make_shared<Font>()},
            {u"editor"_s, std::make_shared<Editor>()},
            {u"shell"_s, std::make_shared<Shell>()},
            {u"projects_defaults"_s, std::make_shared<General>()},
            {u"log_history"_s, std::make_shared<LogHistory>()},
        };
        // The old node has to be fetched before the new one is set under the same name, or the
        // fresh record would be saved in its place and TearDown would restore that. The fixture
        // keeps the old nodes themselves, so edits made by a test land only in the fresh ones.
        for (const auto &[name, node] : fresh) {
            saved_records.emplace_back(name, prefs->getChildNode(name));
            prefs->setChildNode(name, node);
        }
        // The application caches its code font. Without the reset, codeFont() could still return a
        // font built from the records of an earlier test.
        app->code_font.reset();
        QFile::remove(ks_platform::getPreferencesFilename());
    }

    // Puts the shared state back in an order that matters: the records first, then the cached font
    // and the styles, since both are derived from the records. Restoring the maker list also drops
    // the test's own makers, which hold a pointer to a list local to the test that has just ended.
    void TearDown() override {
        manager->all_get_all_preference_tabs = saved_tab_makers;
        for (const auto &[name, node] : saved_records)
            prefs->setChildNode(name, node);
        app->code_font.reset();
        app->setAppStyles();
        QFile::remove(ks_platform::getPreferencesFilename());
    }

    // Looks the record up at each call instead of keeping a reference, because SetUp replaces the
    // node after the fixture has been constructed.
    General &general() { return *ks_scm_preferences::projectsDefaults(*prefs); }
    LogHistory &history() { return *ks_scm_preferences::logHistory(*prefs); }

    // Registers one maker for each inner list, as if each were a backend; an empty list stands for
    // a backend that offers no pages. The names are copied into the maker, while saved is kept as
    // a pointer and has to outlive every dialog made from these makers.
    void addBackendTabs(const std::vector<QStringList> &per_backend, QStringList *saved) {
        for (const QStringList &names : per_backend)
            manager->all_get_all_preference_tabs.push_back([names, saved](KsScmApp *a) {
                QList<KsTabBase *> pages;
                for (const QString &name : names)
                    pages << (new FakeBackendTab(a, name, saved))->tabPage();
                return pages;
            });
    }
};

TEST_F(PreferencesDialog, ShellTabsFirstThenBackendTabsByName) {
    {
        // This dialog is built and destroyed in its own block before the backend makers are added,
        // so it shows the shell's tabs alone. The makers are consulted when a dialog is
        // constructed, which is why a second dialog is needed below.
        KsScmPreferencesDialog dialog(app, nullptr);
        EXPECT_EQ(dialog.windowTitle(), u"Preferences - Scm Kestrum"_s);
        QStringList names;
        for (int i = 0; i < dialog.tabs->count(); ++i)
            names << dialog.tabs->tabText(i);
        EXPECT_EQ(names, (QStringList{u"General"_s, u"Editor"_s, u"Shell"_s, u"Commit Log History"_s, u"Fonts"_s}));
    }

    // Backends in registry order: one offers Svn, one nothing, one Hg and Git.
    QStringList saved;
    addBackendTabs({{u"Svn"_s}, {}, {u"Hg"_s, u"Git"_s}}, &saved);
    KsScmPreferencesDialog dialog(app, nullptr);
    QStringList names;
    for (int i = 0; i < dialog.tabs->count(); ++i)
        names << dialog.tabs->tabText(i);
    // The five shell tabs keep their fixed order and are not sorted. The backend pages are sorted
    // by name across all backends: Svn was registered first but comes last, after Git and Hg from
    // the third backend.
    EXPECT_EQ(names, (QStringList{u"General"_s, u"Editor"_s, u"Shell"_s, u"Commit Log History"_s, u"Fonts"_s, u"Git"_s,
                                  u"Hg"_s, u"Svn"_s}));
    // Five shell tabs and three backend tabs. Saving then visits the backend tabs in the order
    // shown, not in the order they were registered.
    ASSERT_EQ(dialog.allTabs().size(), 8);
    dialog.savePreferences();
    EXPECT_EQ(saved, (QStringList{u"Git"_s, u"Hg"_s, u"Svn"_s}));
}

// A page that cannot save would silently lose what the user typed.
TEST_F(PreferencesDialog, BackendPageWithoutSavingSideIsRefused) {
    // The page is a plain KsTabBase that does not implement KsScmPreferencesTab. The mismatch is
    // reported when the dialog is constructed, before anything could be typed into the page.
    manager->all_get_all_preference_tabs.push_back(
        [](KsScmApp *a) { return QList<KsTabBase *>{new KsTabBase(a, u"Plain"_s)}; });
    EXPECT_THROW(KsScmPreferencesDialog(app, nullptr), KsError);
}

TEST_F(PreferencesDialog, TabsShowTheStoredValues) {
    general().new_projects_folder = u"/work/projects"_s;
    general().force_dark_mode = true;
    prefs->editor->program = u"/usr/bin/vim"_s;
    prefs->editor->options = u" -p "_s;
    prefs->shell->terminal_program = u"konsole"_s;
    prefs->shell->terminal_init = u"source ~/.env"_s;
    prefs->shell->file_browser = u"thunar"_s;
    history().default_limit = 50;
    // Three of the four flags are turned on and the one for until is left at its default, so a tab
    // that mixed up two check boxes would show the wrong one ticked.
    history().use_default_limit = true;
    history().use_default_since_tag = true;
    history().default_until_days_interval = 10;
    history().default_since_days_interval = 5;  // below until: not adjusted
    history().use_default_since_days_interval = true;
    prefs->font_ui->face = u"Sans Serif"_s;
    prefs->font_ui->point_size = 13;
    prefs->font_code->face = u"Monospace"_s;
    prefs->font_code->point_size = 11;
    app->setAppStyles();  // with a rule that gives every widget the UI font

    KsScmPreferencesDialog dialog(app, nullptr);
    auto *general_tab = tabAt<GeneralTab>(dialog, 0);
    auto *editor = tabAt<EditorTab>(dialog, 1);
    auto *shell = tabAt<ShellTab>(dialog, 2);
    auto *log = tabAt<LogHistoryTab>(dialog, 3);
    auto *fonts = tabAt<FontTab>(dialog, 4);
    ASSERT_TRUE(general_tab && editor && shell && log && fonts);

    EXPECT_EQ(general_tab->new_projects_folder->text(), QDir::toNativeSeparators(u"/work/projects"_s));
    EXPECT_TRUE(general_tab->force_dark_mode->isChecked());
    EXPECT_EQ(general_tab->browse_button->text(), u"Browse..."_s);
    EXPECT_EQ(editor->program->text(), u"/usr/bin/vim"_s);
    EXPECT_EQ(editor->options->text(), u" -p "_s);
    // This label ends in the single ellipsis character, while the general tab's button ends in
    // three separate dots. The two strings are not interchangeable in these checks.
    EXPECT_EQ(editor->browse_button->text(), u"Browse\u2026"_s);
    EXPECT_FALSE(shell->terminal_program->isEditable());
    EXPECT_EQ(shell->terminal_program->currentText(), u"konsole"_s);
    EXPECT_EQ(shell->terminal_init->text(), u"source ~/.env"_s);
    EXPECT_EQ(shell->file_browser->currentText(), u"thunar"_s);
    EXPECT_TRUE(log->use_since_tag->isChecked());
    EXPECT_EQ(log->limit->value(), 50);
    EXPECT_TRUE(log->use_limit->isChecked());
    EXPECT_EQ(log->until->value(), 10);
    EXPECT_FALSE(log->use_until->isChecked());
    // Loading does not apply the rule that since stays above until: with until at 10 the stored 5
    // is still shown, and the lower bound remains 2. The rule takes effect once until is changed
    // in the open dialog.
    EXPECT_EQ(log->since->value(), 5);
    EXPECT_TRUE(log->use_since->isChecked());
    EXPECT_EQ(log->since->minimum(), 2);
    EXPECT_EQ(log->limit->suffix(), u" Commits"_s);
    EXPECT_EQ(log->until->suffix(), u" days"_s);
    EXPECT_EQ(fonts->ui_font.family(), u"Sans Serif"_s);
    EXPECT_EQ(fonts->ui_font.pointSize(), 13);
    EXPECT_EQ(fonts->ui_sample->text(), u"Sans Serif 13pt "_s);
    EXPECT_EQ(fonts->code_font.family(), u"Monospace"_s);
    EXPECT_EQ(fonts->code_sample->text(), u"Monospace 11pt "_s);
    // Each sample is drawn in its own font, not in the UI font of the rule.
    for (QLabel *sample : {fonts->ui_sample, fonts->code_sample})
        sample->ensurePolished();
    EXPECT_EQ(fonts->code_sample->font().family(), u"Monospace"_s);
    EXPECT_EQ(fonts->code_sample->font().pointSize(), 11);
    EXPECT_EQ(fonts->ui_sample->font().pointSize(), 13);
    EXPECT_EQ(fonts->ui_button->text(), u" Select Font... "_s);
}

// Values the widgets cannot show as stored are brought into range.
TEST_F(PreferencesDialog, HistoryValuesOutsideTheRangesShowAtTheNearestBound) {
    struct Case {
        int limit, until, since;
        int shown_limit, shown_until, shown_since;
    };
    // Limit is held to 1 to 100000, until to 1 to 365 and since to 2 to 365. In the second case
    // until 400 becomes 365 while since 1 becomes only 2, not 366, which shows that each value is
    // bounded by itself on loading.
    for (const Case &c :
         {Case{20, 0, 7, 20, 1, 7}, Case{0, 400, 1, 1, 365, 2}, Case{200000, -3, 900, 100000, 1, 365}}) {
        history().default_limit = c.limit;
        history().default_until_days_interval = c.until;
        history().default_since_days_interval = c.since;
        KsScmPreferencesDialog dialog(app, nullptr);
        auto *log = tabAt<LogHistoryTab>(dialog, 3);
        ASSERT_TRUE(log);
        EXPECT_EQ(log->limit->value(), c.shown_limit) << c.limit;
        EXPECT_EQ(log->until->value(), c.shown_until) << c.until;
        EXPECT_EQ(log->since->value(), c.shown_since) << c.since;
    }
}

TEST_F(PreferencesDialog, UntilPushesSinceAndItsLowerBound) {
    KsScmPreferencesDialog dialog(app, nullptr);
    auto *log = tabAt<LogHistoryTab>(dialog, 3);
    ASSERT_TRUE(log);
    // The steps below build on this default of 7: the first one shows since being pushed only
    // because 7 lies below the new lower bound of 31.
    ASSERT_EQ(log->since->value(), 7);
    struct Step {
        const char *what;
        QSpinBox *box;
        int value;
        int since, since_minimum, since_maximum, until;
    };
    // The steps are cumulative, each starting from the state the previous one left. The lower
    // bound of since is until plus one, so until 30 gives 31 and lifts since from 7 to 31. Going
    // back to 5 lowers the bound to 6 but leaves since at 31. With until 365 the bound of 366
    // exceeds the usual maximum of 365, so the maximum rises to 366 as well.
    const Step steps[] = {
        {"until 30", log->until, 30, 31, 31, 365, 30},
        {"until back to 5", log->until, 5, 31, 6, 365, 5},
        {"since down to 6", log->since, 6, 6, 6, 365, 5},
        {"since never moves until", log->since, 200, 200, 6, 365, 5},
        {"until 365", log->until, 365, 366, 366, 366, 365},
    };
    for (const Step &s : steps) {
        s.box->setValue(s.value);
        EXPECT_EQ(log->since->value(), s.since) << s.what;
        EXPECT_EQ(log->since->minimum(), s.since_minimum) << s.what;
        EXPECT_EQ(log->since->maximum(), s.since_maximum) << s.what;
        EXPECT_EQ(log->until->value(), s.until) << s.what;
    }
}

// OK is offered at once: nothing is validated, and an untouched dialog
// still stores what it shows.
TEST_F(PreferencesDialog, OkUntouchedStoresWhatTheTabsShowAndWritesTheFile) {
    // Four stored values the tabs cannot show as they are: no folder at all, an interval below 1,
    // and two programs that the choice lists do not offer. Each is replaced by what its widget
    // shows, and OK stores that replacement.
    general().new_projects_folder = std::nullopt;
    history().default_until_days_interval = 0;
    prefs->shell->terminal_program = u"no-such-terminal"_s;
    prefs->shell->file_browser = u"no-such-browser"_s;
    // Both fonts are taken before the dialog runs, since saving stores them and makes the
    // application build its code font anew. The font records are still at their defaults, so these
    // are the fonts the tab starts from.
    const QFont code = app->codeFont();
    const QFont ui = QApplication::font();

    KsScopedModalRunner runner(answer(onPreferences([](KsScmPreferencesDialog &d) { return pressOk(d); })));
    EXPECT_TRUE(ksRunPreferencesDialog(app, nullptr));

    EXPECT_EQ(general().new_projects_folder, QDir::fromNativeSeparators(ks_platform::getHomeFolder()));
    EXPECT_EQ(history().default_until_days_interval, 1);
    EXPECT_EQ(prefs->shell->terminal_program, u"gnome-terminal"_s);
    EXPECT_EQ(prefs->shell->file_browser, u"nautilus"_s);
    EXPECT_EQ(prefs->font_code->face, code.family());
    EXPECT_EQ(prefs->font_code->point_size, code.pointSize());
    EXPECT_EQ(prefs->font_ui->face, ui.family());
    EXPECT_EQ(prefs->font_ui->point_size, ui.pointSize());

    const QByteArray text = prefsFileText();
    EXPECT_TRUE(
        text.contains(ksFormat("<font_code face=\"%s\" point_size=\"%d\"/>", code.family(), code.pointSize()).toUtf8()))
        << text.toStdString();
    // The record keeps the folder with forward slashes, the file has it with the platform's
    // separators, hence the opposite conversions in this check and in the one on the record above.
    // Booleans are written as the words True and False.
    EXPECT_TRUE(text.contains(ksFormat("<projects_defaults force_dark_mode=\"False\" new_projects_folder=\"%s\"/>",
                                       QDir::toNativeSeparators(ks_platform::getHomeFolder()))
                                  .toUtf8()));
    EXPECT_TRUE(text.contains("default_until_days_interval=\"1\""));
    EXPECT_TRUE(
        text.contains("<shell file_browser=\"nautilus\" terminal_init=\"\" terminal_program=\"gnome-terminal\"/>"));
}

TEST_F(PreferencesDialog, EditedValuesReachTheFile) {
    QStringList saved;
    addBackendTabs({{u"Git"_s}}, &saved);
    KsScopedModalRunner runner(answer(onPreferences([](KsScmPreferencesDialog &d) {
        tabAt<GeneralTab>(d, 0)->new_projects_folder->setText(QString());  // cleared: stored empty
        tabAt<EditorTab>(d, 1)->program->setText(u" /opt/ed/bin/ed "_s);   // as typed
        tabAt<EditorTab>(d, 1)->options->setText(u"-n"_s);
        tabAt<ShellTab>(d, 2)->terminal_program->setCurrentText(u"xterm"_s);
        tabAt<ShellTab>(d, 2)->terminal_init->setText(u"cd src"_s);
        tabAt<ShellTab>(d, 2)->file_browser->setCurrentText(u"dolphin"_s);
        auto *log = tabAt<LogHistoryTab>(d, 3);
        log->use_since_tag->setChecked(true);
        log->limit->setValue(75);
        log->use_limit->setChecked(true);
        log->until->setValue(3);
        log->use_until->setChecked(true);
        log->since->setValue(14);
        log->use_since->setChecked(true);
        return pressOk(d);
    })));
    EXPECT_TRUE(ksRunPreferencesDialog(app, nullptr));
    EXPECT_EQ(saved, QStringList{u"Git"_s});

    // The record holds an optional string, and an empty string differs from no value: a nullopt
    // here would not compare equal to QString(). Clearing the field therefore does not bring the
    // home folder back when the record is stored.
    EXPECT_EQ(general().new_projects_folder, QString());
    EXPECT_EQ(prefs->editor->program, u" /opt/ed/bin/ed "_s);
    const QByteArray text = prefsFileText();
    // Whole elements are compared, so the alphabetical order of the attributes and the exact
    // spacing count too. The blanks around the program's path are expected to survive into the
    // file.
    for (const char *expected : {
             "<projects_defaults force_dark_mode=\"False\" new_projects_folder=\"\"/>",
             "<editor options=\"-n\" program=\" /opt/ed/bin/ed \"/>",
             "<shell file_browser=\"dolphin\" terminal_init=\"cd src\" terminal_program=\"xterm\"/>",
             "<log_history default_limit=\"75\" default_since_days_interval=\"14\" default_until_days_interval=\"3\" "
             "use_default_limit=\"True\" use_default_since_days_interval=\"True\" use_default_since_tag=\"True\" "
             "use_default_until_days_interval=\"True\"/>",
         })
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
}

TEST_F(PreferencesDialog, CancelAfterChangingEverythingKeepsRecordsAndFile) {
    QStringList saved;
    addBackendTabs({{u"Git"_s}}, &saved);
    KsScopedModalRunner runner(answer(onPreferences([](KsScmPreferencesDialog &d) {
        tabAt<GeneralTab>(d, 0)->new_projects_folder->setText(u"/elsewhere"_s);
        tabAt<GeneralTab>(d, 0)->force_dark_mode->setChecked(true);
        tabAt<EditorTab>(d, 1)->program->setText(u"/bin/ed"_s);
        tabAt<EditorTab>(d, 1)->options->setText(u"-x"_s);
        tabAt<ShellTab>(d, 2)->terminal_program->setCurrentText(u"xterm"_s);
        tabAt<ShellTab>(d, 2)->terminal_init->setText(u"x"_s);
        tabAt<LogHistoryTab>(d, 3)->until->setValue(100);
        tabAt<LogHistoryTab>(d, 3)->limit->setValue(9);
        tabAt<LogHistoryTab>(d, 3)->use_since->setChecked(true);
        // Sets the tab's font member directly, so no font dialog opens and no answer for one is
        // needed.
        tabAt<FontTab>(d, 4)->code_font = QFont(u"Monospace"_s, 30);
        d.buttons->button(QDialogButtonBox::Cancel)->click();
        return d.result();
    })));
    EXPECT_FALSE(ksRunPreferencesDialog(app, nullptr));
    EXPECT_TRUE(saved.isEmpty());
    // The records still hold the defaults from SetUp, not what the widgets first showed: the
    // folder is still unset and the interval still 0, although its box starts at 1. So opening the
    // dialog stores nothing either.
    EXPECT_EQ(general().new_projects_folder, std::nullopt);
    EXPECT_FALSE(general().force_dark_mode);
    EXPECT_EQ(prefs->editor->program, QString());
    EXPECT_EQ(prefs->shell->terminal_program, QString());
    EXPECT_EQ(history().default_until_days_interval, 0);
    EXPECT_EQ(history().default_limit, 20);
    EXPECT_FALSE(history().use_default_since_days_interval);
    EXPECT_EQ(prefs->font_code->face, std::nullopt);
    EXPECT_FALSE(prefsFileExists());
}

// The warning comes while the tabs are saved: after the general tab, before
// the later tabs and before the file is written.
TEST_F(PreferencesDialog, ThemeChangeWarnsOnceBeforeTheRestIsSaved) {
    struct Case {
        bool stored;
        bool ticked;
        int warnings;
    };
    // Covers all four combinations of stored and ticked: the warning comes exactly when the two
    // differ, in either direction, and not merely when dark mode is on.
    for (const Case &c : {Case{false, true, 1}, Case{true, false, 1}, Case{false, false, 0}, Case{true, true, 0}}) {
        general().force_dark_mode = c.stored;
        // Clears what the previous case left behind. Otherwise the options would already read
        // -later and the file would exist, and the checks made inside the warning would fail from
        // the second case on.
        prefs->editor->options = QString();
        QFile::remove(ks_platform::getPreferencesFilename());
        int warnings = 0;
        Answers answers;
        answers.preferences = [&c](KsScmPreferencesDialog &d) {
            tabAt<GeneralTab>(d, 0)->force_dark_mode->setChecked(c.ticked);
            tabAt<EditorTab>(d, 1)->options->setText(u"-later"_s);
            return pressOk(d);
        };
        // Runs nested inside the preferences callback, while the click on OK is still saving the
        // tabs. What it sees is thus the state in the middle of the save: the general record is
        // changed, the editor's options are still empty and the file is absent.
        answers.message_box = [&](QMessageBox &box) {
            ++warnings;
            EXPECT_EQ(box.windowTitle(), u"Restart SCM-Kestrum"_s);
            EXPECT_EQ(box.text(), u"SCM-Kestrum must be restarted too apply the Theme change."_s);
            EXPECT_EQ(box.icon(), QMessageBox::Warning);
            EXPECT_EQ(box.parentWidget(), app->main_window.data());
            EXPECT_EQ(general().force_dark_mode, c.ticked);  // the record has changed already
            EXPECT_EQ(prefs->editor->options, QString());
            EXPECT_FALSE(prefsFileExists());
            box.accept();
            return int(QMessageBox::Ok);
        };
        KsScopedModalRunner runner(answer(answers));
        EXPECT_TRUE(ksRunPreferencesDialog(app, nullptr));
        EXPECT_EQ(warnings, c.warnings) << c.stored << " to " << c.ticked;
        EXPECT_EQ(general().force_dark_mode, c.ticked);
        EXPECT_EQ(prefs->editor->options, u"-later"_s);
        EXPECT_TRUE(prefsFileExists());
    }
}

TEST_F(PreferencesDialog, BrowseButtonsFillTheFieldsOrLeaveThem) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + u"/projects"_s;
    const QString tool = tmp.path() + u"/tool"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // Opening for writing creates the empty file, which has to exist because the file dialog
        // checks the choice on accept. It is also given the owner's execute permission, as a
        // program would have.
        QFile file(tool);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    general().new_projects_folder = tmp.path();
    prefs->editor->program = u"/usr/bin/true"_s;
    KsScmPreferencesDialog dialog(app, nullptr);
    auto *general_tab = tabAt<GeneralTab>(dialog, 0);
    auto *editor = tabAt<EditorTab>(dialog, 1);
    ASSERT_TRUE(general_tab && editor);

    struct Case {
        const char *what;
        QPushButton *button;
        QLineEdit *field;
        std::optional<QString> choice;  // none cancels
        QString opened_at;              // the entry selected when the picker opens
        QString result;
    };
    // Each cancelled case comes before the chosen one for the same field. As cancelling leaves the
    // field alone, the chosen case opens at the same entry again, which also shows that the picker
    // starts from the field's current text.
    const Case cases[] = {
        {"folder cancelled", general_tab->browse_button, general_tab->new_projects_folder, std::nullopt,
         QDir::cleanPath(tmp.path()), tmp.path()},
        {"folder chosen", general_tab->browse_button, general_tab->new_projects_folder, folder,
         QDir::cleanPath(tmp.path()), folder},
        {"program cancelled", editor->browse_button, editor->program, std::nullopt, u"/usr/bin/true"_s,
         u"/usr/bin/true"_s},
        {"program chosen", editor->browse_button, editor->program, tool, u"/usr/bin/true"_s, tool},
    };
    for (const Case &c : cases) {
        QString opened_at;
        KsScopedModalRunner runner(answer(onFileDialog([&](QFileDialog &fd) {
            // Read before anything is selected, so it is the entry the dialog was opened with. The
            // path is cleaned to make it comparable with the cleaned path in the table.
            opened_at = QDir::cleanPath(fd.selectedFiles().value(0));
            if (!c.choice) {
                fd.reject();
            } else {
                fd.selectFile(*c.choice);
                // accept() is protected in QFileDialog but public in QDialog, so the call goes
                // through the base class. It is virtual, so QFileDialog's own version still runs.
                static_cast<QDialog &>(fd).accept();  // QFileDialog checks the choice
            }
            return fd.result();
        })));
        c.button->click();
        EXPECT_EQ(opened_at, c.opened_at) << c.what;
        EXPECT_EQ(c.field->text(), QDir::toNativeSeparators(c.result)) << c.what;
    }
}

// A font chosen in the dialog is the one stored, and the application builds
// its code font again from the stored one.
TEST_F(PreferencesDialog, ChosenFontsAreStoredAndTheCodeFontRebuilt) {
    const QStringList families = QFontDatabase::families();
    ASSERT_GE(families.size(), 2);
    // Families the font dialog lists as they are.
    prefs->font_code->face = families[0];
    prefs->font_code->point_size = 11;
    const QFont before = app->codeFont();
    const QString other = families[1];
    // Picks a size that differs from the current one, 14 or else 16, so that a choice that was
    // ignored cannot pass as one that was taken.
    const int size = before.pointSize() == 14 ? 16 : 14;

    struct Pick {
        bool accept;
    };
    KsScmPreferencesDialog dialog(app, nullptr);
    auto *fonts = tabAt<FontTab>(dialog, 4);
    ASSERT_TRUE(fonts);
    const QFont ui_before = fonts->ui_font;
    // The rejected pick comes first. It too changes the font inside the font dialog before closing
    // it, so the tab has to ignore that; the second pick then still starts from the old family.
    for (const Pick &pick : {Pick{false}, Pick{true}}) {
        QString title;
        QString started_from;
        KsScopedModalRunner runner(answer(onFontDialog([&](QFontDialog &fd) {
            title = fd.windowTitle();
            started_from = fd.currentFont().family();
            fd.setCurrentFont(QFont(other, size));
            if (pick.accept)
                fd.accept();
            else
                fd.reject();
            return fd.result();
        })));
        fonts->code_button->click();
        EXPECT_EQ(title, u"Choose font"_s);
        EXPECT_EQ(started_from, before.family());
        if (pick.accept) {
            EXPECT_EQ(fonts->code_font.family(), other);
            EXPECT_EQ(fonts->code_font.pointSize(), size);
            EXPECT_EQ(fonts->code_sample->text(), ksFormat("%s %dpt ", other, size));
            EXPECT_EQ(fonts->code_sample->font().family(), other);
        } else {
            EXPECT_EQ(fonts->code_font.family(), before.family());
            EXPECT_EQ(fonts->code_sample->text(), fontSampleText(before));
        }
    }
    // The new font lives only in the tab until savePreferences is called. The call below writes it
    // to the record and drops the application's cached code font, after which codeFont() returns
    // the new family and size; the UI font, which was not picked, is stored as it was shown.
    EXPECT_EQ(app->codeFont().family(), before.family());  // nothing stored yet

    dialog.savePreferences();
    EXPECT_EQ(prefs->font_code->face, other);
    EXPECT_EQ(prefs->font_code->point_size, size);
    EXPECT_EQ(prefs->font_ui->face, ui_before.family());
    EXPECT_EQ(app->codeFont().family(), other);
    EXPECT_EQ(app->codeFont().pointSize(), size);
}

}  // namespace
