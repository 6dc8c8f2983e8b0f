// The project settings through the main window over real git: what OK
// writes when a write is held and cancelled, or fails, is named in one true
// line and the project's record keeps what was not written; while the
// dialog's reads are held, the project's record cannot be changed
// elsewhere.
#include "git/ks_git_preferences.h"
#include "git/ks_git_project_settings_dialog.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_platform.h"

#include <QFile>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using ks_test::ksWaitFor;
using ks_test::pidIn;
using ks_test::processGone;

// Decodes as UTF-8, which the menu text "Settings…" needs for its ellipsis.
QString S(const char *text) { return QString::fromUtf8(text); }

// Each test runs its whole case table on one fixture object. A case calls begin() for its own
// folder and git wrapper, openOn() for a window on the repository, installs its dialog answers,
// and only then start(). The wrapper and the test talk through files in that folder: the test
// places arm, fail and release files, and the wrapper answers with its process id in the marker.
class GitSettingsWindow : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        saved_top = app->top_window;
    }
    void TearDown() override {
        // Creating the release file first lets a wrapper that still sleeps leave its loop, so a
        // test that stopped at a failed assertion does not leave it waiting. The path is empty if
        // begin() was not reached.
        if (!release.isEmpty())
            QFile(release).open(QIODevice::WriteOnly);
        GitWindow::TearDown();
        app->top_window = saved_top;
        // The wrapper was set outside the fixture's own members, so it has to be taken back here
        // or later tests would run it.
        ksGitSetProgram({});
    }

    // A folder for the case, with a git that is held while "arm-WORD"
    // exists, or fails while "fail-WORD" exists, for any git call with
    // the word WORD among its arguments.
    void begin(int index) {
        // The window of the previous case goes before its records and log are cleared. Without
        // this reset the exact comparisons of names, rows and log lines would also count what
        // earlier cases left.
        closeWindow();
        app->prefs->all_projects->clear();
        logged->records.clear();
        // A folder for each index keeps the control files apart: the arm-set-url placed in case0
        // is not seen by the wrapper of case1.
        base = repos.root() + QStringLiteral("/case%1").arg(index);
        ASSERT_TRUE(QDir().mkpath(base));
        marker = base + S("/held");
        release = base + S("/release");
        const QString wrapper = base + S("/git");
        QFile f(wrapper);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The id goes to a temporary file that is then renamed, so a reader of the marker cannot
        // meet a half-written number. The loop gives up after 1200 sleeps of 0.05 s, about a
        // minute, if no release comes. The final exec keeps the process id, so the id in the
        // marker stands for the real git too once the hold ends. The paths stand in single quotes,
        // so they must not contain one.
        f.write(QStringLiteral("#!/bin/sh\n"
                               "for word in \"$@\"; do\n"
                               "  if [ -e '%1/arm-'\"$word\" ]; then\n"
                               "    echo $$ > '%2.tmp' && mv '%2.tmp' '%2'\n"
                               "    i=0\n"
                               "    while [ ! -e '%3' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                               "  fi\n"
                               "  if [ -e '%1/fail-'\"$word\" ]; then\n"
                               "    echo 'fatal: the test refuses this write' >&2\n"
                               "    exit 128\n"
                               "  fi\n"
                               "done\n"
                               "exec '%4' \"$@\"\n")
                    .arg(base, marker, release, QStandardPaths::findExecutable(S("git")))
                    .toUtf8());
        // Closing flushes the script and ends the write access; Linux refuses to execute a file
        // that is still open for writing.
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
        ksGitSetProgram(wrapper);
    }
    // The record is added before the window opens and is named "wc" in every case, which the
    // expected log lines, names and rows rely on.
    void openOn(const QString &repo) {
        addGit(S("wc"), repo);
        open();
        // Each case has a new window, so this is set again each time; TearDown() puts back the
        // widget saved in SetUp().
        app->top_window = window;
        window->setFocusIsIn(S("tree"));
        select(S("wc"));
    }
    // The entry as a click runs it: the routine goes on while a tool is
    // held, so nothing waits here for the window to settle.
    void start(const char *menu, const char *text) {
        QAction *entry = menuEntry(S(menu), S(text));
        // Triggering a disabled action does nothing, so this check gives a clear failure instead
        // of a later wait that runs out. A fatal assertion in a helper leaves only the helper; the
        // calling test goes on.
        ASSERT_TRUE(entry && entry->isEnabled()) << text;
        entry->trigger();
    }
    // Opening for writing creates an empty file, which is enough because the wrapper only tests
    // that it exists. The part after "arm-" or "fail-" must equal a whole git argument.
    void place(const QString &what) { ASSERT_TRUE(QFile(base + u'/' + what).open(QIODevice::WriteOnly)); }

    // Git exits with an error for a key that is not set, which becomes nullopt and so stays
    // distinct from an empty value. Reading with --local keeps a pull.rebase from the user's
    // global configuration out of the result.
    std::optional<QString> config(const QString &repo, const QString &key) {
        int code = 0;
        const QString value = QString::fromUtf8(repos.git(repo, {S("config"), S("--local"), key}, &code)).trimmed();
        return code == 0 ? std::optional<QString>(value) : std::nullopt;
    }
    QStringList projectNames() const {
        QStringList names;
        for (const auto &record : app->prefs->getAllProjects())
            names << record->name;
        return names;
    }
    // Reads the top-level rows from the model, so comparing it with projectNames() shows whether
    // the tree follows the stored records.
    QStringList treeRows() const {
        QStringList rows;
        for (int row = 0; row < window->tree_model->rowCount(); ++row)
            rows << window->tree_model->index(row, 0).data().toString();
        return rows;
    }
    // A file that is missing or cannot be opened gives an empty array, so a search in it finds
    // nothing when no save took place.
    static QByteArray prefsFile() {
        QFile file(ks_platform::getPreferencesFilename());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Returns the full texts rather than a count, so that a failed expectation can print them.
    QStringList tracebacks() const {
        QStringList found;
        for (const auto &r : logged->records)
            if (r.second.contains(S("Traceback")))
                found << r.second;
        return found;
    }
    // Finds the action by its text and returns null if the bar or the action is missing; the
    // caller has to check.
    QAction *logoTool() const {
        QToolBar *bar = toolBar(S("git logo"));
        if (!bar)
            return nullptr;
        for (QAction *action : bar->actions())
            if (action->text() == S("Git"))
                return action;
        return nullptr;
    }

    QString base, marker, release;
    // A QPointer turns null if the widget is destroyed during the test, so TearDown() cannot
    // restore a dangling pointer.
    QPointer<QWidget> saved_top;
};

