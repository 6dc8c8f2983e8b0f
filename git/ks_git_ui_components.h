#pragma once
// What the git backend adds to the main window: its projects, the git
// program and the callback server's password prompts, the add-project
// steps, the menus, tool bars and context menus, and the About lines.

#include "git/ks_git_callback_server.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_operation.h"

#include "foundation/ks_read_on_worker.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class GitMainWindowActions;
class KsGitFactory;

// The password typed when git asked for the user name, kept for git's
// password prompt that follows at once. GUI thread only; never logged.
class SavedPassword {
public:
    static constexpr double timeout = 5.0;

    std::optional<QString> url;
    std::optional<QString> password;
    double save_time = 0.0;
    // Seconds of the wall clock; tests set their own.
    std::function<double()> clock;

    SavedPassword();
    void savePassword(const QString &url, const QString &password);
    void clearPassword();
    bool isValid() const;
};

// The pieces of a URL as git writes them in its prompts.
struct KsGitUrlParts {
    QString scheme;
    QString netloc;  // user information, host and port
    QString rest;    // path, query and fragment
    // The user part of netloc, as written (percent-encoded); none without "@".
    std::optional<QString> username() const;
    QString toString() const;
};
KsGitUrlParts ksGitSplitUrl(const QString &url);
// A user name as git writes it inside a URL.
QString ksGitPercentEncodeUser(const QString &user);

class GitMainWindowComponents : public KsScmBackendComponents<GitMainWindowActions> {
public:
    explicit GitMainWindowComponents(KsGitFactory *factory);
    ~GitMainWindowComponents() override;

    SavedPassword saved_password;

    GitMainWindowActions &gitActions() const;

    ScmProjectPtr createProject(const std::shared_ptr<Project> &prefs_project) override;
    void setTopWindow(KsScmTopWindow *window) override;
    QStringList about() const override;
    void startUpEnded() override;

    void setupMenuBar(QMenuBar *menu_bar, const KsAddMenu &addMenu) override;
    void setupToolBarAtLeft(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) override;
    void setupTreeContextMenu(QMenu *menu, const KsAddMenu &addMenu) override;

    void addProjectPreInitWizardHandler(const QString &name, const std::optional<QString> &url,
                                        const QString &folder) override;
    bool addProjectInitWizardHandler_Bg(const QString &folder) override;
    void addProjectPreCloneWizardHandler(const QString &name, const QString &url, const QString &folder) override;
    bool addProjectCloneWizardHandler_Bg(const QString &name, const QString &url, const QString &folder,
                                         std::shared_ptr<KsScmSpecificState> scm_specific_state) override;
    void addProjectPostInitWizardHandler() override;
    void addProjectPostCloneWizardHandler() override;

    // The callback server's handler: on the server thread, posts the prompt
    // to the GUI thread and returns.
    void getGitCredentials(const QString &prompt, KsGitCallbackReplyPtr reply);
    // The GUI thread's part: the reply (code, text) to git, after at most
    // one dialog. still_asked, when given, tells whether git still waits
    // for the answer; the dialog closes once it does not. login: the held
    // login the git that asked carries (KsGitHeldLogins), empty for none.
    std::pair<int, QString> answerGitCredentials(const QString &prompt, const std::function<bool()> &still_asked = {},
                                                 const QString &login = {});

private:
    std::pair<int, QString> askGitCredentials(const QString &prompt, const std::function<bool()> &still_asked,
                                              const QString &login);
    // The About box's version line, read on the worker as an operation.
    void queueVersionRead() const;
    mutable KsReadOnWorker m_version_read;
    // Stage, Unstage, Revert, Rename and Delete.
    void addFileActions(QMenu *menu, const KsAddMenu &addMenu);

    KsGitFactory *m_git_factory;
    bool m_serves_credentials = false;
    // The clones and inits that run, each with its operation and the
    // password typed into its clone's URL, for git's prompt of that URL
    // ("scheme://user@host"): the stored URL keeps none.
    KsScmAddOperations m_adds;
};

// The git program the projects run (the preference's, else "git"), found as
// a path; empty when it is not found.
QString ksGitFoundProgram();
// The error text of a git program that is not found.
QString ksGitNotFoundText();
// The About line of `git --version`'s output ("git 2.39.5"), or the text of
// a git that is not found when it names no version.
QString ksGitVersionLine(const QString &output);
