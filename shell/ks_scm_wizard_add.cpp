/*
 * Turns an accepted wizard into a project. The command runs the wizard modally, copies its answers
 * into a request and lets the wizard go before anything is awaited. The request then passes
 * through the backend's steps (GUI, worker, GUI) and ends as a record in the preferences and a
 * project in the tree; a step that fails or refuses ends the routine before the record is made.
 * Two helpers for clone and init stand beside this: one puts a folder back after a cancel, the
 * other splits the login from a URL.
 */
#include "shell/ks_scm_wizard_add.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_wizard.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <utility>

void KsScmAddProjectHandlers::addProjectPreInitWizardHandler(const QString &, const std::optional<QString> &,
                                                             const QString &) {}
// False means "do not add": without an override, an init ends with no record in the preferences.
bool KsScmAddProjectHandlers::addProjectInitWizardHandler_Bg(const QString &) { return false; }
void KsScmAddProjectHandlers::addProjectPostInitWizardHandler() {}
void KsScmAddProjectHandlers::addProjectPreCloneWizardHandler(const QString &, const QString &, const QString &) {}
bool KsScmAddProjectHandlers::addProjectCloneWizardHandler_Bg(const QString &, const QString &, const QString &,
                                                              std::shared_ptr<KsScmSpecificState>) {
    return false;
}
void KsScmAddProjectHandlers::addProjectPostCloneWizardHandler() {}

namespace {

// The worker step of a backend. A failure that escapes it counts as "do not
// add", so that the backend's last step still restores the status texts.
bool runBackendStep(const char *name, const std::function<bool()> &step) {
    // Nothing may escape here: an exception would end the calling routine before it switches back
    // to the foreground.
    try {
        return step();
    } catch (...) {
        ksLog().exception(ksFormat("%s failed", name));
        return false;
    }
}

std::optional<KsScmAddProjectRequest> runWizard(KsScmApp *app, KsScmAddProjectHost *host) {
    KsScmAddProjectWizard wizard(app, host->addProjectWindow());
    const int result = wizard.exec();
    // The request holds its own strings and a share of the backend's state, so it outlives the
    // wizard destroyed on return.
    return ksAddProjectRequest(wizard, result);
}

}  // namespace