// The expected lines fix the order of the writes: pull.rebase, then the origin, then the project's
// name. Stopping at the origin must therefore leave the first written and the other two as they
// were. A second opening of the dialog then checks what it reads back.
TEST_F(GitSettingsWindow, WritesCutShortAreNamedAndTheRecordKeepsWhatWasNotWritten) {
    enum class End { cancelled, failed, written };
    struct Case {
        const char *name;
        bool brand_new;    // a repository with no commit and no origin
        // Empty for the case that runs through, where no control file is placed.
        const char *word;  // the argument of the write that is held or fails
        End end;
        const char *line;  // the one line about the writes; "" for none
    };
    // The word differs because a clone already has an origin, changed with "git remote set-url",
    // while a new repository gets one through "git remote add". The pull.rebase write comes before
    // either and is not held.
    const Case cases[] = {
        {"cancelled at the origin", false, "set-url", End::cancelled,
         "Cancelled: Settings wc. Written: pull.rebase. Not written: origin URL, name"},
        {"the origin refused", false, "set-url", End::failed,
         "Settings wc failed. Written: pull.rebase. Not written: origin URL, name"},
        {"cancelled at the origin of a new repository", true, "add", End::cancelled,
         "Cancelled: Settings wc. Written: pull.rebase. Not written: origin URL, name"},
        {"all written in a new repository", true, "", End::written, ""},
    };
    // Git records a remote's URL without contacting the host, so the name need not resolve.
    const QString new_url = S("https://host.example/new.git");
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin(index);
        QString repo;
        QString old_url;
        if (c.brand_new) {
            repo = repos.newRepo(QStringLiteral("fresh%1").arg(index));
        } else {
            // The path of the bare remote is what the clone has as its origin. In a new repository
            // old_url stays empty, matching the empty field expected at the end.
            const QString remote = repos.newBareRemote(QStringLiteral("remote%1.git").arg(index));
            repo = repos.cloneOf(remote, QStringLiteral("clone%1").arg(index));
            repos.write(repo, S("a.txt"), "one\n");
            repos.commitAll(repo, S("first"));
            old_url = remote;
        }
        ++index;
        openOn(repo);

        QStringList seen;
        DialogAnswers answers;
        // Serves both openings of the settings. The first call fills in the fields and accepts;
        // the second only notes what the dialog shows. Other dialogs are rejected.
        answers.other = [&](QDialog &dialog) -> std::optional<int> {
            auto *settings = dynamic_cast<GitProjectSettingsDialog *>(&dialog);
            if (!settings)
                return int(QDialog::Rejected);
            seen << settings->windowTitle() + u'|' + settings->origin_url->text() + u'|' +
                        (settings->config_local_pull_rebase->isChecked() ? S("rebase") : S("merge"));
            // The entry was appended just above, so a size of 2 means the second opening;
            // rejecting it keeps the check from writing anything.
            if (seen.size() > 1)
                return int(QDialog::Rejected);
            settings->name->setText(S("wc2"));
            settings->config_local_pull_rebase->setChecked(true);
            settings->origin_url->setText(new_url);
            if (!settings->ok_button->isEnabled())
                return int(QDialog::Rejected);
            // The control file is placed while the dialog is still up, just before it is accepted,
            // so that the write which follows meets it.
            if (c.end == End::cancelled)
                place(S("arm-") + S(c.word));
            if (c.end == End::failed)
                place(S("fail-") + S(c.word));
            return int(QDialog::Accepted);
        };
        auto installed = answers.install();
        // With the old file gone, a "wc2" found later can only come from a save made in this case.
        QFile::remove(ks_platform::getPreferencesFilename());

        start("&Project", "Settings…");
        if (c.end == End::cancelled) {
            // A process id in the marker proves that the write has started and is waiting, so the
            // click cancels it in the middle and not before it.
            ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the write was not held";
            const pid_t held = pidIn(marker);
            ASSERT_TRUE(window->status_cancel->isVisible());
            window->status_cancel->click();
            // This test places no release file before this point, so the cancel has to end the
            // held process itself.
            ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the hold outlived the cancel";
        }
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo); }));
        idle();
        // Exactly one dialog so far: neither a cancel nor a failure may bring the settings up
        // again.
        ASSERT_EQ(seen.size(), 1);

        QStringList lines;
        // Collects both kinds of line, so a second or differently worded report makes the list
        // differ from the single expected line. An empty expected line stands for an empty list.
        for (const auto &r : logged->records)
            if (r.second.startsWith(S("Cancelled")) || r.second.contains(S("Settings wc")))
                lines << r.second;
        EXPECT_EQ(lines, c.line[0] ? QStringList{S(c.line)} : QStringList());
        // The failure's own report, written once its stack is read.
        if (c.end == End::failed) {
            // This report may come after the operation has ended, so it is waited for before the
            // exact count is taken. A cancel must leave no traceback.
            EXPECT_TRUE(ksWaitFor([&] { return !tracebacks().isEmpty(); }));
        }
        EXPECT_EQ(tracebacks().size(), c.end == End::failed ? 1 : 0) << s(tracebacks().join(u'\n'));

        EXPECT_EQ(config(repo, S("pull.rebase")), S("true"));
        const bool all = c.end == End::written;
        // Three outcomes: the new URL when all was written, the clone's old URL when set-url was
        // stopped, and no key at all when add was stopped in a new repository.
        const std::optional<QString> origin = config(repo, S("remote.origin.url"));
        if (all)
            EXPECT_EQ(origin, new_url);
        else if (c.brand_new)
            EXPECT_EQ(origin, std::nullopt);
        else
            EXPECT_EQ(origin, old_url);
        const QString name = all ? S("wc2") : S("wc");
        EXPECT_EQ(projectNames(), QStringList{name});
        EXPECT_EQ(treeRows(), QStringList{name});
        EXPECT_EQ(tableShows(), name + S(":."));
        // The file holds the rename only when it was made.
        EXPECT_EQ(prefsFile().contains("\"wc2\""), all) << prefsFile().toStdString();

        // The worker is free: the dialog opens again and reads what is on disk.
        start("&Project", "Settings…");
        ASSERT_TRUE(ksWaitFor([&] { return seen.size() == 2; })) << "the next settings did not open";
        // For the first case this is "Project settings for wc", the bare remote's path and
        // "rebase"; for the last it is "Project settings for wc2", the new URL and "rebase".
        EXPECT_EQ(seen[1], ksFormat("Project settings for %s|%s|rebase", name, all ? new_url : old_url));
        idle();
    }
}

