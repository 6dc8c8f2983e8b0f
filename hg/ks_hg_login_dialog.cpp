/*
 * Asks for a Mercurial login and answers hg's prompts from it. One dialog serves both prompts: the
 * first to find no cached login for the URL opens it and stores name and password together, and
 * the next is answered from the cache.
 */
#include "hg/ks_hg_login_dialog.h"

#include "hg/ks_hg_credential_cache.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QPushButton>

KsHgGetLoginDialog::KsHgGetLoginDialog(KsApp *app, QWidget *parent, const QString &url, const QString &realm)
    : KsLoginDialog(parent) {
    // Without an application the title reads "Mercurial Credentials - Scm Kestrum".
    const QStringList parts = app ? app->app_name_parts : QStringList{QStringLiteral("Scm"), QStringLiteral("Kestrum")};
    setWindowTitle(ksFormat(T_("Mercurial Credentials - %s"), parts.join(u' ')));
    addRow(T_("URL"), url);
    addRow(T_("Realm"), realm);
    addLoginRows();
    addButtons();
}

void KsHgGetLoginDialog::completeInit() { username->setFocus(); }

std::optional<QString> ksHgAnswerCredentialsPrompt(KsApp *app, QWidget *parent, HgCredentialCache &cache,
                                                   const QString &url, const QString &realm, const QString &prompt) {
    // The match is exact: "user: " with a trailing blank counts as unknown.
    if (prompt != hg_username_prompt && prompt != hg_password_prompt) {
        ksLog().error(ksFormat(T_("Unknown prompt \"%s\""), prompt));
        return QString();
    }
    if (!cache.hasCredentials(url)) {
        KsHgGetLoginDialog login(app, parent, url, realm);
        if (!login.exec())
            return std::nullopt;
        // Reached only after OK, so a cancelled dialog leaves the cache unchanged.
        cache.addCredentials(url, login.getUsername(), login.getPassword());
    }
    return prompt == hg_username_prompt ? cache.username(url) : cache.password(url);
}