KsNewFolderGuard::KsNewFolderGuard(QString folder) : m_folder(std::move(folder)) {
    const QFileInfo info(m_folder);
    // exists() follows a link, so a link whose target is missing needs the second test to count as
    // already there.
    m_existed = info.exists() || info.isSymLink();
    if (m_existed && info.isDir())
        m_entries = QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void KsNewFolderGuard::undo() const {
    if (!m_existed) {
        QDir(m_folder).removeRecursively();
        return;
    }
    QDir dir(m_folder);
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (m_entries.contains(entry))
            continue;
        const QString path = dir.filePath(entry);
        const QFileInfo info(path);
        // isDir() follows links too. A link to a folder is removed as a file, so that the folder
        // it points at is not emptied.
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

bool KsNewFolderGuard::undoCancelled(const KsCancelledError &cancelled) const {
    {
        const KsCancelScope uncancelled(nullptr);
        undo();
    }
    ksLogCancelled(cancelled);
    return false;
}

// Example: with ann:p%40q@host between scheme and path, the username is ann, the password p@q, and
// the URL keeps ann@host. Without a password the URL comes back unchanged.
KsUrlLogin ksTakePasswordFromUrl(const QString &url) {
    KsUrlLogin login{url, {}, std::nullopt};
    const qsizetype scheme_end = url.indexOf(QLatin1String("://"));
    if (scheme_end <= 0)
        return login;
    const qsizetype start = scheme_end + 3;
    qsizetype end = url.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        // The earliest stop wins, so an @ in the path or query is not taken for the end of a
        // login.
        const qsizetype at = url.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString netloc = url.mid(start, end - start);
    // The last @ splits off the host, so a password typed with a bare @ stays whole; taking the
    // first colon below does the same for one with colons.
    const qsizetype at = netloc.lastIndexOf(u'@');
    if (at < 0)
        return login;
    const QString user_info = netloc.left(at);
    const qsizetype colon = user_info.indexOf(u':');
    login.username = QUrl::fromPercentEncoding((colon < 0 ? user_info : user_info.left(colon)).toUtf8());
    if (colon < 0)
        return login;
    login.password = QUrl::fromPercentEncoding(user_info.mid(colon + 1).toUtf8());
    login.url = url.left(start) + user_info.left(colon) + netloc.mid(at) + url.mid(end);
    return login;
}

std::optional<KsScmAddProjectRequest> ksAddProjectRequest(KsScmAddProjectWizard &wizard, int exec_result) {
    // A missing URL or backend state does not make the request incomplete; both are copied as they
    // stand.
    if (exec_result != QDialog::Accepted || !wizard.getAction() || !wizard.getScmType() || !wizard.getProjectName())
        return std::nullopt;
    KsScmAddProjectRequest request;
    request.action = *wizard.getAction();
    request.scm_type = *wizard.getScmType();
    request.name = *wizard.getProjectName();
    request.folder = wizard.getProjectFolder();
    request.url = wizard.getScmUrl();
    request.scm_specific_state = wizard.getScmSpecificState();
    return request;
}

KsTask<void> ksProjectActionAdd_Bg(KsScmApp *app, KsScmAddProjectHost *host) {
    // The wizard lives only in this step: nothing of it crosses a handover.
    std::optional<KsScmAddProjectRequest> request = runWizard(app, host);
    if (!request)
        co_return;
    (void)co_await ksAddProject_Bg(app, host, std::move(*request));
}

// The request is taken by value to live in the routine's frame across the waits; app and host are
// plain pointers and must outlive them.
KsTask<bool> ksAddProject_Bg(KsScmApp *app, KsScmAddProjectHost *host, KsScmAddProjectRequest request) {
    const QPointer<QWidget> window = host->addProjectWindow();
    // Tells a host that had no window from the start, for which the adding goes on, from one whose
    // window was destroyed meanwhile.
    const bool had_window = window;
    auto windowGone = [&] { return had_window && !window; };

    bool add = true;
    if (request.action == KsScmAddProjectWizard::action_init || request.action == KsScmAddProjectWizard::action_clone) {
        KsScmAddProjectHandlers *handlers = host->addProjectHandlers(request.scm_type);
        if (!handlers) {
            app->log->error(ksFormat(T_("Unsupported project type %r"), request.scm_type));
            co_return false;
        }
        if (request.action == KsScmAddProjectWizard::action_init) {
            handlers->addProjectPreInitWizardHandler(request.name, request.url, request.folder);
            co_await app->switchToBackground();
            add = runBackendStep("addProjectInitWizardHandler_Bg",
                                 [&] { return handlers->addProjectInitWizardHandler_Bg(request.folder); });
            co_await app->switchToForeground();
            // With the window gone, neither the backend's last step nor the record follows, even
            // if the init succeeded. Otherwise the last step runs whatever add says.
            if (windowGone())
                co_return false;
            handlers->addProjectPostInitWizardHandler();
        } else {
            const QString url = request.url.value_or(QString());
            handlers->addProjectPreCloneWizardHandler(request.name, url, request.folder);
            co_await app->switchToBackground();
            add = runBackendStep("addProjectCloneWizardHandler_Bg", [&] {
                return handlers->addProjectCloneWizardHandler_Bg(request.name, url, request.folder,
                                                                 request.scm_specific_state);
            });
            co_await app->switchToForeground();
            if (windowGone())
                co_return false;
            handlers->addProjectPostCloneWizardHandler();
        }
    }
    // A backend that failed has said why in the log.
    if (!add)
        co_return false;
    if (request.action == KsScmAddProjectWizard::action_add_existing) {
        for (const auto &factory : app->all_factories) {
            if (factory->scmName() != request.scm_type)
                continue;
            if (const QString refusal = factory->notAWorkingCopy(request.folder); !refusal.isEmpty()) {
                app->log->error(refusal);
                co_return false;
            }
        }
    }

    // Both ways through the worker have switched back by here, so the preferences are changed in
    // the foreground. The tree gets the same record object as the preferences.
    auto prefs_project = std::make_shared<Project>(request.name, request.scm_type, request.folder);
    app->prefs->addProject(prefs_project);
    app->writePreferences();
    co_await host->addProjectToTree_Bg(prefs_project);
    co_return true;
}