// The origin and the upstream may be any remote git takes, the origin also
// none: the settings can always be saved, and only what git refuses keeps
// OK off with the field's invalid look.
TEST_F(GitSettingsWindow, EveryRemoteFormGitTakesCanBeSaved) {
    struct Case {
        const char *name;
        bool brand_new;      // a repository with no commit and no origin
        // The placeholders are filled in only for clones; with index 1, "../remote{n}.git" becomes
        // "../remote1.git". Rows for a new repository leave this empty.
        const char *origin;  // set on the command line; {remote}: the bare remote's path
        // Null leaves the field as the dialog filled it, which tests that an origin set outside
        // the dialog does not block OK.
        const char *typed;   // typed into the field, or none
        // Expected of both the OK button and the field's "valid" property, and it decides whether
        // anything may be written.
        bool ok;
        const char *feedback = "";  // of a refused remote
        bool upstream = false;      // typed into the upstream field, its box ticked
    };
    const char *scheme_refused = "Scheme foo is not supported. Use one of ssh, git, https, http, file";
    // What git 2.39 does with each typed form is in the row's name.
    const Case cases[] = {
        {"an absolute path", false, "{remote}", nullptr, true},
        {"a relative path", false, "../remote{n}.git", nullptr, true},
        {"a file URL", false, "file://{remote}", nullptr, true},
        {"an scp-like host and path", false, "git@host.example:team/x.git", nullptr, true},
        {"no origin in a new repository", true, "", nullptr, true},
        {"a relative path typed in a new repository", true, "", "../shared.git", true},
        {"a file URL typed in a new repository", true, "", "file:///srv/git/x.git", true},
        {"an scp-like form typed in a new repository", true, "", "host.example:x.git", true},
        {"a line break", true, "", "../a\nb.git", false, "Fill in the origin URL"},
        {"a scheme git has no transport for", true, "", "foo://host.example/x.git", false, scheme_refused},
        {"a scheme in capitals: git looks for a helper of that name", true, "", "HTTPS://host.example/x.git", false,
         "Scheme HTTPS is not supported. Use one of ssh, git, https, http, file"},
        {"ssh by its other name", true, "", "git+ssh://host.example/x.git", true},
        {"a host without a path", true, "", "host.example:", false, "Fill in the origin URL"},
        {"a host git refuses", true, "", "-oProxyCommand=sh:x", false, "Fill in the origin URL"},
        {"an https host with no path: git asks for its root", true, "", "https://host.example", true},
        {"a git host with no path: git says none was given", true, "", "git://host.example", false,
         "Fill in the origin URL"},
        {"a transport that runs a command: git does not allow it", true, "", "ext::sh -c true", false,
         "Fill in the origin URL"},
        {"a transport over file descriptors", true, "", "fd::3", false, "Fill in the origin URL"},
        {"an address for a helper git does not have", true, "", "foo::host.example/x.git", false,
         "Fill in the origin URL"},
        {"an address for a helper git has", true, "", "https::https://host.example/x.git", true},
        {"an option for a path: git blocks it", true, "", "--upload-pack=true", false, "Fill in the origin URL"},
        {"an ssh path that reads as an option: git blocks it", true, "", "host.example:-x", false,
         "Fill in the origin URL"},
        {"an origin emptied", false, "{remote}", "   ", false, "Fill in the origin URL"},
        {"an upstream that runs a command", false, "{remote}", "ext::sh -c true", false, "Fill in the upstream URL",
         true},
        {"an upstream for a helper git does not have", false, "{remote}", "foo::host.example/x.git", false,
         "Fill in the upstream URL", true},
        {"an upstream that reads as an option", false, "{remote}", "--upload-pack=true", false,
         "Fill in the upstream URL", true},
        {"an upstream https host with no path", false, "{remote}", "https://host.example", true, "", true},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin(index);
        const QString n = QString::number(index);
        QString repo;
        QString origin = S(c.origin);
        if (c.brand_new) {
            repo = repos.newRepo(S("fresh") + n);
        } else {
            const QString remote = repos.newBareRemote(S("remote") + n + S(".git"));
            repo = repos.cloneOf(remote, S("clone") + n);
            origin.replace(S("{remote}"), remote).replace(S("{n}"), n);
            // Set through git and not through the dialog, so the dialog meets a value it has not
            // checked itself.
            repos.git(repo, {S("remote"), S("set-url"), S("origin"), origin});
        }
        ++index;
        openOn(repo);

        // Both stay unset until the dialog's handler has run, which is how the wait below knows
        // that the settings opened.
        std::optional<bool> ok, valid;
        QString shown, feedback;
        DialogAnswers answers;
        answers.other = [&](QDialog &dialog) -> std::optional<int> {
            auto *settings = dynamic_cast<GitProjectSettingsDialog *>(&dialog);
            if (!settings)
                return int(QDialog::Rejected);
            // Taken before anything is typed, so it is the origin as the dialog read it.
            shown = settings->origin_url->text();
            // Ticked in every row so that each accepted dialog has something to write; pull.rebase
            // in the configuration then tells whether OK went through.
            settings->config_local_pull_rebase->setChecked(true);
            KsLineEdit *field = c.upstream ? settings->upstream_url : settings->origin_url;
            if (c.upstream)
                settings->upstream_box->setChecked(true);
            if (c.typed) {
                field->setText(S(c.typed));
                // Checks that the field kept the text unchanged. The row with a line break would
                // otherwise test a different string.
                EXPECT_EQ(field->text(), S(c.typed));
            }
            ok = settings->ok_button->isEnabled();
            valid = field->property("valid").toBool();
            // Feedback is read only when OK is off; in accepted rows it stays empty, like the
            // default in the table.
            if (!*ok)
                if (auto *area = settings->findChild<KsFeedbackPlainTextEdit *>())
                    feedback = area->toPlainText();
            return int(*ok ? QDialog::Accepted : QDialog::Rejected);
        };
        auto installed = answers.install();
        start("&Project", "Settings…");
        ASSERT_TRUE(ksWaitFor([&] { return ok.has_value(); })) << "the settings did not open";
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo); }));
        idle();

        EXPECT_EQ(shown, origin);
        EXPECT_EQ(*ok, c.ok);
        EXPECT_EQ(*valid, c.ok);
        EXPECT_EQ(feedback, S(c.feedback));
        EXPECT_EQ(config(repo, S("pull.rebase")), c.ok ? std::optional<QString>(S("true")) : std::nullopt);
        // The origin changes only if the text was accepted and typed into the origin field. For
        // the accepted upstream row it stays the bare remote's path, and the typed URL is expected
        // under remote.upstream.url instead.
        const QString written = c.ok && c.typed && !c.upstream ? S(c.typed) : origin;
        EXPECT_EQ(config(repo, S("remote.origin.url")),
                  written.isEmpty() ? std::nullopt : std::optional<QString>(written));
        EXPECT_EQ(config(repo, S("remote.upstream.url")),
                  c.ok && c.upstream ? std::optional<QString>(S(c.typed)) : std::nullopt);
        EXPECT_EQ(tracebacks(), QStringList());
    }
}

