/*
 * Lets a test work the git menus of a real window and check the outcome with git itself. SetUp
 * swaps in a single git factory whose project environment joins the repositories' settings with
 * the callback server's. A test then makes a repository through repos, registers it with addGit,
 * opens the window and runs entries with trigger, comparing status before and after. Modal dialogs
 * met on the way go to DialogAnswers, once its runner is installed.
 */
#pragma once
// The program's main window over the real git backend and repositories in a
// temporary folder, with the callback server for git's prompts, and the
// answers a test gives to the dialogs the actions open.
#include "git/ks_git_callback_server.h"
#include "git/ks_git_factory.h"
#include "git/ks_git_login_dialog.h"
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_ui_components.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_wizard.h"
#include "tests/shell/ks_mainwin_fixture.h"
#include "tests/support/ks_git_fixture.h"

#include "foundation/ks_common_dialogs.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

inline std::string s(const QString &text) { return text.toStdString(); }

class GitWindow : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // Ended here because the assignment below would build the new set before destroying the
        // old one.
        factories.reset();
        git_factory = std::make_shared<KsGitFactory>();
        // A server that is already there is kept; one must exist before its channel is read below.
        if (!ksGitCallbackServer())
            initCallbackServer(app);
        QMap<QString, QString> env = repos.environment();
        const QMap<QString, QString> callback =
            ksGitCallbackEnvironment(ks_test::buildDir(), ksGitCallbackServer()->channel(), QProcessEnvironment());
        // On a name both sides set, insert replaces the value, so the callback's wins.
        for (auto it = callback.begin(); it != callback.end(); ++it)
            env.insert(it.key(), it.value());
        git_factory->project_environment = env;
        factories = std::make_unique<KsScopedFactories>(KsScmFactories{git_factory});
    }

    std::shared_ptr<Project> addGit(const QString &name, const QString &path) {
        auto record = std::make_shared<Project>(name, QStringLiteral("git"), path);
        app->prefs->addProject(record);
        return record;
    }
    GitMainWindowComponents &components() {
        // Needs an open window; the cast to a reference throws if the components are of another
        // type.
        return dynamic_cast<GitMainWindowComponents &>(*window->uiComponents(QStringLiteral("git")));
    }
    GitMainWindowActions &actions() { return components().gitActions(); }

    // A failed ASSERT leaves only this function, so the calling test runs on unless it checks
    // HasFatalFailure.
    void trigger(const QString &menu, const QString &text) {
        QAction *entry = menuEntry(menu, text);
        ASSERT_TRUE(entry) << s(text);
        ASSERT_TRUE(entry->isEnabled()) << s(text);
        entry->trigger();
        idle();
    }
    QString status(const QString &repo) {
        QString text = QString::fromUtf8(repos.git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}));
        // Only the last newline goes: trimming would turn " M a.txt" into "M a.txt" and lose the
        // empty staged column.
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text;
    }

    KsGitFixture repos;
    std::shared_ptr<KsGitFactory> git_factory;
};

// Answers every dialog the way a test says, by its kind.
struct DialogAnswers {
    // Left unset, the answer is No.
    std::function<bool(const QString &text)> question;  // Yes?
    std::function<std::optional<QString>(const QString &name)> rename;
    // User name and password; the name is ignored where the dialog's field is read-only.
    std::function<std::optional<std::pair<QString, QString>>(KsGitCredentialsDialog &)> login;
    std::function<void(KsScmAddProjectWizard &)> wizard;
    // Any other dialog: its result, or none to reject it.
    std::function<std::optional<int>(QDialog &)> other;
    // Message boxes, renames and logins in order, as "title|text", "rename|name" and
    // "login|url|user"; wizards and other dialogs leave no entry.
    QStringList seen;

    KsScopedModalRunner install() {
        // The lambda holds this, so the answers must outlive the runner. They are read at each
        // dialog and can be changed after install.
        return KsScopedModalRunner([this](QDialog &dialog, const std::function<int()> &) -> int {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
                seen << box->windowTitle() + u'|' + box->text();
                const bool yes = question && question(box->text());
                // The box must have the button chosen here, as it is used unchecked.
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
                return box->result();
            }
            if (auto *rename_dialog = dynamic_cast<KsRenameFilenameDialog *>(&dialog)) {
                seen << QStringLiteral("rename|") + rename_dialog->name->text();
                const auto answer = rename ? rename(rename_dialog->name->text()) : std::nullopt;
                if (!answer)
                    return QDialog::Rejected;
                rename_dialog->name->setText(*answer);
                return QDialog::Accepted;
            }
            if (auto *credentials = dynamic_cast<KsGitCredentialsDialog *>(&dialog)) {
                // Noted before anything is typed, so it shows what the dialog was opened with.
                seen << QStringLiteral("login|") + credentials->url->text() + u'|' +
                            (credentials->username->isReadOnly() ? QStringLiteral("ro ") : QString()) +
                            credentials->username->text();
                const auto answer = login ? login(*credentials) : std::nullopt;
                if (!answer)
                    return QDialog::Rejected;
                if (!credentials->username->isReadOnly())
                    credentials->username->setText(answer->first);
                credentials->password->setText(answer->second);
                return QDialog::Accepted;
            }
            if (auto *w = dynamic_cast<KsScmAddProjectWizard *>(&dialog)) {
                w->show();
                if (wizard)
                    wizard(*w);
                // A wizard the test's function did not finish is still visible and is rejected, so
                // no test hangs on it.
                if (w->isVisible())
                    w->reject();
                return w->result();
            }
            if (other)
                if (const std::optional<int> result = other(dialog))
                    return *result;
            return QDialog::Rejected;
        });
    }
};