// Here the hold falls on the reads made before the dialog opens, the time in which another action
// could rename or delete the record the settings are about to use.
TEST_F(GitSettingsWindow, WhileTheReadsAreHeldTheRecordCannotChangeElsewhere) {
    struct Case {
        const char *name;
        // The project goes all the same, as through an entry left on: its
        // dialog does not open.
        bool deleted_meanwhile;
    };
    const Case cases[] = {{"the entries are off", false}, {"the project went meanwhile", true}};
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin(index);
        const QString remote = repos.newBareRemote(QStringLiteral("remote%1.git").arg(index));
        const QString repo = repos.cloneOf(remote, QStringLiteral("clone%1").arg(index));
        // An origin the dialog takes as valid, so that a rename alone may be OK'd.
        repos.git(repo, {S("remote"), S("set-url"), S("origin"), S("https://host.example/r.git")});
        ++index;
        openOn(repo);
        int opened = 0;
        DialogAnswers answers;
        // Answers yes to questions, so a confirmation asked by the delete does not stop it.
        answers.question = [](const QString &) { return true; };
        answers.other = [&](QDialog &dialog) -> std::optional<int> {
            auto *settings = dynamic_cast<GitProjectSettingsDialog *>(&dialog);
            if (!settings)
                return int(QDialog::Rejected);
            ++opened;
            settings->name->setText(S("wc2"));
            return int(settings->ok_button->isEnabled() ? QDialog::Accepted : QDialog::Rejected);
        };
        auto installed = answers.install();

        // Armed before the entry is triggered, because the call with get-url among its arguments
        // runs before the dialog is shown.
        place(S("arm-get-url"));
        start("&Project", "Settings…");
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the reads were not held";
        const pid_t held = pidIn(marker);

        QAction *settings = menuEntry(S("&Project"), S("Settings…"));
        QAction *remove = menuEntry(S("&Project"), S("Delete"));
        ASSERT_TRUE(settings && remove);
        // Waits for both entries to be off at the same moment, since their state may follow the
        // start of the operation with a delay.
        EXPECT_TRUE(ksWaitFor([&] { return !settings->isEnabled() && !remove->isEnabled(); }))
            << "Settings or Delete stays on while the settings run";
        // The logo button has no enabler: it opens nothing more.
        QAction *logo = logoTool();
        ASSERT_TRUE(logo);
        logo->trigger();
        // Still one operation, the held one: triggering the logo has not started a second.
        EXPECT_EQ(window->runningOperations().size(), 1u);
        // Calls the method directly, since the menu entry is off by now and triggering it would do
        // nothing.
        if (c.deleted_meanwhile)
            window->projectActionDelete();

        // The held shell leaves its loop and becomes the real git under the same process id, so
        // the wait below ends only when that git has finished. Later calls that match the arm file
        // find the release file and do not wait.
        place(S("release"));
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); }));
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo); }));
        idle();
        // In the first case the rename made in the dialog must have reached the record and the
        // tree. In the second the project stays gone and the dialog was not opened.
        const QStringList left = c.deleted_meanwhile ? QStringList() : QStringList{S("wc2")};
        EXPECT_EQ(opened, c.deleted_meanwhile ? 0 : 1);
        EXPECT_EQ(projectNames(), left);
        EXPECT_EQ(treeRows(), left);
        EXPECT_EQ(tracebacks(), QStringList());
        // The entries come back on once the settings have ended, but stay off where the project
        // was deleted.
        EXPECT_EQ(settings->isEnabled(), !c.deleted_meanwhile);
        EXPECT_EQ(remove->isEnabled(), !c.deleted_meanwhile);
    }
}

}  // namespace
